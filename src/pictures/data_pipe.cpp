/*
 * Holds a download in one buffer of fixed size, which a writer fills while a reader consumes it.
 * Write appends at written_, the read calls hand out pointers from read_, and WaitFor sleeps on
 * event_ until enough bytes exist or the transfer is over. SetSize must come before the first
 * bytes. Once error_ is set, later writes and reads are refused.
 */
#include "pictures/data_pipe.h"

#include <cstring>
#include <new>

namespace pictures {

PLDataSinkSrc::PLDataSinkSrc() : event_(core::OsEvent::Mode::kAutoReset, false) {
    subscription_ = GetNotifyEvent()->SubscribeEvent(&event_);
}

PLDataSinkSrc::~PLDataSinkSrc() {
    if (subscription_) GetNotifyEvent()->Unsubscribe(subscription_);
}

int PLDataSinkSrc::SetSize(std::int64_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A second call is refused once a buffer exists, so pointers handed to the reader stay valid
    // while the pipe lives.
    if (size <= 0 || size > kMaxSize || buffer_) return -1;
    buffer_.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]);
    if (!buffer_) return -1;
    size_ = size;
    return 0;
}

void PLDataSinkSrc::Fail(const std::string& reason) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (error_.empty()) error_ = reason.empty() ? "Download failed" : reason;
    }
    event_.Set();
}

std::size_t PLDataSinkSrc::Write(const void* data, std::size_t length) {
    bool overflow = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!error_.empty()) return 0;
        // With 100 bytes announced and 90 written, 10 more fit and 11 are refused. Before SetSize
        // there is no room at all.
        if (static_cast<std::int64_t>(length) > size_ - written_) {
            // More than the peer announced: the bytes have nowhere to go and the picture
            // cannot be what was announced.
            overflow = true;
            error_ = "More data than announced";
        } else {
            if (length) std::memcpy(buffer_.get() + written_, data, length);
            written_ += static_cast<std::int64_t>(length);
        }
    }
    if (overflow) {
        SetState(kStreamFailed);
        return 0;
    }
    return length;
}

bool PLDataSinkSrc::WaitFor(std::int64_t count) {
    auto last_progress = std::chrono::steady_clock::now();
    std::int64_t seen = -1;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!error_.empty()) return false;
            if (count > size_) {
                error_ = "End of stream reached";
                return false;
            }
            // Checked before the state, so bytes that came ahead of a failed stream stay readable:
            // with 60 written, a wait for 50 succeeds, one for 70 sets error_, and after that even
            // 50 fails.
            if (written_ >= count) return true;
            const int state = GetState();
            if (state == kStreamFailed || state == kStreamCancelled) {
                error_ = state == kStreamFailed ? "Download failed" : "Download cancelled";
                return false;
            }
            // A completed stream that is still short will never grow.
            if (state == kStreamCompleted) {
                error_ = "End of stream reached";
                return false;
            }
            if (written_ != seen) {
                seen = written_;
                last_progress = std::chrono::steady_clock::now();
            }
        }
        // Only new bytes restart the clock: a wake without any, 30 s into a 45 s time-out, leaves
        // 15 s.
        const auto waited = std::chrono::steady_clock::now() - last_progress;
        if (waited >= stall_timeout_) {
            std::lock_guard<std::mutex> lock(mutex_);
            error_ = "Download stalled";
            return false;
        }
        // The cast drops fractions, so 0.4 ms left would become a wait of 0 and the loop would
        // spin; the added millisecond prevents that.
        event_.WaitFor(std::chrono::duration_cast<std::chrono::milliseconds>(stall_timeout_ - waited) +
                       std::chrono::milliseconds(1));
    }
}

std::int64_t PLDataSinkSrc::GetFileSize() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return size_;
}

const std::uint8_t* PLDataSinkSrc::ReadNBytes(std::size_t n) {
    std::int64_t at;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        at = read_;
    }
    // WaitFor locks mutex_ itself, so it must be free here. On failure read_ does not move.
    if (!WaitFor(at + static_cast<std::int64_t>(n))) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    const std::uint8_t* p = buffer_.get() + read_;
    read_ += static_cast<std::int64_t>(n);
    return p;
}

// Leaves read_ in place, so the next read returns the same bytes. Asking past the announced size
// sets error_, which ends later reads too.
const std::uint8_t* PLDataSinkSrc::GetBufferPtr(std::size_t n) {
    std::int64_t at;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        at = read_;
    }
    if (!WaitFor(at + static_cast<std::int64_t>(n))) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    return buffer_.get() + read_;
}

void PLDataSinkSrc::Release() {
    CLiveDataSink::Release();
}

bool PLDataSinkSrc::ReadEverything() { return WaitFor(GetFileSize()); }

std::string PLDataSinkSrc::GetError() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_.empty() ? "End of stream reached" : error_;
}

}  // namespace pictures
