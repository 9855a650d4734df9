// The peer connections' HTTP/1.1 and DIME framer over any bytes, with the server's limits or
// with small ones as a caller reading an answer sets them (the first byte chooses). The bytes are
// fed three ways: whole, one at a time, and request by request in pieces of random sizes as the
// server reads a connection. All three must come to the same verdict (refused or not, with the
// same status, the same requests completed and heads read, the same place at the end), and the
// two that take the picture records' option lengths as they come must take the same ones.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "net/peer_request_reader.h"

namespace {

struct Verdict {
    bool refused;
    int status;
    int completed;
    int heads;
    bool at_boundary;
    bool in_request;
    bool end_ok;
    bool operator==(const Verdict&) const = default;
};

Verdict Judge(PeerRequestFramer& framer) {
    Verdict v{framer.refused(),
              framer.status(),
              framer.completed_requests(),
              framer.heads(),
              framer.AtBoundary(),
              framer.InRequest(),
              false};
    v.end_ok = framer.EndOfInput();
    return v;
}

void TakeOptions(PeerRequestFramer& framer, std::vector<std::size_t>* taken) {
    std::size_t length = 0;
    while (framer.TakeOptionLength(&length)) {
        if (length > 0xFFFF) std::abort();  // a 16-bit field
        taken->push_back(length);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    PeerFramerLimits limits;
    if (data[0] & 1) limits = PeerFramerLimits{4096, 8192, 16384};
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const std::size_t n = size - 1;
    const auto now = PeerRequestFramer::Clock::time_point{};

    PeerRequestFramer whole(limits);
    whole.Feed(bytes, n, now);

    PeerRequestFramer single(limits);
    std::vector<std::size_t> single_options;
    for (std::size_t i = 0; i < n && single.Feed(bytes + i, 1, now); ++i)
        TakeOptions(single, &single_options);
    TakeOptions(single, &single_options);

    PeerRequestFramer pieces(limits);
    std::vector<std::size_t> piece_options;
    std::uint32_t random = static_cast<std::uint32_t>(size) * 2654435761u + data[0];
    for (std::size_t at = 0; at < n;) {
        random = random * 1103515245u + 12345u;
        const std::size_t want = std::min<std::size_t>(n - at, 1 + (random >> 16) % 700);
        const std::size_t took = pieces.FeedRequest(bytes + at, want, now);
        TakeOptions(pieces, &piece_options);
        if (took == 0) break;  // refused
        if (took > want) std::abort();
        at += took;
    }

    const Verdict w = Judge(whole), s = Judge(single), p = Judge(pieces);
    if (!(w == s) || !(w == p)) std::abort();
    if (single_options != piece_options) std::abort();
    return 0;
}
