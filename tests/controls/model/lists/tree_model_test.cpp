/*
 * Checks the tree behind the list: items are reached through handles, and VisibleRows flattens the
 * open branches into rows. Insert, Move, SortChildren and OrderChildren change the order within a
 * level, while SetExpanded decides what is shown, so the tests compare the row texts after such
 * changes. Handles must stay valid through moves and must not come back after a deletion.
 * Selection and drop highlight are tied to items and have to be given up or moved when their item
 * goes away or is hidden.
 */
#include "controls/model/lists/tree_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace controls;

namespace {

// Reads the tree as the user would see it, so children of closed branches are missing from the
// result.
std::vector<std::string> Texts(const TreeModel& m) {
    std::vector<std::string> out;
    for (TreeItemId id : m.VisibleRows()) out.push_back(m.Text(id));
    return out;
}

}  // namespace

TEST(TreeModel, InsertExpandAndVisibleRows) {
    TreeModel m;
    const TreeItemId a = m.Insert(kTreeNone, kTreeLast, "a");
    const TreeItemId c = m.Insert(kTreeNone, kTreeLast, "c");
    // The second argument names the sibling to insert behind, so b lands before c although c was
    // added first.
    const TreeItemId b = m.Insert(kTreeNone, a, "b");  // after a
    m.Insert(kTreeNone, kTreeFirst, "0");
    const TreeItemId a1 = m.Insert(a, kTreeLast, "a1");
    const TreeItemId a11 = m.Insert(a1, kTreeLast, "a11");
    EXPECT_EQ(Texts(m), (std::vector<std::string>{"0", "a", "b", "c"}));
    EXPECT_TRUE(m.HasChildren(a));
    EXPECT_FALSE(m.HasChildren(b));
    EXPECT_EQ(m.Level(a11), 2);
    // a1 exists, but its parent is closed, and a hidden item has row -1.
    EXPECT_EQ(m.RowOf(a1), -1);

    EXPECT_TRUE(m.SetExpanded(a, true));
    EXPECT_FALSE(m.SetExpanded(a, true));
    EXPECT_EQ(Texts(m), (std::vector<std::string>{"0", "a", "a1", "b", "c"}));
    m.SetExpanded(a1, true);
    // The rows are now 0, a, a1, a11, b, c, which puts a11 at 3 and c at 5.
    EXPECT_EQ(m.RowOf(a11), 3);
    EXPECT_EQ(m.RowOf(c), 5);
    m.SetExpanded(a, false);  // a1 keeps its state, hidden under a
    EXPECT_FALSE(m.IsShown(a11));
    EXPECT_EQ(m.RowOf(c), 3);
    // An unknown parent gives kTreeNone instead of a new item at the top level.
    EXPECT_EQ(m.Insert(9999, kTreeLast, "x"), kTreeNone);
}

TEST(TreeModel, DeleteReportsEveryItemChildrenFirstAndNeverReusesHandles) {
    TreeModel m;
    const TreeItemId a = m.Insert(kTreeNone, kTreeLast, "a");
    const TreeItemId a1 = m.Insert(a, kTreeLast, "a1");
    const TreeItemId a2 = m.Insert(a, kTreeLast, "a2");
    const TreeItemId b = m.Insert(kTreeNone, kTreeLast, "b");
    m.SetExpanded(a, true);
    // Selection and highlight are placed inside the branch to be deleted, so both have to be
    // cleared along with it.
    m.Select(a2);
    m.SetDropHighlight(a1);
    std::vector<TreeItemId> seen;
    EXPECT_TRUE(m.Delete(a, [&](TreeItemId id) { seen.push_back(id); }));
    // Children are reported before their parent, so a callback that frees data per item meets a
    // last.
    EXPECT_EQ(seen, (std::vector<TreeItemId>{a1, a2, a}));
    EXPECT_EQ(m.Selected(), kTreeNone);
    EXPECT_EQ(m.DropHighlight(), kTreeNone);
    EXPECT_EQ(m.Count(), 1u);
    EXPECT_EQ(Texts(m), std::vector<std::string>{"b"});
    EXPECT_FALSE(m.Delete(a));
    const TreeItemId n = m.Insert(kTreeNone, kTreeLast, "new");
    // A handle kept from before the deletion must not suddenly mean the new item.
    EXPECT_NE(n, a);
    EXPECT_NE(n, a1);
    EXPECT_NE(n, a2);
    seen.clear();
    m.DeleteAll([&](TreeItemId id) { seen.push_back(id); });
    EXPECT_EQ(seen, (std::vector<TreeItemId>{b, n}));
    EXPECT_TRUE(m.VisibleRows().empty());
}

TEST(TreeModel, CollapsingMovesSelectionOutOfTheBranchAndMarkShowsChildren) {
    TreeModel m;
    const TreeItemId a = m.Insert(kTreeNone, kTreeLast, "a");
    const TreeItemId a1 = m.Insert(a, kTreeLast, "a1");
    m.SetExpanded(a, true);
    m.Select(a1);
    m.SetExpanded(a, false);
    // The selected a1 is hidden now, so its closed parent takes over the selection.
    EXPECT_EQ(m.Selected(), a);
    const TreeItemId lazy = m.Insert(kTreeNone, kTreeLast, "lazy");
    EXPECT_FALSE(m.HasChildren(lazy));
    // The mark makes an item without children report some, so they can be inserted later.
    m.SetHasChildrenMark(lazy, true);
    EXPECT_TRUE(m.HasChildren(lazy));
    EXPECT_FALSE(m.Select(12345));
}

TEST(TreeModel, SortChildrenIsStableAndOnlyThatLevel) {
    TreeModel m;
    const TreeItemId p = m.Insert(kTreeNone, kTreeLast, "p");
    for (const char* t : {"b2", "a", "b1", "c"}) m.Insert(p, kTreeLast, t);
    m.SetExpanded(p, true);
    // The callback looks at the first letter only, so b2 and b1 are equal and must stay in the
    // order they were inserted.
    m.SortChildren(p, [&](TreeItemId x, TreeItemId y) { return m.Text(x)[0] - m.Text(y)[0]; });
    EXPECT_EQ(Texts(m), (std::vector<std::string>{"p", "a", "b2", "b1", "c"}));
}

TEST(TreeModel, OrderChildrenTakesOnlyThePermutationOfThatLevel) {
    TreeModel m;
    const TreeItemId p = m.Insert(kTreeNone, kTreeLast, "p");
    const TreeItemId b = m.Insert(p, kTreeLast, "b");
    const TreeItemId a = m.Insert(p, kTreeLast, "a");
    const TreeItemId c = m.Insert(p, kTreeLast, "c");
    const TreeItemId b1 = m.Insert(b, kTreeLast, "b1");
    m.SetExpanded(p, true);
    // A list that is not exactly the children (one missing, one twice, a grandchild, one too
    // many) changes nothing.
    for (const std::vector<TreeItemId>& wrong : std::vector<std::vector<TreeItemId>>{
             {a, b}, {a, a, c}, {a, b1, c}, {a, b, c, b1}}) {
        EXPECT_FALSE(m.OrderChildren(p, wrong));
        EXPECT_EQ(Texts(m), (std::vector<std::string>{"p", "b", "a", "c"}));
    }
    // The whole level in its new order is accepted; b1 stays below b, which is closed, and so does
    // not appear among the rows.
    EXPECT_TRUE(m.OrderChildren(p, {a, b, c}));
    EXPECT_EQ(Texts(m), (std::vector<std::string>{"p", "a", "b", "c"}));
    EXPECT_EQ(m.RowOf(c), 3);
}

TEST(TreeModel, MoveKeepsHandleAndBranchAndRefusesItsOwnBranch) {
    TreeModel m;
    const TreeItemId on = m.Insert(kTreeNone, kTreeLast, "on");
    const TreeItemId off = m.Insert(kTreeNone, kTreeLast, "off");
    const TreeItemId c = m.Insert(off, kTreeLast, "c", 42);
    const TreeItemId c1 = m.Insert(c, kTreeLast, "c1");
    m.Insert(on, kTreeLast, "x");
    m.SetExpanded(on, true);
    m.SetExpanded(off, true);
    m.SetExpanded(c, true);
    m.Select(c1);
    EXPECT_EQ(Texts(m), (std::vector<std::string>{"on", "x", "off", "c", "c1"}));
    // The branch moves as a whole: c stays open, c1 comes along, and handle, data and selection
    // remain.
    EXPECT_TRUE(m.Move(c, on, kTreeFirst));
    EXPECT_EQ(Texts(m), (std::vector<std::string>{"on", "c", "c1", "x", "off"}));
    EXPECT_EQ(m.Parent(c), on);
    EXPECT_EQ(m.Data(c), 42);
    EXPECT_EQ(m.Selected(), c1);
    EXPECT_FALSE(m.HasChildren(off));
    EXPECT_EQ(m.RowOf(c1), 2);
    // Accepting this would make c its own ancestor and cut the branch off from the tree.
    EXPECT_FALSE(m.Move(c, c1, kTreeLast));  // into its own branch
    EXPECT_FALSE(m.Move(c, 9999, kTreeLast));
    EXPECT_FALSE(m.Move(9999, on, kTreeLast));
    EXPECT_TRUE(m.Move(c, off, kTreeLast));  // into a closed branch: its rows go
    m.SetExpanded(off, false);
    EXPECT_EQ(Texts(m), (std::vector<std::string>{"on", "x", "off"}));
    EXPECT_EQ(m.RowOf(c), -1);
    // The count covers on, x, off, c and c1, hidden or not; neither the refused moves nor the
    // accepted ones lose or copy an item.
    EXPECT_EQ(m.Count(), 5u);
}

// Thousands of items come and go (slots and index entries reused): every live handle still
// finds its own item, every deleted one none.
TEST(TreeModel, ChurnKeepsEveryHandleToItsItem) {
    TreeModel m;
    const TreeItemId root = m.Insert(kTreeNone, kTreeLast, "root");
    m.SetExpanded(root, true);
    std::vector<TreeItemId> live, gone;
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 2000; ++i) live.push_back(m.Insert(root, kTreeLast, std::to_string(live.size() + gone.size())));
        // Every other item is deleted while live itself stays unchanged, so the indexes hold until
        // the swap. Of 10000 items inserted over five rounds, 1937 remain and 8063 are gone.
        for (std::size_t i = 0; i < live.size(); i += 2) {
            ASSERT_TRUE(m.Delete(live[i]));
            gone.push_back(live[i]);
        }
        std::vector<TreeItemId> kept;
        for (std::size_t i = 1; i < live.size(); i += 2) kept.push_back(live[i]);
        live.swap(kept);
    }
    EXPECT_EQ(m.Count(), live.size() + 1);
    for (TreeItemId id : gone) ASSERT_FALSE(m.Exists(id));
    const auto& rows = m.VisibleRows();
    ASSERT_EQ(rows.size(), live.size() + 1);
    for (std::size_t i = 0; i < live.size(); ++i) {
        // Row 0 is the root, so child i stands in row i + 1.
        ASSERT_EQ(rows[i + 1], live[i]);
        ASSERT_EQ(m.RowOf(live[i]), static_cast<int>(i + 1));
        ASSERT_EQ(m.Parent(live[i]), root);
    }
    // New items go to the end of live, so rising values mean that each later item got a larger
    // handle.
    for (std::size_t i = 1; i < live.size(); ++i) ASSERT_LT(live[i - 1], live[i]);  // never reused
}
