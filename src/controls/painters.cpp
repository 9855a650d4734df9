/*
 * Measures text, builds the interface font, and paints gradients and shadowed panels on a device
 * context the caller owns. DrawShadowedPanel combines the other pieces: InterpolateRamp supplies
 * the shadow colours, FillShape the square or rounded outline, and CGradientFill the face. Colours
 * are blended per channel in integers. Both painters leave the caller's pen and brush as they
 * found them.
 */
#include "controls/painters.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include <algorithm>

#include "core/log_window.h"
#include "core/string_table.h"

namespace {
constexpr int kIdAppFontFace = 8115;
constexpr int kIdAverageSample = 8226;

unsigned char Channel(int v) {
    return static_cast<unsigned char>(std::clamp(v, 0, 255));
}

// The blend value at `offset` of `extent`, as the gradient defines it.
int Blend(int start, int end, int offset, int extent) {
    // Multiplies before dividing, so small steps are not lost: from 200 to 100 at offset 3 of 7
    // gives 200 + (-300 / 7) = 158. The extent must not be zero; CGradientFill::Draw filters that
    // out.
    return start + (end - start) * offset / extent;
}

void FillShape(wxDC& dc, const wxRect& r, int corner) {
    if (corner != 0) {
        // The corner value is a diameter, hence the halving to get the radius.
        dc.DrawRoundedRectangle(r, corner / 2.0);
    } else {
        dc.DrawRectangle(r);
    }
}
}  // namespace

int GetTextWidth(wxDC& dc, const wxString& text) {
    return dc.GetTextExtent(text).GetWidth();
}

int GetStringWidth(wxDC& dc, const std::string& utf8) {
    return GetTextWidth(dc, wxString::FromUTF8(utf8));
}

namespace controls {
int AverageCharWidth(int sample_width, int n) {
    // Float division keeps the fraction until the end: a sample of 85 pixels and n = 10 gives 65,
    // where integer division first would give 60.
    return static_cast<int>(static_cast<float>(sample_width) / 13.0f * static_cast<float>(n));
}
}  // namespace controls

int GetAverageCharWidth(wxDC& dc, int n) {
    return controls::AverageCharWidth(GetTextWidth(dc, wxString::FromUTF8(LoadTarvoString(kIdAverageSample))),
                                      n);
}

void CreateAppFont(wxFont* font, bool bold, int height) {
    // The sign of the height is dropped, so -14 and 14 both ask for 14 pixels.
    const int pixels = height == 0 ? 12 : std::abs(height);
    const int weight = bold ? 800 : 400;
    wxFont f(wxFontInfo(wxSize(0, pixels)).FaceName(wxString::FromUTF8(LoadTarvoString(kIdAppFontFace))));
    f.SetNumericWeight(weight);
    if (!f.IsOk()) {
        LogPrintf("Alt font created!\n");
        // The fallback keeps the weight but is always 12 pixels high, whatever height was asked.
        f = wxFont(wxFontInfo(wxSize(0, 12)).FaceName("Arial"));
        f.SetNumericWeight(weight);
    }
    *font = f;
}

std::vector<int> InterpolateRamp(int a, int b, int n) {
    std::vector<int> out;
    // From 0 to 100 with n = 4 this gives 0, 25, 50, 75. An n of zero or less gives an empty ramp.
    for (int i = 0; i < n; ++i) out.push_back(a + (i * (b - a)) / n);
    return out;
}

void CGradientFill::Set(const wxRect& rect, const wxColour& start, const wxColour& end, bool horizontal) {
    m_rect = rect;
    m_start = start;
    m_end = end;
    m_horizontal = horizontal;
}

void CGradientFill::Draw(wxDC& dc, const wxRect& target) const {
    if (target.width <= 0 || target.height <= 0) return;
    // Measured on the rectangle given to Set, not on the target, so a smaller target shows only
    // the first part of the blend.
    const int extent = m_horizontal ? m_rect.width : m_rect.height;
    // Equal colours, or a stored rectangle with nothing to blend over, fill solid.
    if (m_start == m_end || extent <= 0) {
        const wxPen pen = dc.GetPen();
        const wxBrush brush = dc.GetBrush();
        // Without the transparent pen, the caller's pen would draw a border around the fill.
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(m_start));
        dc.DrawRectangle(target);
        dc.SetPen(pen);
        dc.SetBrush(brush);
        return;
    }
    // The image starts uninitialised (false skips clearing), so the loops below must write every
    // pixel.
    wxImage img(target.width, target.height, false);
    unsigned char* px = img.GetData();
    for (int y = 0; y < target.height; ++y) {
        for (int x = 0; x < target.width; ++x) {
            const int off = m_horizontal ? x : y;
            unsigned char* p = px + (static_cast<std::size_t>(y) * target.width + x) * 3;
            // Past the stored extent the blend overshoots: 0 to 200 over 100 pixels gives 300 at
            // offset 150, which Channel holds at 255.
            p[0] = Channel(Blend(m_start.Red(), m_end.Red(), off, extent));
            p[1] = Channel(Blend(m_start.Green(), m_end.Green(), off, extent));
            p[2] = Channel(Blend(m_start.Blue(), m_end.Blue(), off, extent));
        }
    }
    dc.DrawBitmap(wxBitmap(img, 24), target.GetTopLeft());
}

void DrawShadowedPanel(wxDC& dc, const wxRect& rect, int corner, const wxColour& shadow_from,
                       const wxColour& shadow_to, int steps, const wxColour& gradient_start,
                       const wxColour& gradient_end, bool horizontal) {
    const wxPen old_pen = dc.GetPen();
    const wxBrush old_brush = dc.GetBrush();
    dc.SetPen(*wxTRANSPARENT_PEN);
    const std::vector<int> red = InterpolateRamp(shadow_from.Red(), shadow_to.Red(), steps + 2);
    const std::vector<int> green = InterpolateRamp(shadow_from.Green(), shadow_to.Green(), steps + 2);
    const std::vector<int> blue = InterpolateRamp(shadow_from.Blue(), shadow_to.Blue(), steps + 2);
    // Farthest layer first, so each nearer one covers all but the edge of the one before. With
    // steps = 3 the offsets are 4, 3, 2, 1; ramp entry 0, the pure starting colour, is not drawn.
    for (int k = steps + 1; k >= 1; --k) {
        dc.SetBrush(wxBrush(wxColour(Channel(red[k]), Channel(green[k]), Channel(blue[k]))));
        FillShape(dc, wxRect(rect.x + k, rect.y + k, rect.width, rect.height), corner);
    }

    // The panel's gradient, cut to the (rounded) panel shape.
    if (rect.width > 0 && rect.height > 0) {
        wxBitmap panel(rect.width, rect.height, 24);
        {
            // The inner scope ends the memory context, which releases the bitmap before it is
            // drawn or converted.
            wxMemoryDC mem(panel);
            CGradientFill fill;
            fill.Set(wxRect(0, 0, rect.width, rect.height), gradient_start, gradient_end, horizontal);
            fill.Draw(mem, wxRect(0, 0, rect.width, rect.height));
        }
        if (corner == 0) {
            dc.DrawBitmap(panel, rect.GetTopLeft());
        } else {
            wxBitmap shape(rect.width, rect.height, 24);
            {
                wxMemoryDC mem(shape);
                // White shape on black: the red channel then reads 255 inside and 0 outside, which
                // serves directly as alpha below.
                mem.SetBackground(*wxBLACK_BRUSH);
                mem.Clear();
                mem.SetPen(*wxTRANSPARENT_PEN);
                mem.SetBrush(*wxWHITE_BRUSH);
                FillShape(mem, wxRect(0, 0, rect.width, rect.height), corner);
            }
            wxImage img = panel.ConvertToImage();
            const wxImage cut = shape.ConvertToImage();
            img.InitAlpha();
            for (int y = 0; y < rect.height; ++y) {
                for (int x = 0; x < rect.width; ++x) img.SetAlpha(x, y, cut.GetRed(x, y));
            }
            dc.DrawBitmap(wxBitmap(img, 32), rect.GetTopLeft(), true);
        }
    }

    dc.SetPen(old_pen);
    // The outline comes last, in the caller's pen, and needs an empty brush so that it does not
    // paint over the gradient.
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    FillShape(dc, rect, corner);
    dc.SetBrush(old_brush);
}
