/*
 * Picks colours that stay legible on light and dark desktops, and draws the focus ring and the
 * tree expander. Colours are read from the system or the theme at every call and nothing is cached
 * here, so a desktop theme change shows at the next paint.
 */
#include "controls/look.h"

#include <wx/dc.h>
#include <wx/pen.h>
#include <wx/window.h>

#include <algorithm>

#include "controls/model/contrast.h"
#include "controls/theme.h"

namespace {
// Alpha is dropped, so a translucent colour is treated as opaque.
controls::Rgb ToRgb(const wxColour& c) {
    return controls::Rgb{c.Red(), c.Green(), c.Blue()};
}
wxColour FromRgb(controls::Rgb c) {
    return wxColour(c.r, c.g, c.b);
}
}  // namespace

wxColour SystemColour(wxSystemColour which) {
    return wxSystemSettings::GetColour(which);
}

bool IsDarkDesktop() {
    return controls::IsDarkColour(ToRgb(SystemColour(wxSYS_COLOUR_WINDOW)));
}

wxColour ReadableText(const wxColour& preferred, const wxColour& background) {
    return FromRgb(controls::ReadableOn(ToRgb(preferred), ToRgb(background)));
}

wxColour DimText(const wxColour& background) {
    const controls::Rgb bg = ToRgb(background);
    const controls::Rgb text = controls::IsDarkColour(bg) ? controls::Rgb{255, 255, 255} : controls::Rgb{0, 0, 0};
    return FromRgb(controls::BlendColours(text, bg, 0.45));
}

wxColour DialogBackground() {
    return IsDarkDesktop() ? SystemColour(wxSYS_COLOUR_BTNFACE) : GetTheme().GetWxColor(14);
}

// Tests the same condition as DialogBackground, so text and background come from the same source;
// change both branches together.
wxColour DialogText() {
    return IsDarkDesktop() ? ReadableText(SystemColour(wxSYS_COLOUR_BTNTEXT), DialogBackground())
                           : GetTheme().GetWxColor(15);
}

void DrawFocusRing(wxDC& dc, const wxRect& rect, const wxColour& background, int width) {
    const wxColour ring = ReadableText(SystemColour(wxSYS_COLOUR_HIGHLIGHT), background);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.SetPen(wxPen(ring, width));
    // The pen straddles the outline, so the rectangle shrinks by half the pen width per side:
    // width 2 gives inset 1, width 1 gives 0.
    const int inset = width / 2;
    dc.DrawRoundedRectangle(rect.x + inset, rect.y + inset, rect.width - 2 * inset, rect.height - 2 * inset, 2);
}

wxColour TreeRowBackground(const wxWindow* tree) {
    // A null tree, or one with no background colour of its own, gets the system window colour.
    return tree && tree->UseBgCol() ? tree->GetBackgroundColour() : SystemColour(wxSYS_COLOUR_WINDOW);
}

void DrawTreeExpander(wxDC& dc, const wxRect& box, bool expanded, const wxColour& colour) {
    const int cx = box.x + box.width / 2, cy = box.y + box.height / 2;
    // A 16x16 box gives r = 4 and a pen 2 wide; tiny boxes still get r = 2.
    const int r = std::max(2, std::min(box.width, box.height) / 4);
    wxPen pen(colour, std::max(1, (r + 1) / 2));
    pen.SetCap(wxCAP_ROUND);
    pen.SetJoin(wxJOIN_ROUND);
    dc.SetPen(pen);
    wxPoint points[3];
    if (expanded) {
        points[0] = wxPoint(cx - r, cy - r / 2);
        points[1] = wxPoint(cx, cy + r / 2 + 1);
        points[2] = wxPoint(cx + r, cy - r / 2);
    } else {
        points[0] = wxPoint(cx - r / 2, cy - r);
        points[1] = wxPoint(cx + r / 2 + 1, cy);
        points[2] = wxPoint(cx - r / 2, cy + r);
    }
    dc.DrawLines(3, points);
}
