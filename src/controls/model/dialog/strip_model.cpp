/*
 * Plain geometry for small controls. BitmapTabs holds the tabs and the selection, and its HitTest
 * builds on Layout, so a change to the tab positions moves the click areas with it. The picture
 * and pane functions stand alone and keep no state.
 */
#include "controls/model/dialog/strip_model.h"

#include <algorithm>

namespace controls {

int StaticPicTurn(int rotation) {
    if (rotation == 0 || rotation == 360 || rotation == -360) return 0;
    // -90 becomes 270 and -270 becomes 90; -400 is still negative after one turn and ends as 0.
    if (rotation < 0) rotation += 360;
    if (rotation <= 0) return 0;
    if (rotation == 90 || rotation == 180) return rotation;
    return 270;
}

WinRect StaticPicRect(int w, int h, int pw, int ph) {
    if (pw <= 0 || ph <= 0) return {};
    const double scale = std::min({1.0, static_cast<double>(w) / pw, static_cast<double>(h) / ph});
    const int dw = static_cast<int>(pw * scale), dh = static_cast<int>(ph * scale);
    const int x = std::max(0, (w - dw) / 2), y = std::max(0, (h - dh) / 2);
    return {x, y, x + dw, y + dh};
}

void BitmapTabs::Insert(const std::string& label, std::uint32_t value, int index) {
    if (index < 0 || index >= Count()) {
        tabs_.push_back({label, value});
    } else {
        tabs_.insert(tabs_.begin() + index, Tab{label, value});
    }
}

bool BitmapTabs::Select(int index) {
    if (index < 0 || index >= Count()) return false;
    selected_ = index;
    return true;
}

std::vector<WinRect> BitmapTabs::Layout(int client_w) const {
    std::vector<WinRect> rects;
    // Goes negative when the tabs are too wide: three tabs of 50 in a strip of 100 start at -25.
    const int x0 = (client_w - Count() * tab_w_) / 2;
    for (int i = 0; i < Count(); ++i) rects.push_back({x0 + i * tab_w_, 0, x0 + (i + 1) * tab_w_, tab_h_});
    return rects;
}

int BitmapTabs::HitTest(int client_w, int x, int y) const {
    const std::vector<WinRect> rects = Layout(client_w);
    for (int i = 0; i < Count(); ++i) {
        const WinRect& r = rects[static_cast<std::size_t>(i)];
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return i;
    }
    return -1;
}

WinRect StatusPaneControlRect(const StatusPaneGeometry& g) {
    WinRect r = g.item;
    const int e = g.edge;
    if (g.last) {
        if (g.style & kPaneStretch) {
            r.right = g.bar_right - (g.size_grip ? e + g.small_icon : 0);
        } else {
            // The 3 * e more than makes up for the inset below: width 100 with e = 2 spans 106
            // here and 102 once e is taken off each side.
            r.right = r.left + g.width + 3 * e;
        }
    }
    if (g.style & kPaneNoBorders) {
        r = {r.left + e, r.top + 1, r.right - e, r.bottom - 1};
    } else {
        r = {r.left + e, r.top + e, r.right - e, r.bottom - e};
    }
    return r;
}

}  // namespace controls
