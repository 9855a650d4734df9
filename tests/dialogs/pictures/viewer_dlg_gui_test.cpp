// The picture viewer under Xvfb: real pictures on disk and their records in a test database.
#include "dialogs/pictures/viewer_dlg.h"

#include <gtest/gtest.h>
#include <wx/bmpbuttn.h>
#include <wx/image.h>

#include "controls/controls_test_util.h"
#include "controls/static_pic.h"
#include "database/db_files.h"
#include "database/db_library_test_support.h"
#include "dialogs/launcher.h"
#include "support/gui_test_support.h"
#include "support/modal_script.h"

namespace viewer_dlg_gui_test {

// Tests the picture viewer against real JPEG files whose rows sit in a test database. AddJpeg
// writes a picture into the temporary folder, stores its row and hands back the file GUID, which a
// test gives to the dialog or to a launcher call. The dialog runs modally, so the checks sit in a
// callback that runs while it is open, and they pump the event loop until the expected picture or
// caption has arrived. The callback ends the dialog by a double click or Escape, so those ways out
// are tested too.
class ViewerTest : public dbtest::LibraryTest {
  protected:
    // A real JPEG of w x h on disk with its records; the file GUID.
    std::string AddJpeg(const std::string& name, int w, int h, int rotation) {
        // Image handlers are global to the process, so the JPEG one is added only when no earlier
        // call has done so; SaveFile below needs it.
        if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG)) wxImage::AddHandler(new wxJPEGHandler);
        wxImage image(w, h);
        // Red follows the column and wraps at 256: in a picture 320 wide, column 300 gets 300 -
        // 256 = 44.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) image.SetRGB(x, y, static_cast<unsigned char>(x), 90, 200);
        const std::string path = dir_.path() + "/" + name;
        EXPECT_TRUE(image.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_JPEG));
        std::string path_guid, file_guid;
        // The folder's GUID comes first because the file's GUID is looked up under it, and the row
        // carries both.
        EXPECT_TRUE(DBGetFolderGuid(dir_.path(), &path_guid));
        EXPECT_TRUE(DBGetFileGuid(path_guid, name, &file_guid, 1));
        CT_FileInfo row;
        dbtest::FillFile(&row, file_guid, name, 1, path_guid);
        row.FI_ResX.value = w;
        row.FI_ResY.value = h;
        // Only the record carries the turn; the pixels on disk stay w x h.
        row.FI_Rotate.value = rotation;
        EXPECT_TRUE(DBAddFile(&row, 0));
        EXPECT_TRUE(DBWaitForQueue());
        return file_guid;
    }
    static bool Shows(wxWindow* w) { return w && w->IsShown(); }
    // A failed ASSERT here leaves only this helper, so the test that called it goes on.
    static void Press(CViewDlg* dlg, int id) {
        wxBitmapButton* b = dlg->GetNavButton(id);
        ASSERT_NE(nullptr, b);
        // An event sent by hand is not held back by a disabled button, so the state is checked
        // before sending.
        ASSERT_TRUE(b->IsEnabled()) << id;
        wxCommandEvent e(wxEVT_BUTTON, id);
        e.SetEventObject(b);
        b->ProcessWindowEvent(e);
    }

    // One folder holds a test's pictures, and its path is also the one recorded in the database.
    testsupport::TempDir dir_;
};

// One picture: no navigation; a picture stored turned by 90 degrees shows turned (a wide
// picture standing upright), with its file's name in the banner; a double click closes.
TEST_F(ViewerTest, OnePictureShowsTurnedAndADoubleClickCloses) {
    const std::string wide = AddJpeg("wide.jpg", 320, 160, 90);
    CViewDlg dlg(nullptr, "...");
    dlg.SetFileGuid(wide);
    controls_test::ModalAnswerer<CViewDlg> answer([&](CViewDlg* d) {
        ASSERT_TRUE(gui_test::PumpUntil([&] { return d->TEST_Shown() == 1; }));
        const pictures::Bitmap* shown = d->GetPicture()->GetBitmap();
        ASSERT_NE(nullptr, shown);
        // 320 x 160 turned by 90 degrees stands taller than wide; only the proportion is compared,
        // not exact sizes.
        EXPECT_GT(shown->height, shown->width);
        EXPECT_EQ("wide.jpg", d->GetBanner()->GetCaption());
        for (int id : {IDC_VIEWER_FIRST, IDC_VIEWER_PREVIOUS, IDC_VIEWER_NEXT, IDC_VIEWER_LAST})
            EXPECT_FALSE(Shows(d->GetNavButton(id))) << id;
        // The condition never holds, so this simply runs the event loop up to the limit, letting
        // the window paint before the capture.
        gui_test::PumpUntil([] { return false; }, 150);
        gui_test::CaptureClient(d, "picture-viewer");
        wxMouseEvent click(wxEVT_LEFT_DCLICK);
        click.SetEventObject(d->GetPicture());
        d->GetPicture()->ProcessWindowEvent(click);
    });
    EXPECT_EQ(IDOK, dlg.DoModal());
    // Makes sure that the checks in the callback really ran.
    EXPECT_TRUE(answer.done());
}

TEST_F(ViewerTest, ListNavigationEnablesOnlyTheWaysThatLeadSomewhere) {
    // The order of this list is the order of navigation, so files[0] is a.jpg.
    const std::vector<std::string> files = {AddJpeg("a.jpg", 64, 48, 0), AddJpeg("b.jpg", 64, 48, 0),
                                            AddJpeg("c.jpg", 64, 48, 0)};
    auto enabled = [&](CViewDlg* d) {
        std::vector<bool> out;
        for (int id : {IDC_VIEWER_FIRST, IDC_VIEWER_PREVIOUS, IDC_VIEWER_NEXT, IDC_VIEWER_LAST}) {
            EXPECT_TRUE(Shows(d->GetNavButton(id))) << id;
            out.push_back(d->GetNavButton(id)->IsEnabled());
        }
        return out;
    };
    controls_test::ModalAnswerer<CViewDlg> answer([&](CViewDlg* d) {
        ASSERT_TRUE(gui_test::PumpUntil([&] { return d->TEST_Shown() == 1; }));
        EXPECT_EQ("a.jpg", d->GetBanner()->GetCaption());
        EXPECT_EQ((std::vector<bool>{false, false, true, true}), enabled(d));
        // Two presses lead from a.jpg over b.jpg to c.jpg. The second one also checks, inside
        // Press, that Next is still enabled on the middle picture.
        Press(d, IDC_VIEWER_NEXT);
        Press(d, IDC_VIEWER_NEXT);
        ASSERT_TRUE(gui_test::PumpUntil([&] { return d->GetBanner()->GetCaption() == "c.jpg"; }));
        EXPECT_EQ(2, d->GetIndex());
        EXPECT_EQ((std::vector<bool>{true, true, false, false}), enabled(d));
        Press(d, IDC_VIEWER_FIRST);
        ASSERT_TRUE(gui_test::PumpUntil([&] { return d->GetBanner()->GetCaption() == "a.jpg"; }));
        EXPECT_EQ(files[0], d->GetFileGuid());
        controls_test::SendCharHook(d, WXK_ESCAPE);
    });
    // As the picture chooser's View opens it.
    dialogs::CDialogLauncher().ShowPictureViewerForList(nullptr, files);
    EXPECT_TRUE(answer.done());
}

// Covers a GUID for which this test stores no file, and an empty one. Both calls must come back
// without a dialog, which the script would otherwise have recorded.
TEST_F(ViewerTest, APictureWithoutAFileOpensNothing) {
    gui_test::ModalScript script;
    ShowPictureViewer(nullptr, "0000000000000000000000000000BEEF");
    ShowPictureViewer(nullptr, "");
    EXPECT_TRUE(script.seen().empty());
}

}  // namespace viewer_dlg_gui_test
