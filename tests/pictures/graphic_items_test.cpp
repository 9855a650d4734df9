#include "pictures/graphic_items.h"

#include <gtest/gtest.h>

namespace graphic_items_test {

using pictures::Bitmap;
using pictures::GrRect;

struct Px {
    int b, g, r, a;
    bool operator==(const Px& o) const { return b == o.b && g == o.g && r == o.r && a == o.a; }
};
std::ostream& operator<<(std::ostream& o, const Px& p) {
    return o << p.b << "," << p.g << "," << p.r << "," << p.a;
}

Bitmap Fill(int w, int h, Px p, bool alpha = false) {
    Bitmap bm;
    bm.Allocate(w, h);
    bm.alpha = alpha;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* d = bm.Row(y) + x * 4;
            d[0] = p.b, d[1] = p.g, d[2] = p.r, d[3] = p.a;
        }
    return bm;
}
Px At(const Bitmap& bm, int x, int y) {
    const std::uint8_t* p = bm.Row(y) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}
int Blend(int s, int d, int weight) { return (s * weight + d * (255 - weight) + 127) / 255; }

// One source pixel over one destination pixel, drawn one to one.
TEST(GraphicItems, OneToOneBlendsByteForByte) {
    const Px dst{10, 20, 30, 200};
    struct Case {
        const char* what;
        Px src;
        bool alpha;
        int opacity;
        Px want;
    } cases[] = {
        // An opaque pixel at full opacity lands unchanged; the destination keeps its alpha.
        {"opaque alpha pixel", {250, 128, 3, 255}, true, 255, {250, 128, 3, 200}},
        {"clear alpha pixel", {250, 128, 3, 0}, true, 255, dst},
        {"half alpha", {250, 128, 3, 128}, true, 255,
         {Blend(250, 10, 128), Blend(128, 20, 128), Blend(3, 30, 128), 200}},
        {"alpha times opacity", {250, 128, 3, 255}, true, 128,
         {Blend(250, 10, 128), Blend(128, 20, 128), Blend(3, 30, 128), 200}},
        {"no alpha, opaque: copied", {250, 128, 3, 77}, false, 255, {250, 128, 3, 77}},
        {"no alpha, opacity 2", {250, 128, 3, 77}, false, 2, {Blend(250, 10, 2), Blend(128, 20, 2), Blend(3, 30, 2), 200}},
    };
    for (const Case& c : cases) {
        Bitmap d = Fill(4, 4, dst);
        const Bitmap s = Fill(2, 2, c.src, c.alpha);
        pictures::DrawBitmapBlended(&d, GrRect{1, 1, 3, 3}, s, static_cast<std::uint8_t>(c.opacity));
        EXPECT_EQ(c.want, At(d, 1, 1)) << c.what;
        EXPECT_EQ(c.want, At(d, 2, 2)) << c.what;
        EXPECT_EQ(dst, At(d, 0, 0)) << c.what;
        EXPECT_EQ(dst, At(d, 3, 3)) << c.what;
    }
}

TEST(GraphicItems, ScaledDrawSamplesNearestAtFixedPointSteps) {
    // Source column x carries x in blue: a 96-wide source drawn 64 wide steps by 1.5.
    Bitmap src = Fill(96, 96, {0, 0, 0, 255});
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x) src.Row(y)[x * 4] = static_cast<std::uint8_t>(x);
    Bitmap dst = Fill(80, 70, {200, 200, 200, 255});
    pictures::DrawBitmapBlended(&dst, GrRect{0, 0, 64, 64}, src, 255);
    const int want[] = {0, 1, 3, 4, 6};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(want[i], At(dst, i, 0).b) << i;
    EXPECT_EQ(94, At(dst, 63, 63).b);         // (63 * 1.5) truncated
    EXPECT_EQ(200, At(dst, 64, 0).b);         // exactly 64 columns written
    EXPECT_EQ(200, At(dst, 0, 64).b);
    // A scaled opaque draw leaves the colours as they are (no darkening).
    Bitmap grey = Fill(10, 10, {90, 91, 92, 255});
    Bitmap out = Fill(5, 5, {0, 0, 0, 255});
    pictures::DrawBitmapBlended(&out, GrRect{0, 0, 5, 5}, grey, 255);
    EXPECT_EQ((Px{90, 91, 92, 255}), At(out, 4, 4));
    // Below opacity 3 a scaled item draws nothing.
    pictures::DrawBitmapBlended(&out, GrRect{0, 0, 5, 5}, Fill(10, 10, {255, 255, 255, 255}), 2);
    EXPECT_EQ((Px{90, 91, 92, 255}), At(out, 2, 2));
}

TEST(GraphicItems, ClippedToTheDestinationAndTheClipIncludingTheLastColumnAndRow) {
    const Px bg{1, 2, 3, 255}, fg{9, 9, 9, 255};
    // Right and bottom edges at the destination's size: the last column and row are drawn.
    Bitmap d = Fill(8, 8, bg);
    pictures::DrawBitmapBlended(&d, GrRect{6, 6, 8, 8}, Fill(2, 2, fg), 255);
    EXPECT_EQ(fg, At(d, 7, 7));
    // Partly outside on the left and top: only the inside part, from the right source pixels.
    Bitmap src = Fill(4, 4, bg);
    src.Row(3)[3 * 4] = 77;  // bottom-right source pixel
    Bitmap e = Fill(8, 8, bg);
    pictures::DrawBitmapBlended(&e, GrRect{-2, -2, 2, 2}, src, 255);
    EXPECT_EQ(77, At(e, 1, 1).b);
    EXPECT_EQ(bg, At(e, 2, 2));
    // An item clipped away entirely, or empty, changes nothing.
    Bitmap f = Fill(4, 4, bg);
    pictures::CDIBGrItem item(0, 0, 2, 2, 0, 255, &src);
    item.Draw(&f, GrRect{2, 2, 4, 4});
    pictures::DrawBitmapBlended(&f, GrRect{10, 10, 12, 12}, Fill(2, 2, fg), 255);
    pictures::DrawBitmapBlended(&f, GrRect{0, 0, 0, 0}, Fill(2, 2, fg), 255);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(bg, At(f, x, y));
}

}  // namespace graphic_items_test
