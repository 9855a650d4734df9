// The peer server's request framer: where requests end (so that a kept-alive connection can
// wait without a worker), its deadlines, and the hostile heads and bodies it refuses at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "net/peer_request_reader.h"

namespace {

using FramerClock = PeerRequestFramer::Clock;

// Content-Length is taken from the body itself, so requests built here are well framed. The
// hostile cases further down write their heads by hand to get lengths that lie.
std::string Post(const std::string& content_type, const std::string& body) {
    return "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: " + content_type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Each chunk is its size in hex, a line end, the data and another line end: {"<b>", "</b>"} gives
// 3, <b>, 4, </b>. An empty string in the list would write a size of 0 and end the body early.
std::string ChunkedPost(const std::vector<std::string>& chunks) {
    std::string out = "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    char size[32];
    for (const std::string& chunk : chunks) {
        snprintf(size, sizeof size, "%zx\r\n", chunk.size());
        out += size + chunk + "\r\n";
    }
    // The zero chunk is followed by a trailer field, so the request ends at the blank line after
    // the trailer and not at the zero itself.
    return out + "0\r\nX-Trailer: t\r\n\r\n";
}

// A DIME record header: version 1 with the given flags, then the 16-bit lengths of options,
// id and type and the 32-bit data length.
std::string DimeHeader(unsigned char flags, std::uint32_t options, std::uint32_t id, std::uint32_t type,
                       std::uint32_t data) {
    // The version sits above the three flag bits, so 1 becomes 0x08. Flag 0x04 marks the first
    // record, 0x02 the last, and 0x01 a record continued in the next one. Lengths go high byte
    // first: 3 << 20 is written as 00 30 00 00.
    const unsigned char h[12] = {static_cast<unsigned char>(0x08 | flags),
                                 0x20,
                                 static_cast<unsigned char>(options >> 8),
                                 static_cast<unsigned char>(options),
                                 static_cast<unsigned char>(id >> 8),
                                 static_cast<unsigned char>(id),
                                 static_cast<unsigned char>(type >> 8),
                                 static_cast<unsigned char>(type),
                                 static_cast<unsigned char>(data >> 24),
                                 static_cast<unsigned char>(data >> 16),
                                 static_cast<unsigned char>(data >> 8),
                                 static_cast<unsigned char>(data)};
    // The size is passed because the header holds zero bytes, at which a plain C string would
    // stop.
    return std::string(reinterpret_cast<const char*>(h), sizeof h);
}

// An envelope record of 8 bytes and a picture record of 4 (each field padded to four bytes).
std::string SmallDime() {
    // The lengths 4, 8 and 4 are already multiples of four, so no padding is written and the body
    // is 12 + 4 + 8 + 12 + 4 = 40 bytes.
    return DimeHeader(0x04, 0, 0, 4, 8) + "type" + "envelope" + DimeHeader(0x02, 0, 0, 0, 4) + "0001";
}

TEST(PeerRequestFramer, RequestsEndWhereTheToolkitEndsThemInAnyPieces) {
    // The stray line end after the first body must not count as a request of its own: four are
    // expected from the whole stream.
    const std::string stream = Post("text/xml", "<a/>") + "\r\n" + ChunkedPost({"<b>", "</b>"}) +
                               "GET / HTTP/1.1\r\nHost: x\r\n\r\n" + Post("application/dime", SmallDime());
    // Fed whole, and fed in every split into two pieces and byte by byte.
    for (std::size_t split = 0; split <= stream.size(); ++split) {
        // A new framer for each split keeps the count at four and lets no state leak from the
        // split before.
        PeerRequestFramer framer;
        const FramerClock::time_point now = FramerClock::now();
        // At split 0 this piece is empty, and at the last split the next one is. Feeding zero
        // bytes must be accepted.
        ASSERT_TRUE(framer.Feed(stream.data(), split, now)) << split;
        ASSERT_TRUE(framer.Feed(stream.data() + split, stream.size() - split, now)) << split;
        EXPECT_EQ(framer.completed_requests(), 4) << split;
        EXPECT_TRUE(framer.AtBoundary()) << split;
    }
    PeerRequestFramer framer;
    for (char c : stream) ASSERT_TRUE(framer.Feed(&c, 1, FramerClock::now()));
    EXPECT_EQ(framer.completed_requests(), 4);
    EXPECT_TRUE(framer.AtBoundary());
}

TEST(PeerRequestFramer, HeadAndEnvelopeHaveTheShortDeadlineAndPicturesTheLongOne) {
    const FramerClock::time_point start = FramerClock::now();
    PeerRequestFramer framer;
    // With no request begun there is nothing to time out.
    EXPECT_EQ(framer.Deadline(), FramerClock::time_point::max());
    // The blank line is held back, so the head stays incomplete until the next feed.
    const std::string head = "POST / HTTP/1.1\r\nContent-Type: application/dime\r\nContent-Length: 100000\r\n";
    ASSERT_TRUE(framer.Feed(head.data(), head.size(), start));
    EXPECT_TRUE(framer.InRequest());
    EXPECT_FALSE(framer.HeadComplete());
    EXPECT_EQ(framer.Deadline(), start + std::chrono::seconds(kPeerMessageSeconds));
    const std::string envelope = "\r\n" + DimeHeader(0x04, 0, 0, 0, 8) + "envelope";
    // Fed five seconds later, so the check below shows that the long deadline also counts from the
    // request's start and not from the latest bytes.
    ASSERT_TRUE(framer.Feed(envelope.data(), envelope.size(), start + std::chrono::seconds(5)));
    EXPECT_TRUE(framer.HeadComplete());
    EXPECT_FALSE(framer.InMessage());
    EXPECT_EQ(framer.Deadline(), start + std::chrono::seconds(kPeerRequestSeconds));
    // Only 20 of the 100000 declared bytes have come: a 12-byte header and 8 of data.
    EXPECT_FALSE(framer.AtBoundary());
}

TEST(PeerRequestFramer, HostileHeadsAndBodiesAreRefusedAtOnce) {
    struct Case {
        const char* name;
        std::string bytes;
        int status;
    };
    const std::string post = "POST / HTTP/1.1\r\nHost: x\r\n";
    // The declared length exceeds the largest 32-bit record length, 4294967295, so a 4 GB record
    // still fits inside the body and has to be refused for its own size.
    const std::string dime_head = post + "Content-Type: application/dime\r\nContent-Length: 5000000000\r\n\r\n";
    // Broken framing expects 400, excessive sizes 413, and an endless head or trailer 431. The
    // overflowing chunk size would wrap to 1 in 64 bits. In the last case the records declare 3
    // MiB and then 2 MiB, and the second sends only its header, so the sum of declared sizes must
    // be enough to refuse.
    const Case cases[] = {
        {"negative length", post + "Content-Length: -5\r\n\r\n", 400},
        {"length with junk", post + "Content-Length: 12abc\r\n\r\n", 400},
        {"overflowing length", post + "Content-Length: 99999999999999999999999\r\n\r\n", 400},
        {"conflicting lengths", post + "Content-Length: 5\r\nContent-Length: 6\r\n\r\n", 400},
        {"message length past the cap", post + "Content-Type: text/xml\r\nContent-Length: 1000000000\r\n\r\n", 413},
        {"DIME length past the cap", post + "Content-Type: application/dime\r\nContent-Length: 99999999999999\r\n\r\n",
         413},
        {"declared DIME that is XML", dime_head + "<SOAP-ENV:Envelope", 413},
        {"huge chunk", post + "Transfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFF\r\n", 413},
        {"overflowing chunk", post + "Transfer-Encoding: chunked\r\n\r\n10000000000000000000001\r\n", 413},
        {"malformed chunk", post + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
        {"chunk without line end", post + "Transfer-Encoding: chunked\r\n\r\n1\r\nab", 400},
        {"length and chunked", post + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
        {"other coding", post + "Transfer-Encoding: gzip\r\n\r\n", 400},
        {"endless head", post + "X: " + std::string(kMaxPeerHeadBytes, 'a'), 431},
        {"endless trailer",
         post + "Transfer-Encoding: chunked\r\n\r\n0\r\nX: " + std::string(kMaxPeerHeadBytes, 'a'), 431},
        {"envelope record of 4 GB", dime_head + DimeHeader(0x04, 0, 0, 0, 0xFFFFFFFF), 413},
        {"picture record of 4 GB", dime_head + DimeHeader(0x04, 0, 0, 0, 4) + "env." + DimeHeader(0, 0, 0, 0, 0xFFFFFFFF),
         413},
        {"envelope chunks past the cap",
         dime_head + DimeHeader(0x05, 0, 0, 0, 3 << 20) + std::string(3 << 20, '<') + DimeHeader(0, 0, 0, 0, 2 << 20),
         413},
    };
    for (const Case& c : cases) {
        // A refusal is final for a framer, so each case needs its own.
        PeerRequestFramer framer;
        EXPECT_FALSE(framer.Feed(c.bytes.data(), c.bytes.size(), FramerClock::now())) << c.name;
        EXPECT_TRUE(framer.refused()) << c.name;
        EXPECT_EQ(framer.status(), c.status) << c.name << ": " << framer.reason();
        // Once refused, nothing more is taken.
        EXPECT_FALSE(framer.Feed("GET", 3, FramerClock::now())) << c.name;
    }
}

TEST(PeerRequestFramer, BodiesWithoutLengthAreCountedAsTheyCome) {
    // A chunked XML body grows past the message cap one chunk at a time.
    PeerRequestFramer chunked;
    const std::string head = "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    ASSERT_TRUE(chunked.Feed(head.data(), head.size(), FramerClock::now()));
    // The size line is hex: 100000 is 1048576 bytes.
    const std::string chunk = "100000\r\n" + std::string(0x100000, '<') + "\r\n";  // 1 MiB
    bool fed = true;
    int sent = 0;
    // The refused chunk is counted too, since the increment runs before the condition is tested
    // again. The limit of 8 ends the loop if nothing is ever refused.
    for (; fed && sent < 8; ++sent) fed = chunked.Feed(chunk.data(), chunk.size(), FramerClock::now());
    EXPECT_FALSE(fed);
    // A cap of N whole MiB admits N chunks and refuses the next, so N + 1 are sent.
    EXPECT_EQ(sent, int(kMaxPeerMessageBytes / 0x100000) + 1);
    EXPECT_EQ(chunked.status(), 413);

    // A body until the caller closes: the same cap.
    PeerRequestFramer until_close;
    // A POST with neither length nor chunking runs to the close, unlike the GET above, which ends
    // with its head. The body here is exactly at the cap and still accepted.
    const std::string open_ended = "POST / HTTP/1.0\r\n\r\n" + std::string(kMaxPeerMessageBytes, 'x');
    ASSERT_TRUE(until_close.Feed(open_ended.data(), open_ended.size(), FramerClock::now()));
    // Only the caller's close can end this body, so the framer is still inside the request.
    EXPECT_FALSE(until_close.AtBoundary());
    // One byte past the cap is enough to be refused.
    EXPECT_FALSE(until_close.Feed("x", 1, FramerClock::now()));
}

}  // namespace
