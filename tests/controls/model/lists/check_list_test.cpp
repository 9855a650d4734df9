/*
 * Follows the cached display text of a check list through changes of its items and separator. A
 * successful change of an item's data drops the cache, and the next DisplayText call joins the
 * checked items again or gives the none text.
 */
#include "controls/model/lists/check_list.h"

#include <gtest/gtest.h>

namespace {

TEST(CheckList, JoinedTextNoneTextAndInvalidation) {
    controls::CheckList list;
    list.AddItem("People");
    list.AddItem("Places");
    list.AddItem("Things");
    list.SetNoneText("(none)");
    EXPECT_EQ(list.DisplayText(), "(none)");
    EXPECT_TRUE(list.TextValid());
    list.SetItemData(0, 1);
    EXPECT_FALSE(list.TextValid());
    list.SetItemData(2, 7);  // any nonzero value is checked
    EXPECT_EQ(list.DisplayText(), "People, Things");
    // The new separator must show although the joined text was already cached.
    list.SetSeparator(controls::ListSeparatorFor(","));
    EXPECT_EQ(list.DisplayText(), "People; Things");
    // Toggling clears 7 to 0; setting always stores 1.
    EXPECT_TRUE(list.Toggle(2));
    EXPECT_EQ(list.GetItemData(2), 0);
    EXPECT_TRUE(list.Toggle(1));
    EXPECT_EQ(list.GetItemData(1), 1);
    EXPECT_EQ(list.DisplayText(), "People; Places");
    // A failed change leaves the cached text as it was.
    EXPECT_FALSE(list.SetItemData(9, 1));
    EXPECT_FALSE(list.Toggle(-1));
    EXPECT_TRUE(list.TextValid());
    EXPECT_EQ(list.GetItemData(9), 0);
}

TEST(CheckList, SeparatorFollowsTheDecimalPoint) {
    EXPECT_EQ(controls::ListSeparatorFor("."), ", ");
    EXPECT_EQ(controls::ListSeparatorFor(","), "; ");
    EXPECT_EQ(controls::ListSeparatorFor(""), ", ");
}

}  // namespace
