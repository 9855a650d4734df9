// The program's one diagnostic log. Any thread appends printf-style lines (at most 1023
// bytes each; longer text is cut); appends never wait for a window. The text is kept in a
// bounded buffer (the newest text survives) that the GUI's log window shows; there is no
// log file. Never log a secret (passwords, private keys, session tokens).
//
// Threading: Printf may be called from any thread at any time, also before the log window
// exists; the sink runs on the appending thread, under the log's lock.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

class CLogWnd {
public:
    static constexpr std::size_t kLineMax = 1024;
    static constexpr std::size_t kDefaultCapacity = 4 * 1024 * 1024;

    CLogWnd();

    // Formats and appends. The caller includes its own "\n".
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void VPrintf(const char* format, va_list args);

    // Everything kept so far.
    std::string Text() const;
    // Called with each appended piece (the GUI window forwards it to its UI thread).
    void SetSink(std::function<void(const std::string&)> sink);
    void SetCapacity(std::size_t bytes);

private:
    mutable std::mutex mutex_;  // guards text_, capacity_ and sink_
    std::string text_;
    std::size_t capacity_ = kDefaultCapacity;
    std::function<void(const std::string&)> sink_;
};

// The process-wide log.
CLogWnd* GetLogWnd();

// Shorthand for GetLogWnd()->Printf(...).
void LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
