// Text measuring, the program's interface font and the two painters every window uses: a
// linear gradient fill (CGradientFill) and a rounded panel with a soft drop shadow
// (DrawShadowedPanel).
//
// Threading: UI thread only, like every drawing call.
#pragma once

#include <wx/colour.h>
#include <wx/dc.h>
#include <wx/font.h>
#include <wx/gdicmn.h>

#include <string>
#include <vector>

// Width in pixels of the text in the context's current font.
int GetTextWidth(wxDC& dc, const wxString& text);
int GetStringWidth(wxDC& dc, const std::string& utf8);
// The width of n average characters: the width of the sample "AWI aeiuowstm" divided by
// its 13 characters, times n, cut toward zero.
int GetAverageCharWidth(wxDC& dc, int n);

// The program's interface font ("Arial"; `height` pixels, 12 when 0; bold or normal).
void CreateAppFont(wxFont* font, bool bold, int height);

namespace controls {
// GetAverageCharWidth's arithmetic for a measured sample width.
int AverageCharWidth(int sample_width, int n);
}  // namespace controls

// out[i] = a + i * (b - a) / n for i in [0, n), integer division toward zero: the ramp
// stops one step short of b.
std::vector<int> InterpolateRamp(int a, int b, int n);

// A linear blend of two colours over a rectangle. The blend is measured against the
// rectangle given to Set; Draw may paint it into another one (the colours then continue
// beyond the ends and are held at 0-255).
class CGradientFill {
  public:
    void Set(const wxRect& rect, const wxColour& start, const wxColour& end, bool horizontal);
    // Paints `target`: a solid fill when both colours are equal; else the blend, column by
    // column when horizontal, row by row otherwise.
    void Draw(wxDC& dc, const wxRect& target) const;

    wxRect m_rect;
    wxColour m_start = *wxBLACK;
    wxColour m_end = *wxBLACK;
    bool m_horizontal = false;
};

// A panel: `steps` shadow layers offset down and right (from `shadow_from` near the panel
// to `shadow_to` at the far edge), the panel filled with a gradient, and its outline in the
// context's pen. With a `corner` size the panel and its shadow are rounded.
void DrawShadowedPanel(wxDC& dc, const wxRect& rect, int corner, const wxColour& shadow_from,
                       const wxColour& shadow_to, int steps, const wxColour& gradient_start,
                       const wxColour& gradient_end, bool horizontal);
