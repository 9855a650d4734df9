/*
 * Checks the router wire format from both ends: frames built by the typed classes are encoded to
 * bytes, and bytes are read back into a raw frame that a typed class then parses. An in-memory
 * stream stands in for the connection, so a test chooses exactly where the bytes stop and whether
 * that looks like a close or a time-out. Golden bytes pin the layout, a round trip pins the
 * agreement of encoder, reader and parsers, and two tables pin what the reader and the parsers
 * refuse. The reader judges only header and length; splitting the payload into fields is left to
 * each class's Parse.
 */
#include "net/router_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using Io = RouterFrameStream::Io;

// Bytes in memory; once they run out a read sees `end` (a close or a time-out).
class MemoryStream : public RouterFrameStream {
  public:
    MemoryStream(std::string bytes, Io end) : bytes_(std::move(bytes)), end_(end) {}
    // Either fills the whole buffer or copies nothing. A request for zero bytes succeeds even at
    // the end of the data. The time-out argument is ignored, so no test really waits.
    Io ReadExact(void* buffer, std::size_t length, int) override {
        // Cannot wrap below zero, because pos_ never passes the size of bytes_.
        const std::size_t left = bytes_.size() - pos_;
        if (left >= length) {
            std::memcpy(buffer, bytes_.data() + pos_, length);
            pos_ += length;
            return Io::kOk;
        }
        // A short read uses up the remainder, so the next non-empty read finds nothing left and
        // reports end_.
        pos_ = bytes_.size();
        if (left == 0) return end_;
        // A time-out is reported only when no byte was waiting. With 2 bytes left and more asked
        // for, the stream is already inside a frame, so silence there becomes kError; a close
        // stays a close.
        return end_ == Io::kTimeout ? Io::kError : end_;
    }
    Io WriteAll(const void* data, std::size_t length, int) override {
        written_.append(static_cast<const char*>(data), length);
        return Io::kOk;
    }
    const std::string& written() const { return written_; }

  private:
    std::string bytes_;
    std::size_t pos_ = 0;
    Io end_;
    std::string written_;
};

// Takes ints because values such as 0xBE would be a narrowing error in a braced list of signed
// chars. Pushing byte by byte also keeps the zeros, at which a string made from a plain literal
// would end.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

TEST(RouterFrame, NegotiationAndPingMatchTheGoldenBytes) {
    RouterNegotiationFrame negotiation;
    negotiation.version = "1.5.0.7";
    negotiation.client_guid = "AB";
    // Four magic bytes, then kind 3 and length 10, both as four bytes with the highest first. The
    // length counts the payload alone: 7 for the version, 1 for the space, 2 for the id.
    EXPECT_EQ(EncodeRouterFrame(negotiation.Build()),
              Bytes({0x4C, 0xBE, 0xB4, 0x9A, 0, 0, 0, 3, 0, 0, 0, 10}) + "1.5.0.7 AB");
    // A frame without payload is still a full 12-byte header, with length 0.
    EXPECT_EQ(EncodeRouterFrame(RouterEmptyFrame(kRouterPing).Build()),
              Bytes({0x4C, 0xBE, 0xB4, 0x9A, 0, 0, 0, 11, 0, 0, 0, 0}));

    // The signature stays unset, yet its separator is written: 1 space + 4 + 1 space + 10 for the
    // body gives 16. Without that leading space the type would be read as the signature.
    RouterRelayedReplyFrame reply;
    reply.signature_type = "0000";
    reply.body = "<message/>";
    // An unsigned reply has an empty first field.
    EXPECT_EQ(EncodeRouterFrame(reply.Build()),
              Bytes({0x4C, 0xBE, 0xB4, 0x9A, 0, 0, 0, 6, 0, 0, 0, 16}) + " 0000 <message/>");
}

TEST(RouterFrame, EveryKindSurvivesARoundTripThroughTheReader) {
    RouterNegotiationFrame negotiation;
    negotiation.version = "1.5.0.7";
    negotiation.client_guid = "{G}";
    RouterRelayedRequestFrame request;
    request.source = "SRC";
    request.signature = "c2ln";
    request.third = "x";
    // The spaces are deliberate: the last field must take the whole remainder of the payload and
    // not stop at the next separator.
    request.body = "<message> with spaces </message>";
    RouterRelayedReplyFrame reply;
    reply.signature = "c2ln";
    reply.signature_type = "0001";
    reply.body = "<a b='c'/>";
    RouterTransferStartFrame start;
    start.sender = "S";
    start.transfer_id = 7;
    start.descriptor = "<SoapImageAttachmentDescriptor> </SoapImageAttachmentDescriptor>";
    RouterTransferDataFrame data;
    data.transfer_id = 7;
    data.data = "AAEC";
    RouterTransferEndFrame end;
    end.transfer_id = 7;
    // Negative, to show that the sign survives being written and parsed.
    end.status = -1;

    std::string wire;
    // All frames go into one string with nothing between them, so the reader can find the next
    // frame only by consuming exactly the announced length. The order here must match the order of
    // the reads below.
    for (const RouterFrame* frame :
         std::initializer_list<const RouterFrame*>{&negotiation, &request, &reply, &start, &data, &end})
        wire += EncodeRouterFrame(frame->Build());
    MemoryStream stream(wire, Io::kClosed);
    RawRouterFrame raw;

    RouterNegotiationFrame negotiation2;
    // ASSERT and not EXPECT, since each later read relies on this one having left the stream at
    // the start of the next frame. The same raw frame is reused, so it has to be parsed before the
    // next read.
    ASSERT_EQ(ReadRouterFrame(stream, kRouterMaxPayload, 1, &raw), RouterReadResult::kFrame);
    ASSERT_TRUE(negotiation2.Parse(raw));
    EXPECT_EQ(negotiation2.client_guid, "{G}");
    RouterRelayedRequestFrame request2;
    ASSERT_EQ(ReadRouterFrame(stream, kRouterMaxPayload, 1, &raw), RouterReadResult::kFrame);
    ASSERT_TRUE(request2.Parse(raw));
    EXPECT_EQ(request2.source, "SRC");
    EXPECT_EQ(request2.signature, "c2ln");
    EXPECT_EQ(request2.third, "x");
    EXPECT_EQ(request2.body, request.body);
    RouterRelayedReplyFrame reply2;
    ASSERT_EQ(ReadRouterFrame(stream, kRouterMaxPayload, 1, &raw), RouterReadResult::kFrame);
    ASSERT_TRUE(reply2.Parse(raw));
    EXPECT_EQ(reply2.signature_type, "0001");
    EXPECT_EQ(reply2.body, reply.body);
    RouterTransferStartFrame start2;
    ASSERT_EQ(ReadRouterFrame(stream, kRouterMaxPayload, 1, &raw), RouterReadResult::kFrame);
    ASSERT_TRUE(start2.Parse(raw));
    EXPECT_EQ(start2.transfer_id, 7);
    EXPECT_EQ(start2.descriptor, start.descriptor);
    RouterTransferDataFrame data2;
    ASSERT_EQ(ReadRouterFrame(stream, kRouterMaxPayload, 1, &raw), RouterReadResult::kFrame);
    ASSERT_TRUE(data2.Parse(raw));
    EXPECT_EQ(data2.data, "AAEC");
    RouterTransferEndFrame end2;
    ASSERT_EQ(ReadRouterFrame(stream, kRouterMaxPayload, 1, &raw), RouterReadResult::kFrame);
    ASSERT_TRUE(end2.Parse(raw));
    EXPECT_EQ(end2.status, -1);
    // The six frames are used up, so this read meets the closed end and yields no frame.
    EXPECT_EQ(ReadRouterFrame(stream, kRouterMaxPayload, 1, &raw), RouterReadResult::kNoFrame);
}

TEST(RouterFrame, MalformedStreamsGiveNoFrame) {
    const std::string magic = Bytes({0x4C, 0xBE, 0xB4, 0x9A});
    struct Case {
        const char* name;
        std::string bytes;
        Io end;
        // Largest payload the caller will take. Zero still admits a frame with an empty payload,
        // as the last row shows, but refuses a length of 1.
        std::uint32_t max;
        RouterReadResult expected;
    };
    // Only silence before the first byte counts as a time-out, which leaves the stream between
    // frames; silence after part of a frame gives kNoFrame. In the row that stops in the middle,
    // the header announces 8 bytes and 4 follow. The length just above the maximum is 0x00100001,
    // or 1048577.
    const Case cases[] = {
        {"silence before a frame is a time-out", "", Io::kTimeout, 0, RouterReadResult::kTimeout},
        {"a closed link", "", Io::kClosed, 0, RouterReadResult::kNoFrame},
        {"a bad magic", Bytes({0x4C, 0xBE, 0xB4, 0x9B, 0, 0, 0, 1, 0, 0, 0, 0}), Io::kTimeout, 0,
         RouterReadResult::kNoFrame},
        {"half a magic, then silence", magic.substr(0, 2), Io::kTimeout, 0, RouterReadResult::kNoFrame},
        {"a header cut short", magic + Bytes({0, 0, 0, 1, 0}), Io::kTimeout, 0, RouterReadResult::kNoFrame},
        {"a payload longer than the awaited kind allows", magic + Bytes({0, 0, 0, 1, 0, 0, 0, 1}) + "x",
         Io::kTimeout, 0, RouterReadResult::kNoFrame},
        {"a length above the largest maximum", magic + Bytes({0, 0, 0, 9, 0, 0x10, 0, 1}), Io::kTimeout,
         kRouterMaxPayload, RouterReadResult::kNoFrame},
        {"the largest length possible", magic + Bytes({0, 0, 0, 9, 0xFF, 0xFF, 0xFF, 0xFF}), Io::kTimeout,
         kRouterMaxPayload, RouterReadResult::kNoFrame},
        {"a payload that stops in the middle", magic + Bytes({0, 0, 0, 9, 0, 0, 0, 8}) + "7 AB", Io::kTimeout,
         kRouterMaxPayload, RouterReadResult::kNoFrame},
        {"an empty frame at the limit", magic + Bytes({0, 0, 0, 1, 0, 0, 0, 0}), Io::kTimeout, 0,
         RouterReadResult::kFrame},
    };
    for (const Case& c : cases) {
        // A new stream for each row, so that every case starts at its first byte.
        MemoryStream stream(c.bytes, c.end);
        RawRouterFrame frame;
        EXPECT_EQ(ReadRouterFrame(stream, c.max, 1, &frame), c.expected) << c.name;
    }
}

TEST(RouterFrame, PayloadsThatDoNotSplitIntoTheirFieldsAreRefused) {
    struct Case {
        std::uint32_t kind;
        std::string payload;
        bool accepted;
    };
    // Negotiation splits on runs of white space and ignores further words, while in the relayed
    // kinds each single space ends a field, so two in a row enclose an empty one. A last field
    // that is empty is refused. Numbers must be numeric to their end, hence "3x" fails. The
    // over-long rows come to 608, 2052 and 204 bytes and would otherwise split properly, so it is
    // their length that refuses them.
    const Case cases[] = {
        {kRouterNegotiation, "1.5.0.7 G", true},
        {kRouterNegotiation, "  1.5.0.7\t G  extra", true},  // white-space separated words
        {kRouterNegotiation, "1.5.0.7", false},
        {kRouterNegotiation, "1.5.0.7 " + std::string(600, 'G'), false},  // over 512
        {kRouterRelayedRequest, "S sig w <m/>", true},
        {kRouterRelayedRequest, "S  w <m/>", true},  // an empty signature
        {kRouterRelayedRequest, "S sig w ", false},  // the body is empty
        {kRouterRelayedRequest, "S sig w", false},
        {kRouterRelayedReply, " 0000 <m/>", true},
        {kRouterRelayedReply, "sig 0001", false},
        {kRouterTransferStart, "S 12 <d/>", true},
        {kRouterTransferStart, "S twelve <d/>", false},
        {kRouterTransferStart, "S 99999999999 <d/>", false},             // beyond a 32-bit id
        {kRouterTransferStart, "S 1 " + std::string(2048, 'd'), false},  // over 2048
        {kRouterTransferData, "3 QUJD", true},
        {kRouterTransferData, "3 ", false},
        {kRouterTransferData, "3x QUJD", false},
        {kRouterTransferEnd, "3 0", true},
        {kRouterTransferEnd, "3", false},
        {kRouterTransferEnd, "3 ok", false},
        {kRouterTransferEnd, "3 0 " + std::string(200, ' '), false},  // over 128
    };
    for (const Case& c : cases) {
        std::unique_ptr<RouterFrame> frame;
        switch (c.kind) {
            case kRouterNegotiation:
                frame = std::make_unique<RouterNegotiationFrame>();
                break;
            case kRouterRelayedRequest:
                frame = std::make_unique<RouterRelayedRequestFrame>();
                break;
            case kRouterRelayedReply:
                frame = std::make_unique<RouterRelayedReplyFrame>();
                break;
            case kRouterTransferStart:
                frame = std::make_unique<RouterTransferStartFrame>();
                break;
            case kRouterTransferData:
                frame = std::make_unique<RouterTransferDataFrame>();
                break;
            // Stands for kRouterTransferEnd, the one remaining kind in the table. A row of a new
            // kind needs its own case, or it would be parsed as a transfer end.
            default:
                frame = std::make_unique<RouterTransferEndFrame>();
                break;
        }
        // The raw frame is built directly, without encoder or reader, so the outcome depends on
        // Parse alone.
        EXPECT_EQ(frame->Parse(RawRouterFrame{c.kind, c.payload}), c.accepted)
            << c.kind << " '" << c.payload.substr(0, 40) << "'";
        // A frame of another kind is never taken for this one.
        EXPECT_FALSE(frame->Parse(RawRouterFrame{kRouterPing, c.payload}));
    }
    // One class serves several kinds without payload and is told its kind when constructed. Both
    // payloads are empty here, so only the comparison of kinds can tell an acknowledgement from a
    // refusal.
    EXPECT_TRUE(RouterEmptyFrame(kRouterAck).Parse(RawRouterFrame{kRouterAck, ""}));
    EXPECT_FALSE(RouterEmptyFrame(kRouterAck).Parse(RawRouterFrame{kRouterRefusal, ""}));
}

}  // namespace
