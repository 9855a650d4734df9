/*
 * Drives the list editing model without a window: a line is opened with BeginEdit, and the
 * in-place editor's messages reach OnEditorNotify, which either keeps the edit open (0) or closes
 * it (1) and applies or drops the text. Hooks let the owner refuse an edit beforehand or its
 * result afterwards. Moves and deletions are checked together with the selected and current line,
 * which have to follow the lines.
 */
#include "controls/model/lists/edit_list_model.h"

#include <gtest/gtest.h>

using namespace controls;

namespace {

EditListModel Three() {
    EditListModel m;
    m.Lines() = {{"one", 1}, {"two", 2}, {"three", 3}};
    return m;
}

std::vector<std::string> Texts(const EditListModel& m) {
    std::vector<std::string> out;
    for (const EditLine& l : m.Lines()) out.push_back(l.text);
    return out;
}

}  // namespace

TEST(EditList, ClosingAnEditTable) {
    // Escape drops the text whatever was typed, while Enter and a lost focus take it. Taking an
    // empty text removes an existing line and adds no new one.
    struct Case {
        const char* name;
        int item;  // 3: a new line
        int code, key;
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"new, Esc, empty", 3, kInPlaceKey, kKeyEscape, "", {"one", "two", "three"}},
        {"new, Esc, typed", 3, kInPlaceKey, kKeyEscape, "four", {"one", "two", "three"}},
        {"new, Enter, empty", 3, kInPlaceKey, kKeyReturn, "", {"one", "two", "three"}},
        {"new, Enter", 3, kInPlaceKey, kKeyReturn, "four", {"one", "two", "three", "four"}},
        {"cleared, Esc", 1, kInPlaceKey, kKeyEscape, "", {"one", "two", "three"}},
        {"renamed, Esc", 1, kInPlaceKey, kKeyEscape, "2", {"one", "two", "three"}},
        {"cleared, Enter", 1, kInPlaceKey, kKeyReturn, "", {"one", "three"}},
        {"renamed, focus elsewhere", 1, kInPlaceFocusLost, 0, "2", {"one", "2", "three"}},
    };
    for (const Case& c : cases) {
        EditListModel m = Three();
        // An index equal to the number of lines, here 3, opens an edit for a new line.
        ASSERT_EQ(m.BeginEdit(c.item), c.item) << c.name;
        EXPECT_EQ(m.EditedIsNew(), c.item == 3);
        EXPECT_EQ(m.OnEditorNotify(c.code, c.key, false, c.text), 1) << c.name;
        EXPECT_FALSE(m.EditOpen());
        EXPECT_EQ(Texts(m), c.lines) << c.name;
    }
}

TEST(EditList, RenameKeepsDataAndOwnerMayRefuse) {
    EditListModel m = Three();
    bool accept = true;
    int browsed = -1;
    // The second hook reads accept by reference, so its answer can be changed later without
    // setting the hooks again.
    m.SetHooks({[](int item) { return item != 0; }, [&](int, bool) { return accept; },
                [&](int item) { browsed = item; }});
    EXPECT_EQ(m.BeginEditIfAgreed(0), -1);  // the owner refuses line 0
    ASSERT_EQ(m.BeginEditIfAgreed(2), 2);
    EXPECT_EQ(m.BeginEdit(1), -1);  // one edit at a time
    EXPECT_EQ(m.OnEditorNotify(kInPlaceBrowse, 2, false, "x"), 0);
    EXPECT_EQ(browsed, 2);
    EXPECT_EQ(m.OnEditorNotify(kInPlaceFocusLost, 0, true, "x"), 0);  // focus went to the button
    EXPECT_TRUE(m.EditOpen());
    EXPECT_EQ(m.OnEditorNotify(kInPlaceKey, kKeyReturn, false, "drei"), 1);
    // Only the text changes; the line keeps its data 3.
    EXPECT_EQ(m.Lines()[2], (EditLine{"drei", 3}));
    EXPECT_EQ(m.Selected(), 2);

    // With the result refused, the line must still read "two" after Enter.
    accept = false;
    m.BeginEdit(1);
    m.OnEditorNotify(kInPlaceKey, kKeyReturn, false, "zwei");
    EXPECT_EQ(m.Lines()[1].text, "two");
    m.editing_allowed = false;
    EXPECT_EQ(m.BeginEdit(1), -1);
}

TEST(EditList, MovingAndDeleting) {
    EditListModel m = Three();
    EXPECT_FALSE(m.MoveUp(0));
    EXPECT_FALSE(m.MoveDown(2));
    EXPECT_TRUE(m.MoveDown(0));
    EXPECT_EQ(Texts(m), (std::vector<std::string>{"two", "one", "three"}));
    EXPECT_EQ(m.Selected(), 1);
    EXPECT_EQ(m.Lines()[1].data, 1);
    EXPECT_TRUE(m.MoveTo(0, 3));
    EXPECT_EQ(Texts(m), (std::vector<std::string>{"one", "three", "two"}));
    EXPECT_FALSE(m.MoveTo(1, 2));  // already there
    EXPECT_TRUE(m.MoveTo(2, 0));
    EXPECT_EQ(Texts(m), (std::vector<std::string>{"two", "one", "three"}));
    // The current line is "three"; deleting a line above it shifts its index from 2 to 1.
    m.SetCurrent(2);
    EXPECT_TRUE(m.Delete(0));
    EXPECT_EQ(m.Current(), 1);
    EXPECT_FALSE(m.Delete(5));
    m.SetCurrent(-1);
    EXPECT_EQ(m.BeginEdit(-1), -1);  // no current line: nothing to edit
}
