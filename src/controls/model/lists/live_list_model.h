// What the live list draws for each item, without the window: the status icons of every item
// in insertion order, the one overlay icon, the underlined, dimmed and icon-button marks, and
// the cycling of items with several icons (one icon shows at a time and the next one takes
// its place on every tick of a 250-ms timer). Also the drawing rules that do not need a
// device: the icon slots of a row, the icon-button rectangle and the font and colour table.
//
// Deleting an item forgets every mark of it, its overlay included, so a handle the tree hands
// out later never shows an old item's overlay.
//
// Threading: one thread (the UI thread of the list). Ownership: plain values.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "controls/model/lists/id_table.h"
#include "controls/model/theme_tables.h"
#include "controls/model/lists/tree_model.h"
#include "controls/model/win_mgr.h"

namespace controls {

inline constexpr int kLiveListRowHeight = 22;
inline constexpr int kLiveListSlot = 16;
inline constexpr int kLiveListCycleMs = 250;

// One icon drawn in a row: the status icon, where it goes and the overlay over it (-1 none).
struct LiveListIcon {
    int icon = -1;
    int x = 0;
    int overlay = -1;
    bool operator==(const LiveListIcon&) const = default;
};

// The icons of a row at `level` and the left edge of its text (both from the row's left).
struct LiveListRowIcons {
    std::vector<LiveListIcon> icons;
    int text_left = 0;
};

// `icons` in insertion order; `ordinal` the cycling ordinal, -1 when the item does not cycle.
LiveListRowIcons LayOutLiveListIcons(int level, const std::vector<int>& icons, int ordinal, int overlay);

// The first status icon slot of a row at `level` whose top is `top`, one pixel larger on
// every side (right and bottom exclusive).
WinRect LiveListIconButtonRect(int level, int top);

// How one item's text is drawn: `font` a theme font index; the text in theme colour
// `text_theme`, or in `text` when that is -1; `background` a theme colour index, or -1 for the
// window colour.
struct LiveListLook {
    int font = 5;
    int text_theme = -1;
    COLORREF text = 0;
    int background = -1;
    bool operator==(const LiveListLook&) const = default;
};
LiveListLook LiveListItemLook(bool selected, bool focused, bool bold, bool underlined, bool dimmed);

class LiveListState {
  public:
    // Appends an icon; an item that then has two or more starts cycling from its first.
    void AddItemIcon(TreeItemId item, int icon);
    // Drops the item's icons; a cycling item keeps cycling (over nothing, then over what is
    // added again, from its first icon on the next tick).
    void RemoveItemIcons(TreeItemId item);
    std::vector<int> Icons(TreeItemId item) const;

    void SetOverlay(TreeItemId item, int icon);  // -1 removes it
    int Overlay(TreeItemId item) const;

    void SetUnderlined(TreeItemId item, bool on);
    bool IsUnderlined(TreeItemId item) const;
    void Dim(TreeItemId item) { marks_[item].dimmed = true; }
    bool IsDimmed(TreeItemId item) const;
    void SetIconButton(TreeItemId item) { marks_[item].button = true; }
    bool IsIconButton(TreeItemId item) const;

    // The icon ordinal on show, -1 when the item does not cycle.
    int CycleOrdinal(TreeItemId item) const;
    // One timer tick: every cycling item moves to its next icon, wrapping to the first.
    // Returns the items whose rows change.
    std::vector<TreeItemId> Tick();
    // The timer is needed while any item cycles.
    bool TimerNeeded() const { return !cycling_.empty(); }

    // The item is gone: every mark of it goes too.
    void Forget(TreeItemId item);
    void Clear();

  private:
    // Everything one item carries, in one record held in the table itself: filling a list of
    // thousands of items then allocates nothing per item (the usual one or two icons included).
    struct Marks {
        int first[2] = {-1, -1};
        int overlay = -1;
        std::uint8_t count = 0;  // icons in `first` (the third on are in more_)
        bool underlined = false;
        bool dimmed = false;
        bool button = false;
    };
    const Marks* Find(TreeItemId item) const;

    IdTable<Marks> marks_;
    IdTable<std::vector<int>> more_;  // the third icon on, in order (rare)
    std::map<TreeItemId, int> cycling_;
};

}  // namespace controls
