/*
 * Computes picture sizes, turned rows and navigation flags from its arguments alone, keeping no
 * state between calls. DownloadSize takes its pixel budget from DownloadPixelCount, where 0
 * signals that no budget exists. TurnFileRow stores the angle from TurnRotation and swaps the
 * sides in the same step, so a row's size and angle stay in line.
 */
#include "mainwnd/model/panes/picture_browser_model.h"

#include <cmath>
#include <utility>

#include "database/db_tables.h"

namespace mainwnd {

ViewerRequestSize LocalPreviewSize(int setting, int own_w, int own_h) {
    switch (setting) {
        case 0:
            return {640, 480, false};
        case 1:
            return {800, 600, false};
        case 2:
            return {1024, 768, false};
        default:
            return {own_w, own_h, true};
    }
}

int DownloadPixelCount(int setting) {
    switch (setting) {
        case 0:
            return 307200;
        case 1:
            return 480000;
        case 2:
            return 1048576;
        default:
            return 0;
    }
}

ViewerRequestSize DownloadSize(int setting, int w, int h) {
    int pixels = DownloadPixelCount(setting);
    if (pixels == 0) {
        if (w > 0 && h > 0) return {w, h, true};
        pixels = DownloadPixelCount(2);
    }
    // Without a size the aspect is 4/3 in single precision (1.3333334), as the sizes peers
    // already render were worked out with: 0 x 0 gives 640 x 479, whereas 1600 x 1200 gives 640 x 480.
    const double a = (w != 0 && h != 0) ? static_cast<double>(w) / h : static_cast<double>(4.0f / 3.0f);
    // Flooring both sides keeps the product within the budget: setting 0 with 1000 x 2000 has
    // aspect 0.5 and gives 391 x 783.
    return {static_cast<int>(std::floor(std::sqrt(pixels * a))), static_cast<int>(std::floor(std::sqrt(pixels / a))),
            false};
}

bool KnownPictureSize(const CT_FileInfo& row, bool has_rendition, bool own,
                      const std::function<bool(int* w, int* h)>& read_header, int* w, int* h) {
    const int rx = row.FI_ResX.value;
    const int ry = row.FI_ResY.value;
    if (has_rendition || (rx > 0 && ry > 0)) {
        *w = rx;
        *h = ry;
        return true;
    }
    if (!own) {
        *w = *h = -1;
        // True here means the question is settled, not that the size is positive; callers must
        // expect -1.
        return true;
    }
    int hw = 0, hh = 0;
    if (read_header && read_header(&hw, &hh) && hw > 0 && hh > 0) {
        *w = hw;
        *h = hh;
        return true;
    }
    // The outputs are left unwritten on this path.
    return false;
}

// C++ remainder truncates toward zero, so -270 - 90 gives 0 and the result stays between -359 and
// 359.
int TurnRotation(int rotation, int degrees) { return (rotation + degrees) % 360; }

void TurnFileRow(CT_FileInfo* row, int degrees) {
    std::swap(row->FI_ResX.value, row->FI_ResY.value);
    row->FI_Rotate.value = TurnRotation(row->FI_Rotate.value, degrees);
}

// An empty collection sets both bits, since position 0 is past count - 1 = -1.
int NavigationFlags(int position, int count) {
    int flags = 0;
    if (position <= 0) flags |= 1;
    if (position >= count - 1) flags |= 2;
    return flags;
}

}  // namespace mainwnd
