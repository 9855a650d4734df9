// A picture whose orientation a few pixels tell: four quarters of four colours (red and green
// above, blue and yellow below), and how many quarter turns clockwise a picture of it stands
// turned, read from the middles of its quarters wherever it is drawn.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "pictures/album_cards.h"
#include "pictures/bitmap.h"
#include "pictures/image_decoder.h"

namespace quarter_picture {

inline constexpr std::uint8_t kRgb[4][3] = {{230, 20, 20}, {20, 200, 20}, {20, 20, 230}, {240, 230, 20}};

inline pictures::Bitmap Bitmap(int w, int h) {
    pictures::Bitmap b;
    b.Allocate(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* rgb = kRgb[(y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1)];
            std::uint8_t* p = b.Row(y) + x * 4;  // B, G, R, X
            p[0] = rgb[2];
            p[1] = rgb[1];
            p[2] = rgb[0];
        }
    }
    return b;
}

inline std::vector<std::uint8_t> Jpeg(int w, int h) {
    std::vector<std::uint8_t> jpeg;
    pictures::CLiveImageEncoder::EncodeJpeg(Bitmap(w, h), 90, &jpeg);
    return jpeg;
}

// The quarter whose colour is nearest (-1 when none is near): `rgb` is red, green, blue.
inline int NearestQuarter(const std::uint8_t* rgb) {
    int best = -1, least = 1 << 30;
    for (int i = 0; i < 4; ++i) {
        const int dr = rgb[0] - kRgb[i][0], dg = rgb[1] - kRgb[i][1], db = rgb[2] - kRgb[i][2];
        const int d = dr * dr + dg * dg + db * db;
        if (d < least) least = d, best = i;
    }
    return least < 60 * 60 ? best : -1;
}

// The quarter turns clockwise of the picture drawn in the rectangle (0 to 3), or -1 when its
// quarters are no turn of it; `rgb_at` gives a pixel's red, green and blue.
inline int TurnsIn(const std::function<const std::uint8_t*(int x, int y)>& rgb_at, int left, int top,
                   int width, int height) {
    const int x0 = left + width / 4, x1 = left + width * 3 / 4, y0 = top + height / 4,
              y1 = top + height * 3 / 4;
    const int seen[4] = {NearestQuarter(rgb_at(x0, y0)), NearestQuarter(rgb_at(x1, y0)),
                         NearestQuarter(rgb_at(x0, y1)), NearestQuarter(rgb_at(x1, y1))};
    // The quarters at top left, top right, bottom left and bottom right after each turn.
    constexpr int kTurned[4][4] = {{0, 1, 2, 3}, {2, 0, 3, 1}, {3, 2, 1, 0}, {1, 3, 0, 2}};
    for (int turns = 0; turns < 4; ++turns)
        if (std::equal(seen, seen + 4, kTurned[turns])) return turns;
    return -1;
}

// The same of a JPEG's whole picture.
inline int TurnsOfJpeg(const std::vector<std::uint8_t>& jpeg) {
    pictures::Bitmap b;
    if (jpeg.empty() || !pictures::DecodeJpegToBitmap(jpeg.data(), jpeg.size(), &b)) return -1;
    std::uint8_t rgb[3];
    return TurnsIn(
        [&](int x, int y) {
            const std::uint8_t* p = b.Row(y) + x * 4;
            rgb[0] = p[2], rgb[1] = p[1], rgb[2] = p[0];
            return rgb;
        },
        0, 0, b.width, b.height);
}

}  // namespace quarter_picture
