#include "controls/model/dialog/progress_model.h"

#include <gtest/gtest.h>

namespace controls {
namespace {

TEST(ProgressModel, ColourSteps) {
    const ProgressColors c = MakeProgressColors();
    EXPECT_EQ(c.light1, 0xFFB3B3u);  // blue would pass 255 and stays
    EXPECT_EQ(c.light2, 0xFFE6E6u);
    EXPECT_EQ(c.light3, 0xFFE6E6u);
    EXPECT_EQ(c.dark1, 0xCC4D4Du);
    EXPECT_EQ(c.dark2, 0x991A1Au);
    EXPECT_EQ(Darken51(0x323233), 0x323200u);
    EXPECT_EQ(DarkenBy(0x103050, 0x20), 0x101030u);
    // Halving a negative difference rounds down.
    EXPECT_EQ(MidColor(0x000003, 0x000000), 0x000001u);
    EXPECT_EQ(MidColor(0x000000, 0x000003), 0x000001u);
    const SliderColors s = MakeSliderColors(0xC0C0C0, 0x808080, 0x404040, 0xC0C0C0, 0xFFFFFF);
    EXPECT_EQ(s.shadow_mid, 0x606060u);
    EXPECT_EQ(s.face_mid, 0xA0A0A0u);
}

COLORREF At(const std::vector<COLORREF>& px, int w, int x, int y) { return px[static_cast<std::size_t>(y) * w + x]; }

TEST(ProgressModel, HorizontalBar) {
    const ProgressColors c = MakeProgressColors();
    const int w = 100, h = 12;
    // At 0 % only the track.
    for (COLORREF v : RenderPaintOps(ProgressPaintOps(w, h, 0, 100, 0, false, c), w, h)) ASSERT_EQ(v, kProgressTrack);
    // Empty range: only the track too.
    EXPECT_EQ(ProgressPaintOps(w, h, 5, 5, 5, false, c).size(), 1u);

    const auto half = RenderPaintOps(ProgressPaintOps(w, h, 0, 100, 50, false, c), w, h);
    EXPECT_EQ(At(half, w, 0, 5), c.base);     // left edge
    EXPECT_EQ(At(half, w, 10, 0), c.dark1);   // top line
    EXPECT_EQ(At(half, w, 10, 11), c.dark2);  // bottom line
    EXPECT_EQ(At(half, w, 10, 6), c.light3);  // the glassy middle
    EXPECT_EQ(At(half, w, 50, 5), c.edge1);   // the two edge columns right of the bar
    EXPECT_EQ(At(half, w, 51, 5), c.edge2);
    EXPECT_EQ(At(half, w, 52, 5), kProgressTrack);

    // At 100 % the bar reaches the edge and the edge columns fall outside.
    const auto full = RenderPaintOps(ProgressPaintOps(w, h, 0, 100, 100, false, c), w, h);
    EXPECT_EQ(At(full, w, 99, 5), c.dark2);
    for (COLORREF v : full) {
        EXPECT_NE(v, c.edge1);
        EXPECT_NE(v, c.edge2);
    }
}

TEST(ProgressModel, VerticalBar) {
    const ProgressColors c = MakeProgressColors();
    const int w = 12, h = 100;
    const auto tall = RenderPaintOps(ProgressPaintOps(w, h, 0, 100, 50, true, c), w, h);
    EXPECT_EQ(At(tall, w, 5, 49), kProgressTrack);
    EXPECT_EQ(At(tall, w, 5, 50), c.base);  // top line of the filled part
    EXPECT_EQ(At(tall, w, 5, 99), c.dark2);
    // A filled part under 4 pixels is a framed rectangle.
    const auto low = RenderPaintOps(ProgressPaintOps(w, h, 0, 100, 3, true, c), w, h);
    EXPECT_EQ(At(low, w, 0, 97), c.dark1);
    EXPECT_EQ(At(low, w, 5, 98), c.base);
    EXPECT_EQ(At(low, w, 5, 99), c.dark1);
}

}  // namespace
}  // namespace controls
