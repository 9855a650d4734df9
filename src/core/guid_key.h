// Identifiers as text. Every live object, collection entry, database row and stream is
// named by a GUID written as exactly 32 upper-case hexadecimal digits (Data1, Data2, Data3,
// then the eight Data4 bytes; no braces, no dashes). Keys compare without regard to case.
//
// GuidKey is the fixed-size form kept inside objects (32 characters and a NUL); CGuid
// holds the text while it is being passed around. Text that comes from outside the program
// (a peer, the service, a package, a file name, the command line) must pass CheckGuidText,
// GuidKey::Parse or CGuid::SetChecked before it is used as a key, a file name or a query
// value.
//
// Threading: plain values, no locks; share them like any other value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::size_t kGuidTextLength = 32;

// The binary layout of a GUID.
struct GuidParts {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::uint8_t data4[8] = {};
};

// "%08lX%04X%04X" followed by the eight Data4 bytes as "%02X": always 32 digits.
std::string FormatGuidText(const GuidParts& guid);

// True when `text` is exactly 32 hexadecimal digits (either case).
bool IsGuidText(std::string_view text);
// The same check with a reason in `err` (which never repeats the refused text).
bool CheckGuidText(std::string_view text, std::string* err);
// Case-insensitive comparison over at most 32 characters, stopping at a NUL.
bool GuidTextEqual(std::string_view a, std::string_view b);

class GuidKey {
  public:
    GuidKey() = default;  // all zero: the empty key

    // Copies at most 32 characters as they are (internal text, already trusted).
    static GuidKey FromText(std::string_view text);
    // Checks outside text and stores it upper-cased; false with a reason otherwise, and
    // `out` is left untouched.
    static bool Parse(std::string_view text, GuidKey* out, std::string* err);

    const char* c_str() const { return text_.data(); }
    std::string_view view() const { return std::string_view(text_.data()); }
    std::string str() const { return std::string(view()); }
    bool empty() const { return text_[0] == '\0'; }

    friend bool operator==(const GuidKey& a, const GuidKey& b);
    friend bool operator!=(const GuidKey& a, const GuidKey& b) { return !(a == b); }
    // Orders case-insensitively, for ordered containers.
    friend bool operator<(const GuidKey& a, const GuidKey& b);

    struct Hash {
        std::size_t operator()(const GuidKey& key) const;
    };

  private:
    std::array<char, kGuidTextLength + 1> text_{};
};

// A GUID being built or handed around; the text is upper-cased on the way in.
class CGuid {
  public:
    CGuid() = default;

    // A new identifier from the system's random source.
    static CGuid Generate();

    // Internal text: upper-cased, not checked (an empty text stays empty).
    CGuid& Set(std::string_view text);
    CGuid& Assign(const CGuid& other);
    // Outside text: refused (text unchanged, reason in `err`) unless it is 32 hex digits.
    bool SetChecked(std::string_view text, std::string* err);

    const std::string& Text() const { return text_; }
    bool IsEmpty() const { return text_.empty(); }
    GuidKey Key() const { return GuidKey::FromText(text_); }

  private:
    std::string text_;
};
