#include "net/peer_soap.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>

#include "net/net_result.h"
#include "net/peer_request_reader.h"
#include "net/socket_io.h"
#include "tarvosoapH.h"

// The toolkit's run time looks up the namespace table under this global name.
#include "tarvo.nsmap"

namespace {

constexpr int kMode = SOAP_IO_KEEPALIVE | SOAP_IO_CHUNK;
// The toolkit's own limit of requests on one accepted connection.
constexpr int kMaxRequestsPerConnection = 100;
using Clock = std::chrono::steady_clock;

// An outgoing picture as the toolkit's DIME hooks see it: bytes in memory, or a source to read.
struct OutSource {
    void* source = nullptr;
    const char* data = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;
    // A source is read ahead in large pieces: the toolkit asks for its short message buffer's
    // worth at a time, and a file read that small costs a system call per few kilobytes. The
    // pictures of a message go out one after another, so they share one buffer (Link::ahead).
    std::size_t ahead_size = 0, ahead_length = 0, ahead_pos = 0;
    // The record's bytes went from the source's file straight to the socket (SendStraight).
    bool straight = false;
    bool straight_tried = false;
};

// How much of a source is read at a time.
constexpr std::size_t kReadAhead = 64 * 1024;

// An incoming picture: gathered in memory without streams, else the streams' sink.
struct InSink {
    void* sink = nullptr;
    std::string data;
    std::string option;  // the text of the descriptor option
    bool open = true;
};

// What one context carries besides the toolkit's state; its user data.
struct Link {
    IPeerSoapBodies* bodies = nullptr;
    IPeerSoapStreams* streams = nullptr;

    // A client given a connected socket hands it over once.
    bool given_mode = false;
    int given_socket = -1;
    // A self-connecting client wraps the toolkit's own connect and close.
    SOAP_SOCKET (*own_open)(soap*, const char*, const char*, int) = nullptr;
    int (*own_close)(soap*) = nullptr;
    IPeerSoapSocketWatch* watch = nullptr;
    int watched_socket = -1;

    // Serving: the connection read through its framer, and what happened to it.
    PeerIncoming* incoming = nullptr;
    int (*own_send)(soap*, const char*, size_t) = nullptr;
    bool silenced = false;  // refused or timed out: nothing more goes out
    bool parked = false;    // left the serve loop to wait for its next request without a worker
    bool answering = false;
    Clock::time_point answer_began{};
    bool connected_at_start = false;
    bool closed_before_open = false;
    bool opened = false;

    // What the bytes of the message being read go through: the connection's framer when
    // serving, the call's own when reading an answer. It knows each DIME record's options length.
    PeerRequestFramer* framer = nullptr;
    // Calling: the answer's framer, its limits, and the end of the whole exchange.
    std::unique_ptr<PeerRequestFramer> reply_framer;
    PeerFramerLimits reply_limits;
    long reply_text_limit = 0;  // the longest text member of an answer, 0: none
    int call_seconds = 0;  // 0: no end for the exchange as a whole
    Clock::time_point call_deadline = Clock::time_point::max();
    bool reply_refused = false;  // the answer broke its limits
    bool timed_out = false;      // a wait or the exchange ran out of time

    // Bytes the toolkit still hands its writer that already went out straight from a file:
    // FilterSend drops them.
    std::size_t swallow = 0;
    // A picture came up short of the size its record announced: nothing more may go out on
    // the connection, so that the other side never takes what follows for the picture's bytes.
    bool broken = false;

    // The pictures of the message being read or written.
    std::vector<std::unique_ptr<InSink>> sinks;
    std::set<const void*> sink_handles;
    std::set<OutSource*> open_sources;
    // Every outgoing picture of the message, to be let go of when it is done.
    std::vector<void*> given_sources;
    // The read-ahead of the picture going out, however many the message carries.
    std::unique_ptr<char[]> ahead;

    // An answer begins to go out, or is over; the server sees it in the connection.
    void Answering(bool on, Clock::time_point now) {
        answering = on;
        answer_began = now;
        if (incoming) incoming->answer_began.store(on ? now.time_since_epoch().count() : 0);
    }

    // Closes what a broken message left open; the next message starts clean.
    void FinishMessage() {
        for (OutSource* out : open_sources) {
            if (streams) streams->CloseSource(out->source);
        }
        open_sources.clear();
        for (void* source : given_sources) {
            if (streams) streams->ReleaseSource(source);
        }
        given_sources.clear();
        for (auto& in : sinks) {
            if (in->open && in->sink && streams) streams->CloseSink(in->sink, false);
            in->open = false;
        }
        sinks.clear();
        sink_handles.clear();
        ahead.reset();
        swallow = 0;
    }
};

Link& LinkOf(soap* ctx) {
    return *static_cast<Link*>(ctx->user);
}

int PollMilliseconds(soap* ctx, int timeout);
bool AnswerMayGoOn(Link& link);

// Waits with the send time-out for room to write; false, with the error or the time-out
// recorded, when none came.
bool AwaitRoom(soap* ctx, int socket) {
    const int ready = PollSocket(socket, POLLOUT, PollMilliseconds(ctx, ctx->send_timeout));
    if (ready > 0) return true;
    ctx->errnum = ready < 0 ? errno : 0;
    if (ready == 0) LinkOf(ctx).timed_out = true;
    return false;
}

// Writes all of `iov` with `flags`, waiting for room with the send time-out.
int SendVector(soap* ctx, iovec* iov, int count, int flags) {
    msghdr message{};
    message.msg_iov = iov;
    message.msg_iovlen = static_cast<std::size_t>(count);
    while (message.msg_iovlen > 0) {
        const ssize_t n = ::sendmsg(ctx->socket, &message, ctx->socket_flags | MSG_DONTWAIT | flags);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (AwaitRoom(ctx, ctx->socket)) continue;
            return SOAP_EOF;
        }
        if (n < 0) {
            ctx->errnum = errno;
            return SOAP_EOF;
        }
        for (std::size_t done = static_cast<std::size_t>(n); message.msg_iovlen > 0;) {
            if (done < message.msg_iov->iov_len) {
                message.msg_iov->iov_base = static_cast<char*>(message.msg_iov->iov_base) + done;
                message.msg_iov->iov_len -= done;
                break;
            }
            done -= message.msg_iov->iov_len;
            ++message.msg_iov;
            --message.msg_iovlen;
        }
    }
    return SOAP_OK;
}

// Whether an opened source's record may go straight from its file to the socket: the message
// goes out in chunks through our own writers, unfiltered and uncompressed.
bool MaySendStraight(soap* ctx, const OutSource& out) {
    const Link& link = LinkOf(ctx);
    return out.size > 0 && !link.silenced && !link.broken && soap_valid_socket(ctx->socket) &&
           (ctx->mode & SOAP_IO) == SOAP_IO_CHUNK && !(ctx->mode & SOAP_ENC_ZLIB) &&
           !ctx->fpreparesend && link.streams->CanSendSource(out.source);
}

// Sends a record's bytes from the source's file to the socket as one HTTP chunk: its size line
// and the bytes the toolkit holds (the record's header last among them) in one write held back
// for what follows, then the file's bytes, which never pass through our memory. The toolkit
// then hands its writer the record's length in bytes that FilterSend drops; its padding
// follows as usual. A failure breaks the connection: the chunk's size is out already.
int SendStraight(soap* ctx, OutSource* out) {
    Link& link = LinkOf(ctx);
    if (link.incoming && !AnswerMayGoOn(link)) return SOAP_EOF;
    const std::size_t held = ctx->bufidx;
    char line[32];
    const int line_length = std::snprintf(line, sizeof line, "%s%zX\r\n", ctx->chunksize ? "\r\n" : "",
                                          held + out->size);
    ctx->bufidx = 0;
    ctx->chunksize += held + out->size;
    const int keep_alive = ctx->keep_alive;
    link.broken = true;  // until the last byte is out
    ctx->keep_alive = 0;
    const int socket = ctx->socket;
    const int flags = ::fcntl(socket, F_GETFL);
    if (flags < 0 || (!(flags & O_NONBLOCK) && ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) < 0)) {
        ctx->errnum = errno;
        return SOAP_EOF;
    }
    iovec iov[2] = {{line, static_cast<std::size_t>(line_length)}, {ctx->buf, held}};
    int result = SendVector(ctx, iov, held > 0 ? 2 : 1, MSG_MORE);
    for (std::size_t left = out->size; result == SOAP_OK && left > 0;) {
        if (link.incoming && !AnswerMayGoOn(link)) {
            result = SOAP_EOF;
            break;
        }
        const long n = link.streams->SendSource(out->source, socket, left);
        if (n > 0) {
            left -= std::min(left, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (AwaitRoom(ctx, socket)) continue;
        } else {
            ctx->errnum = n < 0 ? errno : 0;  // 0: the source came up short
        }
        result = SOAP_EOF;
    }
    if (!(flags & O_NONBLOCK)) ::fcntl(socket, F_SETFL, flags);
    if (result != SOAP_OK) return result;
    link.broken = false;
    ctx->keep_alive = keep_alive;
    link.swallow = out->size;
    return SOAP_OK;
}

int FilterSend(soap* ctx, const char** data, size_t* length) {
    Link& link = LinkOf(ctx);
    const std::size_t n = std::min(*length, link.swallow);
    *data += n;
    *length -= n;
    link.swallow -= n;
    return SOAP_OK;
}

// The source came up short, or could not be read or sent: the message fails and the
// connection with it.
size_t SourceFailed(soap* ctx) {
    Link& link = LinkOf(ctx);
    link.broken = true;
    ctx->keep_alive = 0;
    ctx->error = SOAP_EOF;
    return 0;
}

void* DimeReadOpen(soap* ctx, void* handle, const char*, const char*, const char*) {
    Link& link = LinkOf(ctx);
    auto* out = static_cast<OutSource*>(handle);
    if (!out) {
        ctx->error = SOAP_EOF;
        return nullptr;
    }
    out->pos = 0;
    out->ahead_length = out->ahead_pos = 0;
    out->straight = out->straight_tried = false;
    if (out->source) {
        if (!link.streams || !link.streams->OpenSource(out->source)) {
            ctx->error = SOAP_EOF;
            return nullptr;
        }
        link.open_sources.insert(out);
    }
    return out;
}

size_t DimeRead(soap* ctx, void* handle, char* buffer, size_t length) {
    Link& link = LinkOf(ctx);
    auto* out = static_cast<OutSource*>(handle);
    if (out->source) {
        if (!out->straight_tried) {
            out->straight_tried = true;
            if (MaySendStraight(ctx, *out)) {
                if (SendStraight(ctx, out) != SOAP_OK) return SourceFailed(ctx);
                out->straight = true;
            }
        }
        if (out->straight) {
            const std::size_t n = std::min(length, out->size - out->pos);
            out->pos += n;
            return n;
        }
        if (out->ahead_pos == out->ahead_length) {
            if (!link.ahead) link.ahead.reset(new (std::nothrow) char[kReadAhead]);
            if (!link.ahead) {
                ctx->error = SOAP_EOM;
                return 0;
            }
            out->ahead_size = out->size > 0 ? std::min(out->size, kReadAhead) : kReadAhead;
            out->ahead_length = link.streams->ReadSource(out->source, link.ahead.get(), out->ahead_size);
            out->ahead_pos = 0;
            if (out->ahead_length == 0) return SourceFailed(ctx);
        }
        const std::size_t n = std::min(length, out->ahead_length - out->ahead_pos);
        std::memcpy(buffer, link.ahead.get() + out->ahead_pos, n);
        out->ahead_pos += n;
        return n;
    }
    const std::size_t n = std::min(length, out->size - out->pos);
    std::memcpy(buffer, out->data + out->pos, n);
    out->pos += n;
    if (n == 0) ctx->error = SOAP_EOF;
    return n;
}

void DimeReadClose(soap* ctx, void* handle) {
    Link& link = LinkOf(ctx);
    auto* out = static_cast<OutSource*>(handle);
    if (!out->source || !link.open_sources.erase(out)) return;
    if (!link.streams->CloseSource(out->source)) ctx->error = SOAP_EOF;
}

}  // namespace

// The options of a DIME record: each option is a 2-byte type, a 2-byte length and the value.
// We send exactly one, of type 0, and read nothing else.
std::string DescriptorOption(const char* options, std::size_t field_length) {
    if (!options || field_length < 4 || options[0] != 0 || options[1] != 0) return {};
    const std::size_t length =
        (static_cast<unsigned char>(options[2]) << 8) | static_cast<unsigned char>(options[3]);
    if (length > field_length - 4) return {};
    return std::string(options + 4, length);
}

namespace {

// Always gives a handle: without one the toolkit would gather the whole record in memory,
// whatever size the sender claims.
void* DimeWriteOpen(soap* ctx, const char*, const char*, const char* options) {
    Link& link = LinkOf(ctx);
    auto in = std::make_unique<InSink>();
    // The toolkit gives the options without the length of their field; the framer read it from
    // the record's header. Without it nothing of the options is read.
    std::size_t field_length = 0;
    if (options && link.framer && link.framer->TakeOptionLength(&field_length))
        in->option = DescriptorOption(options, field_length);
    if (link.streams) in->sink = link.streams->OpenSink(in->option);
    InSink* handle = in.get();
    link.sinks.push_back(std::move(in));
    link.sink_handles.insert(handle);
    return handle;
}

int DimeWrite(soap* ctx, void* handle, const char* data, size_t length) {
    Link& link = LinkOf(ctx);
    auto* in = static_cast<InSink*>(handle);
    if (in->sink) return link.streams->WriteSink(in->sink, data, length) ? SOAP_OK : SOAP_FAULT;
    in->data.append(data, length);
    return SOAP_OK;
}

void DimeWriteClose(soap* ctx, void* handle) {
    Link& link = LinkOf(ctx);
    auto* in = static_cast<InSink*>(handle);
    if (!in->open) return;
    in->open = false;
    if (in->sink) link.streams->CloseSink(in->sink, ctx->error == SOAP_OK);
}


// A toolkit time-out in milliseconds for poll(): seconds when positive, microseconds when
// negative, none (wait without end) at zero; never past the end of the call's exchange.
int PollMilliseconds(soap* ctx, int timeout) {
    int wait = -1;
    if (timeout > 0) wait = timeout * 1000;
    if (timeout < 0) wait = std::max(1, -timeout / 1000);
    const Link& link = LinkOf(ctx);
    if (link.call_deadline != Clock::time_point::max()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(link.call_deadline - Clock::now()).count();
        const int bounded = static_cast<int>(std::clamp<long long>(left, 0, 24 * 3600 * 1000LL));
        wait = wait < 0 ? bounded : std::min(wait, bounded);
    }
    return wait;
}

// The toolkit's socket writes and reads wait for the socket before every call when a time-out
// is set (a select a write, two system calls where one does); these try first and wait only
// when the socket has no room or nothing to read, with the same time-out.
int DirectSend(soap* ctx, const char* data, size_t length) {
    if (LinkOf(ctx).broken) return SOAP_EOF;
    const int flags = ctx->socket_flags | MSG_DONTWAIT | (IsHttpChunkSizeLine(data, length) ? MSG_MORE : 0);
    while (length > 0) {
        const ssize_t n = ::send(ctx->socket, data, length, flags);
        if (n > 0) {
            data += n;
            length -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (AwaitRoom(ctx, ctx->socket)) continue;
            return SOAP_EOF;
        }
        ctx->errnum = n < 0 ? errno : 0;
        return SOAP_EOF;
    }
    return SOAP_OK;
}

size_t DirectRecv(soap* ctx, char* buffer, size_t length) {
    for (;;) {
        const ssize_t n = ::recv(ctx->socket, buffer, length, MSG_DONTWAIT);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            const int ready = PollSocket(ctx->socket, POLLIN, PollMilliseconds(ctx, ctx->recv_timeout));
            if (ready > 0) continue;
            ctx->errnum = ready < 0 ? errno : 0;
            if (ready == 0) LinkOf(ctx).timed_out = true;
            return 0;
        }
        ctx->errnum = errno;
        return 0;
    }
}

// Reads of a caller: every byte of the answer through the call's framer, which ends the read at
// the first byte past the limits set for what was asked; nothing more is read after the end of
// the exchange.
size_t CallerRecv(soap* ctx, char* buffer, size_t length) {
    Link& link = LinkOf(ctx);
    if (link.reply_refused) return 0;
    if (Clock::now() >= link.call_deadline) {
        link.timed_out = true;
        ctx->errnum = 0;
        return 0;
    }
    const size_t n = DirectRecv(ctx, buffer, length);
    if (n == 0 || !link.reply_framer) return n;
    if (!link.reply_framer->Feed(buffer, n, Clock::now())) {
        link.reply_refused = true;
        ctx->errnum = 0;
        return 0;
    }
    return n;
}

// Reads for the serve loop: the bytes read ahead first, then the socket, each byte through the
// framer and never past the end of a request (a next request stays in the socket, for the
// server's room when the connection goes back to wait for it); a read waits at most
// kPeerReadIdleSeconds and never past the request's deadline. Nothing (the end of the input) on
// a refusal, a time-out, a failure or the caller's close.
size_t GuardedRecv(soap* ctx, char* buffer, size_t length) {
    Link& link = LinkOf(ctx);
    PeerIncoming& in = *link.incoming;
    link.Answering(false, Clock::time_point{});
    if (!in.pending.empty()) {
        const std::size_t n = std::min(length, in.pending.size());
        std::memcpy(buffer, in.pending.data(), n);
        in.pending.erase(0, n);
        return n;
    }
    if (in.framer.refused()) return 0;
    for (;;) {
        const Clock::time_point now = Clock::now();
        const Clock::time_point limit =
            std::min(now + std::chrono::seconds(kPeerReadIdleSeconds), in.framer.Deadline());
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(limit - now).count();
        pollfd fd{ctx->socket, POLLIN, 0};
        const int ready = wait > 0 ? ::poll(&fd, 1, static_cast<int>(wait)) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            link.silenced = true;
            return 0;
        }
        const std::size_t n = ReadUpToRequestEnd(ctx->socket, in.framer, buffer, length);
        if (n == kReadAgain) continue;
        if (n == 0 && in.framer.refused()) {
            const std::string refusal = PeerRefusalResponse(in.framer.status());
            [[maybe_unused]] const ssize_t sent =
                ::send(ctx->socket, refusal.data(), refusal.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            link.silenced = true;
        }
        return n;
    }
}

// Writes of the serve loop: nothing once the connection is refused, and an answer that takes
// longer than kPeerRequestSeconds to go out (a caller reading it slowly) fails.
int GuardedSend(soap* ctx, const char* data, size_t length) {
    Link& link = LinkOf(ctx);
    if (link.broken) return SOAP_EOF;
    if (link.silenced) return SOAP_OK;
    if (!AnswerMayGoOn(link)) return SOAP_EOF;
    return link.own_send(ctx, data, length);
}

// The answer's time starts with its first write; past kPeerRequestSeconds it may not go on.
bool AnswerMayGoOn(Link& link) {
    const Clock::time_point now = Clock::now();
    if (!link.answering) {
        link.Answering(true, now);
        return true;
    }
    return now - link.answer_began <= std::chrono::seconds(kPeerRequestSeconds);
}

// After a request has been answered: counted, and when nothing of a next request has come the
// server may let the connection wait for it without holding a worker. The answer has gone out
// with keep-alive; only the serve loop ends.
void AfterAnswer(soap* ctx) {
    Link& link = LinkOf(ctx);
    if (PeerIncoming* in = link.incoming) {
        ++in->served;
        if (in->may_park && ctx->keep_alive && in->pending.empty() && in->framer.AtBoundary()) {
            link.parked = true;
            ctx->keep_alive = 0;
        }
    }
}

int AfterEachRequest(soap* ctx) {
    LinkOf(ctx).Answering(false, Clock::time_point{});
    LinkOf(ctx).FinishMessage();
    // What the request and its answer took is freed now, not after the connection's last request.
    soap_destroy(ctx);
    soap_end(ctx);
    AfterAnswer(ctx);
    return SOAP_OK;
}

int RefuseHttpGet(soap* ctx) {
    static const char kText[] = "HTTP GET not supported";
    if (soap_response(ctx, SOAP_HTML) || soap_send_raw(ctx, kText, sizeof(kText) - 1) || soap_end_send(ctx))
        return ctx->error;
    // The serve loop goes on to the next request without its after-request hook.
    AfterAnswer(ctx);
    return SOAP_OK;
}

soap* NewContext(Link* link) {
    soap* ctx = soap_new1(kMode);
    soap_set_namespaces(ctx, namespaces);
    ctx->http_version = "1.1";
    // A peer that hangs up while we write must fail the call, not end the program.
    ctx->socket_flags = MSG_NOSIGNAL;
    ctx->user = link;
    ctx->fdimereadopen = DimeReadOpen;
    ctx->fdimeread = DimeRead;
    ctx->fdimereadclose = DimeReadClose;
    ctx->fdimewriteopen = DimeWriteOpen;
    ctx->fdimewrite = DimeWrite;
    ctx->fdimewriteclose = DimeWriteClose;
    ctx->ffiltersend = FilterSend;
    ctx->fsend = DirectSend;
    ctx->frecv = DirectRecv;
    // The toolkit would fix the socket's buffers at its own message buffer's size (64 KiB), which
    // turns off the system's tuning of them: a picture's bytes then wait for the reader every
    // 64 KiB instead of flowing while it reads.
    ctx->sndbuf = 0;
    ctx->rcvbuf = 0;
    return ctx;
}

void FreeContext(soap* ctx) {
    soap_destroy(ctx);
    soap_end(ctx);
    if (soap_valid_socket(ctx->socket)) soap_force_closesock(ctx);
    soap_free(ctx);
}

char* Text(soap* ctx, const std::string& text) {
    return soap_strdup(ctx, text.c_str());
}
std::string Text(const char* text) {
    return text ? text : "";
}

tarvo__message* NewMessage(soap* ctx, const PeerSoapMessage& message) {
    tarvo__message* m = soap_new_tarvo__message(ctx);
    m->body = Text(ctx, message.body);
    m->signature = Text(ctx, message.signature);
    m->signature_type = Text(ctx, message.signature_type);
    return m;
}

PeerSoapMessage ReadMessage(const tarvo__message& m) {
    return {Text(m.body), Text(m.signature), Text(m.signature_type)};
}

// Each entry goes out through the DIME hooks; with copy false the bytes are read from the
// caller's strings, which must outlive the call.
tarvo__binaryArray* NewBinaryArray(soap* ctx, const std::vector<PeerSoapAttachment>& pictures, bool copy) {
    tarvo__binaryArray* array = soap_new_tarvo__binaryArray(ctx);
    array->__size = static_cast<int>(pictures.size());
    array->__ptr = pictures.empty() ? nullptr : soap_new_xsd__base64Binary(ctx, array->__size);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        xsd__base64Binary& item = array->__ptr[i];
        const PeerSoapAttachment& picture = pictures[i];
        auto* out = static_cast<OutSource*>(soap_malloc(ctx, sizeof(OutSource)));
        new (out) OutSource();
        if (picture.source) {
            LinkOf(ctx).given_sources.push_back(picture.source);
            out->source = picture.source;
            out->size = static_cast<std::size_t>(picture.size);
        } else if (copy) {
            char* bytes = static_cast<char*>(soap_malloc(ctx, picture.data.size() + 1));
            std::memcpy(bytes, picture.data.data(), picture.data.size());
            out->data = bytes;
            out->size = picture.data.size();
        } else {
            out->data = picture.data.data();
            out->size = picture.data.size();
        }
        item.__ptr = reinterpret_cast<unsigned char*>(out);
        item.__size = static_cast<int>(out->size);
        item.id = nullptr;  // the toolkit numbers the record
        item.type = Text(ctx, picture.type);
        item.options = soap_dime_option(ctx, 0, picture.option.c_str());
    }
    return array;
}

std::vector<PeerSoapAttachment> ReadBinaryArray(soap* ctx, const tarvo__binaryArray* array) {
    std::vector<PeerSoapAttachment> pictures;
    if (!array || !array->__ptr) return pictures;
    const Link& link = LinkOf(ctx);
    for (int i = 0; i < array->__size; ++i) {
        const xsd__base64Binary& item = array->__ptr[i];
        PeerSoapAttachment picture;
        picture.type = Text(item.type);
        if (item.__ptr && link.sink_handles.count(item.__ptr)) {
            const auto* in = reinterpret_cast<const InSink*>(item.__ptr);
            picture.option = in->option;
            if (in->sink) {
                picture.sink = in->sink;
            } else {
                picture.data = in->data;
            }
        } else if (item.__ptr && item.__size > 0) {
            // Inline Base64: the toolkit decoded it into the context's memory.
            picture.data.assign(reinterpret_cast<const char*>(item.__ptr), item.__size);
        }
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

IPeerSoapBodies& Bodies(soap* ctx) {
    return *LinkOf(ctx).bodies;
}

// A request without one of its members is refused before a body can see it.
int Missing(soap* ctx, const char* member) {
    return soap_sender_fault(ctx, "Missing request member", member);
}

}  // namespace

// The operation bodies the generated skeletons call.

int tarvo__sendMessage(soap* ctx, _text src_guid, _text dest_guid, tarvo__message* message,
                       tarvo__message* response) {
    if (!src_guid) return Missing(ctx, "src-guid");
    if (!dest_guid) return Missing(ctx, "dest-guid");
    if (!message) return Missing(ctx, "message");
    PeerSoapRequest request{src_guid, dest_guid, ReadMessage(*message), {}, {}, {}};
    PeerSoapMessage reply;
    if (!Bodies(ctx).SendMessage(request, &reply)) return SOAP_FAULT;
    *response = *NewMessage(ctx, reply);
    return SOAP_OK;
}

int tarvo__sendBinary(soap* ctx, _text src_guid, _text dest_guid, tarvo__message* message,
                      tarvo__binaryArray* bin_array, tarvo__message* response) {
    if (!src_guid) return Missing(ctx, "src-guid");
    if (!dest_guid) return Missing(ctx, "dest-guid");
    if (!message) return Missing(ctx, "message");
    PeerSoapRequest request{src_guid, dest_guid, ReadMessage(*message), ReadBinaryArray(ctx, bin_array),
                            {},       {}};
    PeerSoapMessage reply;
    if (!Bodies(ctx).SendBinary(request, &reply)) return SOAP_FAULT;
    *response = *NewMessage(ctx, reply);
    return SOAP_OK;
}

int tarvo__requestBinary(soap* ctx, _text src_guid, _text dest_guid, tarvo__message* message,
                         tarvo__requestBinaryResponse* response) {
    if (!src_guid) return Missing(ctx, "src-guid");
    if (!dest_guid) return Missing(ctx, "dest-guid");
    if (!message) return Missing(ctx, "message");
    PeerSoapRequest request{src_guid, dest_guid, ReadMessage(*message), {}, {}, {}};
    PeerSoapBinaryReply answer;
    if (!Bodies(ctx).RequestBinary(request, &answer)) {
        // Pictures made before the failure are let go of with the message.
        for (const PeerSoapAttachment& picture : answer.pictures)
            if (picture.source) LinkOf(ctx).given_sources.push_back(picture.source);
        return SOAP_FAULT;
    }
    // The skeleton sends the pictures after this returns: they go out from the context's memory.
    // Peers expect the picture list even when it is empty; only the wrong-destination answer
    // leaves it out.
    if (answer.picture_list) response->bin_array = NewBinaryArray(ctx, answer.pictures, /*copy=*/true);
    if (answer.message) response->message = NewMessage(ctx, *answer.message);
    return SOAP_OK;
}

int tarvo__localQueryAnnounceNotify(soap* ctx, _text src_guid, _text username, _text alias,
                                    tarvo__EmptyResponse* response) {
    if (!src_guid) return Missing(ctx, "src-guid");
    PeerSoapRequest request;
    request.src_guid = src_guid;
    request.username = Text(username);
    request.alias = Text(alias);
    return Bodies(ctx).LocalQueryAnnounceNotify(request) ? SOAP_OK : SOAP_FAULT;
}

int MapSoapResult(int toolkit_result) {
    switch (toolkit_result) {
        case SOAP_OK:
            return TNC_OK;
        case SOAP_CLI_FAULT:
        case SOAP_SVR_FAULT:
        case SOAP_FAULT:
            return TNC_RemoteFault;
        case SOAP_TCP_ERROR:
        case SOAP_HTTP_ERROR:
        case SOAP_ZLIB_ERROR:
        case SOAP_DIME_ERROR:
        case SOAP_EOF:
            return TNC_CommFailure;
        default:
            return TNC_Error;
    }
}

PeerSoapTurn ServePeerSoapTurn(PeerIncoming& incoming, IPeerSoapBodies& bodies, IPeerSoapStreams* streams) {
    PeerSoapTurn turn;
    if (incoming.served >= kMaxRequestsPerConnection) return turn;
    // The toolkit closes (and shuts down) the socket it is given when the connection ends; a
    // connection that only waits for its next request must stay open, so it gets a copy.
    const int copy = ::dup(incoming.socket);
    if (copy < 0) {
        turn.result = TNC_Error;
        return turn;
    }
    Link link;
    link.bodies = &bodies;
    link.streams = streams;
    link.incoming = &incoming;
    link.framer = &incoming.framer;
    soap* ctx = NewContext(&link);
    ctx->socket = copy;
    ctx->fget = RefuseHttpGet;
    ctx->fserveloop = AfterEachRequest;
    ctx->frecv = GuardedRecv;
    link.own_send = ctx->fsend;
    ctx->fsend = GuardedSend;
    ctx->send_timeout = kPeerReadIdleSeconds;
    ctx->max_keep_alive = kMaxRequestsPerConnection - incoming.served;
    const int result = soap_serve(ctx);
    link.Answering(false, Clock::time_point{});
    link.FinishMessage();
    const bool open = soap_valid_socket(ctx->socket);
    if (open) {
        ::close(ctx->socket);
        ctx->socket = SOAP_INVALID_SOCKET;
    }
    FreeContext(ctx);
    turn.idle = open && link.parked && result == SOAP_OK && !incoming.framer.refused();
    // The caller hanging up after its last request is how a keep-alive connection ends.
    turn.result = result == SOAP_EOF && !incoming.framer.refused() ? TNC_OK : MapSoapResult(result);
    return turn;
}

int ServePeerSoap(int socket, IPeerSoapBodies& bodies, IPeerSoapStreams* streams) {
    PeerIncoming incoming;
    incoming.socket = socket;
    const PeerSoapTurn turn = ServePeerSoapTurn(incoming, bodies, streams);
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
    return turn.result;
}

struct PeerSoapClient::Impl {
    soap* ctx = nullptr;
    Link link;

    // The toolkit "connects" by taking the given socket, once; a connection it has closed is
    // not reopened.
    static SOAP_SOCKET OpenGiven(soap* ctx, const char*, const char*, int) {
        Link& link = LinkOf(ctx);
        const int socket = link.given_socket;
        link.given_socket = -1;
        if (socket < 0) ctx->error = SOAP_TCP_ERROR;
        if (socket >= 0) {
            link.opened = true;
            SetNoDelay(socket);
        }
        return socket < 0 ? SOAP_INVALID_SOCKET : socket;
    }

    static SOAP_SOCKET OpenWatched(soap* ctx, const char* endpoint, const char* host, int port) {
        Link& link = LinkOf(ctx);
        const SOAP_SOCKET socket = link.own_open(ctx, endpoint, host, port);
        if (soap_valid_socket(socket)) {
            link.opened = true;
            // The request's last chunk must not wait for the acknowledgement of the one before.
            SetNoDelay(socket);
            link.watched_socket = socket;
            if (link.watch) link.watch->OnOpen(socket);
        }
        return socket;
    }

    static int CloseWatched(soap* ctx) {
        Link& link = LinkOf(ctx);
        if (!link.opened) link.closed_before_open = true;
        ForgetSocket(link);
        return link.own_close(ctx);
    }

    static void ForgetSocket(Link& link) {
        if (link.watched_socket < 0) return;
        if (link.watch) link.watch->OnClose(link.watched_socket);
        link.watched_socket = -1;
    }

    // Frees what the last call read and closes what it left open; the connection stays. The
    // answer to come is read through a framer of its own with the call's limits.
    void Reset() {
        // A picture that came up short broke the connection: the next call opens its own.
        if (link.broken) {
            ForgetSocket(link);
            if (soap_valid_socket(ctx->socket)) soap_force_closesock(ctx);
            link.broken = false;
        }
        link.FinishMessage();
        soap_destroy(ctx);
        soap_end(ctx);
        ctx->error = SOAP_OK;
        link.reply_framer = std::make_unique<PeerRequestFramer>(link.reply_limits);
        link.framer = link.reply_framer.get();
        ctx->maxlength = link.reply_text_limit;
        link.reply_refused = false;
        link.timed_out = false;
        link.call_deadline = link.call_seconds > 0 ? Clock::now() + std::chrono::seconds(link.call_seconds)
                                                   : Clock::time_point::max();
        link.connected_at_start = soap_valid_socket(ctx->socket);
        link.closed_before_open = false;
        link.opened = false;
    }

    int Finish(int result) {
        link.FinishMessage();
        // The answer is copied out by now: the toolkit's copy goes at once, not at the next call
        // (a kept connection may wait long for that, holding a listing's text).
        if (result == SOAP_OK) {
            soap_destroy(ctx);
            soap_end(ctx);
        }
        // A text member longer than the answer may hold was refused while it was read.
        if (result == SOAP_LENGTH) link.reply_refused = true;
        return MapSoapResult(result);
    }
};

PeerSoapClient::PeerSoapClient(int socket) : impl_(std::make_unique<Impl>()) {
    impl_->link.given_mode = true;
    impl_->link.given_socket = socket;
    impl_->ctx = NewContext(&impl_->link);
    impl_->ctx->fopen = &Impl::OpenGiven;
    impl_->ctx->frecv = CallerRecv;
}

PeerSoapClient::PeerSoapClient() : impl_(std::make_unique<Impl>()) {
    impl_->ctx = NewContext(&impl_->link);
    impl_->link.own_open = impl_->ctx->fopen;
    impl_->link.own_close = impl_->ctx->fclose;
    impl_->ctx->fopen = &Impl::OpenWatched;
    impl_->ctx->fclose = &Impl::CloseWatched;
    impl_->ctx->frecv = CallerRecv;
}

PeerSoapClient::~PeerSoapClient() {
    impl_->link.FinishMessage();
    // The watcher lets go of the number before the socket closes.
    Impl::ForgetSocket(impl_->link);
    FreeContext(impl_->ctx);
    if (impl_->link.given_socket >= 0) ::close(impl_->link.given_socket);
}

void PeerSoapClient::SetTimeouts(int seconds) {
    impl_->ctx->connect_timeout = seconds;
    impl_->ctx->send_timeout = seconds;
    impl_->ctx->recv_timeout = seconds;
}

void PeerSoapClient::SetCallSeconds(int seconds) {
    impl_->link.call_seconds = std::max(0, seconds);
}

void PeerSoapClient::SetReplyLimits(const PeerFramerLimits& limits) {
    impl_->link.reply_limits = limits;
}

void PeerSoapClient::SetReplyTextLimit(std::size_t bytes) {
    impl_->link.reply_text_limit = static_cast<long>(std::min<std::size_t>(bytes, 0x7fffffff));
}

bool PeerSoapClient::LastReplyRefused() const {
    return impl_->link.reply_refused;
}

bool PeerSoapClient::LastCallTimedOut() const {
    return impl_->link.timed_out;
}

void PeerSoapClient::SetStreams(IPeerSoapStreams* streams) {
    impl_->link.streams = streams;
}

void PeerSoapClient::SetSocketWatch(IPeerSoapSocketWatch* watch) {
    impl_->link.watch = watch;
}

bool PeerSoapClient::IsReusable() const {
    soap* ctx = impl_->ctx;
    if (ctx->error != SOAP_OK || !soap_valid_socket(ctx->socket) || !ctx->keep_alive) return false;
    // Between calls nothing may arrive: readable means the peer hung up (or talks out of turn).
    pollfd fd{ctx->socket, POLLIN, 0};
    return ::poll(&fd, 1, 0) == 0;
}

bool PeerSoapClient::LastCallMayHaveReachedPeer() const {
    const Link& link = impl_->link;
    return link.opened || (link.connected_at_start && !link.closed_before_open);
}

int PeerSoapClient::SendMessage(const std::string& endpoint, const std::string& src_guid,
                                const std::string& dest_guid, const PeerSoapMessage& message,
                                PeerSoapMessage* reply) {
    soap* ctx = impl_->ctx;
    impl_->Reset();
    tarvo__message response;
    const int result =
        soap_call_tarvo__sendMessage(ctx, endpoint.c_str(), "", Text(ctx, src_guid), Text(ctx, dest_guid),
                                     NewMessage(ctx, message), &response);
    if (result == SOAP_OK && reply) *reply = ReadMessage(response);
    return impl_->Finish(result);
}

int PeerSoapClient::SendBinary(const std::string& endpoint, const std::string& src_guid,
                               const std::string& dest_guid, const PeerSoapMessage& message,
                               const std::vector<PeerSoapAttachment>& pictures, PeerSoapMessage* reply) {
    soap* ctx = impl_->ctx;
    impl_->Reset();
    tarvo__message response;
    const int result = soap_call_tarvo__sendBinary(ctx, endpoint.c_str(), "", Text(ctx, src_guid),
                                                   Text(ctx, dest_guid), NewMessage(ctx, message),
                                                   NewBinaryArray(ctx, pictures, /*copy=*/false), &response);
    if (result == SOAP_OK && reply) *reply = ReadMessage(response);
    return impl_->Finish(result);
}

int PeerSoapClient::RequestBinary(const std::string& endpoint, const std::string& src_guid,
                                  const std::string& dest_guid, const PeerSoapMessage& message,
                                  PeerSoapBinaryReply* reply) {
    soap* ctx = impl_->ctx;
    impl_->Reset();
    tarvo__requestBinaryResponse response;
    const int result =
        soap_call_tarvo__requestBinary(ctx, endpoint.c_str(), "", Text(ctx, src_guid), Text(ctx, dest_guid),
                                       NewMessage(ctx, message), &response);
    if (result == SOAP_OK && reply) {
        reply->pictures = ReadBinaryArray(ctx, response.bin_array);
        reply->message.reset();
        if (response.message) reply->message = ReadMessage(*response.message);
    }
    return impl_->Finish(result);
}

int PeerSoapClient::LocalQueryAnnounceNotify(const std::string& endpoint, const std::string& src_guid,
                                             const std::string& username, const std::string& alias) {
    soap* ctx = impl_->ctx;
    impl_->Reset();
    tarvo__EmptyResponse response;
    const int result = soap_call_tarvo__localQueryAnnounceNotify(
        ctx, endpoint.c_str(), "", Text(ctx, src_guid), Text(ctx, username), Text(ctx, alias), &response);
    return impl_->Finish(result);
}

std::string PeerSoapClient::LastFault() const {
    soap* ctx = impl_->ctx;
    if (ctx->error == SOAP_OK) return {};
    const char* text = soap_fault_string(ctx);
    return text ? text : "";
}
