// PLDataSinkSrc lets a picture be decoded while it downloads: the transfer manager writes
// the bytes a peer sends into its sink side, and a decoder reads its source side, each
// read waiting until the bytes it needs have arrived.
//
// Bounds: the buffer is the size the download announced (SetSize), itself at most
// kMaxSize; a write past it is refused whole and fails the transfer (nothing of it is
// stored). The download's end releases a waiting reader: a failed or cancelled stream
// (SetState 7 or 4), or Fail, ends every wait with an error, and so does a wait that sees
// no new byte for the stall time-out (45 s), so the decoding thread never blocks for ever.
//
// Ownership: reference-counted as a sink (CLiveDataSink): the transfer manager and the
// decoding thread each hold a reference and Release it when done.
//
// Threading: one writer thread and one reader thread; Fail and SetState from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/data_stream.h"
#include "core/os_event.h"
#include "pictures/picture_source.h"

namespace pictures {

class PLDataSinkSrc : public PictureSource, public CLiveDataSink {
  public:
    static constexpr std::int64_t kMaxSize = std::int64_t{64} << 20;
    static constexpr std::chrono::milliseconds kStallTimeout{45000};

    PLDataSinkSrc();

    // Sizes the buffer for the announced download; 0, or -1 when the size is not positive,
    // passes kMaxSize or cannot be allocated (the transfer then fails).
    int SetSize(std::int64_t size);
    // Ends the download with an error: waiting and later reads fail with `reason`.
    void Fail(const std::string& reason);
    // Waits until the whole announced size has arrived; false when it never will.
    bool ReadEverything();
    void SetStallTimeoutForTest(std::chrono::milliseconds timeout) { stall_timeout_ = timeout; }
    // The sink's release, kept out of line: inlined next to a `new` of the pipe, GCC takes the
    // delete through the second base for one at a wrong address and fails the optimised build.
    void Release();

    // PictureSource
    std::int64_t GetFileSize() const override;
    const std::uint8_t* ReadNBytes(std::size_t n) override;
    const std::uint8_t* GetBufferPtr(std::size_t n) override;
    std::string GetError() const override;

  protected:
    ~PLDataSinkSrc() override;
    // All or nothing: a write that would pass the announced size stores nothing, fails the
    // transfer and returns 0.
    std::size_t Write(const void* data, std::size_t length) override;

  private:
    // Waits until `count` bytes from the start exist; false on failure, cancel or stall.
    bool WaitFor(std::int64_t count);

    mutable std::mutex mutex_;  // guards the members below
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::int64_t size_ = 0;
    std::int64_t read_ = 0;
    std::int64_t written_ = 0;
    std::string error_;
    std::chrono::milliseconds stall_timeout_ = kStallTimeout;
    core::OsEvent event_;  // set by every notification of the sink
    int subscription_ = 0;
};

}  // namespace pictures
