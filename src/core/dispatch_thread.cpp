#include "core/dispatch_thread.h"

#include <exception>

#include "core/live_queue.h"
#include "core/log_window.h"

int DispatchThread::Drain(CLiveQueue* queue) {
    int ran = 0;
    // Commands pushed while draining run in this same drain.
    while (CLiveCmd* cmd = queue->Pop()) {
        const bool auto_delete = cmd->GetAutoDelete();
        try {
            cmd->Execute();
        } catch (const std::exception& e) {
            LogPrintf("%s: a command failed: %s\n", queue->GetName().c_str(), e.what());
        } catch (...) {
            LogPrintf("%s: a command failed with an unknown exception\n", queue->GetName().c_str());
        }
        if (auto_delete) delete cmd;
        ++ran;
    }
    return ran;
}

int DispatchThread::Run(void* thread_param) {
    auto* queue = static_cast<CLiveQueue*>(thread_param);
    if (!queue) return 0;
    // Publish the queue before reading the flag; Stop sets the flag before reading the
    // queue. Either Stop sees the queue and wakes us, or we see the flag.
    queue_.store(queue);
    if (stop_.load()) return 1;
    for (;;) {
        core::OsEvent* event = queue->GetEvent();
        if (!event) {
            LogPrintf("%s: the queue was closed while its dispatch thread ran\n", queue->GetName().c_str());
            return 1;
        }
        event->Wait();
        // The flag is read before the drain, so whatever was queued before Stop still runs
        // (reading it after, a stop that came between two drains left the last commands).
        const bool stopping = stop_.load();
        Drain(queue);
        if (stopping) return 1;
    }
}

int DispatchThread::Stop() {
    stop_.store(true);
    CLiveQueue* queue = queue_.load();
    if (!queue) return 0;
    core::OsEvent* event = queue->GetEvent();
    return event && event->Set() ? 1 : 0;
}
