/*
 * Paints with the drawing helpers onto off-screen images and reads single pixels back, so colours
 * and edges are checked exactly. Arithmetic helpers are checked on plain numbers, and text widths
 * on a memory DC that has a bitmap selected. The paint tests pass a lambda to PaintOffScreen,
 * which gives it a DC and returns the finished image; pixels the lambda leaves alone are expected
 * to be white. The last test needs the running application object, because it queues a call on it
 * and lays out a real frame.
 */
#include "controls/painters.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>

#include "controls/gui_helpers.h"
#include "controls_test_util.h"
#include "support/gui_test_support.h"

namespace {

wxColour At(const wxImage& img, int x, int y) {
    return wxColour(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y));
}

TEST(Painters, RampsStopOneStepShortAndTruncateTowardZero) {
    EXPECT_EQ(InterpolateRamp(0, 100, 4), (std::vector<int>{0, 25, 50, 75}));
    // The offset from the start is truncated, not the value: two thirds of -100 is -66.7, cut to
    // -66, which gives 34 and not 33.
    EXPECT_EQ(InterpolateRamp(100, 0, 3), (std::vector<int>{100, 67, 34}));
    EXPECT_EQ(InterpolateRamp(5, 5, 3), (std::vector<int>{5, 5, 5}));
    EXPECT_TRUE(InterpolateRamp(0, 10, 0).empty());
}

TEST(Painters, AverageCharacterWidth) {
    EXPECT_EQ(controls::AverageCharWidth(91, 10), 70);
    // The results fit width * count / 13 with the product taken first: 90 * 10 / 13 is 69, while
    // dividing first would give 60.
    EXPECT_EQ(controls::AverageCharWidth(90, 10), 69);
    EXPECT_EQ(controls::AverageCharWidth(91, 0), 0);
    wxBitmap bmp(10, 10, 24);
    wxMemoryDC dc(bmp);
    dc.SetFont(wxFontInfo(10));
    // The sample text has 13 characters, counting the space, which matches the divisor above.
    EXPECT_EQ(GetAverageCharWidth(dc, 10), controls::AverageCharWidth(GetTextWidth(dc, "AWI aeiuowstm"), 10));
    EXPECT_GT(GetTextWidth(dc, "WW"), GetTextWidth(dc, "W"));
    // The last letter takes two bytes in UTF-8 but must be measured as one character.
    EXPECT_EQ(GetStringWidth(dc, "caf\xC3\xA9"), GetTextWidth(dc, wxString::FromUTF8("caf\xC3\xA9")));
}

TEST(Painters, GradientBlendsPerColumnOrRowAgainstTheStoredRectangle) {
    CGradientFill h;
    h.Set(wxRect(0, 0, 256, 10), wxColour(0, 0, 0), wxColour(255, 128, 0), true);
    wxImage img = controls_test::PaintOffScreen(300, 4, [&](wxDC& dc) { h.Draw(dc, wxRect(0, 0, 300, 4)); });
    for (int x : {0, 1, 100, 255}) {
        // The divisor is the stored width of 256, not the 300 drawn: at x = 100 red is 25500 / 256
        // = 99.
        EXPECT_EQ(img.GetRed(x, 2), 255 * x / 256) << x;
        EXPECT_EQ(img.GetGreen(x, 2), 128 * x / 256) << x;
    }
    // The last blended column gives 255 * 255 / 256 = 254, so 255 here is the end colour itself.
    EXPECT_EQ(img.GetRed(299, 2), 255);               // past the stored width: held, not wrapped
    EXPECT_EQ(img.GetRed(10, 0), img.GetRed(10, 3));  // one colour per column

    CGradientFill v;
    v.Set(wxRect(0, 0, 10, 100), wxColour(200, 0, 0), wxColour(0, 0, 100), false);
    img = controls_test::PaintOffScreen(4, 100, [&](wxDC& dc) { v.Draw(dc, wxRect(0, 0, 4, 100)); });
    for (int y : {0, 33, 99}) {
        EXPECT_EQ(img.GetRed(1, y), 200 - 200 * y / 100) << y;
        EXPECT_EQ(img.GetBlue(1, y), 100 * y / 100) << y;
    }

    CGradientFill solid;
    solid.Set(wxRect(0, 0, 0, 0), wxColour(10, 20, 30), wxColour(10, 20, 30), true);
    img = controls_test::PaintOffScreen(8, 8, [&](wxDC& dc) { solid.Draw(dc, wxRect(2, 2, 4, 4)); });
    EXPECT_EQ(At(img, 3, 3), wxColour(10, 20, 30));
    EXPECT_EQ(At(img, 0, 0), *wxWHITE);

    // A stored rectangle without width has nothing to blend over: solid start colour.
    CGradientFill empty;
    empty.Set(wxRect(0, 0, 0, 5), wxColour(1, 2, 3), wxColour(200, 200, 200), true);
    img = controls_test::PaintOffScreen(8, 8, [&](wxDC& dc) { empty.Draw(dc, wxRect(0, 0, 8, 8)); });
    EXPECT_EQ(At(img, 7, 7), wxColour(1, 2, 3));
}

TEST(Painters, ShadowedPanelLayersAndOutline) {
    const wxColour red(255, 0, 0);
    wxImage img = controls_test::PaintOffScreen(60, 60, [&](wxDC& dc) {
        dc.SetPen(wxPen(wxColour(0, 0, 255)));
        // The panel covers columns 10 to 39, so layer k of the shadow ends at column 39 + k.
        // Column 40 lies under layers 1 to 4 and must show layer 1, so the layers nearer the panel
        // have to be painted later.
        DrawShadowedPanel(dc, wxRect(10, 10, 30, 30), 0, wxColour(0, 0, 0), wxColour(200, 200, 200), 3, red,
                          red, true);
    });
    EXPECT_EQ(At(img, 20, 20), red);                  // the panel
    EXPECT_EQ(At(img, 39, 20), wxColour(0, 0, 255));  // its outline, in the caller's pen
    // Shadow layers: ramp 0, 40, 80, 120, 160 over five values; layer k is offset by k.
    EXPECT_EQ(At(img, 40, 20), wxColour(40, 40, 40));
    EXPECT_EQ(At(img, 41, 20), wxColour(80, 80, 80));
    EXPECT_EQ(At(img, 43, 20), wxColour(160, 160, 160));
    EXPECT_EQ(At(img, 44, 20), *wxWHITE);
    EXPECT_EQ(At(img, 20, 44), *wxWHITE);

    wxImage round = controls_test::PaintOffScreen(60, 60, [&](wxDC& dc) {
        dc.SetPen(*wxTRANSPARENT_PEN);
        DrawShadowedPanel(dc, wxRect(10, 10, 30, 30), 16, wxColour(0, 0, 0), wxColour(200, 200, 200), 3, red,
                          red, true);
    });
    EXPECT_EQ(At(round, 25, 25), red);
    EXPECT_NE(At(round, 10, 10), red);  // the corner is cut off
    EXPECT_EQ(At(round, 5, 5), *wxWHITE);
}

TEST(Painters, ProgramFont) {
    wxFont normal, bold, tall;
    CreateAppFont(&normal, false, 0);
    CreateAppFont(&bold, true, 0);
    CreateAppFont(&tall, false, -20);
    ASSERT_TRUE(normal.IsOk());
    EXPECT_EQ(normal.GetNumericWeight(), 400);
    EXPECT_EQ(bold.GetNumericWeight(), 800);
    wxBitmap bmp(10, 10, 24);
    wxMemoryDC dc(bmp);
    dc.SetFont(normal);
    int h_normal = dc.GetCharHeight();
    dc.SetFont(tall);
    EXPECT_GT(dc.GetCharHeight(), h_normal);
}

TEST(GuiHelpers, PumpRelayoutCursorAndEmailCheck) {
    bool ran = false;
    // The queued call runs only when pending events are processed, so the flag shows that
    // PumpMessages did process them.
    wxTheApp->CallAfter([&] { ran = true; });
    EXPECT_TRUE(PumpMessages(nullptr));
    EXPECT_TRUE(ran);

    auto* frame = new wxFrame(nullptr, wxID_ANY, "probe");
    int sizes = 0;
    frame->Bind(wxEVT_SIZE, [&](wxSizeEvent& e) {
        ++sizes;
        e.Skip();
    });
    RelayoutClient(frame);
    // The size event may come through the queue, so wait for it, with a limit.
    gui_test::PumpUntil([&] { return sizes > 0; }, 1000);
    EXPECT_GT(sizes, 0);
    frame->Destroy();

    EXPECT_TRUE(LoadHandCursor().IsOk());
    EXPECT_TRUE(CheckEmailAddress("ann@example.com"));
}

}  // namespace
