#include "app/gui/stall_watch.h"

#include <wx/app.h>
#include <wx/vscroll.h>
#include <wx/window.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Tick {
    long long posted_ns = 0;
    long long late_us = 0;
};

// Shared with the queued ticks, which may outlive the watch's thread.
struct StallState {
    std::mutex mutex;
    std::vector<Tick> handled;  // not yet written
    std::vector<long long> all_late_us;
    bool stopped = false;
    bool scrolling = false;
    long long scroll_begin_ns = 0;
};

// The shown row-scrolled window with the most rows under `w` (the thumbnail view).
wxVScrolledWindow* LargestRowView(wxWindow* w, wxVScrolledWindow* best) {
    if (!w->IsShownOnScreen()) return best;
    if (auto* v = dynamic_cast<wxVScrolledWindow*>(w)) {
        if (!best || v->GetRowCount() > best->GetRowCount()) best = v;
    }
    for (wxWindow* child : w->GetChildren()) best = LargestRowView(child, best);
    return best;
}

wxVScrolledWindow* FindRowView() {
    wxVScrolledWindow* best = nullptr;
    for (wxWindow* top : wxTopLevelWindows) best = LargestRowView(top, best);
    return best;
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
                std::lock_guard<std::mutex> guard(state->mutex);
                if (state->stopped) return;
                state->handled.push_back({posted, late});
                state->all_late_us.push_back(late);
            });
            if (++round % 20 == 0) {
                std::lock_guard<std::mutex> guard(state_->mutex);
                Write(&state_->handled);
                if (!state_->scrolling && unlink(scroll_trigger_.c_str()) == 0) {
                    state_->scrolling = true;
                    state_->scroll_begin_ns = NowNs();
                }
            }
            // A scroll asked for by the trigger file: three rows every other tick (a quick
            // wheel), from where the view is to its end.
            if (round % 2 == 0) PostScrollStep();
            next += std::chrono::milliseconds(5);
            wake_.wait_until(lock, next, [this] { return stop_; });
        }
    }

    void PostScrollStep() {
        {
            std::lock_guard<std::mutex> guard(state_->mutex);
            if (!state_->scrolling) return;
        }
        std::shared_ptr<StallState> state = state_;
        std::FILE* file = file_;
        wxTheApp->CallAfter([state, file] {
            wxVScrolledWindow* view = FindRowView();
            const bool at_end = !view || view->GetVisibleRowsEnd() >= view->GetRowCount();
            if (view && !at_end) view->ScrollRows(3);
            if (!at_end) return;
            std::lock_guard<std::mutex> guard(state->mutex);
            if (!state->scrolling || state->stopped) return;
            state->scrolling = false;
            std::fprintf(file, "# scroll %lld %lld rows %zu\n", state->scroll_begin_ns, NowNs(),
                         view ? view->GetRowCount() : size_t(0));
        });
    }

    void Write(std::vector<Tick>* ticks) {
        for (const Tick& t : *ticks) std::fprintf(file_, "%lld %lld\n", t.posted_ns, t.late_us);
        ticks->clear();
        std::fflush(file_);
    }

    std::FILE* file_;
    const std::string scroll_trigger_;
    std::shared_ptr<StallState> state_;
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
