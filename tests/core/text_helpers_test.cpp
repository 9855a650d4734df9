#include "core/text_helpers.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

TEST(TextHelpers, ByteSizesChangeUnitJustAboveEachPowerOf1024) {
    struct Case {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0"},
        {-5, "-5"},
        {1024, "1024"},
        {1025, "1.0 KB"},
        {1536, "1.5 KB"},
        {1048576, "1024.0 KB"},
        {1048577, "1.0 MB"},
        {5LL * 1024 * 1024 * 1024, "5120.0 MB"},  // beyond 32 bits
    };
    for (const Case& c : cases) EXPECT_EQ(FormatByteSize(c.bytes), c.text) << c.bytes;
}

TEST(TextHelpers, FourDigitsAndDimensions) {
    EXPECT_EQ(FormatFourDigits(7), "0007");
    EXPECT_EQ(FormatFourDigits(9), "0009");
    EXPECT_EQ(FormatFourDigits(1234), "1234");
    EXPECT_EQ(FormatFourDigits(12345), "12345");
    EXPECT_EQ(FormatDimensions(640, 480), "640 by 480");
}

TEST(TextHelpers, StdStringIsCutAt1023BytesOnACharacterBoundary) {
    EXPECT_EQ(FormatStdString("%s-%d", "a", 5), "a-5");
    EXPECT_EQ(FormatStdString("%s", std::string(5000, 'x').c_str()), std::string(1023, 'x'));
    // "é" is two bytes; the 1023rd byte would be the first half of one.
    std::string text = std::string(1022, 'x') + "\xC3\xA9" + "tail";
    EXPECT_EQ(FormatStdString("%s", text.c_str()), std::string(1022, 'x'));
    text = std::string(1021, 'x') + "\xC3\xA9" + "tail";
    EXPECT_EQ(FormatStdString("%s", text.c_str()), std::string(1021, 'x') + "\xC3\xA9");
}

TEST(TextHelpers, Utf8CompleteLengthDropsOnlyAnUnfinishedLastCharacter) {
    struct Case {
        std::string text;
        std::size_t length;
    } cases[] = {
        {"abc", 3},
        {"ab\xC3", 2},
        {"ab\xC3\xA9", 4},
        {"a\xE2\x82", 1},  // 3-byte character missing its last byte
        {"a\xE2\x82\xAC", 4},
        {"a\xF0\x9F\x98", 1},  // 4-byte character missing its last byte
        {"a\xF0\x9F\x98\x80", 5},
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(core::Utf8CompleteLength(c.text), c.length) << c.text;
}

TEST(TextHelpers, EscapedTextMatchesItselfLiterally) {
    const std::string all = "\\^$.|?*+()[]{}";
    EXPECT_EQ(EscapeRegexChars(all), "\\\\\\^\\$\\.\\|\\?\\*\\+\\(\\)\\[\\]\\{\\}");
    EXPECT_EQ(EscapeRegexChars("plain text-1"), "plain text-1");
    // Emoticon codes and other texts with metacharacters, used as a pattern.
    const char* texts[] = {":-)", ":-(", "(y)", "8-|",   ":-*", "a.b", "[x]",
                           "^_^", "$5",  "c++", "{1,2}", "\\n", "?!",  all.c_str()};
    for (const char* t : texts) {
        std::regex re(EscapeRegexChars(t));
        EXPECT_TRUE(std::regex_match(std::string(t), re)) << t;
        // A pattern that only matched by accident would also match a changed text.
        EXPECT_FALSE(std::regex_match(std::string(t) + "x", re)) << t;
    }
    EXPECT_FALSE(std::regex_match(std::string("aXb"), std::regex(EscapeRegexChars("a.b"))));
}

TEST(TextHelpers, HtmlTextCannotOpenATagOrLeaveAnAttribute) {
    EXPECT_EQ(EscapeHtmlText("<script>a & \"b\" 'c'</script>"),
              "&lt;script&gt;a &amp; &quot;b&quot; &#39;c&#39;&lt;/script&gt;");
    EXPECT_EQ(EscapeHtmlText("https://host/x?y=1"), "https://host/x?y=1");
}

TEST(TextHelpers, EmailAddresses) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"ann@example.com", true},
        {"a@b.c", true},
        {"ann@mail.example.co.uk", true},
        {"ann@x@example.com", false},  // no mail reaches a second '@'
        {"zo\xc3\xab@@bad..address", false},
        {"ann@mail..example.com", false},
        {"first..last@example.com", true},  // the local part is the receiving system's
        {"first.last@example.com", true},
        {"@example.com", false},
        {"ann@.com", false},
        {"ann@example.", false},
        {"ann@example", false},
        {"ann.example.com", false},
        {"ann.x@example", false},  // the only dot is before the '@'
        {"ann @example.com", false},
        {"ann@example.com ", false},
        {"ann,bob@example.com", false},
        {"ann;bob@example.com", false},
        {"ann:bob@example.com", false},
        {"ann\t@example.com", false},
        {"ann\n@example.com", false},
        {"ann\r@example.com", false},
        {"ann/x@example.com", false},
        {"ann\\x@example.com", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidEmailAddress(c.text), c.valid) << c.text;
}

}  // namespace

TEST(TextHelpers, NamesFromOutsideShowEveryCharacterOnOneLineInTheirOwnOrder) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string in, line;
    } cases[] = {
        {"Beach 2003", "Beach 2003"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        // A line break (of any kind) and a tab show as marks, NUL and DEL as replacements.
        {std::string("a\r\nb\tc\0d\x7F\re\n", 12), "a\u21B5b\u2192c" + fffd + "d" + fffd + "\u21B5e\u21B5"},
        // Bytes that are not UTF-8: one replacement each, the rest kept.
        {"x\xFFy\xC3", "x" + fffd + "y" + fffd},
        {"\xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80", fffd + fffd + " " + fffd + fffd + fffd + " " + fffd + fffd + fffd + fffd},
        // A right-to-left override would show "gpj.exe" as "exe.jpg": it shows as what it is.
        {"\xE2\x80\xAEgpj.exe", fffd + "gpj.exe"},
        {"a\xE2\x81\xA7" "b\xE2\x81\xA9", "a" + fffd + "b" + fffd},
        // The direction marks turn the punctuation around them ("bob\u200F.txt"), and U+FEFF is
        // not seen: each shows as what it is.
        {"ann\xE2\x80\x8E", "ann" + fffd},
        {"\xE2\x80\x8F" "bob.txt", fffd + "bob.txt"},
        {"b\xD8\x9Cob", "b" + fffd + "ob"},
        {"\xEF\xBB\xBF" "carl", fffd + "carl"},
        {"ca\xEF\xBB\xBFrl", "ca" + fffd + "rl"},
        // A C1 control and the line separator break lines too.
        {"a\xC2\x85" "b\xE2\x80\xA8" "c\xC2\x9B", "a\u21B5b\u21B5" "c" + fffd},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core::DisplayableLine(c.in), c.line) << c.in;
        EXPECT_EQ(core::DisplayableName(c.in), c.line) << "no right-to-left letters: not isolated";
    }
    // Hebrew keeps its order inside an isolate, whatever surrounds the name.
    EXPECT_EQ(core::DisplayableName("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D.jpg"),
              "\xE2\x81\xA8\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D.jpg\xE2\x81\xA9");
    EXPECT_EQ(core::ValidUtf8("ok \xE2\x82\xAC\xE2\x82 \x80"), "ok \xE2\x82\xAC" + fffd + fffd + " " + fffd);
}
