// The program's one diagnostic log. Any thread appends printf-style lines (at most 1023
// bytes each; longer text is cut, never inside a UTF-8 character); appends never wait for
// a window. The text is kept in a bounded buffer (the newest text survives; when it is
// full the oldest quarter is dropped at a line start) that the GUI's log window shows;
// there is no log file. Never log a secret (passwords, private keys, session tokens).
//
// Positions: every byte ever appended has a position (0, 1, 2 ...), so a reader can ask for
// the text after the last position it has seen, even while lines keep arriving.
//
// Threading: Printf may be called from any thread at any time, also before the log window
// exists. The sink runs on the appending thread under the log's lock; the append listener
// runs on the appending thread after the lock is released. Neither may log.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

class CLogWnd {
  public:
    static constexpr std::size_t kLineMax = 1024;
    static constexpr std::size_t kDefaultCapacity = 2 * 1024 * 1024;

    CLogWnd();

    // Formats and appends. The caller includes its own "\n".
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void VPrintf(const char* format, va_list args);

    // Everything kept so far.
    std::string Text() const;
    // The kept text after position `from`. *end receives the position after it. *complete
    // (optional) is false when text after `from` has already been dropped; the result then
    // starts with the oldest kept text.
    std::string TextSince(std::uint64_t from, std::uint64_t* end, bool* complete = nullptr) const;

    // Called with each appended piece (under the log's lock).
    void SetSink(std::function<void(const std::string&)> sink);
    // Called after each append, outside the lock (the log window schedules a read with it).
    void SetAppendListener(std::function<void()> listener);
    void SetCapacity(std::size_t bytes);

  private:
    void Append(const char* text, std::size_t size);

    mutable std::mutex mutex_;  // guards every member below
    std::string text_;
    std::uint64_t dropped_ = 0;  // position of text_[0]
    std::size_t capacity_ = kDefaultCapacity;
    std::function<void(const std::string&)> sink_;
    std::function<void()> listener_;
};

// The process-wide log.
CLogWnd* GetLogWnd();

// Shorthand for GetLogWnd()->Printf(...).
void LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
