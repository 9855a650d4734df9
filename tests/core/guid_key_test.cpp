/*
 * Pins down the text form of GUID keys: how parts are formatted, which outside text is accepted,
 * and how keys compare and hash. Two ways in are contrasted. Parse and SetChecked refuse anything
 * but 32 hex digits and leave the target as it was, while FromText and Set take text without that
 * check. Stored keys may differ in letter case, so comparison, hashing and ordering have to agree
 * on ignoring it.
 */
#include "core/guid_key.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <unordered_set>

TEST(GuidKey, FormatsThirtyTwoUpperCaseDigitsKeepingLeadingZeros) {
    GuidParts g;
    g.data1 = 0x6D6FD8A2;
    g.data2 = 0x49F3;
    g.data3 = 0x4831;
    const std::uint8_t d4[8] = {0x88, 0xF9, 0xB4, 0x4D, 0x38, 0x8B, 0xAC, 0x92};
    std::copy(d4, d4 + 8, g.data4);
    EXPECT_EQ(FormatGuidText(g), "6D6FD8A249F3483188F9B44D388BAC92");

    // Fields left unset must start at zero. The parts give 0000000A, 0001, 0000 and
    // 0000000000000005, so each is padded to its full width.
    GuidParts small;
    small.data1 = 0xA;
    small.data2 = 0x1;
    small.data4[7] = 0x5;
    EXPECT_EQ(FormatGuidText(small), "0000000A000100000000000000000005");
}

TEST(GuidKey, ChecksOutsideTextBeforeUse) {
    struct Case {
        std::string text;
        bool ok;
    };
    // The wildcard, SQL and last rows are 32 characters long, so only a check of the characters
    // themselves can refuse them. The explicit length in the last row keeps its zero byte, which a
    // plain literal would lose.
    const Case cases[] = {
        {"6D6FD8A249F3483188F9B44D388BAC92", true},
        {"6d6fd8a249f3483188f9b44d388bac92", true},
        {"", false},
        {"6D6FD8A249F3483188F9B44D388BAC9", false},    // 31 digits
        {"6D6FD8A249F3483188F9B44D388BAC920", false},  // 33 digits
        {"{6D6FD8A2-49F3-4831-88F9-B44D388B", false},  // braces and dashes
        {"6D6FD8A249F3483188F9B44D388BAC*2", false},   // a wildcard
        {"../../../../../../../../etc/passw", false},  // a path
        {"6D6FD8A249F3483188F9B44D388B' OR", false},   // SQL
        {std::string("6D6FD8A249F3483188F9B44D388BAC9\0", 32), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string err;
        EXPECT_EQ(CheckGuidText(c.text, &err), c.ok);
        EXPECT_EQ(err.empty(), c.ok);
        // Empty text is left out because find("") matches at position 0 in any string, which would
        // fail the check.
        if (!c.ok && !c.text.empty()) {
            EXPECT_EQ(err.find(c.text), std::string::npos) << "echoes the refused text";
        }

        // Key and guid start from known values, so a refused text that overwrote them would show.
        // Accepted lower-case text comes out in upper case.
        GuidKey key = GuidKey::FromText("00000000000000000000000000000001");
        EXPECT_EQ(GuidKey::Parse(c.text, &key, &err), c.ok);
        EXPECT_EQ(key.str(), c.ok ? "6D6FD8A249F3483188F9B44D388BAC92" : "00000000000000000000000000000001");

        CGuid guid;
        guid.Set("00000000000000000000000000000002");
        EXPECT_EQ(guid.SetChecked(c.text, &err), c.ok);
        EXPECT_EQ(guid.Text(),
                  c.ok ? "6D6FD8A249F3483188F9B44D388BAC92" : "00000000000000000000000000000002");
    }
}

TEST(GuidKey, ComparesAndHashesWithoutRegardToCase) {
    GuidKey upper = GuidKey::FromText("B0F10CA070944F6EAA254F7485A37D48");
    GuidKey lower = GuidKey::FromText("b0f10ca070944f6eaa254f7485a37d48");
    GuidKey other = GuidKey::FromText("E1912C369E094CCEAA7C3C669D096C04");
    EXPECT_EQ(upper, lower);
    EXPECT_NE(upper, other);
    // Neither key being less than the other is what makes std::set treat them as one. The
    // unordered set likewise needs equal keys to have equal hashes, so three inserts leave two
    // entries in both.
    EXPECT_FALSE(upper < lower);
    EXPECT_FALSE(lower < upper);
    EXPECT_EQ(GuidKey::Hash()(upper), GuidKey::Hash()(lower));

    std::unordered_set<GuidKey, GuidKey::Hash> hashed{upper, lower, other};
    std::set<GuidKey> ordered{upper, lower, other};
    EXPECT_EQ(hashed.size(), 2u);
    EXPECT_EQ(ordered.size(), 2u);

    EXPECT_TRUE(GuidTextEqual("b0f10ca070944f6eaa254f7485a37d48", upper.view()));
    // Only the first 32 characters take part, as in a fixed 33-byte key.
    EXPECT_TRUE(GuidTextEqual("B0F10CA070944F6EAA254F7485A37D48xyz", upper.view()));
    // With 31 characters the text is only a prefix of the key, and a prefix is not equal.
    EXPECT_FALSE(GuidTextEqual("B0F10CA070944F6EAA254F7485A37D4", upper.view()));
}

TEST(GuidKey, FixedKeyKeepsAtMostThirtyTwoCharacters) {
    EXPECT_TRUE(GuidKey().empty());
    EXPECT_STREQ(GuidKey().c_str(), "");
    GuidKey key = GuidKey::FromText("0123456789ABCDEF0123456789ABCDEF-TAIL");
    EXPECT_EQ(key.str(), "0123456789ABCDEF0123456789ABCDEF");
    // Short text is kept as it is, in its own letter case; CGuid::Set below turns the same text
    // into "ABC".
    EXPECT_EQ(GuidKey::FromText("abc").str(), "abc");
}

TEST(CGuid, SetUpperCasesAndGenerateGivesFreshKeys) {
    CGuid g;
    EXPECT_TRUE(g.IsEmpty());
    EXPECT_EQ(g.Set("6d6fd8a249f3483188f9b44d388bac92").Text(), "6D6FD8A249F3483188F9B44D388BAC92");
    EXPECT_EQ(g.Set("").Text(), "");
    CGuid other;
    other.Set("abc");
    EXPECT_EQ(g.Assign(other).Text(), "ABC");

    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        CGuid fresh = CGuid::Generate();
        ASSERT_TRUE(IsGuidText(fresh.Text()));
        // Set turns letters to upper case, so text that passes through it unchanged was upper case
        // already.
        EXPECT_EQ(fresh.Text(), CGuid().Set(fresh.Text()).Text()) << "upper case";
        seen.insert(fresh.Text());
    }
    EXPECT_EQ(seen.size(), 100u);
}
