#include "controls/model/dialog/dialog_layout.h"

#include <gtest/gtest.h>

namespace controls {
namespace {

TEST(DialogLayout, PlacedOnItsParentInsideTheWorkArea) {
    const WinRect screen{0, 0, 1024, 700};
    const WinRect frame{0, 0, 1024, 700};
    // Centred on the parent.
    EXPECT_EQ(PlaceDialog(400, 300, frame, screen).rect, (WinRect{312, 200, 712, 500}));
    // No parent: centred on the work area (a panel takes the top 27 pixels).
    EXPECT_EQ(PlaceDialog(400, 300, WinRect{}, WinRect{0, 27, 1024, 700}).rect, (WinRect{312, 213, 712, 513}));
    // A parent near the edge: the dialog is pulled back inside.
    EXPECT_EQ(PlaceDialog(400, 300, WinRect{900, 600, 1000, 700}, screen).rect, (WinRect{624, 400, 1024, 700}));
    EXPECT_FALSE(PlaceDialog(400, 300, frame, screen).capped);
}

TEST(DialogLayout, ATallDialogIsCappedToTheWorkArea) {
    // The Share dialog asked for 824 pixels on a 700 pixel screen.
    const DialogPlacement p = PlaceDialog(570, 824, WinRect{0, 0, 1024, 700}, WinRect{0, 0, 1024, 700});
    EXPECT_TRUE(p.capped);
    EXPECT_EQ(p.rect, (WinRect{227, 0, 797, 700}));
}

TEST(DialogLayout, AnsweringButtonsInTheDesktopOrder) {
    using R = ButtonRole;
    struct Case {
        const char* what;
        std::vector<RowButton> row;
        std::vector<WinRect> want;
    } cases[] = {
        {"OK | Cancel", {{R::kAffirmative, {10, 5, 60, 20}}, {R::kCancel, {70, 5, 120, 20}}},
         {{70, 5, 120, 20}, {10, 5, 60, 20}}},
        {"already in order", {{R::kCancel, {10, 5, 60, 20}}, {R::kAffirmative, {70, 5, 120, 20}}},
         {{10, 5, 60, 20}, {70, 5, 120, 20}}},
        {"Yes | No | Cancel",
         {{R::kAffirmative, {0, 0, 50, 14}}, {R::kNegative, {57, 0, 107, 14}}, {R::kCancel, {114, 0, 164, 14}}},
         {{114, 0, 164, 14}, {0, 0, 50, 14}, {57, 0, 107, 14}}},
        // Widths differ: packed with the row's gap, the right edge kept.
        {"Sign In | Cancel", {{R::kAffirmative, {0, 0, 80, 14}}, {R::kCancel, {90, 0, 140, 14}}},
         {{60, 0, 140, 14}, {0, 0, 50, 14}}},
        // Another button of the row stays where it is.
        {"Options | OK | Cancel",
         {{R::kOther, {0, 0, 50, 14}}, {R::kAffirmative, {60, 0, 110, 14}}, {R::kCancel, {120, 0, 170, 14}}},
         {{0, 0, 50, 14}, {120, 0, 170, 14}, {60, 0, 110, 14}}},
        {"a lone button", {{R::kAffirmative, {0, 0, 50, 14}}}, {{0, 0, 50, 14}}},
    };
    for (const Case& c : cases) EXPECT_EQ(OrderButtonRow(c.row), c.want) << c.what;
}

}  // namespace
}  // namespace controls
