/*
 * Turns the markup layout's requests to measure and draw into calls on a wxMemoryDC. Plain text,
 * upright and level solid strokes and effect-free icons go straight to the context. Dashed or
 * slanted lines, gradients, tiles, images and shadows go through OnPixels, which copies the
 * touched region into a Surface, lets the painter change it and draws it back. SelectFont sets the
 * font that later measuring and drawing use, so it comes before them. The two image conversions
 * carry pixels between wxImage's separate RGB and alpha arrays and the Surface's packed 32-bit
 * pixels.
 */
#include "controls/markup/html_canvas_wx.h"

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>

#include <algorithm>
#include <string>

namespace {

wxColour ToWx(ColorRef c) {
    return wxColour(ColorRed(c), ColorGreen(c), ColorBlue(c));
}

// The length is passed because a string_view need not end in a zero byte. Text that is not valid
// UTF-8 converts to an empty string, so it measures and draws as nothing.
wxString Utf8(std::string_view text) {
    return wxString::FromUTF8(text.data(), text.size());
}

}  // namespace

// Each call asks wxSystemSettings again and keeps nothing, so a colour is as current as the call.
// A value that matches no case falls back to the window background set before the switch.
ColorRef WxSystemColour(SystemColour colour) {
    wxSystemColour id = wxSYS_COLOUR_WINDOW;
    switch (colour) {
        case SystemColour::ActiveBorder:
            id = wxSYS_COLOUR_ACTIVEBORDER;
            break;
        case SystemColour::ActiveCaption:
            id = wxSYS_COLOUR_ACTIVECAPTION;
            break;
        case SystemColour::AppWorkspace:
            id = wxSYS_COLOUR_APPWORKSPACE;
            break;
        case SystemColour::Background:
            id = wxSYS_COLOUR_DESKTOP;
            break;
        case SystemColour::ButtonFace:
            id = wxSYS_COLOUR_BTNFACE;
            break;
        case SystemColour::ButtonHighlight:
            id = wxSYS_COLOUR_BTNHIGHLIGHT;
            break;
        case SystemColour::ButtonShadow:
            id = wxSYS_COLOUR_BTNSHADOW;
            break;
        case SystemColour::ButtonText:
            id = wxSYS_COLOUR_BTNTEXT;
            break;
        case SystemColour::CaptionText:
            id = wxSYS_COLOUR_CAPTIONTEXT;
            break;
        case SystemColour::GrayText:
            id = wxSYS_COLOUR_GRAYTEXT;
            break;
        case SystemColour::Highlight:
            id = wxSYS_COLOUR_HIGHLIGHT;
            break;
        case SystemColour::HighlightText:
            id = wxSYS_COLOUR_HIGHLIGHTTEXT;
            break;
        case SystemColour::InactiveBorder:
            id = wxSYS_COLOUR_INACTIVEBORDER;
            break;
        case SystemColour::InactiveCaption:
            id = wxSYS_COLOUR_INACTIVECAPTION;
            break;
        case SystemColour::InactiveCaptionText:
            id = wxSYS_COLOUR_INACTIVECAPTIONTEXT;
            break;
        case SystemColour::InfoBackground:
            id = wxSYS_COLOUR_INFOBK;
            break;
        case SystemColour::InfoText:
            id = wxSYS_COLOUR_INFOTEXT;
            break;
        case SystemColour::Menu:
            id = wxSYS_COLOUR_MENU;
            break;
        case SystemColour::MenuText:
            id = wxSYS_COLOUR_MENUTEXT;
            break;
        case SystemColour::ScrollBar:
            id = wxSYS_COLOUR_SCROLLBAR;
            break;
        case SystemColour::DarkShadow3D:
            id = wxSYS_COLOUR_3DDKSHADOW;
            break;
        case SystemColour::Light3D:
            id = wxSYS_COLOUR_3DLIGHT;
            break;
        case SystemColour::Window:
            id = wxSYS_COLOUR_WINDOW;
            break;
        case SystemColour::WindowFrame:
            id = wxSYS_COLOUR_WINDOWFRAME;
            break;
        case SystemColour::WindowText:
            id = wxSYS_COLOUR_WINDOWTEXT;
            break;
    }
    const wxColour c = wxSystemSettings::GetColour(id);
    return MakeColorRef(c.Red(), c.Green(), c.Blue());
}

// Packs each pixel as alpha, red, green, blue from the top byte down: red 0x12, green 0x34, blue
// 0x56 without alpha become 0xFF123456. An image that is not valid gives a default Surface.
Surface SurfaceFromImage(const wxImage& image, bool keep_alpha) {
    if (!image.IsOk()) return Surface();
    Surface s(image.GetWidth(), image.GetHeight());
    const unsigned char* rgb = image.GetData();
    const unsigned char* alpha = keep_alpha && image.HasAlpha() ? image.GetAlpha() : nullptr;
    for (std::size_t i = 0; i < s.pixels.size(); ++i) {
        Pixel a = alpha ? alpha[i] : 0xFF;
        s.pixels[i] = (a << 24) | (static_cast<Pixel>(rgb[i * 3]) << 16) |
                      (static_cast<Pixel>(rgb[i * 3 + 1]) << 8) | rgb[i * 3 + 2];
    }
    return s;
}

// The size is raised to at least 1 x 1 because wxImage cannot hold a zero-sized picture. The last
// argument skips clearing the pixels, since the loop below writes each one.
wxImage ImageFromSurface(const Surface& surface, bool with_alpha) {
    wxImage image(std::max(surface.width, 1), std::max(surface.height, 1), false);
    if (surface.Empty()) return image;
    unsigned char* rgb = image.GetData();
    // SetAlpha without data allocates the alpha channel; it has to run before GetAlpha, which has
    // no array to return until then.
    if (with_alpha) image.SetAlpha();
    unsigned char* alpha = with_alpha ? image.GetAlpha() : nullptr;
    for (std::size_t i = 0; i < surface.pixels.size(); ++i) {
        const Pixel p = surface.pixels[i];
        rgb[i * 3] = static_cast<unsigned char>(p >> 16);
        rgb[i * 3 + 1] = static_cast<unsigned char>(p >> 8);
        rgb[i * 3 + 2] = static_cast<unsigned char>(p);
        if (alpha) alpha[i] = static_cast<unsigned char>(p >> 24);
    }
    return image;
}

// The key joins every field of the font, so two requests share a cache entry only when all of them
// agree. Height 12, weight 700, italic and underlined in Arial gives "12/700/iu/Arial". The face
// comes last, so a slash within it cannot be mistaken for another field.
void WxHtmlCanvas::SelectFont(const HtmlFont& font) {
    const std::string key = std::to_string(font.height) + "/" + std::to_string(font.weight) + "/" +
                            (font.italic ? "i" : "") + (font.underline ? "u" : "") +
                            (font.strikeout ? "s" : "") + "/" + font.face;
    auto it = fonts_.find(key);
    if (it == fonts_.end()) {
        // A width of 0 leaves the glyph width to the font, so only the pixel height is fixed. A
        // height of zero or less is raised to 1.
        wxFontInfo info(wxSize(0, std::max(font.height, 1)));
        info.FaceName(Utf8(font.face))
            .Italic(font.italic)
            .Underlined(font.underline)
            .Strikethrough(font.strikeout);
        CachedFont cached;
        cached.font = wxFont(info);
        cached.font.SetNumericWeight(std::clamp(font.weight, 1, 1000));
        // Measuring needs the new font in the context, so it is set here before current_ changes.
        // The metrics are stored with it, and later selections of the same font measure nothing.
        dc_.SetFont(cached.font);
        const wxFontMetrics m = dc_.GetFontMetrics();
        cached.metrics = HtmlTextMetrics{m.height, m.ascent, m.descent};
        wxCoord w = 0, h = 0;
        dc_.GetTextExtent("x", &w, &h);
        cached.x_height = h;
        it = fonts_.emplace(key, std::move(cached)).first;
    }
    // A std::map does not move its entries when others are added, so current_ stays valid as the
    // cache grows. Selecting the current font again skips SetFont; this relies on nobody else
    // changing the context's font in between.
    if (current_ != &it->second) {
        current_ = &it->second;
        dc_.SetFont(current_->font);
    }
}

// Before the first SelectFont there is no cached entry, so the metrics come from whatever font the
// context holds.
HtmlTextMetrics WxHtmlCanvas::GetTextMetrics() {
    if (current_) return current_->metrics;
    const wxFontMetrics m = dc_.GetFontMetrics();
    return HtmlTextMetrics{m.height, m.ascent, m.descent};
}

int WxHtmlCanvas::GetXHeight() {
    if (current_) return current_->x_height;
    return GetTextExtent("x").cy;
}

HtmlSize WxHtmlCanvas::GetTextExtent(std::string_view text) {
    wxCoord w = 0, h = 0;
    dc_.GetTextExtent(Utf8(text), &w, &h);
    return HtmlSize{w, h};
}

// A context that reports no usable resolution counts as 96 dots per inch, so callers get a
// positive number.
int WxHtmlCanvas::GetDpiY() {
    const int dpi = dc_.GetPPI().y;
    return dpi > 0 ? dpi : 96;
}

void WxHtmlCanvas::DrawText(int x, int y, std::string_view text, ColorRef colour, bool opaque,
                            ColorRef background) {
    dc_.SetTextForeground(ToWx(colour));
    dc_.SetTextBackground(ToWx(background));
    dc_.SetBackgroundMode(opaque ? wxBRUSHSTYLE_SOLID : wxBRUSHSTYLE_TRANSPARENT);
    dc_.DrawText(Utf8(text), x, y);
}

// The painter receives the clipped copy and the distance from the requested corner to the copy's
// corner. For an area from (-5, 10) to (20, 30) on a large enough bitmap, the copy is 20 x 20,
// taken at (0, 10), and the painter gets 5 and 0. An area wholly outside the bitmap never reaches
// the painter.
template <typename Paint>
void WxHtmlCanvas::OnPixels(HtmlRect area, Paint paint) {
    const wxBitmap& bitmap = dc_.GetSelectedBitmap();
    if (!bitmap.IsOk()) return;
    const HtmlRect full{area.left, area.top, area.right, area.bottom};
    area.left = std::max(area.left, 0);
    area.top = std::max(area.top, 0);
    area.right = std::min(area.right, bitmap.GetWidth());
    area.bottom = std::min(area.bottom, bitmap.GetHeight());
    if (area.IsEmpty()) return;
    const wxRect r(area.left, area.top, area.Width(), area.Height());
    // Read through a copy of the region: the bitmap stays selected in the context.
    wxBitmap part(r.width, r.height, 24);
    {
        // The inner block ends the temporary context, which releases `part` before it is converted
        // to an image.
        wxMemoryDC copy(part);
        copy.Blit(0, 0, r.width, r.height, &dc_, r.x, r.y);
    }
    Surface pixels = SurfaceFromImage(part.ConvertToImage());
    // The painter works in full-area coordinates; the copy starts at the clipped corner.
    paint(pixels, area.left - full.left, area.top - full.top);
    // The surface goes back without alpha, so its colours replace the region outright; any
    // blending has to happen inside the painter.
    dc_.DrawBitmap(wxBitmap(ImageFromSurface(pixels)), r.x, r.y);
}

// With a transparent pen no outline is drawn, and the brush fills exactly Width() by Height()
// pixels.
void WxHtmlCanvas::FillSolid(const HtmlRect& rect, ColorRef colour) {
    if (rect.IsEmpty()) return;
    dc_.SetPen(*wxTRANSPARENT_PEN);
    dc_.SetBrush(wxBrush(ToWx(colour)));
    dc_.DrawRectangle(rect.left, rect.top, rect.Width(), rect.Height());
}

// The end pixel is left out on whichever side the stroke finishes. With width 1 at y = 5, going
// from x = 10 to 20 fills columns 10 to 19, while going from 20 to 10 fills 11 to 20.
bool WxHtmlCanvas::SolidStroke(int x1, int y1, int x2, int y2, ColorRef colour, int width) {
    if (x1 != x2 && y1 != y2) return false;
    if (x1 == x2 && y1 == y2) return true;  // a stroke to its own start draws nothing
    width = std::max(width, 1);
    // The pen's reach around the line: width 3 gives -1 to 1, and width 2 gives -1 to 0, so an
    // even width has its extra pixel above or to the left. The same reach is added at both ends of
    // the stroke.
    const int lo = -(width / 2), hi = lo + width - 1;
    // The stroke covers its start and stops one short of its end.
    if (y1 == y2) {
        const int from = x1 < x2 ? x1 : x2 + 1, to = x1 < x2 ? x2 - 1 : x1;
        FillSolid(HtmlRect{from + lo, y1 + lo, to + hi + 1, y1 + hi + 1}, colour);
    } else {
        const int from = y1 < y2 ? y1 : y2 + 1, to = y1 < y2 ? y2 - 1 : y1;
        FillSolid(HtmlRect{x1 + lo, from + lo, x1 + hi + 1, to + hi + 1}, colour);
    }
    return true;
}

void WxHtmlCanvas::DrawLine(int x1, int y1, int x2, int y2, ColorRef colour, int style, int width) {
    if (style == 0 || width <= 0) return;
    const bool dashed = style >= CPPDrawManager::PEN_DASH && style <= CPPDrawManager::PEN_DASHDOTDOT;
    if (!dashed && (x1 == x2 || y1 == y2)) {
        SolidStroke(x1, y1, x2, y2, colour, width);
        if (style == CPPDrawManager::PEN_DOUBLE) {
            // The second line of a double stroke lies 2 x width below a level line or to the right
            // of an upright one, which leaves a gap of one width between them.
            const int dx = y1 != y2 ? 2 * width : 0, dy = x1 != x2 ? 2 * width : 0;
            SolidStroke(x1 + dx, y1 + dy, x2 + dx, y2 + dy, colour, width);
        }
        return;
    }
    // Pixels outside the area cannot be put back, so it is widened on each side for the pen's
    // thickness; width 2 adds 8 pixels.
    const int pad = 3 * width + 2;
    HtmlRect area{std::min(x1, x2) - pad, std::min(y1, y2) - pad, std::max(x1, x2) + pad,
                  std::max(y1, y2) + pad};
    OnPixels(area, [&](Surface& s, int ox, int oy) {
        // OnPixels clips its own copy of the area, so area.left here is still the unclipped edge,
        // and area.left + ox is where the surface starts on the canvas. Subtracting that turns
        // canvas coordinates into surface ones.
        const int dx = -(area.left + ox), dy = -(area.top + oy);
        CPPDrawManager::DrawLine(s, x1 + dx, y1 + dy, x2 + dx, y2 + dy, colour, style, width);
    });
}

// An effect number outside the known range falls back to a plain fill with `begin`.
void WxHtmlCanvas::FillEffect(const HtmlRect& rect, int effect, ColorRef begin, ColorRef middle, ColorRef end,
                              int granularity, int blend) {
    if (rect.IsEmpty()) return;
    if (effect < CPPDrawManager::EFFECT_HGRADIENT || effect > CPPDrawManager::EFFECT_METAL) {
        FillSolid(rect, begin);
        return;
    }
    // Patterns depend on the whole rectangle, so they are made at full size and cut.
    Surface full(rect.Width(), rect.Height());
    draw_manager_.FillEffect(full, HtmlRect{0, 0, rect.Width(), rect.Height()}, effect, begin, middle, end,
                             static_cast<std::uint8_t>(granularity), static_cast<std::uint8_t>(blend));
    OnPixels(rect, [&](Surface& s, int ox, int oy) {
        // Adding ox and oy picks the matching part of the full pattern, so a rectangle cut by the
        // bitmap's edge shows the same pixels it would show uncut.
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x) s.At(x, y) = full.At(x + ox, y + oy);
    });
}

void WxHtmlCanvas::DrawRectangle(const HtmlRect& rect, ColorRef light, ColorRef dark, int style, int width) {
    if (style == 0 || width <= 0) return;
    const bool dashed = style >= CPPDrawManager::PEN_DASH && style <= CPPDrawManager::PEN_DASHDOTDOT;
    if (!dashed) {
        // The draw manager's frame: light up the left and along the top, dark down the right and
        // back along the bottom; a double frame repeats it 2 x width further in.
        auto frame = [&](int inset) {
            const int l = rect.left + inset, t = rect.top + inset, r = rect.right - 1 - inset,
                      b = rect.bottom - 1 - inset;
            // Each stroke stops short of the corner where the next one starts, so a corner takes
            // the colour of the stroke that begins there. The order therefore makes the top left
            // light and the top right dark.
            SolidStroke(l, b, l, t, light, width);
            SolidStroke(l, t, r, t, light, width);
            SolidStroke(r, t, r, b, dark, width);
            SolidStroke(r, b, l, b, dark, width);
        };
        // The inset of half the width cancels the pen's outward reach, so the left and top strokes
        // start on the rectangle's own edge. Width 3 gives an inset of 1, and 7 for the inner
        // frame of a double one.
        frame(width / 2);
        if (style == CPPDrawManager::PEN_DOUBLE) frame(width / 2 + 2 * width);
        return;
    }
    OnPixels(rect, [&](Surface& s, int ox, int oy) {
        CPPDrawManager::DrawRectangle(s, HtmlRect{-ox, -oy, rect.Width() - ox, rect.Height() - oy}, light,
                                      dark, style, width);
    });
}

// Tiles are anchored at the rectangle's corner, not the bitmap's: with ox = 5 and an image 16
// wide, surface column 12 shows image column 1. The image's own alpha is overridden, so tiles
// cover what lies below.
void WxHtmlCanvas::TileImage(const HtmlRect& rect, const Surface& image) {
    if (image.Empty()) return;
    OnPixels(rect, [&](Surface& s, int ox, int oy) {
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x)
                s.At(x, y) = kOpaque | image.At((x + ox) % image.width, (y + oy) % image.height);
    });
}

void WxHtmlCanvas::PaintImage(const HtmlRect& rect, const Surface& image, bool use_mask, ColorRef mask_colour,
                              unsigned effect, const HtmlImageShadow& sh) {
    HtmlRect area = rect;
    // The shadow falls outside `rect`, so the copied region grows by its offset and blur; an
    // offset of 3 and a blur of 2 add 5 columns on the right.
    area.right += sh.dx + sh.blur_x;
    area.bottom += sh.dy + sh.blur_y;
    OnPixels(area, [&](Surface& s, int ox, int oy) {
        // The image's corner is at (-ox, -oy) on the surface, which is negative when the bitmap's
        // edge cuts the left or top. The size stays that of `rect`, so clipping does not change
        // the scaling.
        CPPDrawManager::PaintImage(s, -ox, -oy, rect.Width(), rect.Height(), image, use_mask, mask_colour,
                                   effect, sh.enabled, sh.dx, sh.dy, sh.blur_x, sh.blur_y, sh.colour);
    });
}

void WxHtmlCanvas::PaintIcon(const HtmlRect& rect, const Surface& icon, unsigned effect,
                             const HtmlImageShadow& sh) {
    if (icon.Empty() || rect.IsEmpty()) return;
    if (effect == 0 && !sh.enabled) {
        // A plain icon needs nothing of the pixels under it: draw it with its alpha.
        const Surface sized = (icon.width == rect.Width() && icon.height == rect.Height())
                                  ? icon
                                  : CPPDrawManager::StretchIcon(icon, rect.Width(), rect.Height());
        Surface masked = sized;
        // Alpha is reduced to on or off: 0x80 and above becomes opaque, and anything lower becomes
        // fully transparent, so no half-blended edge pixels remain.
        for (Pixel& p : masked.pixels) p = (p >> 24) >= 0x80 ? (p | kOpaque) : 0;
        dc_.DrawBitmap(wxBitmap(ImageFromSurface(masked, true)), rect.left, rect.top, true);
        return;
    }
    HtmlRect area = rect;
    area.right += sh.dx + sh.blur_x;
    area.bottom += sh.dy + sh.blur_y;
    OnPixels(area, [&](Surface& s, int ox, int oy) {
        CPPDrawManager::PaintIcon(s, -ox, -oy, rect.Width(), rect.Height(), icon, effect, sh.enabled, sh.dx,
                                  sh.dy, sh.blur_x, sh.blur_y, sh.colour);
    });
}
