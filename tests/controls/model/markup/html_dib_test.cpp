/*
 * Verifies a bitmap kept as one block of memory: a 40-byte header, then the palette with four
 * bytes per entry, then the pixel rows. Create fixes the sizes, and the pixel and palette setters
 * write into the block that Draw reads.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "controls/model/markup/ce_xdib.h"

TEST(CCeXDib, SizesFollowTheBitmapLayout) {
    struct Case {
        int w, h, bpp;
        int line, entries;
    };
    // Rows are rounded up to four bytes: 33 pixels of 1 bit need 5 bytes and take 8, 5 pixels of
    // 24 bits need 15 and take 16. Depths of 24 and 32 have no palette.
    const Case cases[] = {
        {10, 10, 8, 12, 256}, {1, 1, 1, 4, 2},   {33, 2, 1, 8, 2},
        {7, 3, 4, 4, 16},     {5, 5, 24, 16, 0}, {3, 4, 32, 12, 0},
    };
    for (const Case& c : cases) {
        CCeXDib dib;
        ASSERT_NE(dib.Create(c.w, c.h, c.bpp), nullptr) << c.w << "x" << c.h << "@" << c.bpp;
        EXPECT_EQ(dib.GetLineWidth(), c.line);
        EXPECT_EQ(dib.GetPaletteEntries(), c.entries);
        EXPECT_EQ(dib.GetHeader().size_image, static_cast<std::uint32_t>(c.line * c.h));
        EXPECT_EQ(dib.GetBlock().size(), 40u + 4u * c.entries + c.line * c.h);
        // The block starts with the header in little-endian order.
        const auto& b = dib.GetBlock();
        // All sizes in the table are below 256, so the lowest byte of each field is enough.
        EXPECT_EQ(b[0], 40);
        EXPECT_EQ(b[4], c.w);
        EXPECT_EQ(b[8], c.h);
        EXPECT_EQ(b[12], 1);
        EXPECT_EQ(b[14], c.bpp);
        EXPECT_EQ(dib.GetBits(), b.data() + 40 + 4 * c.entries);
    }
    CCeXDib dib;
    EXPECT_EQ(dib.Create(0, 5, 8), nullptr);
    EXPECT_EQ(dib.Create(5, -1, 8), nullptr);
    // This would need 40,000,000,000 bytes, more than a 32-bit size can hold.
    EXPECT_EQ(dib.Create(100000, 100000, 32), nullptr);
    EXPECT_EQ(dib.GetBits(), nullptr);
}

TEST(CCeXDib, PixelsPaletteAndDrawing) {
    CCeXDib dib;
    ASSERT_NE(dib.Create(10, 10, 8), nullptr);
    dib.Clear(3);
    dib.SetPixelIndex(0, 0, 7);
    // y counts from the top, rows are stored bottom first: (0, 0) is the first byte of the last row.
    EXPECT_EQ(dib.GetBits()[9 * 12], 7);
    EXPECT_EQ(dib.GetBits()[0], 3);
    // Positions outside are ignored. Column 10 matters because a row has 12 bytes and the write
    // would land in its padding.
    dib.SetPixelIndex(10, 0, 9);
    dib.SetPixelIndex(-1, 0, 9);
    dib.SetPixelIndex(0, 10, 9);
    for (int i = 0; i < 120; ++i) EXPECT_NE(dib.GetBits()[i], 9);

    dib.SetPaletteIndex(7, 10, 20, 30);
    dib.SetPaletteIndex(3, 200, 100, 0);
    Surface s(12, 12, kOpaque);
    ASSERT_TRUE(dib.Draw(s, 1, 1));
    // Index 7 was set to 10, 20, 30, which is 0A 14 1E in hex.
    EXPECT_EQ(PixelRgb(s.At(1, 1)), 0x0A141Eu);
    EXPECT_EQ(PixelRgb(s.At(2, 1)), 0xC86400u);
    EXPECT_EQ(PixelRgb(s.At(0, 0)), 0u);

    // With 150 the checked colour bytes end at exactly 255 in all 256 entries, and the fourth byte
    // stays 0.
    dib.BlendPalette(MakeColorRef(255, 255, 255), 150);
    const std::uint8_t* pal = dib.GetBlock().data() + 40;
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(pal[i * 4], 255);
        EXPECT_EQ(pal[i * 4 + 2], 255);
        EXPECT_EQ(pal[i * 4 + 3], 0);
    }
}
