#include "core/log_window.h"

#include <cstdio>

CLogWnd::CLogWnd() = default;

void CLogWnd::Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    VPrintf(format, args);
    va_end(args);
}

void CLogWnd::VPrintf(const char* format, va_list args) {
    char buf[kLineMax];
    int n = std::vsnprintf(buf, sizeof buf, format, args);
    if (n < 0) return;
    std::string piece(buf, static_cast<std::size_t>(n) < sizeof buf ? static_cast<std::size_t>(n) : sizeof buf - 1);
    std::lock_guard<std::mutex> lock(mutex_);
    text_ += piece;
    if (text_.size() > capacity_) {
        // Drop the oldest text, at a line start where there is one.
        std::size_t cut = text_.size() - capacity_;
        std::size_t nl = text_.find('\n', cut);
        text_.erase(0, nl == std::string::npos ? cut : nl + 1);
    }
    if (sink_) sink_(piece);
}

std::string CLogWnd::Text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
}

void CLogWnd::SetSink(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::mutex> lock(mutex_);
    sink_ = std::move(sink);
}

void CLogWnd::SetCapacity(std::size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    capacity_ = bytes;
}

CLogWnd* GetLogWnd() {
    static CLogWnd log;
    return &log;
}

void LogPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    GetLogWnd()->VPrintf(format, args);
    va_end(args);
}
