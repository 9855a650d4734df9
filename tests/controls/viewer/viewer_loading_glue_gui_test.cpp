/*
 * Feeds hand-made loader notices to a real viewer and checks what it shows and what text reaches
 * the report callback. No load is started: the loader object only backs the hooks the viewer calls
 * when it gives a picture up. The steps build on each other, since the cancelled and failed
 * notices need the picture set by the size notice before them.
 */
#include "controls/viewer/viewer_loading_glue.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <string>
#include <vector>

#include "support/gui_test_support.h"

// A loader's notices drive the viewer; a cancelled load reports nothing, a failed one is
// reported once with the file named and its picture dropped.
TEST(ViewerLoadingGlue, NoticesShowTheLoadAndReportOnlyRealFailures) {
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "viewer", wxDefaultPosition, wxSize(800, 700));
    wxPanel* panel = new wxPanel(frame);
    auto* viewer = new CVRViewer(0);
    ASSERT_TRUE(viewer->Create(wxRect(0, 0, 616, 516), panel, 1000));
    viewer->Show();
    frame->Show();
    pictures::ViewerPictureLoader loader;
    viewer->SetLoadHooks(MakeViewerLoadHooks(&loader));
    std::vector<std::string> reports;
    auto report = [&](const std::string& text) { reports.push_back(text); };

    pictures::Bitmap b;
    b.Allocate(40, 30);
    pictures::ViewerNotice size;
    size.kind = pictures::ViewerNotice::kSize;
    size.bitmap = std::make_shared<pictures::SharedBitmap>(b);
    size.width = 40;
    size.height = 30;
    ShowViewerNotice(viewer, size, 0, report);
    EXPECT_TRUE(viewer->Client()->HasPicture());

    pictures::ViewerNotice cancelled;
    cancelled.kind = pictures::ViewerNotice::kFailed;
    // A cancelled load has the same kind as a failed one; this flag alone keeps it silent and
    // leaves the picture in place.
    cancelled.cancelled = true;
    ShowViewerNotice(viewer, cancelled, 0, report);
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(viewer->Client()->HasPicture());

    pictures::ViewerNotice failed;
    failed.kind = pictures::ViewerNotice::kFailed;
    failed.path = "/tmp/x.jpg";
    ShowViewerNotice(viewer, failed, 0, report);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "Failed to decode picture: /tmp/x.jpg.\nThe file may be damaged or is not a picture file.");
    EXPECT_FALSE(viewer->Client()->HasPicture());

    // Giving up a picture goes through the loader's hooks and never waits.
    ShowViewerNotice(viewer, size, 0, report);
    viewer->Client()->ReleasePicture();
    EXPECT_FALSE(viewer->Client()->HasPicture());
    EXPECT_FALSE(loader.HasLoadThread());
    // The hooks were built from the address of the local loader, so they are taken away before the
    // viewer is torn down.
    viewer->SetLoadHooks({});
    frame->Destroy();
    gui_test::PumpUntil([] { return true; });
}
