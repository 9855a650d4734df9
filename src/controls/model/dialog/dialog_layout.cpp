/*
 * Computes rectangles only, in two independent functions. PlaceDialog shrinks, centres and then
 * clamps, in that order, because the clamp relies on a size that already fits. OrderButtonRow
 * works on indices: it sorts the answering buttons once by place and once by role, then gives the
 * places of the first order to the buttons of the second. Each result stays at its button's
 * original index.
 */
#include "controls/model/dialog/dialog_layout.h"

#include <algorithm>

namespace controls {

DialogPlacement PlaceDialog(int width, int height, const WinRect& parent, const WinRect& area) {
    DialogPlacement out;
    const int w = std::min(width, area.Width());
    const int h = std::min(height, area.Height());
    out.capped = w < width || h < height;
    const WinRect& around = parent.Width() > 0 && parent.Height() > 0 ? parent : area;
    int x = around.left + (around.Width() - w) / 2;
    int y = around.top + (around.Height() - h) / 2;
    // Centring on a parent near a screen edge can push the dialog out of the work area. w and h
    // are already cut to the area, so the upper bound isn't below the lower one, as std::clamp
    // requires.
    x = std::clamp(x, area.left, area.right - w);
    y = std::clamp(y, area.top, area.bottom - h);
    out.rect = WinRect{x, y, x + w, y + h};
    return out;
}

std::vector<WinRect> OrderButtonRow(const std::vector<RowButton>& row) {
    std::vector<WinRect> out;
    out.reserve(row.size());
    std::vector<int> answering;  // indices of the answering buttons, by their place
    for (int i = 0; i < static_cast<int>(row.size()); ++i) {
        out.push_back(row[i].rect);
        if (row[i].role != ButtonRole::kOther) answering.push_back(i);
    }
    if (answering.size() < 2) return out;
    auto by_left = [&](int a, int b) { return row[a].rect.left < row[b].rect.left; };
    std::sort(answering.begin(), answering.end(), by_left);
    std::vector<int> ordered = answering;
    // Stable, so buttons of one role keep their left to right order; the order of the enum values
    // decides the rest.
    std::stable_sort(ordered.begin(), ordered.end(), [&](int a, int b) {
        return static_cast<int>(row[a].role) < static_cast<int>(row[b].role);
    });
    if (ordered == answering) return out;

    // Side by side when no other button stands between the first and the last answering one.
    const int first_left = row[answering.front()].rect.left;
    const int last_right = row[answering.back()].rect.right;
    bool side_by_side = true;
    int gap = -1;
    for (std::size_t k = 0; k < row.size(); ++k) {
        if (row[k].role == ButtonRole::kOther && row[k].rect.left < last_right && row[k].rect.right > first_left)
            side_by_side = false;
    }
    for (std::size_t k = 1; k < answering.size(); ++k) {
        const int g = row[answering[k]].rect.left - row[answering[k - 1]].rect.right;
        gap = gap < 0 ? g : std::min(gap, g);
    }
    // OK at 0 to 80 and Cancel at 90 to 150 have a gap of 10: Cancel moves to 0 to 60 and OK to 70
    // to 150.
    int x = first_left;
    for (std::size_t k = 0; k < ordered.size(); ++k) {
        const WinRect& from = row[ordered[k]].rect;
        const int left = side_by_side ? x : row[answering[k]].rect.left;
        out[ordered[k]] = WinRect{left, from.top, left + from.Width(), from.bottom};
        x = left + from.Width() + std::max(0, gap);
    }
    if (side_by_side) {
        // Packed from the left, the row keeps its right edge when the widths differ.
        const int shift = last_right - (x - std::max(0, gap));
        for (int i : ordered) out[i].left += shift, out[i].right += shift;
    }
    return out;
}

}  // namespace controls
