/*
 * Exercises the picture viewer's arithmetic without a real window. A small helper builds a view
 * from window size, picture size and zoom; zooming and dragging then change its zoom and scroll,
 * and the paint rectangles are derived from that state. Further tests cover the zoom steps, the
 * button states and the toolbar contents. The sampling tests copy picture pixels into output
 * buffers and compare them with the zoom-to-picture mapping, and the last one samples a shared
 * bitmap while another thread replaces it.
 */
#include "controls/model/viewer/viewer_model.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "pictures/shared_bitmap.h"

namespace controls {
namespace {

// Zoom is in thousandths, so the default 1000 shows one picture pixel per window pixel.
ViewerView View(int ww, int wh, int pw, int ph, int zoom = 1000) {
    ViewerView v;
    v.window_w = ww;
    v.window_h = wh;
    v.picture_w = pw;
    v.picture_h = ph;
    v.zoom = zoom;
    return v;
}

TEST(ViewerModel, FitsAndCentres) {
    // A small picture keeps its size and is centred with a frame around it.
    ViewerView small = View(600, 500, 400, 300, 0);
    // Fitting only shrinks: 400 x 300 already fits in 600 x 500, so the zoom becomes 1000 and not
    // more.
    small.ZoomTo(kZoomFit);
    EXPECT_EQ(small.zoom, 1000);
    const ViewerPaint p = ViewerPaintRects(small);
    ASSERT_TRUE(p.draw);
    // Half of the free space goes on each side: (600 - 400) / 2 = 100 across and (500 - 300) / 2 =
    // 100 down. The frame lies one pixel further out.
    EXPECT_EQ(p.dest, (WinRect{100, 100, 500, 400}));
    EXPECT_EQ(p.source, (WinRect{0, 0, 400, 300}));
    EXPECT_EQ(p.frame, (WinRect{99, 99, 501, 401}));

    // The plain ratio 502 / 2000 would give 251; the expected 250 equals 500 / 2000, one pixel
    // less on each side.
    EXPECT_EQ(FitZoom(502, 402, 2000, 1000), 250);
    WinRect r;
    // The width limits here: 500 / 2000 makes the picture 250 high, centred at (400 - 250) / 2 =
    // 75. The result is true when the picture had to shrink. On false the rectangle is still
    // filled in, with the picture centred at its own size.
    EXPECT_TRUE(FitRectKeepAspect(500, 400, 2000, 1000, &r));
    EXPECT_EQ(r, (WinRect{0, 75, 500, 325}));
    EXPECT_FALSE(FitRectKeepAspect(500, 400, 100, 100, &r));
    EXPECT_EQ(r, (WinRect{200, 150, 300, 250}));
    // An empty picture has no ratio to compute and gives 0.
    EXPECT_EQ(FitZoom(600, 500, 0, 0), 0);
}

TEST(ViewerModel, ZoomSteps) {
    // The expected values match rounding to the nearest multiple of 250 and then moving by 250:
    // 437 counts as 500 and goes to 750, 1125 counts as 1000 both ways. A step down that reaches
    // or passes the fit zoom gives kZoomFit, as 1000 does with fit 800. A step beyond the ends
    // leaves the zoom alone: 4900 would reach 5250, above 5000, and 150 would reach 0.
    struct Case {
        int zoom, fit, direction, expected;
    } cases[] = {
        {1000, 250, +1, 1250}, {1000, 250, -1, 750},      {1000, 750, -1, kZoomFit}, {1000, 800, -1, kZoomFit},
        {5000, 250, +1, 5000}, {150, 100, -1, 150},       {1125, 250, +1, 1250},     {1125, 250, -1, 750},
        {1125, 750, -1, kZoomFit}, {437, 437, +1, 750},   {750, 600, -1, kZoomFit},  {4900, 100, +1, 4900},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NextZoomStep(c.zoom, c.fit, c.direction), c.expected)
            << "zoom " << c.zoom << " fit " << c.fit << " direction " << c.direction;
    }
}

TEST(ViewerModel, ButtonRules) {
    // Fit is off when the zoom is already the fit zoom, and actual size is off at 1000. Zooming in
    // stops at 5000; zooming out stops at 150 and also at the fit zoom.
    struct Case {
        int zoom, fit;
        bool fit_on, actual_on, in_on, out_on;
    } cases[] = {
        {250, 250, false, true, true, false},   {1000, 250, true, false, true, true},
        {5000, 250, true, true, false, true},   {150, 100, true, true, true, false},
        {1000, 1000, false, false, true, false},
    };
    for (const Case& c : cases) {
        const ZoomButtons b = ZoomButtonStates(c.zoom, c.fit);
        EXPECT_EQ(b.fit, c.fit_on) << c.zoom;
        EXPECT_EQ(b.actual, c.actual_on) << c.zoom;
        EXPECT_EQ(b.in, c.in_on) << c.zoom;
        EXPECT_EQ(b.out, c.out_on) << c.zoom;
    }
    // The value 1 turns off first and previous but leaves last and next; 3 turns off all four.
    const NavButtons both = NavButtonStates(3);
    EXPECT_FALSE(both.first || both.previous || both.last || both.next);
    const NavButtons first = NavButtonStates(1);
    EXPECT_FALSE(first.first || first.previous);
    EXPECT_TRUE(first.last && first.next);
}

TEST(ViewerModel, ToolbarGroups) {
    EXPECT_TRUE(ViewerToolItems(0).empty());
    const auto zoom_only = ViewerToolItems(kViewerGroupZoom);
    ASSERT_EQ(zoom_only.size(), 4u);
    // Command 0 is the gap between two groups, so a toolbar with a single group must have none.
    for (const auto& item : zoom_only) EXPECT_NE(item.command, 0);
    EXPECT_EQ(zoom_only.front().command, 20005);

    const auto all = ViewerToolItems(kViewerGroupsAll);
    std::vector<int> commands;
    for (const auto& item : all) commands.push_back(item.command);
    EXPECT_EQ(commands, (std::vector<int>{20001, 20004, 20011, 0, 20005, 20006, 20007, 20008, 0, 20009, 20010, 0,
                                          20002, 20003}));
    EXPECT_EQ(ViewerCommandCode(20011), kViewerThumbnails);
    EXPECT_EQ(ViewerCommandCode(20003), kViewerNext);
    // 20007 is a toolbar command without a viewer code, which gives -1.
    EXPECT_EQ(ViewerCommandCode(20007), -1);
}

TEST(ViewerModel, ZoomKeepsTheMiddleAndClamps) {
    ViewerView v = View(400, 300, 800, 600, 500);  // fits exactly at 500
    v.ZoomTo(1000);
    EXPECT_EQ(v.scroll_x, 200);  // grew by 400: half of it
    EXPECT_EQ(v.scroll_y, 150);
    // Dragging far past any edge stops at the edges.
    v.DragTo(v.scroll_x, v.scroll_y, -10000, -10000);
    // The far edge is the zoomed size less the window: 800 - 400 = 400 across and 600 - 300 = 300
    // down. Dragging to the left or up raises the scroll.
    EXPECT_EQ(v.scroll_x, 400);
    EXPECT_EQ(v.scroll_y, 300);
    v.DragTo(v.scroll_x, v.scroll_y, 10000, 10000);
    EXPECT_EQ(v.scroll_x, 0);
    EXPECT_EQ(v.scroll_y, 0);
    // A picture narrower than the window does not move sideways.
    ViewerView narrow = View(400, 300, 200, 1000, 1000);
    narrow.DragTo(0, 0, -50, -50);
    EXPECT_EQ(narrow.scroll_x, 0);
    EXPECT_EQ(narrow.scroll_y, 50);
    // Back to fit scrolls home.
    v.DragTo(0, 0, -100, -100);
    v.ZoomTo(kZoomFit);
    EXPECT_EQ(v.zoom, v.Fit());
    EXPECT_EQ(v.scroll_x, 0);
    EXPECT_EQ(v.scroll_y, 0);
}

TEST(ViewerModel, PaintsOnlyTheVisiblePart) {
    ViewerView v = View(100, 100, 1000, 1000, 2000);
    v.scroll_x = 300;
    v.scroll_y = 500;
    const ViewerPaint p = ViewerPaintRects(v);
    // At zoom 2000 window distances halve in the picture: scroll 300 and 500 become 150 and 250,
    // and the 100-pixel window shows 50 picture pixels.
    EXPECT_EQ(p.dest, (WinRect{0, 0, 100, 100}));
    EXPECT_EQ(p.source, (WinRect{150, 250, 200, 300}));
    EXPECT_FALSE(ViewerPaintRects(View(100, 100, 10, 10, 0)).draw);
    EXPECT_FALSE(ViewerPaintRects(View(100, 100, 0, 0, 1000)).draw);
}

TEST(ViewerModel, SampleNearestCopiesTheSourceRectangle) {
    // A 4 x 2 picture whose pixel (x, y) has blue x and green y.
    std::vector<std::uint8_t> px;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) px.insert(px.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 9, 255});
    // Columns 2..3 of row 1, doubled.
    std::vector<std::uint8_t> out(4 * 2 * 3);
    SampleNearest(px.data(), 4, 2, WinRect{2, 1, 4, 2}, 4, 2, out.data(), 4 * 3);
    // The source stores blue, green, red and a fourth byte, while the output is red, green, blue;
    // so red 9 comes first, then y, then x.
    const std::vector<std::uint8_t> row = {9, 1, 2, 9, 1, 2, 9, 1, 3, 9, 1, 3};
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 12), row);
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 12, out.end()), row);
}

// A block copied for one view is the same pixels that a wider copy holds at that place, at
// every zoom, in both layouts: what panning a kept copy relies on.
TEST(ViewerModel, SampledBlocksAgreeWithTheWholeAtEveryZoom) {
    const int pw = 37, ph = 23;
    std::vector<std::uint8_t> px(static_cast<std::size_t>(pw) * ph * 4);
    // The i / 7 term keeps the pattern from repeating every 256 bytes, where a read that is off by
    // 64 pixels would go unnoticed.
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 13 + i / 7);
    // 999 and 1001 sit next to the unscaled case to catch rounding slips. At 150 the copy is just
    // 5 x 3 pixels.
    for (const int zoom : {150, 280, 999, 1000, 1001, 1250, 5000}) {
        const WinRect whole{0, 0, pw * zoom / 1000, ph * zoom / 1000};
        const int ww = whole.Width(), wh = whole.Height();
        std::vector<std::uint8_t> all(static_cast<std::size_t>(ww) * wh * 4);
        SampleZoomedBgrx(px.data(), pw, ph, zoom, whole, all.data(), ww * 4);
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(ww) * wh * 3);
        SampleZoomed(px.data(), pw, ph, zoom, whole, rgb.data(), ww * 3);
        for (int y = 0; y < wh; ++y) {
            for (int x = 0; x < ww; ++x) {
                const std::uint8_t* want = px.data() +
                    (static_cast<std::size_t>(ZoomedToPicture(y, zoom, ph)) * pw + ZoomedToPicture(x, zoom, pw)) * 4;
                const std::uint8_t* got = all.data() + (static_cast<std::size_t>(y) * ww + x) * 4;
                const std::uint8_t* got_rgb = rgb.data() + (static_cast<std::size_t>(y) * ww + x) * 3;
                // The fourth byte is left out of the comparison, so the sampler may write anything
                // there.
                ASSERT_TRUE(got[0] == want[0] && got[1] == want[1] && got[2] == want[2])
                    << zoom << " " << x << "," << y;
                ASSERT_TRUE(got_rgb[0] == want[2] && got_rgb[1] == want[1] && got_rgb[2] == want[0]) << zoom;
            }
        }
        // An inner block written into a wider buffer at an offset.
        const WinRect block{ww / 3, wh / 4, ww / 3 + ww / 2, wh / 4 + wh / 2};
        std::vector<std::uint8_t> part(static_cast<std::size_t>(ww) * wh * 4, 0);
        // The pointer starts at the block's corner and the stride is that of the full row, so a
        // pixel lands at the same index as in the whole copy.
        SampleZoomedBgrx(px.data(), pw, ph, zoom, block, part.data() + (block.top * ww + block.left) * 4, ww * 4);
        for (int y = block.top; y < block.bottom; ++y)
            for (int x = block.left; x < block.right; ++x) {
                const std::size_t at = (static_cast<std::size_t>(y) * ww + x) * 4;
                for (int c = 0; c < 3; ++c) ASSERT_EQ(part[at + c], all[at + c]) << zoom;
            }
    }
    // Each zoomed pixel shows the picture pixel under its centre, clamped to the picture.
    EXPECT_EQ(ZoomedToPicture(0, 5000, 10), 0);
    // Centre 4.5 / 5 = 0.9 still falls in picture pixel 0, while 5.5 / 5 = 1.1 falls in pixel 1.
    EXPECT_EQ(ZoomedToPicture(4, 5000, 10), 0);
    EXPECT_EQ(ZoomedToPicture(5, 5000, 10), 1);
    EXPECT_EQ(ZoomedToPicture(1, 250, 10), 6);  // centre 1.5 of a quarter: picture 6
    EXPECT_EQ(ZoomedToPicture(99, 1000, 10), 9);
}

// The loader writes passes while the window samples them; under the thread sanitizer this
// shows that reads and writes meet only under the picture's lock.
TEST(ViewerModel, SamplesWhileALoaderWrites) {
    auto shared = std::make_shared<pictures::SharedBitmap>();
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int pass = 0; pass < 200 && !stop; ++pass) {
            pictures::Bitmap b;
            b.width = 64;
            // The height runs from 32 to 38, so the pixel buffer and the fit zoom change between
            // passes.
            b.height = 32 + pass % 7;
            b.pixels.assign(static_cast<std::size_t>(b.width) * b.height * 4, static_cast<std::uint8_t>(pass));
            shared->Replace(std::move(b));
        }
    });
    std::vector<std::uint8_t> out(32 * 32 * 3);
    std::uint64_t seen = 0;
    for (int i = 0; i < 200; ++i) {
        const std::uint64_t generation = shared->Generation();
        // An unchanged generation means the same picture, so fewer than 200 rounds may sample.
        if (generation == seen) continue;
        seen = generation;
        shared->Read([&](const pictures::Bitmap& b) {
            ViewerView v = View(32, 32, b.width, b.height, 0);
            v.ZoomTo(kZoomFit);
            const ViewerPaint p = ViewerPaintRects(v);
            if (p.draw)
                SampleNearest(b.pixels.data(), b.width, b.height, p.source, p.dest.Width(), p.dest.Height(),
                              out.data(), 32 * 3);
            const std::uint8_t first = b.pixels.empty() ? 0 : b.pixels[0];
            // One pass fills a bitmap with a single value, so differing bytes would mean a mix of
            // two passes. A failed assertion returns from this lambda only, and the test still
            // reaches the join; leaving with the thread unjoined would end the program.
            for (std::size_t k = 0; k < b.pixels.size(); k += 4) ASSERT_EQ(b.pixels[k], first);
        });
    }
    stop = true;
    writer.join();
}

}  // namespace
}  // namespace controls
