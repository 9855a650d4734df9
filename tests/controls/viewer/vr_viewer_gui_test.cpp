/*
 * Drives a real viewer window with synthetic mouse events and direct commands, then checks its
 * view state, painted pixels, toolbars and the codes its owner receives. The fixture builds frame,
 * panel and viewer, collects the codes and counts the calls of the two load hooks. Pictures are
 * generated in memory and shared with the viewer through a SharedBitmap; writing to one marks a
 * new pass, which makes the next paint copy it again. Painting goes through PaintOn to an
 * off-screen image, so the copy and scroll counters can be read between paints.
 */
#include "controls/viewer/vr_viewer.h"

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <set>
#include <string>
#include <vector>

#include "controls/theme.h"
#include "controls_test_util.h"
#include "support/gui_test_support.h"

namespace {

// Builds a picture of one colour with four bytes a pixel in the order blue, green, red, alpha, so
// red reads back as 50 and blue as 200 by default. The cast to size_t comes before the
// multiplication so that the byte count is not computed in int.
pictures::SharedBitmapPtr Picture(int w, int h, std::uint8_t blue = 200) {
    pictures::Bitmap b;
    b.width = w;
    b.height = h;
    b.pixels.resize(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < b.pixels.size(); i += 4) {
        b.pixels[i] = blue;
        b.pixels[i + 1] = 100;
        b.pixels[i + 2] = 50;
        b.pixels[i + 3] = 255;
    }
    return std::make_shared<pictures::SharedBitmap>(std::move(b));
}

// Members are initialised in the order declared, so the frame exists before the panel that needs
// it as parent. The default size of 616 by 516 leaves a picture window of 600 by 500 when there is
// no toolbar.
struct ViewerFixture {
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "viewer", wxDefaultPosition, wxSize(800, 700));
    wxPanel* panel = new wxPanel(frame);  // a frame would stretch its only child
    CVRViewer* viewer;
    std::vector<int> codes;
    int cancels = 0, joins = 0;

    explicit ViewerFixture(unsigned groups, wxSize size = wxSize(616, 516)) : viewer(new CVRViewer(groups)) {
        EXPECT_TRUE(viewer->Create(wxRect(wxPoint(0, 0), size), panel, 1000));
        EXPECT_FALSE(viewer->IsShown());
        viewer->Show();
        // The first hook is the one that cancels a load and the second the one that waits for it;
        // the tests tell them apart by these counts.
        viewer->SetLoadHooks({[this] { ++cancels; }, [this] { ++joins; }});
        panel->Bind(EVT_VIEWER_COMMAND, [this](wxCommandEvent& e) {
            EXPECT_EQ(e.GetId(), 1000);
            codes.push_back(e.GetInt());
        });
        frame->Show();
    }
    ~ViewerFixture() { frame->Destroy(); }

    // Handles the event before returning, without the pointer or the event queue, so a test can
    // use positions far outside the window.
    void Mouse(wxEventType type, int x, int y) {
        wxMouseEvent e(type);
        e.SetPosition(wxPoint(x, y));
        e.SetEventObject(viewer->Client());
        viewer->Client()->ProcessWindowEvent(e);
    }
    // Pumps events until at least n codes have come. The tests then compare the whole list, so
    // wrong order or a surplus code already received fails as well.
    void WaitForCodes(std::size_t n) {
        gui_test::PumpUntil([&] { return codes.size() >= n; });
    }
};

TEST(VRViewer, PaintsTheFittedPictureCentredWithAFrame) {
    ViewerFixture f(0);
    ASSERT_EQ(f.viewer->Client()->GetClientSize(), wxSize(600, 500));
    auto picture = Picture(400, 300);
    f.viewer->SetPicture(picture, 0, false);
    // The picture is smaller than the window and the fit does not enlarge it: 1000 stands for
    // actual size. Centred, it starts at (600 - 400) / 2 = 100 across and (500 - 300) / 2 = 100
    // down, so it ends at pixel 499, 399.
    EXPECT_EQ(f.viewer->Client()->View().zoom, 1000);

    const auto paint = [&] {
        return controls_test::PaintOffScreen(600, 500, [&](wxDC& dc) { f.viewer->Client()->PaintOn(dc); });
    };
    const wxImage img = paint();
    EXPECT_EQ(img.GetRed(100, 100), 50);
    EXPECT_EQ(img.GetBlue(499, 399), 200);
    EXPECT_EQ(img.GetRed(99, 99), 0);    // the black frame
    EXPECT_EQ(img.GetRed(98, 98), 255);  // white around it
    EXPECT_EQ(img.GetRed(500, 400), 0);

    // A repaint of the same view copies nothing; a loader's new pass is copied again.
    const int copies = f.viewer->Client()->CopyCount();
    paint();
    EXPECT_EQ(f.viewer->Client()->CopyCount(), copies);
    // The first byte is the blue of the top left pixel, which appears at 100, 100 in the window.
    picture->Write([](pictures::Bitmap& b) { b.pixels[0] = 7; });
    const wxImage again = paint();
    EXPECT_EQ(f.viewer->Client()->CopyCount(), copies + 1);
    EXPECT_EQ(again.GetBlue(100, 100), 7);
}

// A picture whose every pixel differs from its neighbours, so that a pixel shown in the wrong
// place shows.
pictures::SharedBitmapPtr PatternPicture(int w, int h) {
    pictures::Bitmap b;
    b.width = w;
    b.height = h;
    b.pixels.resize(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* px = b.Row(y) + static_cast<std::size_t>(x) * 4;
            // The bytes wrap at 256, so columns 256 apart look the same while nearby ones differ.
            px[0] = static_cast<std::uint8_t>(x);
            px[1] = static_cast<std::uint8_t>(y);
            px[2] = static_cast<std::uint8_t>(x * 7 + y * 3);
            px[3] = 255;
        }
    }
    return std::make_shared<pictures::SharedBitmap>(std::move(b));
}

// Where two images of one size first differ, as "x,y", or "" when they do not.
std::string FirstDifference(const wxImage& a, const wxImage& b) {
    const unsigned char* pa = a.GetData();
    const unsigned char* pb = b.GetData();
    for (int i = 0; i < a.GetWidth() * a.GetHeight() * 3; ++i) {
        // The index counts bytes, three to a pixel: with a width of 600, byte 1803 is pixel 601,
        // reported as "1,1".
        if (pa[i] != pb[i]) return std::to_string(i / 3 % a.GetWidth()) + "," + std::to_string(i / 3 / a.GetWidth());
    }
    return "";
}

TEST(VRViewer, PanningCopiesOnlyWhatCameIntoViewAndShowsWhatAFullCopyShows) {
    ViewerFixture f(0);
    auto picture = PatternPicture(900, 700);
    f.viewer->SetPicture(picture, 0, false);
    CVRViewerClient* client = f.viewer->Client();
    const auto paint = [&] { return controls_test::PaintOffScreen(600, 500, [&](wxDC& dc) { client->PaintOn(dc); }); };
    for (const int zoom : {1000, 1250, 3000}) {
        client->ZoomTo(zoom);
        f.Mouse(wxEVT_LEFT_DOWN, 300, 250);
        // Paints once before the counters are read, so the full copy needed after the zoom change
        // is not counted.
        paint();
        const int copies = client->CopyCount(), scrolls = client->ScrollCount();
        // Right and down, back past the start, then a jump larger than the window.
        const wxPoint steps[] = {{-7, -3}, {-20, 0}, {0, -45}, {30, 70}, {-599, 10}, {5, 5}};
        int step = 0;
        for (const wxPoint& to : steps) {
            // The steps are offsets from the point of the press, not from the step before: going
            // from -7 to -20 moves the picture by 13.
            f.Mouse(wxEVT_MOTION, 300 + to.x, 250 + to.y);
            const wxImage panned = paint();
            // Even an empty write counts as a new pass, which gives a full copy of the same view
            // to compare the panned one with.
            picture->Write([](pictures::Bitmap&) {});  // a new pass: the next paint copies it all
            const wxImage full = paint();
            ASSERT_EQ(FirstDifference(panned, full), "") << "zoom " << zoom << ", step " << step;
            ++step;
        }
        f.Mouse(wxEVT_LEFT_UP, 0, 0);
        EXPECT_GE(client->ScrollCount() - scrolls, 4) << zoom;
        // Six copies are the forced ones. A panned paint that could not scroll adds one more, so
        // five scrolls make 6 + 1 = 7 copies.
        EXPECT_EQ(client->CopyCount() - copies, 6 + (6 - (client->ScrollCount() - scrolls))) << zoom;
    }
}

TEST(VRViewer, PanStopsAtTheEdges) {
    ViewerFixture f(controls::kViewerGroupsAll, wxSize(516, 516));
    f.viewer->SetPicture(Picture(1000, 800), 0, false);
    f.viewer->RunCommand(20005);  // actual size: larger than the window
    // A reference to the live view, so the checks below see each change without fetching it again.
    const controls::ViewerView& v = f.viewer->Client()->View();
    ASSERT_EQ(v.zoom, 1000);
    f.Mouse(wxEVT_LEFT_DOWN, 10, 10);
    f.Mouse(wxEVT_MOTION, -5000, -5000);
    // The scroll stops where the picture's far edge meets the window's edge, however far the
    // pointer goes.
    EXPECT_EQ(v.scroll_x, 1000 - v.window_w);
    EXPECT_EQ(v.scroll_y, 800 - v.window_h);
    f.Mouse(wxEVT_MOTION, 5000, 5000);
    EXPECT_EQ(v.scroll_x, 0);
    EXPECT_EQ(v.scroll_y, 0);
    f.Mouse(wxEVT_LEFT_UP, 5000, 5000);
    f.Mouse(wxEVT_MOTION, 0, 0);  // no longer dragging
    EXPECT_EQ(v.scroll_x, 0);

    // At the fit zoom the picture does not move at all.
    f.viewer->RunCommand(20006);
    // The whole picture is in view here, so there is nothing to scroll over and the drag has no
    // effect.
    f.Mouse(wxEVT_LEFT_DOWN, 10, 10);
    f.Mouse(wxEVT_MOTION, -300, -300);
    f.Mouse(wxEVT_LEFT_UP, -300, -300);
    EXPECT_EQ(v.scroll_x, 0);
    EXPECT_EQ(v.scroll_y, 0);
}

TEST(VRViewer, DoubleClickGivesThePictureUpAndTellsTheOwner) {
    ViewerFixture f(controls::kViewerGroupsAll);
    auto picture = Picture(300, 200);
    f.viewer->SetPicture(picture, 0, true);
    f.Mouse(wxEVT_LEFT_DCLICK, 20, 20);
    f.WaitForCodes(2);
    // The release is reported before the double click, so the owner hears that the picture is gone
    // before it acts on the click.
    EXPECT_EQ(f.codes, (std::vector<int>{controls::kViewerReleased, controls::kViewerDoubleClick}));
    EXPECT_FALSE(f.viewer->Client()->HasPicture());
    EXPECT_EQ(f.cancels, 1);
    EXPECT_EQ(f.joins, 1);
    EXPECT_EQ(picture.use_count(), 1);  // the loader's reference is all that is left

    // Without a picture a double click only tells the owner; a right click too.
    f.codes.clear();
    f.Mouse(wxEVT_LEFT_DCLICK, 20, 20);
    f.Mouse(wxEVT_RIGHT_UP, 20, 20);
    f.WaitForCodes(2);
    EXPECT_EQ(f.codes, (std::vector<int>{controls::kViewerDoubleClick, controls::kViewerRightClick}));
    // With no picture to give up, the hooks are not called a second time.
    EXPECT_EQ(f.cancels, 1);
}

TEST(VRViewer, CommandsReachTheOwner) {
    ViewerFixture f(controls::kViewerGroupsAll);
    f.viewer->SetPicture(Picture(300, 200), 0, false);
    f.viewer->RunCommand(20009);  // rotate: no release code, the fetch is waited for
    f.WaitForCodes(1);
    EXPECT_EQ(f.codes, (std::vector<int>{controls::kViewerRotateLeft}));
    EXPECT_EQ(f.joins, 1);
    // Rotating waits for the load to end instead of cancelling it, which is why only the join
    // count rises.
    EXPECT_EQ(f.cancels, 0);
    EXPECT_FALSE(f.viewer->Client()->HasPicture());

    f.codes.clear();
    // The rotate command dropped the first picture, so the next command needs a new one to
    // release.
    f.viewer->SetPicture(Picture(300, 200), 0, false);
    f.viewer->RunCommand(20003);
    f.WaitForCodes(2);
    EXPECT_EQ(f.codes, (std::vector<int>{controls::kViewerReleased, controls::kViewerNext}));
}

TEST(VRViewer, ToolbarFollowsGroupsFlagsAndZoom) {
    {
        ViewerFixture none(0);
        EXPECT_EQ(none.viewer->ToolBar(), nullptr);
        EXPECT_EQ(none.viewer->FindWindow(CVRViewer::kToolbarHolderId), nullptr);
    }
    {
        ViewerFixture zoom(controls::kViewerGroupZoom);
        ASSERT_NE(zoom.viewer->ToolBar(), nullptr);
        EXPECT_EQ(zoom.viewer->ToolBar()->GetToolsCount(), 4u);
        EXPECT_EQ(zoom.viewer->ToolBar()->GetToolShortHelp(20007), "Zoom in (+)");
    }
    ViewerFixture f(controls::kViewerGroupsAll, wxSize(516, 600));
    // Each group has its own bar, so the bar is looked up by the tool. EXPECT_NE does not stop the
    // test, hence the null check before the bar is used.
    const auto enabled = [&](int id) {
        wxToolBar* bar = f.viewer->ToolBarWith(id);
        EXPECT_NE(bar, nullptr) << id;
        return bar && bar->GetToolEnabled(id);
    };
    f.viewer->SetPicture(Picture(2000, 1000), 3, false);
    for (int id : {20001, 20002, 20003, 20004}) EXPECT_FALSE(enabled(id)) << id;
    EXPECT_FALSE(enabled(20006));  // already at fit
    EXPECT_FALSE(enabled(20008));
    EXPECT_TRUE(enabled(20007));
    // Flag value 1 blocks 20002 but leaves 20003 usable, while 3 above blocked all four.
    f.viewer->SetPicture(Picture(2000, 1000), 1, false);
    EXPECT_TRUE(enabled(20003));
    EXPECT_FALSE(enabled(20002));
    // The holder sits centred 8 pixels above the bottom; the picture window fills the rest.
    const wxRect holder = f.viewer->ToolbarHolder()->GetRect();
    // GetBottom is the last row inside the rectangle, so one is added to get the edge, which lies
    // at 592.
    EXPECT_EQ(holder.GetBottom() + 1, 600 - 8);
    EXPECT_EQ(holder.x, (516 - holder.width) / 2);
    // The width is 516 less 8 on both sides. The height leaves 8 above the picture and 8 between
    // it and the holder: a holder at 560 gives a height of 544, ending at 552.
    EXPECT_EQ(f.viewer->PictureArea(), wxRect(8, 8, 500, holder.y - 16));

    // More steps than needed, to show that zooming in stops at 5000, five times actual size, and
    // that its tool is then disabled.
    for (int i = 0; i < 20; ++i) f.viewer->RunCommand(20007);
    EXPECT_EQ(f.viewer->Client()->View().zoom, 5000);
    EXPECT_FALSE(enabled(20007));
    EXPECT_TRUE(enabled(20006));
}

// Every tool stays inside the view, however narrow the pane: each group's bar fills rows from the
// left as the width allows, each row centred; a wide view keeps them all on one row.
TEST(VRViewer, ANarrowViewCutsNoTool) {
    for (const int width : {900, 420, 300, 200}) {
        SCOPED_TRACE(width);
        ViewerFixture f(controls::kViewerGroupsAll, wxSize(width, 500));
        ASSERT_EQ(f.viewer->ToolBars().size(), 4u) << "a bar for each group";
        std::size_t tools = 0;
        std::set<int> rows;
        for (wxToolBar* bar : f.viewer->ToolBars()) {
            tools += bar->GetToolsCount();
            wxRect rect = bar->GetRect();
            // Bar positions are relative to the holder, so they are moved into the view's
            // coordinates before being compared with its edges.
            rect.Offset(f.viewer->ToolbarHolder()->GetPosition());
            // Bars on one row share their top, so the number of distinct values is the number of
            // rows.
            rows.insert(rect.y);
            EXPECT_GE(rect.x, 0);
            EXPECT_LE(rect.GetRight(), width - 1);
            EXPECT_LE(rect.GetBottom(), 500 - 8);
            EXPECT_GE(rect.width, bar->GetBestSize().x) << "a bar is narrower than its tools";
        }
        // Wrapping may move bars but must not lose a tool: the four bars still hold 11 together.
        EXPECT_EQ(tools, 11u);
        if (width == 900) {
            EXPECT_EQ(rows.size(), 1u);
        } else if (width == 200) {
            EXPECT_GT(rows.size(), 2u);
        }
        EXPECT_LE(f.viewer->PictureArea().GetBottom(), f.viewer->ToolbarHolder()->GetRect().y - 8);
    }
}

TEST(VRViewer, ToolbarImagesLook) {
    // Eleven images at a pitch of 30 make 330 across, and two rows of 24 make 48 down. The
    // background is painted first so that it shows through the transparent parts of the images.
    const wxImage img = controls_test::PaintOffScreen(330, 48, [](wxDC& dc) {
        dc.SetBackground(GetTheme().GetBrush(18));
        dc.Clear();
        for (int i = 0; i < 11; ++i) {
            dc.DrawBitmap(ViewerToolImage(153, i), i * 30, 0, true);
            dc.DrawBitmap(ViewerToolImage(152, i), i * 30, 24, true);
        }
    });
    controls_test::ExpectGolden(img, "viewer_toolbar");
}

}  // namespace
