// The token of a peer's picture request: the owner keeps at most 32 bytes of it and copies
// them into the descriptor of the picture it sends. The message itself keeps the token as it
// came (its wire form is not changed).
//
// Plain functions; any thread.
#pragma once

#include <string>
#include <string_view>

constexpr std::size_t kPeerTokenMax = 32;

// The kept form: the first 32 bytes, never ending inside a UTF-8 sequence.
std::string CutPeerToken(std::string_view token);
// Whether the token can be taken as it is: a longer one is refused rather than cut, since two
// tokens that differ only after their first 32 bytes would otherwise become one value.
bool IsAcceptedPeerToken(std::string_view token);
