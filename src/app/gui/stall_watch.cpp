#include "app/gui/stall_watch.h"

#include <wx/app.h>
#include <wx/vscroll.h>
#include <wx/window.h>
#include <wx/weakref.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <unistd.h>
#include <thread>
#include <vector>

#include "core/live_collection.h"
#include "database/live_thumb_object.h"
#include "mainwnd/thumbs/thumb_ctrl.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Tick {
    long long posted_ns = 0;
    long long late_us = 0;
    // The UI thread's time on a processor and waiting for one, so far, when it handled the
    // tick: between two ticks they tell a stall of its own work from one of a busy machine
    // (the rest of the time it slept or waited on something).
    long long run_ns = 0, queued_ns = 0;
};

// The calling thread's time run and time runnable but waiting for a processor; zeros where
// the kernel does not tell.
void ReadSchedStat(long long* run_ns, long long* queued_ns) {
    *run_ns = *queued_ns = 0;
    if (std::FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
        if (std::fscanf(f, "%lld %lld", run_ns, queued_ns) != 2) *run_ns = *queued_ns = 0;
        std::fclose(f);
    }
}

// Shared with the queued ticks, which may outlive the watch's thread.
struct StallState {
    std::mutex mutex;
    std::vector<Tick> handled;  // not yet written
    std::vector<long long> all_late_us;
    bool stopped = false;
    bool scrolling = false;
    bool step_posted = false;  // one scroll step queued at a time: a stall must not pile them up
};

// The scroll asked for by the trigger file, driven one step at a time on the UI thread (only
// there are these fields touched). Two passes over the thumbnail view, as a user looks through
// an album: Page Down pressed in the view from top to end, the next press once the page's
// thumbnails are all in (and not sooner than a key repeat), then the wheel, a notch of three
// rows at a time, back to the top. A page still incomplete after a second is stepped from and
// counted.
struct ScrollRun {
    enum class Pass { kStart, kPages, kWheel, kDone };
    Pass pass = Pass::kStart;
    wxWeakRef<CThumbCtrlBase> view;
    long long pass_begin_ns = 0, step_ns = 0;
    double pass_cpu_ms = 0;
    int steps = 0, incomplete = 0;
    long long waited_ns = 0, worst_wait_ns = 0;
    bool complete = false;  // the view's thumbnails all in since the last step
};

// The shown thumbnail list with the most items under `w` (the main window's thumbnail view).
CThumbCtrlBase* LargestThumbView(wxWindow* w, CThumbCtrlBase* best) {
    if (!w->IsShownOnScreen()) return best;
    if (auto* v = dynamic_cast<CThumbCtrlBase*>(w)) {
        if (!best || v->GetItemCount() > best->GetItemCount()) best = v;
    }
    for (wxWindow* child : w->GetChildren()) best = LargestThumbView(child, best);
    return best;
}

CThumbCtrlBase* FindThumbView() {
    CThumbCtrlBase* best = nullptr;
    for (wxWindow* top : wxTopLevelWindows) best = LargestThumbView(top, best);
    return best;
}

// Whether every item in view shows its own thumbnail (not the placeholder of one asked for).
bool ViewComplete(CThumbCtrlBase* view) {
    CLiveCollection* collection = view->GetCollection();
    if (!collection) return true;
    const int columns = std::max(1, view->GetColumns());
    const int end = std::min<int>(view->GetItemCount(), static_cast<int>(view->GetVisibleRowsEnd()) * columns);
    for (int item = static_cast<int>(view->GetVisibleRowsBegin()) * columns; item < end; ++item) {
        CLiveObject* object = nullptr;
        if (!collection->GetAt(view->GetItemIndex(item), &object)) continue;
        auto* thumb = dynamic_cast<CLiveThumbObject*>(object);
        const bool shown = !thumb || thumb->HasRendition();
        object->Release();
        if (!shown) return false;
    }
    return true;
}

// The calling thread's processor time in ms.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

long long NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

}  // namespace

class StallWatch {
  public:
    StallWatch(std::FILE* file, std::string scroll_trigger)
        : file_(file), scroll_trigger_(std::move(scroll_trigger)), state_(std::make_shared<StallState>()) {
        thread_ = std::thread([this] { Run(); });
    }
    ~StallWatch() { Stop(); }

    void Stop() {
        {
            std::lock_guard<std::mutex> lock(wake_mutex_);
            if (stop_) return;
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
        std::vector<long long> late;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->stopped = true;
            Write(&state_->handled);
            late = state_->all_late_us;
        }
        std::sort(late.begin(), late.end());
        auto at = [&](double q) {
            return late.empty() ? 0.0 : late[std::min(late.size() - 1, size_t(q * late.size()))] / 1000.0;
        };
        std::fprintf(file_, "# ticks %zu worst_ms %.1f p99_ms %.1f p50_ms %.1f\n", late.size(),
                     late.empty() ? 0.0 : late.back() / 1000.0, at(0.99), at(0.5));
        std::fclose(file_);
    }

  private:
    void Run() {
        std::unique_lock<std::mutex> lock(wake_mutex_);
        auto next = Clock::now();
        int round = 0;
        while (!stop_) {
            const long long posted = NowNs();
            std::shared_ptr<StallState> state = state_;
            wxTheApp->CallAfter([state, posted] {
                const long long late = (NowNs() - posted) / 1000;
                Tick tick{posted, late};
                ReadSchedStat(&tick.run_ns, &tick.queued_ns);
                std::lock_guard<std::mutex> guard(state->mutex);
                if (state->stopped) return;
                state->handled.push_back(tick);
                state->all_late_us.push_back(late);
            });
            // A tick is late from its time on, also when this thread was held up in posting it
            // (waiting for a processor or for the toolkit's lock): such a post is noted.
            const long long post_us = (NowNs() - posted) / 1000;
            if (post_us >= 2000) std::fprintf(file_, "# post %lld %lld\n", posted, post_us);
            if (++round % 20 == 0) {
                std::lock_guard<std::mutex> guard(state_->mutex);
                Write(&state_->handled);
                if (!state_->scrolling && unlink(scroll_trigger_.c_str()) == 0) state_->scrolling = true;
            }
            PostScrollStep();
            next += std::chrono::milliseconds(5);
            wake_.wait_until(lock, next, [this] { return stop_; });
        }
    }

    void PostScrollStep() {
        {
            std::lock_guard<std::mutex> guard(state_->mutex);
            if (!state_->scrolling || state_->step_posted) return;
            state_->step_posted = true;
        }
        std::shared_ptr<StallState> state = state_;
        std::FILE* file = file_;
        ScrollRun* run = &scroll_;
        wxTheApp->CallAfter([state, file, run] {
            {
                std::lock_guard<std::mutex> guard(state->mutex);
                state->step_posted = false;
                // The watch (and `run`) may be gone: it is stopped on this thread first.
                if (state->stopped) return;
            }
            const bool done = ScrollStep(run, file);
            std::lock_guard<std::mutex> guard(state->mutex);
            if (done) {
                state->scrolling = false;
                *run = ScrollRun();
            }
            std::fflush(file);
        });
    }

    // One step of the scroll on the UI thread; true when it has ended. Its lines and the watch
    // thread's ticks share the file: each is one whole stdio call, which stdio keeps whole.
    static bool ScrollStep(ScrollRun* run, std::FILE* file) {
        const long long now = NowNs();
        CThumbCtrlBase* view = run->view.get();
        auto end_pass = [&](const char* name) {
            std::fprintf(file, "# scroll %s %lld %lld steps %d incomplete %d wait_ms_mean %.1f wait_ms_worst %.1f cpu_ms %.1f\n",
                         name, run->pass_begin_ns, now, run->steps, run->incomplete,
                         run->steps ? run->waited_ns / 1e6 / run->steps : 0.0, run->worst_wait_ns / 1e6,
                         ThreadCpuMs() - run->pass_cpu_ms);
        };
        auto begin_pass = [&](ScrollRun::Pass pass) {
            run->pass = pass;
            run->pass_begin_ns = run->step_ns = now;
            run->pass_cpu_ms = ThreadCpuMs();
            run->steps = run->incomplete = 0;
            run->waited_ns = run->worst_wait_ns = 0;
            run->complete = false;
        };
        if (run->pass == ScrollRun::Pass::kStart) {
            view = FindThumbView();
            run->view = view;
            std::fprintf(file, "# scroll view items %d rows %zu columns %d page_rows %zu\n",
                         view ? view->GetItemCount() : 0, view ? view->GetRowCount() : size_t(0),
                         view ? view->GetColumns() : 0, view ? view->GetVisibleRowsEnd() - view->GetVisibleRowsBegin() : size_t(0));
            if (!view || view->GetItemCount() == 0) {
                std::fprintf(file, "# scroll end\n");
                return true;
            }
            // A user clicks into the view first; the scroll starts from its top.
            view->SetFocus();
            view->ScrollToRow(0);
            begin_pass(ScrollRun::Pass::kPages);
            return false;
        }
        if (!view) {
            std::fprintf(file, "# scroll end (the view went)\n");
            return true;
        }
        // Wait for the thumbnails of the step before, within limits.
        const long long since = now - run->step_ns;
        const bool pages = run->pass == ScrollRun::Pass::kPages;
        if (!run->complete && ViewComplete(view)) {
            run->complete = true;
            run->waited_ns += since;
            run->worst_wait_ns = std::max(run->worst_wait_ns, since);
        }
        const long long pace_ns = pages ? 40'000'000 : 20'000'000;
        const long long cap_ns = 1'000'000'000;
        if (since < pace_ns || (!run->complete && since < cap_ns)) return false;
        if (!run->complete) {
            ++run->incomplete;
            run->waited_ns += since;
            run->worst_wait_ns = std::max(run->worst_wait_ns, since);
        }
        if (pages) {
            if (view->GetVisibleRowsEnd() >= view->GetRowCount()) {
                end_pass("pages");
                begin_pass(ScrollRun::Pass::kWheel);
                return false;
            }
            wxKeyEvent key(wxEVT_KEY_DOWN);
            key.m_keyCode = WXK_PAGEDOWN;
            key.SetEventObject(view);
            view->GetEventHandler()->ProcessEvent(key);
        } else {
            if (view->GetVisibleRowsBegin() == 0) {
                end_pass("wheel");
                std::fprintf(file, "# scroll end\n");
                return true;
            }
            const size_t before = view->GetVisibleRowsBegin();
            wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
            wheel.m_wheelRotation = 120;
            wheel.m_wheelDelta = 120;
            wheel.m_linesPerAction = 3;
            wheel.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
            wheel.SetEventObject(view);
            view->GetEventHandler()->ProcessEvent(wheel);
            // Where the toolkit's wheel handling is not reached this way, its effect.
            if (view->GetVisibleRowsBegin() == before) view->ScrollRows(-3);
        }
        ++run->steps;
        run->step_ns = now;
        run->complete = false;
        return false;
    }

    void Write(std::vector<Tick>* ticks) {
        for (const Tick& t : *ticks) {
            std::fprintf(file_, "%lld %lld %lld %lld\n", t.posted_ns, t.late_us, t.run_ns, t.queued_ns);
        }
        ticks->clear();
        std::fflush(file_);
    }

    std::FILE* file_;
    const std::string scroll_trigger_;
    std::shared_ptr<StallState> state_;
    ScrollRun scroll_;  // UI thread only
    std::mutex wake_mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

StallWatchPtr StartStallWatchFromEnvironment() {
    const char* path = std::getenv("TARVO_STALL_LOG");
    if (!path || !*path || !wxTheApp) return nullptr;
    std::FILE* file = std::fopen(path, "w");
    if (!file) return nullptr;
    return StallWatchPtr(new StallWatch(file, std::string(path) + ".scroll"));
}

void StallWatchStop::operator()(StallWatch* watch) const {
    delete watch;
}
