#include "core/window_placement.h"

namespace {

void Put(std::vector<uint8_t>* out, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(u >> (8 * i)));
}

int32_t Get(const std::vector<uint8_t>& in, std::size_t field) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(in[field * 4 + i]) << (8 * i);
    return static_cast<int32_t>(u);
}

}  // namespace

std::vector<uint8_t> WindowPlacement::Encode() const {
    std::vector<uint8_t> out;
    out.reserve(44);
    for (int32_t v : {44, flags, show, min_x, min_y, max_x, max_y, left, top, right, bottom}) Put(&out, v);
    return out;
}

bool WindowPlacement::Decode(const std::vector<uint8_t>& bytes, WindowPlacement* out) {
    if (bytes.size() != 44 || Get(bytes, 0) != 44) return false;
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
    if (p.right <= p.left || p.bottom <= p.top) return false;
    *out = p;
    return true;
}
