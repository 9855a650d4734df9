// Feeds any bytes to the routing-server link's frame reader, as a stream that ends or falls
// silent, and every frame read to each kind's parser. A frame a parser accepts must build
// back into a frame it accepts again with the same fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "net/router_frame.h"

namespace {

// Turns the input into an in-memory stream and lets ReadRouterFrame take frames from it until it
// answers something other than kFrame or 64 have been read. The stream keeps its position between
// calls, so each read continues where the last one stopped. Every frame then goes to CheckKinds,
// where a parser is free to refuse it, but one that accepts must survive Build and a second Parse.
// A broken rule ends in abort, which the fuzzer records as a crash.
class BytesStream : public RouterFrameStream {
  public:
    BytesStream(const std::uint8_t* data, std::size_t size, bool silent_end)
        : data_(data), size_(size), silent_end_(silent_end) {}
    // All or nothing: with 10 bytes left, a request for 16 copies none, uses up the rest and
    // returns kError, so the next non-empty request meets the end and gets kTimeout or kClosed.
    Io ReadExact(void* buffer, std::size_t length, int) override {
        const std::size_t left = size_ - pos_;
        if (left >= length) {
            std::memcpy(buffer, data_ + pos_, length);
            pos_ += length;
            return Io::kOk;
        }
        pos_ = size_;
        if (left == 0) return silent_end_ ? Io::kTimeout : Io::kClosed;
        return Io::kError;
    }
    Io WriteAll(const void*, std::size_t, int) override { return Io::kOk; }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    bool silent_end_;
};

void CheckKinds(const RawRouterFrame& raw) {
    std::unique_ptr<RouterFrame> kinds[] = {
        std::make_unique<RouterEmptyFrame>(kRouterAck), std::make_unique<RouterEmptyFrame>(kRouterPing),
        std::make_unique<RouterNegotiationFrame>(),     std::make_unique<RouterRelayedRequestFrame>(),
        std::make_unique<RouterRelayedReplyFrame>(),    std::make_unique<RouterTransferStartFrame>(),
        std::make_unique<RouterTransferDataFrame>(),    std::make_unique<RouterTransferEndFrame>(),
    };
    // The second parse needs fresh objects: fields left from the first could hide one that Build
    // had lost.
    std::unique_ptr<RouterFrame> again[] = {
        std::make_unique<RouterEmptyFrame>(kRouterAck), std::make_unique<RouterEmptyFrame>(kRouterPing),
        std::make_unique<RouterNegotiationFrame>(),     std::make_unique<RouterRelayedRequestFrame>(),
        std::make_unique<RouterRelayedReplyFrame>(),    std::make_unique<RouterTransferStartFrame>(),
        std::make_unique<RouterTransferDataFrame>(),    std::make_unique<RouterTransferEndFrame>(),
    };
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        if (!kinds[i]->Parse(raw)) continue;
        const RawRouterFrame built = kinds[i]->Build();
        // Fields are compared through the payload they build, and only once the second Parse has
        // succeeded.
        if (built.kind != raw.kind || !again[i]->Parse(built) || again[i]->Build().payload != built.payload)
            std::abort();
        const std::string wire = EncodeRouterFrame(built);
        if (wire.size() != kRouterFrameHeaderSize + built.payload.size()) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the awaited maximum and how the stream ends.
    const std::uint32_t maxima[] = {0, 128, 512, 2048, kRouterMaxPayload};
    // The top bit counts in the remainder too: 0x83 is 131, which gives index 1, a maximum of 128,
    // and a silent end.
    const std::uint32_t max_payload = maxima[data[0] % 5];
    BytesStream stream(data + 1, size - 1, (data[0] & 0x80) != 0);
    RawRouterFrame frame;
    for (int n = 0; n < 64; ++n) {
        const RouterReadResult result = ReadRouterFrame(stream, max_payload, 1, &frame);
        if (result != RouterReadResult::kFrame) break;
        if (frame.payload.size() > max_payload) std::abort();
        CheckKinds(frame);
    }
    return 0;
}
