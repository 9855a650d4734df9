// The frames of the routing-server link: a 12-byte header of three unsigned 32-bit big-endian
// words (magic 0x4CBEB49A, kind, payload length) and a text payload whose fields are separated
// by single spaces. One class per kind reads a received frame of its kind and builds the frame
// to send; ReadRouterFrame takes one frame off a byte stream, checking the length against the
// caller's maximum before anything is allocated.
//
// Threading: plain values; a stream belongs to the one thread that reads and writes it.
// Ownership: frames own their payload; a RouterFrameStream does not own what it reads from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::uint32_t kRouterFrameMagic = 0x4CBEB49A;
inline constexpr std::size_t kRouterFrameHeaderSize = 12;
// The largest payload of any kind: the serve loop reads every frame with this maximum.
inline constexpr std::uint32_t kRouterMaxPayload = 1048576;

enum RouterFrameKind : std::uint32_t {
    kRouterAck = 1,
    kRouterRefusal = 2,
    kRouterNegotiation = 3,
    kRouterRelayedRequest = 4,
    kRouterRelayedReply = 6,
    kRouterTransferStart = 8,
    kRouterTransferData = 9,
    kRouterTransferEnd = 10,
    kRouterPing = 11,
};

// A frame as it travels: its kind and its payload (no terminator on the wire).
struct RawRouterFrame {
    std::uint32_t kind = 0;
    std::string payload;
};

// The header and payload bytes of a frame.
std::string EncodeRouterFrame(const RawRouterFrame& frame);

// What a header says about the frame behind it.
enum class RouterHeaderStatus { kOk, kBadMagic, kTooLong };
RouterHeaderStatus DecodeRouterHeader(const std::uint8_t (&header)[kRouterFrameHeaderSize],
                                      std::uint32_t max_payload, std::uint32_t* kind, std::uint32_t* length);

// The byte stream a frame is read from and written to; the router link implements it on its
// socket, the tests and the fuzz target on memory.
class RouterFrameStream {
  public:
    enum class Io { kOk, kTimeout, kClosed, kError };
    virtual ~RouterFrameStream() = default;
    // Reads exactly `length` bytes, waiting at most `timeout_seconds` for each arrival of data.
    // kTimeout only when nothing at all arrived in that time.
    virtual Io ReadExact(void* buffer, std::size_t length, int timeout_seconds) = 0;
    // Writes every byte, waiting at most `timeout_seconds` each time the peer is slow to take
    // data.
    virtual Io WriteAll(const void* data, std::size_t length, int timeout_seconds) = 0;
};

enum class RouterReadResult { kFrame, kTimeout, kNoFrame };
// Reads one frame: a time-out before the first byte of the magic is kTimeout; a bad magic, a
// length above `max_payload`, a time-out or a close in the middle of a frame, or an error give
// kNoFrame, after which the stream is out of step and the link must end.
RouterReadResult ReadRouterFrame(RouterFrameStream& stream, std::uint32_t max_payload, int timeout_seconds,
                                 RawRouterFrame* frame);
// Writes header and payload; false on any failure or time-out.
bool WriteRouterFrame(RouterFrameStream& stream, const RawRouterFrame& frame, int timeout_seconds);

// The kinds. Parse accepts a frame of its own kind whose payload is within the kind's maximum;
// kinds with fields need a payload that splits into all of them, the last one non-empty.
// Build makes the frame to send.
class RouterFrame {
  public:
    virtual ~RouterFrame() = default;
    virtual bool Parse(const RawRouterFrame& frame) = 0;
    virtual RawRouterFrame Build() const = 0;
    virtual std::uint32_t MaxPayload() const = 0;
};

// Acknowledgement, refusal and ping carry nothing.
class RouterEmptyFrame : public RouterFrame {
  public:
    explicit RouterEmptyFrame(RouterFrameKind kind) : kind_(kind) {}
    bool Parse(const RawRouterFrame& frame) override;
    RawRouterFrame Build() const override;
    std::uint32_t MaxPayload() const override { return 0; }

  private:
    RouterFrameKind kind_;
};

// "Version ClientGUID", read as white-space separated words.
class RouterNegotiationFrame : public RouterFrame {
  public:
    std::string version;
    std::string client_guid;
    bool Parse(const RawRouterFrame& frame) override;
    RawRouterFrame Build() const override;
    std::uint32_t MaxPayload() const override { return 512; }
};

// "source signature word body": the third word is read and not used; the body may hold spaces.
class RouterRelayedRequestFrame : public RouterFrame {
  public:
    std::string source;
    std::string signature;
    std::string third;
    std::string body;
    bool Parse(const RawRouterFrame& frame) override;
    RawRouterFrame Build() const override;
    std::uint32_t MaxPayload() const override { return kRouterMaxPayload; }
};

// "signature type body": type "0001" signed, "0000" not (the signature is then empty).
class RouterRelayedReplyFrame : public RouterFrame {
  public:
    std::string signature;
    std::string signature_type;
    std::string body;
    bool Parse(const RawRouterFrame& frame) override;
    RawRouterFrame Build() const override;
    std::uint32_t MaxPayload() const override { return kRouterMaxPayload; }
};

// "sender id descriptor": the descriptor is the XML of a picture attachment descriptor.
class RouterTransferStartFrame : public RouterFrame {
  public:
    std::string sender;
    std::int32_t transfer_id = 0;
    std::string descriptor;
    bool Parse(const RawRouterFrame& frame) override;
    RawRouterFrame Build() const override;
    std::uint32_t MaxPayload() const override { return 2048; }
};

// "id base64".
class RouterTransferDataFrame : public RouterFrame {
  public:
    std::int32_t transfer_id = 0;
    std::string data;
    bool Parse(const RawRouterFrame& frame) override;
    RawRouterFrame Build() const override;
    std::uint32_t MaxPayload() const override { return kRouterMaxPayload; }
};

// "id status", read as white-space separated words; status 0 means complete.
class RouterTransferEndFrame : public RouterFrame {
  public:
    std::int32_t transfer_id = 0;
    std::int32_t status = 0;
    bool Parse(const RawRouterFrame& frame) override;
    RawRouterFrame Build() const override;
    std::uint32_t MaxPayload() const override { return 128; }
};

// A decimal number that fills the whole text ("-" allowed); false for anything else.
bool ParseRouterDecimal(std::string_view text, std::int32_t* value);
