// The arithmetic of the thumbnail styles, without a window: each style's measures and
// flags, the cell a grid gives an item, where a thumbnail lands in its cell, how a picture's
// stored rotation turns it, and the rings of the drop shadow. The renderers
// (mainwnd/thumbs/thumb_render.h) draw with these numbers; tests check them here.
//
// Threading: plain values and functions.
#pragma once

#include <cstdint>

namespace mainwnd {

// Style numbers of the `ThumbStyle` setting.
inline constexpr int kThumbStyleSmall = 1;
inline constexpr int kThumbStyleMedium = 2;
inline constexpr int kThumbStyleLarge = 3;
inline constexpr int kThumbStyleHuge = 4;
inline constexpr int kThumbStyleAlbum = 5;
inline constexpr int kThumbStylePre = 6;  // the single-picture look of script-package albums
inline constexpr int kThumbStyleDetail = 7;

// Every style asks for thumbnails of this size; larger cells scale them.
inline constexpr int kThumbRequestSize = 96;
inline constexpr int kThumbRequestQuality = 85;

struct ThumbRect {
    int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Intersects(const ThumbRect& o) const {
        return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
    }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const ThumbRect&) const = default;
};

// What a style answers; a width or height of -1 means "the list width" (album and detail
// styles) or "the text block" (album height), worked out with a window.
struct ThumbStyleSpec {
    int thumb_width = 96;
    int thumb_height = 96;
    int image_width = 96;  // the detail style draws a 96-pixel picture in a row as wide as the list
    int gap = 10;
    int margin_left = 2, margin_top = 2, margin_right = 4, margin_bottom = 4;
    int inset = 2;
    bool selection_look = true;
    bool focus_look = false;
    bool label = true;
    bool frame = true;
    bool bottom_aligned = true;
    bool scaled = true;
    bool can_rescale = true;
    bool right_aligned = false;
    bool package_picture = false;
    bool shadow = true;
    bool fixed_colours = false;  // medium: its own colours instead of the theme's
    int placeholder_id = 0;      // resource bitmap, 0 for none
};

// The answers of style `style` (1-7 as above); the base answers for any other number.
ThumbStyleSpec ThumbStyleOf(int style);
// The fixed colours of the medium style (COLORREF 0x00BBGGRR): background, selected text,
// text, frame, selected frame.
inline constexpr std::uint32_t kMediumColours[5] = {0xFFFFFF, 0x800000, 0x800000, 0xC0C0C0, 0xFF0000};
// The rings drawn around a selected thumbnail, and the one-pixel frame of the styles without
// frames (palette colour 19 is taken by the caller).
inline constexpr std::uint32_t kSelectedRingColour = 0xFE0000;

// The list width of the album and detail styles: the client width less the gap, the side
// margins, two edges and a scroll bar; 800 without a window (and, for the detail style, when
// negative).
int ThumbListWidth(bool has_window, int client_width, const ThumbStyleSpec& spec, int edge_x, int vscroll_x,
                   bool detail);
// The album style's row height for a font whose line is `line` (height + external leading)
// and height `height`: 3 L + 2 H + height + 2 with H = L + L / 2, at least 97.
int AlbumTextBlockHeight(int line, int height);

// The distance between cells of a grid: width + gap + side margins; height + label (when
// shown) + gap + top and bottom margins.
struct ThumbCellExtent {
    int width = 0;
    int height = 0;
};
ThumbCellExtent CellExtentOf(int thumb_width, int thumb_height, const ThumbStyleSpec& spec, int label_height);

// Where item `item` sits in a grid of `columns` columns whose first shown row is `top_row`
// (rows above it scrolled away): its bounds, its icon (the picture's part) and its label.
struct ThumbItemRects {
    ThumbRect bounds, icon, label;
};
ThumbItemRects ItemRectsOf(int item, int columns, int top_row, const ThumbCellExtent& cell, int thumb_height,
                           const ThumbStyleSpec& spec, int label_height);
// Columns that fit `client_width` (at least 1).
int GridColumns(int client_width, int cell_width);

// The rectangle a picture of pic_w x pic_h is drawn into. `real` is a real thumbnail (not
// the placeholder); res_x, res_y the picture's own size from its record (0 when unknown),
// which a real thumbnail never outgrows unless it comes as an explicit rendition.
ThumbRect PlaceThumbnail(const ThumbStyleSpec& spec, int thumb_width, int thumb_height, const ThumbRect& icon,
                         const ThumbRect& bounds, int pic_w, int pic_h, bool real, bool explicit_rendition, int res_x,
                         int res_y);

// The clockwise quarter turns of a stored rotation: 0 for 0 and +-360, negatives as 360 - |r|;
// 90 and 180 as they are, any other value 270.
int ThumbRotationOf(int stored);

// The six outlines of the drop shadow, outermost first: offsets from the picture's
// rectangle and the pen colours (COLORREF) when selected and not.
struct ShadowRing {
    int dl, dt, dr, db;
    std::uint32_t selected, normal;
};
inline constexpr ShadowRing kShadowRings[6] = {
    {0, 0, 6, 6, 0xFFF9F9, 0xF9F9F9}, {1, 1, 5, 5, 0xFFF9F9, 0xF9F9F9}, {2, 2, 4, 4, 0xFFEEEE, 0xEEEEEE},
    {3, 3, 3, 3, 0xFFD2D2, 0xD2D2D2}, {4, 4, 2, 2, 0xFFAFAF, 0xAFAFAF}, {5, 5, 1, 1, 0xFF8888, 0x888888},
};

// The last path element of a name ("/" or "\" separated).
const char* FileNamePartOf(const char* name);

}  // namespace mainwnd
