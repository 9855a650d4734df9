/*
 * Holds the theme's constant colours and font recipes, and the check that turns any index into one
 * that is valid for its table. Entries are known by position alone, so inserting or reordering one
 * changes what every later index means.
 */
#include "controls/model/theme_tables.h"

#include "core/event_sounds.h"
#include "core/log_window.h"

namespace controls {

// Bytes read blue, green, red from the left: entry 8, 0xC56A2E, is red 0x2E, green 0x6A, blue
// 0xC5.
const COLORREF kThemePalette[kThemeColorCount] = {
    0xFFFFFF, 0xFDDBB1, 0xFDDBB1, 0x787878, 0xFDD1C3, 0xC0C0C0, 0xFDC987, 0x000000, 0xC56A2E,
    0xD2D2D2, 0xFFFFFF, 0x000000, 0xFEF2F2, 0x84562D, 0xF3E9E4, 0x000000, 0x998282, 0xD54600,
    0xFFFFFF, 0x800000, 0x000000, 0xC0C0C0, 0xFF0000, 0xFFFFFF, 0xFDE9D9, 0xE0A47B, 0x404040,
    0xEBEBEB, 0xCC6633, 0xFEF2F2, 0xD5845C, 0x400000, 0xFDDBB1,
};

const ThemeFontRecipe kThemeFonts[kThemeFontCount] = {
    {false, 0, 0, false, false},    // 0 GUI as it is
    {false, 0, 0, false, true},     // 1 GUI
    {false, 0, 700, false, true},   // 2 GUI bold
    {true, 170, 900, false, true},  // 3 Arial 17 heavy
    {false, 0, 700, false, true},   // 4 GUI bold
    {false, 0, 0, false, true},     // 5 GUI
    {false, 0, 0, true, true},      // 6 GUI underlined
    {true, 100, 0, false, true},    // 7 Arial 10
    {true, 80, 0, false, true},     // 8 Arial 8
    {true, 100, 700, false, true},  // 9 Arial 10 bold
    {true, 80, 700, false, true},   // 10 Arial 8 bold
    {true, 120, 700, false, true},  // 11 Arial 12 bold
    {true, 130, 700, false, true},  // 12 Arial 13 bold
    {false, 0, 0, false, true},     // 13 GUI
    {true, 100, 700, false, true},  // 14 Arial 10 bold
    {true, 100, 0, true, true},     // 15 Arial 10 underlined
};

// Anything that is neither kColor nor kFont is measured against the sound count, so a new table
// kind needs its own case here and in the name below.
int CheckThemeIndex(ThemeTable table, int index) {
    int count = table == ThemeTable::kColor  ? kThemeColorCount
                : table == ThemeTable::kFont ? kThemeFontCount
                                             : core::kEventSoundCount;
    // For colours 32 passes, while 33 and -1 fall through to the log line.
    if (index >= 0 && index < count) return index;
    const char* name = table == ThemeTable::kColor ? "colour" : table == ThemeTable::kFont ? "font" : "sound";
    LogPrintf("Theme: no %s %d; entry 0 is used.\n", name, index);
    return 0;
}

}  // namespace controls
