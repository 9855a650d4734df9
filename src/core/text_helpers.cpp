/*
 * Formats numbers and sizes, escapes text for regular expressions and HTML, checks the form of
 * mail addresses, and decodes and re-encodes UTF-8. The printf-style formatters share VFormat,
 * which bounds the result to a fixed buffer and trims a cut text to whole characters. The display
 * functions share one loop: NextCodePoint takes a character and advances the position, a character
 * that would not show as itself is replaced, and AppendUtf8 writes the outcome.
 */
#include "core/text_helpers.h"

#include <cstdarg>
#include <cstdio>

#include "core/string_table.h"
#include "core/text_chars.h"

namespace {
constexpr int kIdDimensions = 6194;  // "%u by %u"
constexpr int kIdMegabytes = 40000;  // "%.1f MB"
constexpr int kIdKilobytes = 40001;  // "%.1f KB"
constexpr std::size_t kFormatBuffer = 1024;

std::string VFormat(const char* format, va_list args) {
    char buf[kFormatBuffer];
    int n = std::vsnprintf(buf, sizeof buf, format, args);
    if (n < 0) return "";
    if (static_cast<std::size_t>(n) < sizeof buf) return std::string(buf, static_cast<std::size_t>(n));
    // vsnprintf returns the length the full text needs, so 1024 or more means a cut: buf then
    // holds 1023 bytes and the terminator. The cut can fall inside a character, whose first bytes
    // are dropped here.
    std::string_view cut(buf, sizeof buf - 1);
    return std::string(cut.substr(0, core::Utf8CompleteLength(cut)));
}

std::string FormatWith(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string s = VFormat(format, args);
    va_end(args);
    return s;
}
}  // namespace

namespace core {
// Length of the text without a character cut off at its end. For 'a' followed by E2 82, the scan
// steps back over 82 to E2, which wants 3 bytes where 2 are left, so the result is 1.
std::size_t Utf8CompleteLength(std::string_view text) {
    // Find the start of the last character (at most three continuation bytes back).
    std::size_t n = text.size();
    std::size_t start = n;
    for (std::size_t back = 1; back <= 4 && back <= n; ++back) {
        auto b = static_cast<unsigned char>(text[n - back]);
        if ((b & 0xC0) != 0x80) {
            start = n - back;
            break;
        }
    }
    if (start == n) return n;  // no lead byte close to the end: not ours to judge
    auto lead = static_cast<unsigned char>(text[start]);
    // A byte that is no valid lead counts as one byte long and is kept: only incomplete endings
    // are trimmed, malformed text is not repaired.
    std::size_t want = lead < 0x80           ? 1
                       : (lead >> 5) == 0x6  ? 2
                       : (lead >> 4) == 0xE  ? 3
                       : (lead >> 3) == 0x1E ? 4
                                             : 1;
    return start + want > n ? start : n;
}
}  // namespace core

std::string FormatDimensions(unsigned width, unsigned height) {
    // The table's text is the format itself, so its conversions must match these two unsigned
    // arguments.
    return FormatWith(LoadTarvoString(kIdDimensions), width, height);
}

std::string FormatFourDigits(int number) {
    std::string s = std::to_string(number);
    // Pads but does not cut: 7 becomes 0007, while 12345 keeps its five digits.
    if (s.size() < 4) s.insert(0, 4 - s.size(), '0');
    return s;
}

// Both limits are inclusive: 1024 is shown as the bare number, 1536 as 1.5 in the kilobyte text,
// and 1048576 still as 1024.0 there.
std::string FormatByteSize(std::int64_t bytes) {
    if (bytes <= 1024) return std::to_string(bytes);
    if (bytes <= 1048576)
        return FormatWith(LoadTarvoString(kIdKilobytes), static_cast<double>(bytes) / 1024.0);
    return FormatWith(LoadTarvoString(kIdMegabytes), static_cast<double>(bytes) / 1048576.0);
}

std::string FormatStdString(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string s = VFormat(format, args);
    va_end(args);
    return s;
}

std::string EscapeRegexChars(std::string_view text) {
    static constexpr std::string_view kMeta = "\\^$.|?*+()[]{}";
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (char c : text) {
        if (kMeta.find(c) != std::string_view::npos) out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// Quotes are escaped too, so the result also fits in a quoted attribute value. The single pass
// reads only the input, so the '&' of an entity just written is not escaped again.
std::string EscapeHtmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

bool IsValidEmailAddress(std::string_view text) {
    // Separators and white space fail the whole text, so a list of addresses does not pass as one.
    if (text.find_first_of(",;:\t\n\r /\\") != std::string_view::npos) return false;
    std::size_t at = text.find('@');
    std::size_t dot = text.rfind('.');
    if (at == std::string_view::npos || at == 0 || dot == std::string_view::npos) return false;
    // Both positions are compared as signed numbers: a last dot before the '@' fails.
    auto gap = static_cast<long long>(dot) - static_cast<long long>(at);
    if (gap <= 1 || dot + 1 >= text.size()) return false;
    // No mail reaches an address with a second '@' or an empty part of its domain.
    const std::string_view domain = text.substr(at + 1);
    return domain.find('@') == std::string_view::npos && domain.find("..") == std::string_view::npos;
}

namespace core {

namespace {
constexpr char32_t kReplacement = 0xFFFD;
}  // namespace

// The lead byte gives the length and the top bits, and each further byte adds six. E2 82 AC starts
// with 2, becomes 0x82, then 0x20AC.
char32_t NextCodePoint(std::string_view text, std::size_t* at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(*at);
    std::size_t length = 0;
    char32_t cp = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (lead < 0x80) {
        ++*at;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    }
    // Length 0 means a stray continuation byte or a lead that is never valid (C0, C1, F5 and up).
    // The size test must come before the loop, which reads without checking the end.
    if (length == 0 || *at + length > text.size()) {
        ++*at;
        return kReplacement;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char b = byte(*at + k);
        if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) {
            // Only the lead is passed over, so the next call decodes the following byte afresh: C3
            // 41 gives U+FFFD, then 'A'.
            ++*at;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    *at += length;
    return cp;
}

// The value is not checked; callers here pass a result of NextCodePoint or one of the fixed marks.
void AppendUtf8(char32_t cp, std::string* out) {
    if (cp < 0x80) {
        *out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out += static_cast<char>(0xC0 | (cp >> 6));
        *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out += static_cast<char>(0xE0 | (cp >> 12));
        *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (cp >> 18));
        *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool IsDirectionControl(char32_t cp) { return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069); }

bool IsDirectionMark(char32_t cp) { return cp == 0x200E || cp == 0x200F || cp == 0x061C; }

namespace {

// Letters written right to left: Hebrew, Arabic and the scripts around them, their
// presentation forms, and the historic right-to-left blocks.
bool IsRightToLeft(char32_t cp) {
    // The range up to U+FEFF includes the byte-order mark, but Displayable replaces that one
    // before it asks here.
    return (cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0xFB1D && cp <= 0xFDFF) || (cp >= 0xFE70 && cp <= 0xFEFF) ||
           (cp >= 0x10800 && cp <= 0x10FFF) || (cp >= 0x1E800 && cp <= 0x1EFFF);
}

// The marks shown for what is not drawn as itself; the common fonts all have them (few have
// the "control pictures" block).
constexpr char32_t kLineBreakMark = 0x21B5;  // a downwards arrow with its tip to the left
constexpr char32_t kTabMark = 0x2192;        // a rightwards arrow
// Invisible (a byte-order mark inside a text): a name could hide a difference from another in it.
constexpr char32_t kZeroWidthNoBreakSpace = 0xFEFF;

// VT, FF and U+001C to U+001E are left out, so Displayable shows them as U+FFFD like other control
// characters.
bool IsLineBreak(char32_t cp) { return cp == '\n' || cp == '\r' || cp == 0x85 || cp == 0x2028 || cp == 0x2029; }

// The order of the tests matters: line breaks and tabs are control characters too and would become
// U+FFFD if that test came first. The flag is only ever set, so the caller clears it beforehand;
// null skips the direction test.
std::string Displayable(std::string_view text, bool* right_to_left) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        char32_t cp = NextCodePoint(text, &at);
        if (IsLineBreak(cp)) {
            if (cp == '\r' && at < text.size() && text[at] == '\n') ++at;  // one break, one mark
            cp = kLineBreakMark;
        } else if (cp == '\t') {
            cp = kTabMark;
        } else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || IsDirectionControl(cp) || IsDirectionMark(cp) ||
                   cp == kZeroWidthNoBreakSpace) {
            cp = kReplacement;
        } else if (right_to_left && IsRightToLeft(cp)) {
            *right_to_left = true;
        }
        AppendUtf8(cp, &out);
    }
    return out;
}

}  // namespace

std::string ValidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t from = at;
        const char32_t cp = NextCodePoint(text, &at);
        // A genuine U+FFFD in the text takes three bytes, so a move of one byte tells a decoding
        // failure from it.
        if (cp == kReplacement && at == from + 1) {
            AppendUtf8(kReplacement, &out);
        } else {
            out.append(text.substr(from, at - from));
        }
    }
    return out;
}

std::string DisplayableLine(std::string_view text) { return Displayable(text, nullptr); }

// A name with right-to-left letters is wrapped in an isolate (U+2068 to U+2069), so that it does
// not reorder the text around it. The wrapping comes after Displayable, which would replace both
// characters; passing the result through again would lose them.
std::string DisplayableName(std::string_view text) {
    bool right_to_left = false;
    std::string shown = Displayable(text, &right_to_left);
    if (!right_to_left) return shown;
    return "\u2068" + shown + "\u2069";
}

}  // namespace core
