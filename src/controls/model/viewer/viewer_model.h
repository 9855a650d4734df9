// The zoomable viewer's arithmetic without a window: fitting, zoom steps, scroll clamping,
// which toolbar buttons are shown and enabled, what part of the picture a paint copies, and
// the nearest-neighbour copy of that part into a screen-sized buffer.
//
// The window (controls/vr_viewer.h) keeps a ViewerView and calls these on the UI thread; the
// copy reads the picture's pixels under the picture's own lock, so it is a plain function of
// its inputs. Zooms are per mille of the picture's size.
//
// Threading: none; every function works on its arguments only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "controls/model/win_mgr.h"

namespace controls {

// The zoom buttons' steps; 5000 is the most the buttons reach.
inline constexpr std::array<int, 15> kZoomSteps = {150,  200,  250,  350,  500,  750,  1000, 1250,
                                                   1500, 1750, 2000, 2500, 3000, 4000, 5000};
inline constexpr int kZoomFit = -1;

// Owner codes posted by the viewer (high word of the command).
enum ViewerCode : int {
    kViewerNext = 0,
    kViewerPrevious = 1,
    kViewerFirst = 2,
    kViewerLast = 3,
    kViewerRotateLeft = 4,
    kViewerRotateRight = 5,
    kViewerDoubleClick = 6,
    kViewerRightClick = 7,
    kViewerThumbnails = 8,
    kViewerReleased = 9,
};

// Button groups given to the viewer (bits).
enum ViewerGroup : unsigned {
    kViewerGroupZoom = 1,
    kViewerGroupEnds = 2,
    kViewerGroupRotate = 4,
    kViewerGroupStep = 8,
    kViewerGroupsAll = 0xFF,
};

// The centred placement of a w x h picture in a W x H rectangle, shrunk (never enlarged) with
// its aspect kept; true when it had to be shrunk. Coordinates are relative to the rectangle.
bool FitRectKeepAspect(int W, int H, int w, int h, WinRect* out);

// The zoom that fits the picture into the window less one pixel on each side; 1000 for a
// picture that fits already. 0 for an empty picture.
int FitZoom(int window_w, int window_h, int picture_w, int picture_h);

// What a zoom in (+1) or out (-1) gives from `zoom`: a step, kZoomFit, or `zoom` itself when
// nothing happens (5000 in, 150 out).
int NextZoomStep(int zoom, int fit_zoom, int direction);

struct ZoomButtons {
    bool fit = false, actual = false, in = false, out = false;
};
ZoomButtons ZoomButtonStates(int zoom, int fit_zoom);

struct NavButtons {
    bool first = false, previous = false, last = false, next = false;
};
// Flags: bit 0 the picture is the first of its list, bit 1 the last.
NavButtons NavButtonStates(int picture_flags);

struct ViewerToolItem {
    int command = 0;  // 0 for a separator
    int image = 0;    // index in the button strip
    unsigned group = 0;
};
// The toolbar items of `groups` in table order, a separator between two shown groups.
std::vector<ViewerToolItem> ViewerToolItems(unsigned groups);
// The owner code of a navigation or rotation command, -1 for the zoom commands and unknowns.
int ViewerCommandCode(int command);

// The picture window's view: its size, the picture's, the zoom and the scroll offsets (the
// top-left of the visible part in zoomed pixels).
struct ViewerView {
    int window_w = 0, window_h = 0;
    int picture_w = 0, picture_h = 0;
    int zoom = 0;
    int scroll_x = 0, scroll_y = 0;

    int ZoomedW() const { return static_cast<int>(std::int64_t{picture_w} * zoom / 1000); }
    int ZoomedH() const { return static_cast<int>(std::int64_t{picture_h} * zoom / 1000); }
    int Fit() const { return FitZoom(window_w, window_h, picture_w, picture_h); }

    void Clamp();
    // kZoomFit fits and scrolls home; any other zoom keeps the middle of the view in place.
    void ZoomTo(int zoom);
    // The scroll that follows a drag from (start_x, start_y) with the mouse moved by (dx, dy).
    void DragTo(int start_scroll_x, int start_scroll_y, int dx, int dy);
};

struct ViewerPaint {
    bool draw = false;  // false: nothing shown (no picture or zoom 0)
    WinRect dest;       // window coordinates
    WinRect source;     // picture coordinates
    WinRect frame;      // dest grown by one pixel: the black frame
};
ViewerPaint ViewerPaintRects(const ViewerView& view);

// Copies `source` of a 4-byte-per-pixel B G R X picture onto a dest_w x dest_h RGB buffer
// (3 bytes a pixel, rows of dest_stride bytes), nearest neighbour, reading only the source
// rectangle: the cost follows the window, not the picture.
void SampleNearest(const std::uint8_t* bgrx, int picture_w, int picture_h, const WinRect& source, int dest_w,
                   int dest_h, std::uint8_t* rgb, int dest_stride);

// The picture column (or row) that zoomed pixel `zoomed` shows at `zoom`: the one under the
// pixel's centre, clamped to the picture. A fixed mapping of the whole zoomed picture, so a
// view panned by n pixels shows the same pixels moved by n.
int ZoomedToPicture(int zoomed, int zoom, int picture_size);

// Copies the block `zoomed` (in zoomed-picture pixels) of a B G R X picture shown at `zoom`
// onto an RGB buffer (3 bytes a pixel, rows of dest_stride bytes), nearest neighbour by
// ZoomedToPicture. Rows that show the same picture row are copied once and repeated.
void SampleZoomed(const std::uint8_t* bgrx, int picture_w, int picture_h, int zoom, const WinRect& zoomed,
                  std::uint8_t* rgb, int dest_stride);
// The same onto a buffer of the picture's own B G R X layout (4 bytes a pixel): a row at 1000
// is one block copy.
void SampleZoomedBgrx(const std::uint8_t* bgrx, int picture_w, int picture_h, int zoom, const WinRect& zoomed,
                      std::uint8_t* out, int dest_stride);

}  // namespace controls
