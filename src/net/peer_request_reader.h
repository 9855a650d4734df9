// The peer server's own reading of a connection, under the SOAP toolkit: every byte that
// arrives passes a PeerRequestFramer, which follows the HTTP/1.1 requests (head, then a
// Content-Length, chunked or until-close body) and, in a DIME body, its records. It refuses at
// once what no peer of ours sends and what would make the server hold or buffer without end: a
// head longer than kMaxPeerHeadBytes, a malformed or negative Content-Length, a body that is
// not DIME and longer than kMaxPeerMessageBytes (declared or arriving), a chunk larger than
// kMaxPeerChunkBytes, a SOAP envelope record larger than kMaxPeerMessageBytes and a picture
// record larger than kMaxPeerAttachmentBytes. The toolkit tells DIME from XML by the body's
// first byte, and so does the framer.
//
// The framer also says when a request's parts must be done (its deadlines) and whether the
// bytes read so far end exactly at a request's end, so that the server may let a kept-alive
// connection wait without a worker until its next request comes.
//
// Threading: a framer and a PeerIncoming belong to one thread at a time (the accept loop while
// the connection waits, a worker while it is served).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "net/peer_limits.h"

// What a framer lets through; the server's own reading of requests uses the defaults, a caller
// reading an answer sets them from what it asked for.
struct PeerFramerLimits {
    std::uint64_t message_bytes = kMaxPeerMessageBytes;        // an XML body or the envelope record
    std::uint64_t attachment_bytes = kMaxPeerAttachmentBytes;  // one picture record (all its chunks)
    std::uint64_t dime_body_bytes = kMaxPeerDimeBodyBytes;     // a DIME body's declared or arriving length
};

class PeerRequestFramer {
  public:
    using Clock = std::chrono::steady_clock;

    PeerRequestFramer() = default;
    explicit PeerRequestFramer(const PeerFramerLimits& limits) : limits_(limits) {}

    // Follows the bytes read from the connection, in order. False once a request is refused, and
    // from then on; status() and reason() say why.
    bool Feed(const char* data, std::size_t size, Clock::time_point now);
    // The same, but stops right after the end of a request: how many of the bytes it took (0 on
    // a refusal). Reading no further than that leaves a next request's bytes in the socket, so
    // whoever reads a connection never holds part of a request it will not serve.
    std::size_t FeedRequest(const char* data, std::size_t size, Clock::time_point now);
    // The caller has closed its side: a body that runs until the close is complete. False when
    // a request was cut short instead.
    bool EndOfInput();

    bool refused() const { return state_ == State::kRefused; }
    // The HTTP status of the refusal (400, 413 or 431); 0 while nothing is refused.
    int status() const { return status_; }
    const std::string& reason() const { return reason_; }

    // Some bytes of a request have been read and the request is not complete.
    bool InRequest() const { return state_ != State::kIdle && state_ != State::kRefused; }
    // The current request's head has been read whole.
    bool HeadComplete() const { return InRequest() && state_ != State::kHead; }
    // The head or the SOAP envelope of the current request is still coming.
    bool InMessage() const;
    // The current request's head and SOAP envelope have been read whole (a DIME body's pictures
    // may still be coming), or no request is under way.
    bool MessageRead() const;
    // Every byte read belongs to a complete request: nothing of a next one has come.
    bool AtBoundary() const { return state_ == State::kIdle; }
    // When the part of the request now coming must be done; the far future outside a request.
    Clock::time_point Deadline() const;
    int completed_requests() const { return completed_; }
    // The options field's length of each picture record of the current body, in the order the
    // records came, each given once: the toolkit hands a record's options over without their
    // length, so whoever reads them takes it from here.
    bool TakeOptionLength(std::size_t* length);
    // Requests whose head has been read whole, the current one included.
    int heads() const { return heads_; }

  private:
    enum class State { kIdle, kHead, kBody, kUntilClose, kChunkSize, kChunkData, kChunkEnd, kTrailer, kRefused };

    std::size_t FeedUpTo(const char* data, std::size_t size, Clock::time_point now, bool stop_at_end);
    enum class Body { kUnknown, kXml, kDime };

    void BeginRequest(Clock::time_point now);
    bool HeadLine(const std::string& line);
    bool EndOfHead();
    bool ChunkSizeLine(const std::string& line);
    // Bytes of the body itself (chunk framing taken away).
    bool BodyData(const char* data, std::size_t size);
    bool DimeData(const char* data, std::size_t size);
    bool DimeHeader();
    void CompleteRequest();
    bool Refuse(int status, const char* reason);

    PeerFramerLimits limits_;
    State state_ = State::kIdle;
    int status_ = 0;
    std::string reason_;
    int completed_ = 0;
    int heads_ = 0;
    Clock::time_point start_{};

    // The current request.
    std::string line_;  // the line being read (head, chunk size or trailer)
    std::size_t head_bytes_ = 0;
    bool first_line_ = true;
    bool has_body_method_ = false;
    bool chunked_ = false;
    bool dime_declared_ = false;
    bool has_length_ = false;
    std::uint64_t length_ = 0;
    std::uint64_t remaining_ = 0;  // of the Content-Length body or of the current chunk
    std::uint64_t body_bytes_ = 0;
    Body body_ = Body::kUnknown;

    // The DIME records of the current body.
    unsigned char dime_header_[12] = {};
    std::size_t dime_header_have_ = 0;
    std::uint64_t dime_skip_ = 0;  // bytes of the current record still to come
    bool dime_envelope_done_ = false;  // the envelope record's header has been read
    bool dime_envelope_read_ = false;  // and its data too
    bool dime_in_chain_ = false;  // the last record was a chunk with more to follow
    std::uint64_t dime_chain_bytes_ = 0;
    bool dime_done_ = false;  // the record flagged as the message's end has been read
    std::deque<std::size_t> option_lengths_;  // of the picture records not yet taken
};

// A connection the peer server serves: its socket, the bytes read ahead of the toolkit (already
// passed through the framer) and the number of requests answered on it.
struct PeerIncoming {
    int socket = -1;
    std::string pending;
    PeerRequestFramer framer;
    int served = 0;
    // The server may let the connection wait without a worker between requests; false when the
    // caller of ServePeerSoap owns the socket and wants every request served in one go.
    bool may_park = false;
    // When the answer now going out sent its first bytes (steady-clock ticks), 0 while none is
    // going out. Written by the thread serving the connection; the server's accept loop reads it
    // to find answers that their callers read slowly.
    std::atomic<PeerRequestFramer::Clock::rep> answer_began{0};
};

// The answer sent to a refused request before the connection is closed.
std::string PeerRefusalResponse(int status);

// Reads what has arrived on `socket` (without waiting) into `buffer`, through the framer and no
// further than the end of the request under way: the bytes read; 0 at the caller's close, on a
// failure or a refusal (the framer says which); kReadAgain when nothing is there or the read
// was interrupted.
inline constexpr std::size_t kReadAgain = static_cast<std::size_t>(-1);
std::size_t ReadUpToRequestEnd(int socket, PeerRequestFramer& framer, char* buffer, std::size_t length);
