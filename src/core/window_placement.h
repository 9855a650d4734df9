// The saved position of a top-level window (the WindowPosition option): 44 bytes, eleven
// little-endian 32-bit fields (length 44, flags, show state, minimised position, maximised
// position, normal rectangle left/top/right/bottom). Plain data; no threading concerns.
#pragma once

#include <cstdint>
#include <vector>

struct WindowPlacement {
    static constexpr int32_t kShowNormal = 1;
    static constexpr int32_t kShowMinimized = 2;
    static constexpr int32_t kShowMaximized = 3;

    int32_t flags = 0;
    int32_t show = kShowNormal;
    int32_t min_x = -1, min_y = -1;
    int32_t max_x = -1, max_y = -1;
    int32_t left = 0, top = 0, right = 0, bottom = 0;

    std::vector<uint8_t> Encode() const;
    // False for anything but 44 bytes with a length field of 44 and a non-empty rectangle whose
    // corners, width and height lie within ±32767 (then the default placement applies).
    static bool Decode(const std::vector<uint8_t>& bytes, WindowPlacement* out);
};
