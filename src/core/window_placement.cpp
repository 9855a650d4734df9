/*
 * Turns a window placement into its 44 stored bytes and back, accepting only a plausible rectangle
 * on the way in.
 */
#include "core/window_placement.h"

namespace {

void Put(std::vector<uint8_t>* out, int32_t v) {
    // Shifting an unsigned value keeps negative numbers well defined: -1 becomes four bytes of FF,
    // and 44 becomes 2C 00 00 00.
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(u >> (8 * i)));
}

int32_t Get(const std::vector<uint8_t>& in, std::size_t field) {
    uint32_t u = 0;
    // Field 10 reads bytes 40 to 43, so the caller must have checked the size first.
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(in[field * 4 + i]) << (8 * i);
    return static_cast<int32_t>(u);
}

}  // namespace

std::vector<uint8_t> WindowPlacement::Encode() const {
    std::vector<uint8_t> out;
    out.reserve(44);
    // This order is the format; Decode reads the same fields by index.
    for (int32_t v : {44, flags, show, min_x, min_y, max_x, max_y, left, top, right, bottom}) Put(&out, v);
    return out;
}

bool WindowPlacement::Decode(const std::vector<uint8_t>& bytes, WindowPlacement* out) {
    if (bytes.size() != 44 || Get(bytes, 0) != 44) return false;
    // Filled apart from *out, which stays untouched when a check fails.
    WindowPlacement p;
    p.flags = Get(bytes, 1);
    p.show = Get(bytes, 2);
    p.min_x = Get(bytes, 3);
    p.min_y = Get(bytes, 4);
    p.max_x = Get(bytes, 5);
    p.max_y = Get(bytes, 6);
    p.left = Get(bytes, 7);
    p.top = Get(bytes, 8);
    p.right = Get(bytes, 9);
    p.bottom = Get(bytes, 10);
    // A place no display can have is damage, not a place (X11 positions and sizes are 16-bit),
    // and checking it here keeps every later width and height within range.
    constexpr int64_t kMaxCoordinate = 32767;
    for (int64_t v : {p.left, p.top, p.right, p.bottom}) {
        if (v < -kMaxCoordinate || v > kMaxCoordinate) return false;
    }
    // Corners of -20000 and 20000 each pass, but their width of 40000 is refused.
    const int64_t width = int64_t{p.right} - p.left;
    const int64_t height = int64_t{p.bottom} - p.top;
    if (width <= 0 || height <= 0 || width > kMaxCoordinate || height > kMaxCoordinate) return false;
    *out = p;
    return true;
}
