#include "core/text_helpers.h"

#include <cstdarg>
#include <cstdio>

#include "core/string_table.h"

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
    std::size_t want = lead < 0x80           ? 1
                       : (lead >> 5) == 0x6  ? 2
                       : (lead >> 4) == 0xE  ? 3
                       : (lead >> 3) == 0x1E ? 4
                                             : 1;
    return start + want > n ? start : n;
}
}  // namespace core

std::string FormatDimensions(unsigned width, unsigned height) {
    return FormatWith(LoadTarvoString(kIdDimensions), width, height);
}

std::string FormatFourDigits(int number) {
    std::string s = std::to_string(number);
    if (s.size() < 4) s.insert(0, 4 - s.size(), '0');
    return s;
}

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
    if (text.find_first_of(",;:\t\n\r /\\") != std::string_view::npos) return false;
    std::size_t at = text.find('@');
    std::size_t dot = text.rfind('.');
    if (at == std::string_view::npos || at == 0 || dot == std::string_view::npos) return false;
    // Both positions are compared as signed numbers: a last dot before the '@' fails.
    auto gap = static_cast<long long>(dot) - static_cast<long long>(at);
    return gap > 1 && dot + 1 < text.size();
}
