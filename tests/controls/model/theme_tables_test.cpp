/*
 * Pins down the fixed colour, font and sound tables of the theme: how a packed colour splits into
 * channels, which entries must keep their values, and how an index outside a table falls back to
 * entry 0.
 */
#include "controls/model/theme_tables.h"

#include <gtest/gtest.h>

#include "core/event_sounds.h"

namespace {

using controls::ColorRefToRgb;
using controls::Rgb;

TEST(ThemeTables, ColorRefKeepsRedInTheLowByte) {
    // The low byte 0xB1 is red 177, the middle byte 0xDB is green 219 and the high byte 0xFD is
    // blue 253.
    EXPECT_EQ(ColorRefToRgb(0xFDDBB1), (Rgb{177, 219, 253}));
    EXPECT_EQ(ColorRefToRgb(0xFF0000), (Rgb{0, 0, 255}));  // blue
    EXPECT_EQ(controls::MakeColorRef(46, 106, 197), 0xC56A2Eu);
}

TEST(ThemeTables, PaletteEntriesThatWindowsRelyOn) {
    EXPECT_EQ(controls::kThemePalette[7], 0u);  // never assigned: black
    // Entries 1, 2 and 32 must stay equal, so changing one means changing all three.
    EXPECT_EQ(controls::kThemePalette[1], controls::kThemePalette[2]);
    EXPECT_EQ(controls::kThemePalette[1], controls::kThemePalette[32]);
    EXPECT_EQ(ColorRefToRgb(controls::kThemePalette[14]), (Rgb{228, 233, 243}));
    EXPECT_EQ(ColorRefToRgb(controls::kThemePalette[22]), (Rgb{0, 0, 255}));
    EXPECT_EQ(ColorRefToRgb(controls::kThemePalette[26]), (Rgb{64, 64, 64}));
}

TEST(ThemeTables, FontRecipes) {
    EXPECT_FALSE(controls::kThemeFonts[0].antialiased);
    for (int i = 1; i < controls::kThemeFontCount; ++i)
        EXPECT_TRUE(controls::kThemeFonts[i].antialiased) << i;
    EXPECT_EQ(controls::kThemeFonts[3].weight, 900);
    EXPECT_EQ(controls::kThemeFonts[3].tenths, 170);
    EXPECT_TRUE(controls::kThemeFonts[6].underline);
    EXPECT_TRUE(controls::kThemeFonts[15].underline);
    EXPECT_EQ(controls::kThemeFonts[11].tenths, 120);
}

TEST(ThemeTables, BadIndexGetsEntryZero) {
    using controls::ThemeTable;
    EXPECT_EQ(controls::CheckThemeIndex(ThemeTable::kColor, 32), 32);
    // For colours 32 is the last valid index and for fonts 15; one past the end and negative
    // values both give 0.
    EXPECT_EQ(controls::CheckThemeIndex(ThemeTable::kColor, 33), 0);
    EXPECT_EQ(controls::CheckThemeIndex(ThemeTable::kColor, -1), 0);
    EXPECT_EQ(controls::CheckThemeIndex(ThemeTable::kFont, 15), 15);
    EXPECT_EQ(controls::CheckThemeIndex(ThemeTable::kFont, 16), 0);
    EXPECT_EQ(controls::CheckThemeIndex(ThemeTable::kSound, 2), 0);
    EXPECT_STREQ(core::kEventSoundNames[core::kSoundInboxItem], "InboxItem.wav");
}

}  // namespace
