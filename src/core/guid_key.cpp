#include "core/guid_key.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/random.h"

namespace {

// ASCII letters only, inline: the maps of every collection and of the object manager compare
// keys on each add and removal, so this runs per character compared (a C library call per
// character made emptying a large view a stall of its own), and an order that followed the
// process's locale could change under a map filled before the locale was set.
char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsHexDigit(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Case-insensitive three-way comparison over at most 32 characters, stopping at a NUL.
int CompareGuidText(std::string_view a, std::string_view b) {
    for (std::size_t i = 0; i < kGuidTextLength; ++i) {
        char ca = i < a.size() ? Upper(a[i]) : '\0';
        char cb = i < b.size() ? Upper(b[i]) : '\0';
        if (ca != cb) return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb) ? -1 : 1;
        if (ca == '\0') return 0;
    }
    return 0;
}

}  // namespace

std::string FormatGuidText(const GuidParts& g) {
    char buf[kGuidTextLength + 1];
    std::snprintf(buf, sizeof buf, "%08lX%04X%04X%02X%02X%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned long>(g.data1), unsigned{g.data2}, unsigned{g.data3},
                  unsigned{g.data4[0]}, unsigned{g.data4[1]}, unsigned{g.data4[2]}, unsigned{g.data4[3]},
                  unsigned{g.data4[4]}, unsigned{g.data4[5]}, unsigned{g.data4[6]}, unsigned{g.data4[7]});
    return std::string(buf, kGuidTextLength);
}

bool IsGuidText(std::string_view text) {
    if (text.size() != kGuidTextLength) return false;
    for (char c : text) {
        if (!IsHexDigit(c)) return false;
    }
    return true;
}

bool CheckGuidText(std::string_view text, std::string* err) {
    if (IsGuidText(text)) return true;
    if (err) {
        // The refused text itself may be anything (control characters, megabytes): describe it.
        if (text.size() != kGuidTextLength) {
            *err = "Refused an identifier of " + std::to_string(text.size()) +
                   " characters: an identifier is 32 hexadecimal digits.";
        } else {
            *err = "Refused an identifier holding a character that is not a hexadecimal digit.";
        }
    }
    return false;
}

bool GuidTextEqual(std::string_view a, std::string_view b) {
    return CompareGuidText(a, b) == 0;
}

GuidKey GuidKey::FromText(std::string_view text) {
    GuidKey key;
    std::size_t n = text.size() < kGuidTextLength ? text.size() : kGuidTextLength;
    std::memcpy(key.text_.data(), text.data(), n);
    key.text_[n] = '\0';
    return key;
}

bool GuidKey::Parse(std::string_view text, GuidKey* out, std::string* err) {
    if (!CheckGuidText(text, err)) return false;
    GuidKey key;
    for (std::size_t i = 0; i < kGuidTextLength; ++i) key.text_[i] = Upper(text[i]);
    *out = key;
    return true;
}

bool operator==(const GuidKey& a, const GuidKey& b) {
    return CompareGuidText(a.view(), b.view()) == 0;
}

bool operator<(const GuidKey& a, const GuidKey& b) {
    return CompareGuidText(a.view(), b.view()) < 0;
}

std::size_t GuidKey::Hash::operator()(const GuidKey& key) const {
    // FNV-1a over the upper-cased text, so that keys equal under operator== hash alike.
    std::size_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < kGuidTextLength && key.text_[i] != '\0'; ++i) {
        h ^= static_cast<unsigned char>(Upper(key.text_[i]));
        h *= 1099511628211ull;
    }
    return h;
}

CGuid CGuid::Generate() {
    CGuid g;
    g.text_ = platform::NewGuidString();
    return g;
}

CGuid& CGuid::Set(std::string_view text) {
    text_.assign(text);
    for (char& c : text_) c = Upper(c);
    return *this;
}

CGuid& CGuid::Assign(const CGuid& other) {
    return Set(other.text_);
}

bool CGuid::SetChecked(std::string_view text, std::string* err) {
    if (!CheckGuidText(text, err)) return false;
    Set(text);
    return true;
}
