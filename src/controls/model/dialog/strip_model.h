// The layout rules of the main window's small strips and picture statics without a window:
// where a picture static draws its picture and how it turns it, where the tabs of a bitmap
// tab strip lie and which one a click hits, and the rectangle a status bar gives a control
// hosted in one of its panes.
//
// Threading: none; plain values. BitmapTabs is used by one window on the UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "controls/model/win_mgr.h"

namespace controls {

// The quarter turn a picture static applies for the owner's rotation: 0, 90, 180 or 270.
// ±360 and 0 mean none; a negative value counts from 360 (a result of 0 or less means none);
// 90 and 180 are themselves and anything else is 270.
int StaticPicTurn(int rotation);

// Where a pw x ph picture is drawn in a w x h control: shrunk to fit (never enlarged),
// centred, never left of or above the control. Empty for an empty picture.
WinRect StaticPicRect(int w, int h, int pw, int ph);

// The tabs of a bitmap tab strip: equal tabs centred in the strip (cut off at both sides
// when they do not fit). The selected index is kept as it is when tabs are inserted.
class BitmapTabs {
  public:
    struct Tab {
        std::string label;
        std::uint32_t value = 0;
    };

    void SetTabSize(int w, int h) {
        tab_w_ = w;
        tab_h_ = h;
    }
    int TabWidth() const { return tab_w_; }
    int TabHeight() const { return tab_h_; }

    // Before the tab at `index`; a negative index or one at or past the count appends.
    void Insert(const std::string& label, std::uint32_t value, int index);
    void Clear() { tabs_.clear(); }
    int Count() const { return static_cast<int>(tabs_.size()); }
    const Tab& At(int index) const { return tabs_[static_cast<std::size_t>(index)]; }
    // False (nothing changes) for an index that names no tab.
    bool Select(int index);
    int Selected() const { return selected_; }

    // Tab rectangles for a strip `client_w` wide.
    std::vector<WinRect> Layout(int client_w) const;
    // The tab under (x, y), or -1.
    int HitTest(int client_w, int x, int y) const;
    int MinWidth() const { return Count() * tab_w_; }

  private:
    std::vector<Tab> tabs_;
    int selected_ = 0;
    int tab_w_ = 0, tab_h_ = 0;
};

// Status pane styles.
inline constexpr unsigned kPaneNoBorders = 0x00000100;
inline constexpr unsigned kPaneDisabled = 0x04000000;
inline constexpr unsigned kPaneStretch = 0x08000000;

struct StatusPaneGeometry {
    WinRect item;        // the pane's rectangle in the bar
    bool last = false;   // the bar's last pane
    unsigned style = 0;  // kPane* bits
    int width = 0;       // the pane's set width
    int bar_right = 0;   // the bar's client right edge
    bool size_grip = false;
    int edge = 2;         // the system's edge width
    int small_icon = 16;  // the system's small icon width
};
// The rectangle a control hosted in the pane is given.
WinRect StatusPaneControlRect(const StatusPaneGeometry& g);

}  // namespace controls
