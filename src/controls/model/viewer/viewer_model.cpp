/*
 * Computes what a zoomable picture view shows and copies the matching pixels. ViewerView holds the
 * state: each change of zoom or scroll ends in Clamp, and ViewerPaintRects then turns that state
 * into window and picture rectangles. SampleNearest stretches a picture rectangle onto a buffer,
 * while the two SampleZoomed functions work in zoomed pixels and share ZoomedToPicture, so their
 * result does not depend on where a block starts. Products that could outgrow an int are taken in
 * 64 bits or in double.
 */
#include "controls/model/viewer/viewer_model.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace controls {
namespace {

// One toolbar button. Rows of the same group must stay adjacent in the table, because
// ViewerToolItems puts a separator wherever the group changes.
struct ToolRow {
    unsigned group;
    int command;
    int image;
    int code;
};
// Toolbar order; the code is what the owner is told (-1: the viewer zooms itself).
constexpr ToolRow kToolRows[] = {
    {kViewerGroupEnds, 20001, 8, kViewerFirst},        {kViewerGroupEnds, 20004, 9, kViewerLast},
    {kViewerGroupEnds, 20011, 10, kViewerThumbnails},  {kViewerGroupZoom, 20005, 2, -1},
    {kViewerGroupZoom, 20006, 3, -1},                  {kViewerGroupZoom, 20007, 4, -1},
    {kViewerGroupZoom, 20008, 5, -1},                  {kViewerGroupRotate, 20009, 6, kViewerRotateLeft},
    {kViewerGroupRotate, 20010, 7, kViewerRotateRight}, {kViewerGroupStep, 20002, 0, kViewerPrevious},
    {kViewerGroupStep, 20003, 1, kViewerNext},
};

// Keeps one scroll offset within 0..zoomed - window. With 800 zoomed pixels in a window of 400, an
// offset of 500 becomes 400. The last test must come last: for a picture smaller than the window
// the line before it leaves a negative offset, which is reset to 0.
void ClampAxis(int* offset, int zoomed, int window) {
    if (*offset < 0) *offset = 0;
    if (zoomed < window + *offset) *offset = zoomed - window;
    if (zoomed < window) *offset = 0;
}

}  // namespace

// A 200 x 100 picture in a 100 x 100 rectangle has ratios 0.5 and 1, so it becomes 100 x 50 with
// its top at 25. An empty picture skips the scaling and so never divides by zero.
bool FitRectKeepAspect(int W, int H, int w, int h, WinRect* out) {
    double nw = w, nh = h;
    bool scaled = false;
    if (!(w <= W && h <= H) && w > 0 && h > 0) {
        const double sx = static_cast<double>(W) / w, sy = static_cast<double>(H) / h;
        // The smaller ratio decides. The side that touches the rectangle is set to W or H itself
        // rather than to a product, so truncation below cannot lose a pixel of it.
        if (sy < sx) {
            nw = w * sy;
            nh = H;
        } else if (sy > sx) {
            nw = W;
            nh = h * sx;
        } else {
            nw = W;
            nh = H;
        }
        scaled = true;
    }
    out->left = static_cast<int>((W - nw) * 0.5);
    out->top = static_cast<int>((H - nh) * 0.5);
    out->right = static_cast<int>(out->left + nw);
    out->bottom = static_cast<int>(out->top + nh);
    return scaled;
}

// A window of 802 x 602 leaves 800 x 600, so a 1600 x 1200 picture fits at 800 * 1000 / 1600 =
// 500.
int FitZoom(int window_w, int window_h, int picture_w, int picture_h) {
    if (picture_w <= 0 || picture_h <= 0) return 0;
    WinRect fitted;
    FitRectKeepAspect(std::max(window_w - 2, 0), std::max(window_h - 2, 0), picture_w, picture_h, &fitted);
    return static_cast<int>(std::int64_t{fitted.Width()} * 1000 / picture_w);
}

// Starts from the step nearest to `zoom`, since a fitted zoom usually lies between steps. From 900
// the nearest is 1000, so zooming in gives 1250 and zooming out 750. On a tie the smaller step
// counts as nearest.
int NextZoomStep(int zoom, int fit_zoom, int direction) {
    std::size_t nearest = 0;
    for (std::size_t i = 1; i < kZoomSteps.size(); ++i) {
        if (std::abs(kZoomSteps[i] - zoom) < std::abs(kZoomSteps[nearest] - zoom)) nearest = i;
    }
    if (direction > 0) return nearest + 1 < kZoomSteps.size() ? kZoomSteps[nearest + 1] : zoom;
    if (nearest == 0) return zoom;
    const int smaller = kZoomSteps[nearest - 1];
    // Zooming out stops at the fitted size instead of passing it: from 1000 with a fit of 800, the
    // step 750 is replaced by kZoomFit.
    return fit_zoom >= smaller ? kZoomFit : smaller;
}

ZoomButtons ZoomButtonStates(int zoom, int fit_zoom) {
    ZoomButtons b;
    b.fit = fit_zoom < zoom;
    b.actual = zoom != 1000;
    b.in = zoom < kZoomSteps.back();
    // The lower limit is the larger of the fit and the first step, so a fit of 90 still disables
    // zooming out at 150.
    b.out = zoom > std::max(fit_zoom, kZoomSteps.front());
    return b;
}

NavButtons NavButtonStates(int picture_flags) {
    NavButtons b;
    b.first = b.previous = (picture_flags & 1) == 0;
    b.last = b.next = (picture_flags & 2) == 0;
    return b;
}

std::vector<ViewerToolItem> ViewerToolItems(unsigned groups) {
    std::vector<ViewerToolItem> items;
    unsigned last_group = 0;
    for (const ToolRow& row : kToolRows) {
        if ((groups & row.group) == 0) continue;
        // last_group is 0 until an item has been added, so no separator leads the toolbar, and
        // groups left out do not leave a double one.
        if (last_group != 0 && last_group != row.group) items.push_back({0, 0, 0});
        items.push_back({row.command, row.image, row.group});
        last_group = row.group;
    }
    return items;
}

int ViewerCommandCode(int command) {
    for (const ToolRow& row : kToolRows) {
        if (row.command == command) return row.code;
    }
    return -1;
}

void ViewerView::Clamp() {
    ClampAxis(&scroll_x, ZoomedW(), window_w);
    ClampAxis(&scroll_y, ZoomedH(), window_h);
}

void ViewerView::ZoomTo(int new_zoom) {
    // The old sizes must be taken before `zoom` changes, because ZoomedW and ZoomedH are computed
    // from it.
    const int old_w = ZoomedW(), old_h = ZoomedH();
    if (new_zoom == kZoomFit) {
        new_zoom = Fit();
        scroll_x = scroll_y = 0;
    }
    zoom = new_zoom;
    // Half of the growth goes to each side. For a picture 1000 wide in a window of 400, going from
    // 1000 to 2000 moves a centred scroll of 300 to 800, still centred. After a fit, Clamp brings
    // the offsets back to 0.
    scroll_x += (ZoomedW() - old_w) / 2;
    scroll_y += (ZoomedH() - old_h) / 2;
    Clamp();
}

// Works from the scroll at the start of the drag, so dx and dy are totals since then, not steps.
// Moving the mouse right by 30 lowers scroll_x by 30, and the picture follows the pointer.
void ViewerView::DragTo(int start_scroll_x, int start_scroll_y, int dx, int dy) {
    scroll_x = start_scroll_x - dx;
    scroll_y = start_scroll_y - dy;
    Clamp();
}

// On each axis a picture smaller than the window is centred, and a larger one fills it. A 1000 x
// 800 picture at 500 in an 800 x 300 window with scroll_y 50 has dest x 150..650 and y 0..300, and
// source x 0..1000 and y 100..700.
ViewerPaint ViewerPaintRects(const ViewerView& view) {
    ViewerPaint p;
    if (view.picture_w <= 0 || view.picture_h <= 0 || view.zoom <= 0) return p;
    p.draw = true;
    const int zw = view.ZoomedW(), zh = view.ZoomedH();
    p.dest = {0, 0, view.window_w, view.window_h};
    if (zw < view.window_w) {
        p.dest.left = (view.window_w - zw) / 2;
        p.dest.right = p.dest.left + zw;
    }
    if (zh < view.window_h) {
        p.dest.top = (view.window_h - zh) / 2;
        p.dest.bottom = p.dest.top + zh;
    }
    const auto to_source = [&](int v) { return static_cast<int>(std::int64_t{v} * 1000 / view.zoom); };
    p.source = {to_source(view.scroll_x), to_source(view.scroll_y), to_source(view.scroll_x + p.dest.Width()),
                to_source(view.scroll_y + p.dest.Height())};
    p.frame = {p.dest.left - 1, p.dest.top - 1, p.dest.right + 1, p.dest.bottom + 1};
    return p;
}

void SampleNearest(const std::uint8_t* bgrx, int picture_w, int picture_h, const WinRect& source, int dest_w,
                   int dest_h, std::uint8_t* rgb, int dest_stride) {
    if (!bgrx || picture_w <= 0 || picture_h <= 0 || dest_w <= 0 || dest_h <= 0) return;
    // An empty source counts as one pixel wide or high, so the buffer is still filled.
    const int sw = std::max(source.Width(), 1), sh = std::max(source.Height(), 1);
    // Each destination pixel takes the source pixel under its centre.
    std::vector<int> column(static_cast<std::size_t>(dest_w));
    for (int x = 0; x < dest_w; ++x) {
        // The doubled terms express x + 0.5 in integers: 10 source pixels onto 4 take offsets 1,
        // 3, 6 and 8. The clamp keeps a source that reaches past the picture from reading outside
        // it.
        const std::int64_t sx = source.left + (std::int64_t{2} * x + 1) * sw / (std::int64_t{2} * dest_w);
        column[static_cast<std::size_t>(x)] = static_cast<int>(std::clamp<std::int64_t>(sx, 0, picture_w - 1)) * 4;
    }
    for (int y = 0; y < dest_h; ++y) {
        const std::int64_t sy = source.top + (std::int64_t{2} * y + 1) * sh / (std::int64_t{2} * dest_h);
        const std::uint8_t* row =
            bgrx + static_cast<std::size_t>(std::clamp<std::int64_t>(sy, 0, picture_h - 1)) * picture_w * 4;
        std::uint8_t* out = rgb + static_cast<std::size_t>(y) * dest_stride;
        for (int x = 0; x < dest_w; ++x) {
            const std::uint8_t* px = row + column[static_cast<std::size_t>(x)];
            out[0] = px[2];
            out[1] = px[1];
            out[2] = px[0];
            out += 3;
        }
    }
}

int ZoomedToPicture(int zoomed, int zoom, int picture_size) {
    if (zoom <= 0 || picture_size <= 0) return 0;
    // At 2000, zoomed pixel 3 gives 7 * 1000 / 4000 = 1; at 500 it gives 7 * 1000 / 1000 = 7.
    const std::int64_t v = (std::int64_t{2} * zoomed + 1) * 1000 / (std::int64_t{2} * zoom);
    return static_cast<int>(std::clamp<std::int64_t>(v, 0, picture_size - 1));
}

namespace {

// The byte offset in a picture row of the 4-byte pixel under each of `w` zoomed columns
// from `left`: one table per view, so sampling a row is a lookup per pixel.
std::vector<std::uint32_t> ColumnOffsets(int left, int w, int zoom, int picture_w) {
    std::vector<std::uint32_t> column(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x)
        column[static_cast<std::size_t>(x)] =
            static_cast<std::uint32_t>(ZoomedToPicture(left + x, zoom, picture_w)) * 4;
    return column;
}

}  // namespace

void SampleZoomed(const std::uint8_t* bgrx, int picture_w, int picture_h, int zoom, const WinRect& zoomed,
                  std::uint8_t* rgb, int dest_stride) {
    const int w = zoomed.Width(), h = zoomed.Height();
    if (!bgrx || picture_w <= 0 || picture_h <= 0 || zoom <= 0 || w <= 0 || h <= 0) return;
    const std::vector<std::uint32_t> column = ColumnOffsets(zoomed.left, w, zoom, picture_w);
    const std::uint32_t* columns = column.data();
    // No picture row is -1, so the first row is always sampled and last_out is set before it is
    // read.
    int last_row = -1;
    const std::uint8_t* last_out = nullptr;
    for (int y = 0; y < h; ++y) {
        const int sy = ZoomedToPicture(zoomed.top + y, zoom, picture_h);
        std::uint8_t* out = rgb + static_cast<std::size_t>(y) * dest_stride;
        // Enlarged, most rows repeat the one above: copying it is far cheaper than sampling.
        if (sy == last_row) {
            std::memcpy(out, last_out, static_cast<std::size_t>(w) * 3);
            continue;
        }
        const std::uint8_t* row = bgrx + static_cast<std::size_t>(sy) * picture_w * 4;
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* px = row + columns[x];
            out[0] = px[2];
            out[1] = px[1];
            out[2] = px[0];
            out += 3;
        }
        last_row = sy;
        last_out = rgb + static_cast<std::size_t>(y) * dest_stride;
    }
}

void SampleZoomedBgrx(const std::uint8_t* bgrx, int picture_w, int picture_h, int zoom, const WinRect& zoomed,
                      std::uint8_t* out, int dest_stride) {
    const int w = zoomed.Width(), h = zoomed.Height();
    if (!bgrx || picture_w <= 0 || picture_h <= 0 || zoom <= 0 || w <= 0 || h <= 0) return;
    const std::vector<std::uint32_t> column = ColumnOffsets(zoomed.left, w, zoom, picture_w);
    const std::uint32_t* columns = column.data();
    const std::size_t row_bytes = static_cast<std::size_t>(w) * 4;
    // At 1000 the offsets rise by 4 per column, so 100 columns span 396 and the row goes over in
    // one memcpy.
    const bool contiguous = columns[w - 1] - columns[0] == (static_cast<std::uint32_t>(w) - 1) * 4;
    int last_row = -1;
    const std::uint8_t* last_out = nullptr;
    for (int y = 0; y < h; ++y) {
        const int sy = ZoomedToPicture(zoomed.top + y, zoom, picture_h);
        std::uint8_t* dest = out + static_cast<std::size_t>(y) * dest_stride;
        if (sy == last_row) {
            std::memcpy(dest, last_out, row_bytes);
            continue;
        }
        const std::uint8_t* row = bgrx + static_cast<std::size_t>(sy) * picture_w * 4;
        if (contiguous) {
            std::memcpy(dest, row + columns[0], row_bytes);
        } else {
            for (int x = 0; x < w; ++x) std::memcpy(dest + static_cast<std::size_t>(x) * 4, row + columns[x], 4);
        }
        last_row = sy;
        last_out = dest;
    }
}

}  // namespace controls
