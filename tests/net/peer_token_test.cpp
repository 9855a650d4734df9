// The kept form of a peer's request token.
#include <gtest/gtest.h>

#include "net/peer_token.h"

namespace {

TEST(PeerToken, CutAtThirtyTwoBytesOnACharacterBoundary) {
    const std::string a32(32, 'a');
    const std::string e = "\xC3\xA9";  // a two-byte character
    struct Case {
        std::string token, kept;
        bool accepted;
    };
    const Case cases[] = {
        {"", "", true},
        {"T1", "T1", true},
        {a32, a32, true},
        {a32 + "b", a32, false},
        {std::string(31, 'a') + e, std::string(31, 'a'), false},  // the cut would split the character
        {std::string(30, 'a') + e, std::string(30, 'a') + e, true},
        {std::string(30, 'a') + "\xE2\x82\xAC", std::string(30, 'a'), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CutPeerToken(c.token), c.kept) << c.token;
        EXPECT_EQ(IsAcceptedPeerToken(c.token), c.accepted) << c.token;
    }
    // Two tokens alike in their first 32 bytes are never both accepted as one value.
    EXPECT_EQ(CutPeerToken(a32 + "x"), CutPeerToken(a32 + "y"));
    EXPECT_FALSE(IsAcceptedPeerToken(a32 + "x"));
}

}  // namespace
