/*
 * Draws markup through WxHtmlCanvas on memory bitmaps and checks the resulting pixels, then checks
 * a system colour name and the conversion between Surface and wxImage. Render measures the text on
 * one DC, makes a bitmap of that size and draws on a second DC, so a fault in either step shows in
 * the returned size or picture. Text is checked by lower bounds, because its exact extent depends
 * on the font.
 */
#include "controls/markup/html_canvas_wx.h"

#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/settings.h>

#include <optional>
#include <string>

#include "controls/model/markup/html_markup.h"

namespace {

// Knows a single icon, id 5, in solid red so that a test can find it by colour. A width or height
// of zero or less becomes 32.
class OneIcon : public IHtmlResources {
  public:
    std::optional<Surface> LoadBitmap(int) override { return std::nullopt; }
    std::optional<Surface> LoadIcon(int id, int w, int h) override {
        if (id != 5) return std::nullopt;
        return Surface(w > 0 ? w : 32, h > 0 ? h : 32, PixelFromColor(MakeColorRef(255, 0, 0)));
    }
    std::string LoadString(int) override { return {}; }
};

struct Rendered {
    HtmlSize size;
    wxImage image;
};

Rendered Render(const std::string& text) {
    OneIcon resources;
    CPPHtmlDrawer drawer;
    drawer.SetResources(&resources);
    wxBitmap probe(1, 1, 24);
    wxMemoryDC measure_dc(probe);
    WxHtmlCanvas measure(measure_dc);
    HtmlSize size = drawer.Measure(measure, text);
    measure_dc.SelectObject(wxNullBitmap);

    // A bitmap needs at least one pixel each way, so a measure of 0 by 0 still gives a 1 by 1
    // bitmap.
    wxBitmap bitmap(std::max(size.cx, 1), std::max(size.cy, 1), 24);
    {
        // The DC ends with this block and so lets go of the bitmap before ConvertToImage reads it.
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        WxHtmlCanvas canvas(dc);
        drawer.Draw(canvas, text, HtmlRect{0, 0, size.cx, size.cy});
    }
    return Rendered{size, bitmap.ConvertToImage()};
}

// Counts pixels whose three channels are all below 128. The right and bottom bounds are exclusive,
// and the box must lie inside the image.
int DarkPixels(const wxImage& img, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (img.GetRed(x, y) < 128 && img.GetGreen(x, y) < 128 && img.GetBlue(x, y) < 128) ++n;
    return n;
}

}  // namespace

TEST(WxHtmlCanvas, MeasuresAndDrawsTextTablesAndIcons) {
    Rendered plain = Render("<b>Contact</b> name");
    EXPECT_GT(plain.size.cx, 40);
    EXPECT_GT(plain.size.cy, 8);
    EXPECT_GT(DarkPixels(plain.image, 0, 0, plain.size.cx, plain.size.cy), 20);

    Rendered table =
        Render("<table border=1><tr><td><icon idres=5 width=16 height=16></td><td>Hi</td></tr></table>");
    const wxImage& img = table.image;
    // The 1-pixel frame at the table's edge, the red icon inside the first cell.
    EXPECT_EQ(img.GetRed(0, table.size.cy / 2), 0);
    EXPECT_EQ(img.GetRed(table.size.cx / 2, 0), 0);
    bool red = false;
    // The icon is 16 pixels wide and sits in the first cell, so 30 columns are enough to meet it.
    for (int y = 0; y < img.GetHeight() && !red; ++y)
        for (int x = 0; x < 30 && x < img.GetWidth(); ++x)
            if (img.GetRed(x, y) == 255 && img.GetGreen(x, y) == 0) red = true;
    EXPECT_TRUE(red);

    // Escaped outside text shows its brackets instead of a table.
    Rendered escaped = Render(EscapeTooltipText("<table border=1><tr><td>x</td></tr></table>"));
    EXPECT_GT(escaped.size.cx, table.size.cx);
}

TEST(WxHtmlCanvas, SystemColourNamesFollowTheDesktop) {
    const wxColour info = wxSystemSettings::GetColour(wxSYS_COLOUR_INFOBK);
    HtmlColourTable colours(WxSystemColour);
    // Both sides ask the same desktop, so the test holds under whatever theme is set.
    EXPECT_EQ(colours.ParseColor("infobackground", 1), MakeColorRef(info.Red(), info.Green(), info.Blue()));
}

TEST(WxHtmlCanvas, SurfaceRoundTrip) {
    Surface s(3, 2, 0x80102030u);
    // One opaque pixel in the last column and row, while the others keep alpha 0x80; mixed-up axes
    // or a lost alpha would show.
    s.At(2, 1) = 0xFFABCDEFu;
    wxImage image = ImageFromSurface(s, true);
    EXPECT_EQ(image.GetRed(2, 1), 0xAB);
    EXPECT_EQ(image.GetAlpha(0, 0), 0x80);
    EXPECT_EQ(SurfaceFromImage(image, true).pixels, s.pixels);
    // Without the flag the alpha is dropped and the pixel comes back opaque: 0x80102030 becomes
    // 0xFF102030.
    EXPECT_EQ(SurfaceFromImage(image).At(0, 0), 0xFF102030u);
}
