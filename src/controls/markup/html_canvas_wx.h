// The tooltip markup on wxWidgets: WxHtmlCanvas measures and draws the markup layout on a
// memory device context (fonts by pixel height, extents with descent, overline drawn by the
// layout), and runs the draw manager's pixel work on a copy of the area it touches, so that
// fills, shadows and masked images look the same as in the window-free tests. Conversions
// between wxImage and the model's Surface for composing the balloon.
//
// Threading: UI thread only. The canvas neither owns the device context nor its bitmap, which
// must stay selected while the canvas draws.
#pragma once

#include <wx/dcmemory.h>
#include <wx/font.h>
#include <wx/image.h>

#include <map>
#include <string>

#include "controls/model/markup/html_drawer.h"

// Pixels of a wxImage as a Surface; with `keep_alpha` the image's alpha (opaque without one)
// goes to the top byte.
Surface SurfaceFromImage(const wxImage& image, bool keep_alpha = false);
// A Surface as a wxImage; with `with_alpha` the top byte becomes the image's alpha.
wxImage ImageFromSurface(const Surface& surface, bool with_alpha = false);

// The desktop's colours for the markup's system colour names (read when a drawer is made).
ColorRef WxSystemColour(SystemColour colour);

class WxHtmlCanvas : public IHtmlCanvas {
  public:
    explicit WxHtmlCanvas(wxMemoryDC& dc) : dc_(dc) {}

    void SelectFont(const HtmlFont& font) override;
    HtmlTextMetrics GetTextMetrics() override;
    HtmlSize GetTextExtent(std::string_view text) override;
    int GetDpiY() override;
    int GetXHeight() override;

    void DrawText(int x, int y, std::string_view text, ColorRef colour, bool opaque,
                  ColorRef background) override;
    void DrawLine(int x1, int y1, int x2, int y2, ColorRef colour, int style, int width) override;
    void FillEffect(const HtmlRect& rect, int effect, ColorRef begin, ColorRef middle, ColorRef end,
                    int granularity, int blend) override;
    void DrawRectangle(const HtmlRect& rect, ColorRef light, ColorRef dark, int style, int width) override;
    void TileImage(const HtmlRect& rect, const Surface& image) override;
    void PaintImage(const HtmlRect& rect, const Surface& image, bool use_mask, ColorRef mask_colour,
                    unsigned effect, const HtmlImageShadow& shadow) override;
    void PaintIcon(const HtmlRect& rect, const Surface& icon, unsigned effect,
                   const HtmlImageShadow& shadow) override;

  private:
    // Runs `paint` on a Surface copy of `area` (clipped to the bitmap), whose origin is the
    // area's top-left, and puts the result back.
    template <typename Paint>
    void OnPixels(HtmlRect area, Paint paint);

    // A solid axis-aligned pen stroke drawn straight on the context, covering the pixels the
    // draw manager's stroke would; false for anything else.
    bool SolidStroke(int x1, int y1, int x2, int y2, ColorRef colour, int width);
    void FillSolid(const HtmlRect& rect, ColorRef colour);

    struct CachedFont {
        wxFont font;
        HtmlTextMetrics metrics;
        int x_height = 0;
    };
    wxMemoryDC& dc_;
    // Fonts are costly to make; the markup switches between a handful of them.
    std::map<std::string, CachedFont> fonts_;
    const CachedFont* current_ = nullptr;
    CPPDrawManager draw_manager_;
};
