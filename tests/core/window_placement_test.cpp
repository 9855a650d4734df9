/*
 * Encodes window rectangles and decodes them again, checking that Decode accepts plausible places,
 * negative coordinates included, and refuses empty, reversed, oversized or far-off ones.
 */
#include "core/window_placement.h"

#include <gtest/gtest.h>

#include <climits>

TEST(WindowPlacement, StoredPlacesOutsideAnyDisplayAreRefused) {
    struct Case {
        int32_t left, top, right, bottom;
        bool taken;
    } cases[] = {
        {10, 20, 910, 660, true},
        {-1920, -200, -20, 880, true},                  // a display left of and above the first
        {-32767, -32767, 0, 0, true},
        {0, 0, 32767, 32767, true},
        {0, 0, 0, 100, false},                          // empty
        {100, 0, 50, 100, false},                       // turned over
        {INT_MIN, 0, INT_MAX, 100, false},              // width beyond any integer
        {0, INT_MIN, 100, INT_MAX, false},
        {-32767, 0, 32767, 100, false},                 // wider than any display
        {INT_MAX - 10, INT_MAX - 10, INT_MAX, INT_MAX, false},
        {0, 0, 100, 32768, false},
    };
    for (const auto& c : cases) {
        WindowPlacement in;
        // Set to a known state so that accepted rows also show that it survives the round trip.
        in.show = WindowPlacement::kShowMaximized;
        in.left = c.left;
        in.top = c.top;
        in.right = c.right;
        in.bottom = c.bottom;
        WindowPlacement out;
        const bool taken = WindowPlacement::Decode(in.Encode(), &out);
        EXPECT_EQ(taken, c.taken) << c.left << "," << c.top << " " << c.right << "," << c.bottom;
        if (taken) {
            // The subtraction is done only for accepted rows; for a refused one such as INT_MIN to
            // INT_MAX it would overflow int.
            EXPECT_EQ(out.right - out.left, c.right - c.left);
            EXPECT_EQ(out.show, WindowPlacement::kShowMaximized);
        }
    }
    WindowPlacement out;
    EXPECT_FALSE(WindowPlacement::Decode(std::vector<uint8_t>(43, 0), &out));
}
