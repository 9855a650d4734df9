/*
 * Turns the bytes of address books into UTF-8 and undoes the transfer encodings of single values.
 * Whole files go through FileTextToUtf8, which looks for a byte-order mark, then tests for valid
 * UTF-8 and falls back to Windows-1252; CharsetToUtf8 does the same for one value, guided by its
 * character set's name. The quoted-printable and base64 decoders give raw bytes, which still need
 * that conversion. No state is shared and no input is refused: broken text yields what can be
 * decoded.
 */
#include "dialogs/model/contacts/address_book_text.h"

#include <cstdint>

namespace dialogs::contacts {
namespace {

// Writes one code point as one to four bytes, the first telling the length and each later one
// carrying six bits. 0x20AC, for example, becomes E2 82 AC. Surrogates and values past 0x10FFFF
// come out as U+FFFD, so the output stays valid UTF-8 whatever is passed in.
void AppendUtf8(std::uint32_t cp, std::string* out) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// 0x80..0x9F of Windows-1252; 0 marks the unassigned bytes (kept as their C1 code).
constexpr std::uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Expects the byte-order mark to be gone already. An odd byte at the end is dropped, and a
// surrogate without its partner reaches AppendUtf8 alone and becomes U+FFFD.
std::string Utf16ToUtf8(std::string_view bytes, bool big_endian) {
    std::string out;
    out.reserve(bytes.size());
    auto unit = [&](std::size_t i) -> std::uint32_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return big_endian ? (a << 8 | b) : (b << 8 | a);
    };
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        std::uint32_t cp = unit(i);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < bytes.size()) {
            const std::uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each half of the pair carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200
                // = 0x1F600. The extra step of i then passes over the low half, which would
                // otherwise be read again as a lone surrogate.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        AppendUtf8(cp, &out);
    }
    return out;
}

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

bool IsValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text makes all of it invalid; the test also keeps
        // the loop below inside the view.
        if (i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            // C3 A9, for example, starts as 3 and becomes 3 << 6 | 0x29 = 0xE9.
            cp = cp << 6 | (d & 0x3F);
        }
        // Over-long forms, surrogates and values past Unicode are not UTF-8.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// Cannot fail, which makes it the last resort for unknown bytes. Outside 0x80..0x9F a byte equals
// its code point; inside, the table decides: 0x80 becomes U+20AC, while 0x81 has no entry and
// stays U+0081.
std::string Windows1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80 && c < 0xA0 && kCp1252High[c - 0x80] != 0)
            AppendUtf8(kCp1252High[c - 0x80], &out);
        else
            AppendUtf8(c, &out);
    }
    return out;
}

std::string FileTextToUtf8(std::string_view bytes) {
    if (bytes.size() >= 2) {
        const auto a = static_cast<unsigned char>(bytes[0]);
        const auto b = static_cast<unsigned char>(bytes[1]);
        // The UTF-16 marks must be tested before the UTF-8 check: FF and FE never occur in UTF-8,
        // so such a file would end up as Windows-1252 with a zero character beside each Latin
        // letter.
        if (a == 0xFF && b == 0xFE) return Utf16ToUtf8(bytes.substr(2), false);
        if (a == 0xFE && b == 0xFF) return Utf16ToUtf8(bytes.substr(2), true);
    }
    // The mark is itself valid UTF-8, so left in place it would pass the check below and stick to
    // the first word of the file.
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    if (IsValidUtf8(bytes)) return std::string(bytes);
    return Windows1252ToUtf8(bytes);
}

std::string CharsetToUtf8(std::string_view bytes, std::string_view charset) {
    const std::string name = AsciiLower(TrimSpaces(charset));
    const bool single_byte = name == "iso-8859-1" || name == "latin1" || name == "windows-1252" ||
                             name == "cp1252" || name == "iso-8859-15";
    // A named single-byte set skips the UTF-8 test, because its bytes can look like UTF-8 by
    // chance. C3 A9 is two characters under "latin1" but one, U+00E9, when no set is named.
    if (!single_byte && IsValidUtf8(bytes)) return std::string(bytes);
    return Windows1252ToUtf8(bytes);
}

std::string DecodeQuotedPrintable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '=') {
            out.push_back(text[i]);
            continue;
        }
        // A soft line break: "=" then optional blanks and the line end.
        std::size_t j = i + 1;
        while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
        // A "=" followed by nothing but blanks up to the end of the text is dropped with them.
        if (j == text.size()) break;
        if (text[j] == '\r' || text[j] == '\n') {
            if (text[j] == '\r' && j + 1 < text.size() && text[j + 1] == '\n') ++j;
            // Leaves i on the last character of the line break, so the loop's own step goes on
            // with the next line.
            i = j;
            continue;
        }
        if (i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            // "=3D" gives 3 * 16 + 13 = 61, a literal "=". The decoded byte is not looked at
            // again, so it cannot start another escape.
            out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
            continue;
        }
        // Just the "=" is written here; the characters after it are copied by the next rounds, so
        // "=ZZ" comes out unchanged.
        out.push_back('=');
    }
    return out;
}

std::string DecodeBase64(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        const int v = Base64Value(c);
        if (v < 0) break;  // "=" padding or junk ends the value
        bits = bits << 6 | static_cast<std::uint32_t>(v);
        // Four characters of six bits fill 24 bits, which leave as three bytes; each cast keeps
        // the low eight bits of the shifted value.
        if (++count == 4) {
            out.push_back(static_cast<char>(bits >> 16));
            out.push_back(static_cast<char>(bits >> 8));
            out.push_back(static_cast<char>(bits));
            bits = 0;
            count = 0;
        }
    }
    // A short last group: two characters hold 12 bits, giving one byte, and three hold 18, giving
    // two; the spare low bits are dropped. "TWE=" collects 19, 22 and 4 and gives "Ma". A single
    // leftover character is less than a byte and gives nothing.
    if (count == 2) {
        out.push_back(static_cast<char>(bits >> 4));
    } else if (count == 3) {
        out.push_back(static_cast<char>(bits >> 10));
        out.push_back(static_cast<char>(bits >> 2));
    }
    return out;
}

// Changes A to Z alone, whatever the locale, so the bytes of longer UTF-8 characters pass through
// untouched.
std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The result is a view into the caller's text and lives no longer than it; text of blanks alone
// gives an empty view.
std::string_view TrimSpaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' ||
                             text.front() == '\n'))
        text.remove_prefix(1);
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// An empty prefix matches any text.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    return AsciiLower(text.substr(0, prefix.size())) == AsciiLower(prefix);
}

}  // namespace dialogs::contacts
