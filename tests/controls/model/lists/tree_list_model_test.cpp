/*
 * Tests the helpers of a list with columns: splitting an item's single text into columns,
 * comparing items, remembering header clicks, and fitting text into a width. The column texts
 * share one string with a separator between them, so the comparison and the setters depend on the
 * split being right.
 */
#include "controls/model/lists/tree_list_model.h"

#include <gtest/gtest.h>

using namespace controls;

namespace {
// The separator takes two bytes in UTF-8, and a split has to match both.
const std::string P = "\xC2\xB6";

CTreeListItem Item(const std::string& text, bool folder = false, int key = 1000) {
    CTreeListItem i;
    i.text = text;
    i.has_children = folder;
    i.sort_key = key;
    return i;
}
}  // namespace

TEST(TreeListItem, ColumnTextsSplitAtTheCharacterNotTheByte) {
    CTreeListItem i = Item("a" + P + "b" + P + "c");
    EXPECT_EQ(i.GetColumnText(0), "a");
    EXPECT_EQ(i.GetColumnText(2), "c");
    EXPECT_EQ(i.GetColumnText(5), "");
    // "\xC3\xB6" is o-umlaut: its second byte is 0xB6 and no separator.
    i.text = "sch\xC3\xB6n" + P + "x";
    EXPECT_EQ(i.GetColumnText(0), "sch\xC3\xB6n");
    EXPECT_EQ(i.ColumnCount(), 2);

    CTreeListItem one = Item("one");
    // Columns 1 to 3 do not exist yet, so empty ones are put in: four separators stand before
    // "four".
    one.SetColumnText(4, "four");
    EXPECT_EQ(one.text, "one" + P + P + P + P + "four");
    one.SetColumnText(1, "x");
    EXPECT_EQ(one.text, "one" + P + "x" + P + P + P + "four");
    // An emptied column keeps its separator, otherwise column 4 would slide to 3.
    one.SetColumnText(0, "");
    EXPECT_EQ(one.GetColumnText(0), "");
    EXPECT_EQ(one.GetColumnText(4), "four");
}

TEST(TreeListCompare, Table) {
    // The fields are the column, ascending order and folders first.
    const TreeListSortParams up{0, true, true}, down{0, false, true}, flat{0, true, false};
    // A larger sort_key comes first in ascending order and outranks the text, so "a" with 1000
    // sorts behind "b" with 2000. Numbers are compared only behind equal prefixes: 9 comes before
    // 10 in "Item 9" and "Item 10".
    struct Case {
        CTreeListItem a, b;
        TreeListSortParams p;
        int expected;
    } cases[] = {
        {Item("Item 9"), Item("Item 10"), up, -1},
        {Item("Item 9"), Item("Item 10"), down, 1},
        {Item("a9"), Item("b10"), up, -1},
        {Item("b9"), Item("a10"), up, 1},  // prefixes differ: text order, not numbers
        {Item("ABC"), Item("abc"), up, 0},
        {Item("x 7"), Item("x 007"), up, 1},  // same number: the texts decide
        {Item("zz", true), Item("aa"), up, -1},
        {Item("zz", true), Item("aa"), down, -1},  // folders first both ways
        {Item("zz", true), Item("aa"), flat, 1},
        {Item("a", false, 1000), Item("b", false, 2000), up, 1},
        {Item("a", false, 1000), Item("b", false, 2000), down, 1},
        // a run too long for a number is compared as text
        {Item("v99999999999999999999999"), Item("v100000000000000000000000"), up, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareTreeListItems(c.a, c.b, c.p), c.expected) << c.a.text << " vs " << c.b.text;
    }
    // Column 0 would put x before y; the positive result shows that column 1 with 10 against 9
    // decided.
    CTreeListItem two = Item("x" + P + "Item 10"), one = Item("y" + P + "Item 9");
    EXPECT_GT(CompareTreeListItems(two, one, {1, true, true}), 0);
}

TEST(TreeListHeader, ClicksAlternateFromTheFirstColumnsInitialAscendingState) {
    HeaderSortStates h;
    // The stored value is the answer to the next click: 0 returns false and turns into 1. An
    // untouched column has -1, returns true and turns into 0, while the column clicked before goes
    // back to -1.
    h.Set(0, 0);  // the first column ever inserted
    EXPECT_FALSE(h.Click(0));
    EXPECT_EQ(h.Get(0), 1);
    EXPECT_TRUE(h.Click(0));
    EXPECT_FALSE(h.Click(0));
    EXPECT_TRUE(h.Click(2));
    EXPECT_EQ(h.Get(0), -1);
    EXPECT_EQ(h.Get(2), 0);
    EXPECT_EQ(h.Get(7), -1);
}

TEST(TreeListText, ColumnsLinksAndEllipsis) {
    EXPECT_EQ(TreeListColumnAt({100, 50, 20}, 0), 0);
    EXPECT_EQ(TreeListColumnAt({100, 50, 20}, 100), 1);
    // The widths add up to 170, so 169 is the last pixel of column 2.
    EXPECT_EQ(TreeListColumnAt({100, 50, 20}, 169), 2);
    EXPECT_EQ(TreeListColumnAt({100, 50, 20}, 170), -1);
    std::string t = ":://site";
    EXPECT_EQ(StripTreeListLink(&t), TreeListLink::kLink);
    EXPECT_EQ(t, "site");
    t = "//::seen";
    EXPECT_EQ(StripTreeListLink(&t), TreeListLink::kVisited);
    t = "plain";
    EXPECT_EQ(StripTreeListLink(&t), TreeListLink::kNone);

    // 7 pixels per character, "." 2 pixels: narrow dots, wide letters, and the reverse.
    for (int dot : {2, 12}) {
        auto measure = [dot](const std::string& s) {
            int w = 0;
            for (char c : s) w += c == '.' ? dot : 7;
            return w;
        };
        for (int width : {0, 10, 30, 57, 100}) {
            const std::string fitted = FitTreeListText("abcdefghijklmnop", width, measure);
            // Four pixels of the width stay free, but the dots remain even where they do not fit:
            // at width 0 with wide dots the result measures 36. The 16 letters need 112, so even
            // width 100 forces a cut.
            EXPECT_LE(measure(fitted), std::max(width - 4, measure("...")));
            EXPECT_EQ(fitted.substr(fitted.size() - 3), "...") << width;
        }
        EXPECT_EQ(FitTreeListText("abc", 100, measure), "abc");
    }
    // Multi-byte characters are cut whole.
    auto bytes = [](const std::string& s) { return static_cast<int>(s.size()) * 4; };
    // At 4 pixels per byte, 26 are usable. One character and the dots take 20; a further single
    // byte would fit with 24, but the whole second character needs 28.
    const std::string fitted = FitTreeListText("\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6", 30, bytes);
    EXPECT_EQ(fitted, "\xC3\xA4...");
}
