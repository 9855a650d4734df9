// The budget check that runs over a document's raw text before the XML library sees it. The
// library builds its whole tree before anything can be read, and it compares every attribute of
// a start tag with all the ones before it, so a wide document costs memory in proportion to its
// element count and time in the square of its attributes: refusing here, in one linear pass that
// allocates nothing, keeps both bounded by the channel's budget.
//
// The pass knows just enough of the syntax to count what the library would build: start tags
// (and their nesting), attributes, comments, processing instructions and CDATA sections. For a
// well-formed document its counts are exact; for a malformed one they may be off, and the library
// then refuses the text anyway.
#include <cstdint>
#include <cstring>
#include <string>

#include "messages/xml_binding.h"

namespace {

// The text as code units of one, two or four bytes, so that documents in UTF-16 or UCS-4 are
// counted as closely as UTF-8 ones.
class Units {
  public:
    Units(const std::string& text, std::size_t width, bool big_endian, std::size_t skip)
        : data_(reinterpret_cast<const unsigned char*>(text.data())),
          count_((text.size() - skip) / width),
          width_(width),
          big_endian_(big_endian),
          skip_(skip) {}

    std::size_t size() const { return count_; }
    std::uint32_t operator[](std::size_t i) const {
        const unsigned char* p = data_ + skip_ + i * width_;
        std::uint32_t unit = 0;
        for (std::size_t b = 0; b < width_; ++b) {
            const std::size_t at = big_endian_ ? b : width_ - 1 - b;
            unit = (unit << 8) | p[at];
        }
        return unit;
    }
    // Whether the units from i on spell the ASCII text `word`.
    bool Spells(std::size_t i, const char* word) const {
        for (; *word; ++word, ++i) {
            if (i >= count_ || (*this)[i] != static_cast<unsigned char>(*word)) return false;
        }
        return true;
    }
    // The index of the first unit `c` (an ASCII character) at or after i; size() when none.
    std::size_t Find(std::size_t i, char c) const {
        if (i >= count_) return count_;
        if (width_ == 1) {
            const unsigned char* from = data_ + skip_;
            const void* at = std::memchr(from + i, static_cast<unsigned char>(c), count_ - i);
            return at ? static_cast<std::size_t>(static_cast<const unsigned char*>(at) - from) : count_;
        }
        while (i < count_ && (*this)[i] != static_cast<unsigned char>(c)) ++i;
        return i;
    }
    // The index just past the first `word` at or after i; size() when there is none.
    std::size_t After(std::size_t i, const char* word) const {
        for (i = Find(i, word[0]); i < count_; i = Find(i + 1, word[0])) {
            if (Spells(i, word)) {
                std::size_t length = 0;
                while (word[length]) ++length;
                return i + length;
            }
        }
        return count_;
    }

  private:
    const unsigned char* data_;
    std::size_t count_;
    std::size_t width_;
    bool big_endian_;
    std::size_t skip_;
};

bool IsSpace(std::uint32_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string UpperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// The encoding the XML declaration names, upper-cased; empty when it names none.
std::string DeclaredEncoding(const Units& units) {
    if (!units.Spells(0, "<?xml")) return "";
    const std::size_t end = units.After(0, "?>");
    const std::size_t at = units.After(0, "encoding");
    if (at >= end) return "";
    std::size_t i = at;
    while (i < end && (IsSpace(units[i]) || units[i] == '=')) ++i;
    if (i >= end || (units[i] != '"' && units[i] != '\'')) return "";
    const std::uint32_t quote = units[i++];
    std::string name;
    for (; i < end && units[i] != quote && name.size() < 64; ++i) {
        if (units[i] > 0x7E) return "?";
        name += static_cast<char>(units[i]);
    }
    return UpperAscii(name);
}

// Whether a document read in units of `width` may carry this declared encoding: a one-byte
// document only an encoding whose markup characters are the ASCII ones (so the count above is
// the library's count), a wider one only the Unicode forms of its width.
bool EncodingFits(const std::string& name, std::size_t width) {
    if (name.empty()) return true;
    if (width == 1) {
        for (const char* ok : {"UTF-8", "UTF8", "US-ASCII", "ASCII", "ISO-8859-", "ISO8859-", "ISO_8859-", "LATIN1",
                               "WINDOWS-125", "CP125"}) {
            if (StartsWith(name, ok)) return true;
        }
        return false;
    }
    if (width == 2) return StartsWith(name, "UTF-16") || StartsWith(name, "UCS-2") || name == "ISO-10646-UCS-2";
    return StartsWith(name, "UTF-32") || StartsWith(name, "UCS-4") || name == "ISO-10646-UCS-4";
}

std::string TooManyNodes(const XmlBudget& budget) {
    return "Parse failed: more than " + std::to_string(budget.max_nodes) + " elements and attributes";
}

}  // namespace

bool CheckXmlBudget(const std::string& text, const XmlBudget& budget, std::string* err) {
    auto fail = [err](std::string message) {
        if (err != nullptr) *err = std::move(message);
        return false;
    };
    if (text.size() > budget.max_bytes) return fail("Parse failed: document too large");

    // The width and byte order of the text, as the library detects them from its first bytes.
    const auto byte = [&text](std::size_t i) {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0x100u;
    };
    std::size_t width = 1;
    bool big_endian = true;
    std::size_t skip = 0;
    if (byte(0) == 0x00 && byte(1) == 0x00 && byte(2) == 0xFE && byte(3) == 0xFF) {
        width = 4, skip = 4;
    } else if (byte(0) == 0xFF && byte(1) == 0xFE && byte(2) == 0x00 && byte(3) == 0x00) {
        width = 4, big_endian = false, skip = 4;
    } else if (byte(0) == 0x00 && byte(1) == 0x00 && byte(2) == 0x00 && byte(3) == '<') {
        width = 4;
    } else if (byte(0) == '<' && byte(1) == 0x00 && byte(2) == 0x00 && byte(3) == 0x00) {
        width = 4, big_endian = false;
    } else if (byte(0) == 0xFE && byte(1) == 0xFF) {
        width = 2, skip = 2;
    } else if (byte(0) == 0xFF && byte(1) == 0xFE) {
        width = 2, big_endian = false, skip = 2;
    } else if (byte(0) == 0x00 && byte(1) == '<') {
        width = 2;
    } else if (byte(0) == '<' && byte(1) == 0x00) {
        width = 2, big_endian = false;
    } else if (byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
        skip = 3;
    } else if (byte(0) == 0x4C && byte(1) == 0x6F && byte(2) == 0xA7 && byte(3) == 0x94) {
        return fail("Parse failed: unsupported encoding");  // EBCDIC: its markup is not ASCII
    }
    const Units units(text, width, big_endian, skip);
    if (!EncodingFits(DeclaredEncoding(units), width)) return fail("Parse failed: unsupported encoding");

    std::size_t nodes = 0;
    std::size_t depth = 0;
    const std::size_t n = units.size();
    std::size_t i = 0;
    while (i < n) {
        if (units[i] != '<') {
            i = units.Find(i, '<');
            continue;
        }
        if (units.Spells(i, "</")) {
            if (depth > 0) --depth;
            i = units.After(i, ">");
            continue;
        }
        if (units.Spells(i, "<?")) {
            i = units.After(i + 2, "?>");
        } else if (units.Spells(i, "<!--")) {
            i = units.After(i + 4, "-->");
        } else if (units.Spells(i, "<![CDATA[")) {
            i = units.After(i + 9, "]]>");
        } else if (units.Spells(i, "<!")) {
            // A document type: the library refuses it; skip its opening so the count goes on.
            i = units.After(i, ">");
            continue;
        } else {
            // A start tag: its attributes are the equals signs outside quoted values.
            if (++depth > kMaxXmlDepth) {
                return fail("Parse failed: elements are nested deeper than " + std::to_string(kMaxXmlDepth) +
                            " levels");
            }
            if (++nodes > budget.max_nodes) return fail(TooManyNodes(budget));
            std::size_t attributes = 0;
            std::uint32_t last = 0;  // the last unit of the tag outside quotes that is not a space
            for (++i; i < n && units[i] != '>'; ++i) {
                const std::uint32_t c = units[i];
                if (c == '"' || c == '\'') {
                    i = units.Find(i + 1, static_cast<char>(c));
                    last = c;
                    continue;
                }
                if (c == '=') {
                    if (++attributes > budget.max_attributes) {
                        return fail("Parse failed: an element has more than " + std::to_string(budget.max_attributes) +
                                    " attributes");
                    }
                    if (++nodes > budget.max_nodes) return fail(TooManyNodes(budget));
                }
                if (!IsSpace(c)) last = c;
            }
            if (last == '/' && depth > 0) --depth;  // an empty element closes itself
            ++i;
            continue;
        }
        // A processing instruction, comment or CDATA section: one node each.
        if (++nodes > budget.max_nodes) return fail(TooManyNodes(budget));
    }
    return true;
}
