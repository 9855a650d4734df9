// Idle tracking: tells the windows when the user has not touched keyboard or mouse for
// AutoAwayTime minutes (UI_ENTER_IDLE) and again when input returns (UI_EXIT_IDLE).
//
// A poller compares the time of the last input with the clock once a second. The last
// input comes from an ILastInputSource: the X11 screen-saver extension's idle time where a
// display is open, otherwise the program's own input events (the GUI calls
// NoteUserInput). Strictly more than AutoAwayTime x 60000 ms without input is idle;
// SetAutoAway 0 freezes the state.
//
// Threading: Poll runs on the poller (or a test's thread); Start and Stop on the UI thread;
// Stop wakes the poller at once and waits for it. NoteUserInput may be called from any
// thread. Ownership: the tracker does not own its source; the source outlives it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace services {

class ILastInputSource {
  public:
    virtual ~ILastInputSource() = default;
    // The clock's tick (milliseconds) of the last keyboard or mouse input; false when it
    // cannot be told.
    virtual bool LastInputTick(std::uint64_t now, std::uint64_t* tick) = 0;
};

// The program's own input events.
class OwnInputSource : public ILastInputSource {
  public:
    explicit OwnInputSource(std::uint64_t start_tick = 0) : last_(start_tick) {}
    void NoteInput(std::uint64_t tick) { last_.store(tick); }
    bool LastInputTick(std::uint64_t, std::uint64_t* tick) override {
        *tick = last_.load();
        return true;
    }

  private:
    std::atomic<std::uint64_t> last_;
};

// The X11 screen-saver extension's idle time; null when no display or no extension.
std::unique_ptr<ILastInputSource> MakeX11InputSource();

class IdleTracker {
  public:
    using Clock = std::function<std::uint64_t()>;  // milliseconds, steady
    struct Settings {
        bool auto_away = true;      // SetAutoAway
        std::uint32_t minutes = 5;  // AutoAwayTime
    };
    using SettingsReader = std::function<Settings()>;
    using Fire = std::function<void(const char* event)>;

    // Null `clock`, `settings` or `fire` take the steady clock, the user store and the
    // named events.
    IdleTracker(ILastInputSource* source, Clock clock = nullptr, SettingsReader settings = nullptr,
                Fire fire = nullptr);
    ~IdleTracker();

    // One poll: may fire UI_ENTER_IDLE or UI_EXIT_IDLE.
    void Poll();
    bool IsIdle() const { return idle_; }

    void Start();
    void Stop();

  private:
    ILastInputSource* source_;
    Clock clock_;
    SettingsReader settings_;
    Fire fire_;
    bool idle_ = false;             // poller only
    std::uint64_t idle_start_ = 0;  // poller only
    std::thread thread_;
    std::mutex mutex_;  // guards stop_
    std::condition_variable wake_;
    bool stop_ = false;
};

// The process-wide tracker: the application registers the last-input source (the X11 one,
// or the program's own input events) before StartIdleTracking.
void SetLastInputSource(std::shared_ptr<ILastInputSource> source);
// Picks the X11 source when a display answers, else an OwnInputSource that NoteUserInput
// feeds.
void UseDefaultLastInputSource();
void NoteUserInput();
void StartIdleTracking();
void StopIdleTracking();

}  // namespace services
