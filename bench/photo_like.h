// A photo-like picture for the picture benchmarks: smooth shapes and gradients with
// sensor-like noise, so that it compresses and decodes like a photograph.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "pictures/bitmap.h"

namespace bench {

// Draws a repeatable picture from the seed: a sine-by-cosine gradient per channel, then flat discs
// blended over it, then noise on every pixel. The shape parameters come from one random generator
// and the noise from a separate integer recurrence, so the order of the draws decides the picture.
inline pictures::Bitmap PhotoLike(int w, int h, unsigned seed, int blob_count = 12) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    pictures::Bitmap b;
    b.Allocate(w, h);
    double fx[3], fy[3], ph[3];
    for (int c = 0; c < 3; ++c) {
        fx[c] = 1 + 6 * u(rng);
        fy[c] = 1 + 6 * u(rng);
        ph[c] = 6.28 * u(rng);
    }
    struct Blob { double x, y, r; int col[3]; };
    std::vector<Blob> blobs(static_cast<std::size_t>(blob_count));
    for (Blob& bl : blobs) {
        // Braces evaluate left to right, which fixes the draw order. The radius follows the width:
        // 200 to 1000 pixels at w = 4000.
        bl = {u(rng) * w, u(rng) * h, (0.05 + 0.2 * u(rng)) * w, {int(u(rng) * 255), int(u(rng) * 255), int(u(rng) * 255)}};
    }
    std::vector<double> sx(static_cast<std::size_t>(w) * 3);
    for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) sx[x * 3 + c] = std::sin(fx[c] * x / w * 6.28 + ph[c]);
    std::uint32_t noise = seed * 2654435761u;
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = b.Row(y);
        double sy[3];
        for (int c = 0; c < 3; ++c) sy[c] = std::cos(fy[c] * y / h * 6.28);
        for (int x = 0; x < w; ++x) {
            int v[3];
            for (int c = 0; c < 3; ++c) v[c] = static_cast<int>(128 + 60 * sx[x * 3 + c] * sy[c]);
            for (const Blob& bl : blobs) {
                const double dx = x - bl.x, dy = y - bl.y;
                // Halving makes later discs dominate where they overlap: 100 under 200, then 0,
                // gives 150, then 75.
                if (dx * dx + dy * dy < bl.r * bl.r)
                    for (int c = 0; c < 3; ++c) v[c] = (v[c] + bl.col[c]) / 2;
            }
            noise = noise * 1664525u + 1013904223u;
            // The top byte is used because the low bits of such a recurrence repeat quickly; n
            // runs from -6 to 6.
            const int n = static_cast<int>((noise >> 24) % 13) - 6;
            // Without the clamp, a dark 2 with noise -6 would wrap to 252.
            for (int c = 0; c < 3; ++c) row[x * 4 + c] = static_cast<std::uint8_t>(std::clamp(v[c] + n, 0, 255));
        }
    }
    return b;
}

}  // namespace bench
