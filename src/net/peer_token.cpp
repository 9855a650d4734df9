#include "net/peer_token.h"

std::string CutPeerToken(std::string_view token) {
    if (token.size() <= kPeerTokenMax) return std::string(token);
    std::size_t end = kPeerTokenMax;
    // Back up over continuation bytes to the start of the sequence that the cut would split.
    while (end > 0 && (static_cast<unsigned char>(token[end]) & 0xC0) == 0x80) --end;
    return std::string(token.substr(0, end));
}

bool IsAcceptedPeerToken(std::string_view token) {
    return token.size() <= kPeerTokenMax;
}
