/*
 * Turns frames into bytes and back in two layers. ReadRouterFrame and WriteRouterFrame move whole
 * frames over a stream, with the header packed and checked by EncodeRouterFrame and
 * DecodeRouterHeader; the frame classes then split a payload's text into fields or join it again.
 * A received frame is bounded first by the caller's maximum and then, in the Parse of a kind with
 * fields, by that kind's own limit. No state is kept between calls.
 */
#include "net/router_frame.h"

#include <charconv>
#include <vector>

namespace {

// Shifting instead of copying memory makes the byte order independent of the host: 0x4CBEB49A goes
// out as 4C, BE, B4, 9A.
void PutWord(std::string* out, std::uint32_t value) {
    out->push_back(static_cast<char>((value >> 24) & 0xFF));
    out->push_back(static_cast<char>((value >> 16) & 0xFF));
    out->push_back(static_cast<char>((value >> 8) & 0xFF));
    out->push_back(static_cast<char>(value & 0xFF));
}

// Each byte is widened to 32 unsigned bits before the shift; as a plain int, a first byte of 0x80
// or more would be shifted into the sign bit.
std::uint32_t GetWord(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

// Splits at single spaces into `count` fields, the last taking the rest of the text; false
// when there are fewer spaces or the last field is empty. Middle fields may be empty (an
// unsigned reply starts with a space).
bool SplitFields(std::string_view text, std::size_t count, std::vector<std::string_view>* fields) {
    // The fields are views into the caller's text, so they are valid only while the frame's
    // payload lives; the Parse methods copy them into strings. With a count of 3, " 0000 a b"
    // gives "", "0000" and "a b".
    fields->clear();
    for (std::size_t i = 0; i + 1 < count; ++i) {
        const std::size_t space = text.find(' ');
        if (space == std::string_view::npos) return false;
        fields->push_back(text.substr(0, space));
        text.remove_prefix(space + 1);
    }
    if (text.empty()) return false;
    fields->push_back(text);
    return true;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The first `count` white-space separated words; words after them are ignored.
bool SplitWords(std::string_view text, std::size_t count, std::vector<std::string_view>* words) {
    words->clear();
    std::size_t i = 0;
    while (words->size() < count) {
        while (i < text.size() && IsBlank(text[i])) ++i;
        // Running out of text before the last wanted word is a failure, also for an empty or
        // all-blank payload.
        if (i == text.size()) return false;
        const std::size_t start = i;
        while (i < text.size() && !IsBlank(text[i])) ++i;
        words->push_back(text.substr(start, i - start));
    }
    return true;
}

// A payload of exactly max_payload bytes still passes. The Parse methods test this first, so an
// oversized payload is refused before it is split.
bool Accepts(const RawRouterFrame& frame, std::uint32_t kind, std::uint32_t max_payload) {
    return frame.kind == kind && frame.payload.size() <= max_payload;
}

}  // namespace

std::string EncodeRouterFrame(const RawRouterFrame& frame) {
    std::string out;
    out.reserve(kRouterFrameHeaderSize + frame.payload.size());
    PutWord(&out, kRouterFrameMagic);
    PutWord(&out, frame.kind);
    PutWord(&out, static_cast<std::uint32_t>(frame.payload.size()));
    out += frame.payload;
    return out;
}

RouterHeaderStatus DecodeRouterHeader(const std::uint8_t (&header)[kRouterFrameHeaderSize],
                                      std::uint32_t max_payload, std::uint32_t* kind, std::uint32_t* length) {
    if (GetWord(header) != kRouterFrameMagic) return RouterHeaderStatus::kBadMagic;
    *kind = GetWord(header + 4);
    *length = GetWord(header + 8);
    // Kind and length are filled in even for kTooLong, but stay untouched after a bad magic.
    return *length > max_payload ? RouterHeaderStatus::kTooLong : RouterHeaderStatus::kOk;
}

RouterReadResult ReadRouterFrame(RouterFrameStream& stream, std::uint32_t max_payload, int timeout_seconds,
                                 RawRouterFrame* frame) {
    using Io = RouterFrameStream::Io;
    std::uint8_t header[kRouterFrameHeaderSize];
    // The magic alone first: silence before a frame starts is the ping cue, not a failure.
    const Io first = stream.ReadExact(header, 4, timeout_seconds);
    if (first == Io::kTimeout) return RouterReadResult::kTimeout;
    if (first != Io::kOk) return RouterReadResult::kNoFrame;
    // Checked before waiting for the other eight bytes, so a peer speaking something else is
    // dropped without another time-out.
    if (GetWord(header) != kRouterFrameMagic) return RouterReadResult::kNoFrame;
    // Four bytes are already consumed here, so a time-out can no longer be reported as kTimeout:
    // the next read would start in the middle of a header.
    if (stream.ReadExact(header + 4, 8, timeout_seconds) != Io::kOk) return RouterReadResult::kNoFrame;
    std::uint32_t kind = 0;
    std::uint32_t length = 0;
    if (DecodeRouterHeader(header, max_payload, &kind, &length) != RouterHeaderStatus::kOk)
        return RouterReadResult::kNoFrame;
    frame->kind = kind;
    // The length has passed the maximum by now, so the peer cannot make this allocate more than
    // max_payload bytes.
    frame->payload.assign(length, '\0');
    // A frame without payload, such as a ping, ends with its header, so nothing more is waited
    // for.
    if (length > 0 && stream.ReadExact(frame->payload.data(), length, timeout_seconds) != Io::kOk)
        return RouterReadResult::kNoFrame;
    return RouterReadResult::kFrame;
}

bool WriteRouterFrame(RouterFrameStream& stream, const RawRouterFrame& frame, int timeout_seconds) {
    // Header and payload go out as one buffer, in a single WriteAll call.
    const std::string bytes = EncodeRouterFrame(frame);
    return stream.WriteAll(bytes.data(), bytes.size(), timeout_seconds) == RouterFrameStream::Io::kOk;
}

bool ParseRouterDecimal(std::string_view text, std::int32_t* value) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    // from_chars takes no leading space or "+" and reports a number outside 32 bits as an error.
    // "12x" stops before the end and is refused too, although *value is then already 12, so
    // callers must not use it after false.
    const auto [ptr, ec] = std::from_chars(text.data(), end, *value, 10);
    return ec == std::errc() && ptr == end;
}

bool RouterEmptyFrame::Parse(const RawRouterFrame& frame) {
    // These kinds are known by their kind alone; a stray payload is not looked at.
    return frame.kind == kind_;
}

RawRouterFrame RouterEmptyFrame::Build() const {
    return RawRouterFrame{kind_, std::string()};
}

bool RouterNegotiationFrame::Parse(const RawRouterFrame& frame) {
    std::vector<std::string_view> words;
    // The split runs only for an accepted frame, and the words are read only after a successful
    // split, so words[0] and words[1] exist below.
    if (!Accepts(frame, kRouterNegotiation, MaxPayload()) || !SplitWords(frame.payload, 2, &words))
        return false;
    version = words[0];
    client_guid = words[1];
    return true;
}

RawRouterFrame RouterNegotiationFrame::Build() const {
    return RawRouterFrame{kRouterNegotiation, version + " " + client_guid};
}

// The last field takes the rest of the text, so "a s t get x y" gives source "a", signature "s",
// third "t" and body "get x y".
bool RouterRelayedRequestFrame::Parse(const RawRouterFrame& frame) {
    std::vector<std::string_view> fields;
    if (!Accepts(frame, kRouterRelayedRequest, MaxPayload()) || !SplitFields(frame.payload, 4, &fields))
        return false;
    source = fields[0];
    signature = fields[1];
    third = fields[2];
    body = fields[3];
    return true;
}

RawRouterFrame RouterRelayedRequestFrame::Build() const {
    return RawRouterFrame{kRouterRelayedRequest, source + " " + signature + " " + third + " " + body};
}

bool RouterRelayedReplyFrame::Parse(const RawRouterFrame& frame) {
    std::vector<std::string_view> fields;
    if (!Accepts(frame, kRouterRelayedReply, MaxPayload()) || !SplitFields(frame.payload, 3, &fields))
        return false;
    signature = fields[0];
    signature_type = fields[1];
    body = fields[2];
    return true;
}

RawRouterFrame RouterRelayedReplyFrame::Build() const {
    return RawRouterFrame{kRouterRelayedReply, signature + " " + signature_type + " " + body};
}

// The id is converted before the other members are assigned, so after false transfer_id may have
// changed while sender and descriptor keep their old values.
bool RouterTransferStartFrame::Parse(const RawRouterFrame& frame) {
    std::vector<std::string_view> fields;
    if (!Accepts(frame, kRouterTransferStart, MaxPayload()) || !SplitFields(frame.payload, 3, &fields) ||
        !ParseRouterDecimal(fields[1], &transfer_id))
        return false;
    sender = fields[0];
    descriptor = fields[2];
    return true;
}

RawRouterFrame RouterTransferStartFrame::Build() const {
    return RawRouterFrame{kRouterTransferStart,
                          sender + " " + std::to_string(transfer_id) + " " + descriptor};
}

bool RouterTransferDataFrame::Parse(const RawRouterFrame& frame) {
    std::vector<std::string_view> fields;
    if (!Accepts(frame, kRouterTransferData, MaxPayload()) || !SplitFields(frame.payload, 2, &fields) ||
        !ParseRouterDecimal(fields[0], &transfer_id))
        return false;
    data = fields[1];
    return true;
}

RawRouterFrame RouterTransferDataFrame::Build() const {
    return RawRouterFrame{kRouterTransferData, std::to_string(transfer_id) + " " + data};
}

// Both numbers must fill their words: "7 0" gives id 7 and status 0, while "7 0x" is refused. A
// third word would be ignored.
bool RouterTransferEndFrame::Parse(const RawRouterFrame& frame) {
    std::vector<std::string_view> words;
    return Accepts(frame, kRouterTransferEnd, MaxPayload()) && SplitWords(frame.payload, 2, &words) &&
           ParseRouterDecimal(words[0], &transfer_id) && ParseRouterDecimal(words[1], &status);
}

RawRouterFrame RouterTransferEndFrame::Build() const {
    return RawRouterFrame{kRouterTransferEnd, std::to_string(transfer_id) + " " + std::to_string(status)};
}
