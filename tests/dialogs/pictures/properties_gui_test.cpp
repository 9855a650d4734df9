// The picture properties and the comment dialog under Xvfb.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "controls/lists/check_combo.h"
#include "controls/static_pic.h"
#include "core/string_table.h"
#include "database/db_files.h"
#include "database/db_library_test_support.h"
#include "database/db_tables.h"
#include "database/record_helpers.h"
#include "pictures/image_decoder.h"
#include "dialogs/pictures/comment_dlg.h"
#include "dialogs/pictures/properties_dlg.h"
#include "support/gui_test_support.h"
#include "support/modal_script.h"

namespace properties_gui_test {

// Runs the picture properties and comment dialogs modally and checks what they show. Each test
// queues a ModalScript callback before DoModal. While the dialog is open the callback reads its
// controls into locals of the test, and most of the asserts follow once DoModal has returned.
// FillRow provides the picture record, Label reads a static text by id, and Look repaints and
// captures the dialog to check for the placeholder cross. The last test goes through the database
// and a thumbnail getter, and measures the red area that is drawn.
void Look(wxDialog* dlg, const char* name) {
    dlg->Refresh();
    dlg->Update();
    // The condition stays false, so the pump runs for its full time and pending paints are done
    // before the capture.
    gui_test::PumpUntil([] { return false; }, 150);
    EXPECT_FALSE(gui_test::ShowsPlaceholderCross(gui_test::CaptureClient(dlg, name))) << name;
}

std::string Label(wxWindow* dlg, int id) {
    auto* t = dynamic_cast<wxStaticText*>(dlg->FindWindow(id));
    return t ? t->GetLabel().utf8_string() : "<none>";
}

// The caller picks the size, since size 0 is the case where the dialog has no figures to show.
// FI_IsLocal is left to the caller, and a test may overwrite the sides and depth afterwards.
void FillRow(CT_FileInfo* row, int size) {
    row->FI_FileGUI.SetValue("0123456789ABCDEF0123456789ABCDEF");
    row->FI_Name.SetValue("beach.jpg");
    row->FI_Descrip.SetValue("At the beach");
    row->FI_TypeMap.SetValue("0101");
    row->FI_Size.value = size;
    row->FI_ResX.value = 640;
    row->FI_ResY.value = 480;
    row->FI_ColorDe.value = 24;
    row->FI_Date.SetValue("20240501 10:20:30");
}

// Every case gets its own row, script and dialog, so nothing carries over from one to the next.
TEST(PictureProperties, ShowsTheDetailsAndAContactsPictureOnlyToLookAt) {
    // A picture not verified yet has no depth or sides known (-1): never shown as numbers.
    struct Case {
        const char* what;
        bool remote;
        int size;
        bool local;
        // 2048 bytes read as "2.0 KB" (2048 / 1024); with size 0 the text of string 6259 is
        // expected in its place.
        std::string size_text;
        bool editable;
        bool verified;
    } cases[] = {
        {"a contact's picture", true, 0, true, LoadTarvoString(6259), false, true},
        {"an own picture", false, 2048, true, "2.0 KB", true, true},
        {"an own picture not verified yet", false, 2048, true, "2.0 KB", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CT_FileInfo row;
        FillRow(&row, c.size);
        row.FI_IsLocal.value = c.local ? 1 : 0;
        // Set after FillRow, which has just written 640, 480 and 24.
        if (!c.verified) row.FI_ResX.value = row.FI_ResY.value = row.FI_ColorDe.value = -1;
        std::string size, resolution, depth, description;
        // Both flags start at the value the test does not expect, so a callback that did not run
        // makes the asserts below fail.
        bool editable = !c.editable, overwrite_shown = true;
        bool checks[4] = {};
        gui_test::ModalScript script;
        script.Act([&](wxDialog* d) {
            auto* dlg = static_cast<CFilePropDlg*>(d);
            size = Label(d, IDC_PROP_SIZE);
            resolution = Label(d, IDC_PROP_RESOLUTION);
            depth = Label(d, IDC_PROP_DEPTH);
            description = dlg->GetDescriptionEdit()->GetValue().utf8_string();
            // Counts as editable when the description and the content list are both enabled.
            editable = dlg->GetDescriptionEdit()->IsEnabled() && dlg->GetContentCombo()->IsEnabled();
            overwrite_shown = dlg->GetOverwriteCheck()->IsShown();
            // Item i follows digit i of the type map: "0101" leaves item 0 clear and ticks items 1
            // and 3.
            for (int i = 0; i < 4; ++i) checks[i] = dlg->GetContentCombo()->GetItemData(i) != 0;
            Look(d, c.remote ? "properties_remote" : c.verified ? "properties_own" : "properties_unverified");
            d->EndModal(IDCANCEL);
        });
        CFilePropDlg dlg(c.remote, nullptr);
        // A single guid is what makes this a one-picture dialog, where the overwrite box stays
        // hidden.
        dlg.SetFileGuids({row.FI_FileGUI.Value()});
        // The dialog gets a pointer to the row. The row is declared first and so is destroyed
        // after the dialog.
        dlg.SetFileInfo(&row);
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_FALSE(dlg.WasChanged());
        EXPECT_EQ(size, c.size_text);
        // The contact's row still holds 640 by 480 and depth 24, yet with size 0 the dialog must
        // show string 6259 for both.
        EXPECT_EQ(resolution, c.size && c.verified ? "640 by 480" : LoadTarvoString(6259));
        EXPECT_EQ(depth, c.size && c.verified ? "24" : LoadTarvoString(6259));
        EXPECT_EQ(description, "At the beach");
        EXPECT_EQ(editable, c.editable);
        EXPECT_FALSE(overwrite_shown) << "one picture: no overwrite box";
        EXPECT_FALSE(checks[0]);
        EXPECT_TRUE(checks[1]);
        EXPECT_TRUE(checks[3]);
    }
}

// Typing or pasting beyond the limit is cut back at once; the owner without an alias shows by
// user name; a picture that shows nothing opens no properties.
TEST(CommentDialog, KeepsTheLimitAndNamesTheOwner) {
    CT_FileInfo file;
    FillRow(&file, 100);
    CT_ContactBaseInfo owner;
    // The alias is left unset, so the user name is what remains to show.
    owner.CB_Usernam.SetValue("bert");
    std::size_t length = 0;
    std::string owner_text;
    gui_test::ModalScript script;
    script.Act([&](wxDialog* d) {
        auto* dlg = static_cast<CCommentDlg*>(d);
        owner_text = Label(d, IDC_COMMENT_OWNER);
        dlg->GetCommentEdit()->WriteText(wxString(5000, 'a'));
        // The cut may arrive with a later event, so the test pumps until the text fits before it
        // takes the length.
        gui_test::PumpUntil([&] { return dlg->GetCommentEdit()->GetValue().length() <= kCommentMaxLength; });
        length = dlg->GetCommentEdit()->GetValue().length();
        Look(d, "comment");
        // Called while the comment dialog is still modal: a properties dialog opened here would
        // count as a second one in script.seen().
        dlg->OpenPictureProperties();
        // OK goes through the dialog's own button handling; calling EndModal(IDOK) directly would
        // bypass it.
        wxCommandEvent ok(wxEVT_BUTTON, IDOK);
        ok.SetEventObject(d);
        d->GetEventHandler()->ProcessEvent(ok);
    });
    CCommentDlg dlg(nullptr);
    dlg.SetFileInfo(&file);
    dlg.SetOwner(&owner);
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(length, kCommentMaxLength);
    // The text is all "a", one byte each, so the byte count equals the character count.
    EXPECT_EQ(dlg.GetComment().size(), kCommentMaxLength);
    EXPECT_EQ(owner_text, "bert");
    EXPECT_EQ(script.seen().size(), 1u) << "no properties for a picture without a rendition";
}

// The picture is its stored thumbnail, turned as the picture's record says: a wide red
// thumbnail of a picture turned by 90 degrees shows tall.
class CommentPicture : public dbtest::LibraryTest {
  protected:
    void TearDown() override {
        // The getter installed by the test refers to that test's locals, so it is removed here,
        // which also happens after a failed ASSERT.
        SetFileThumbnailGetter(nullptr);
        LibraryTest::TearDown();
    }
};

TEST_F(CommentPicture, IsTurnedAsItsRecordSays) {
    testsupport::TempDir dir;
    std::string path_guid, file_guid;
    ASSERT_TRUE(DBGetFolderGuid(dir.path(), &path_guid));
    ASSERT_TRUE(DBGetFileGuid(path_guid, "wide.jpg", &file_guid, 1));
    CT_FileInfo file;
    dbtest::FillFile(&file, file_guid, "wide.jpg", 1, path_guid);
    // Set before the record is added, so the stored row and the object given to the dialog both
    // say 90.
    file.FI_Rotate.value = 90;
    ASSERT_TRUE(DBAddFile(&file, 0));
    ASSERT_TRUE(DBWaitForQueue());
    pictures::Bitmap wide;
    // 96 by 32 is three times as wide as high, so a turn by 90 degrees clearly swaps which side is
    // longer.
    ASSERT_TRUE(wide.Allocate(96, 32));
    // A pixel takes four bytes and the third is set: for x = 2 that is byte 10 of the row.
    for (int y = 0; y < wide.height; ++y)
        for (int x = 0; x < wide.width; ++x) wide.Row(y)[x * 4 + 2] = 255;  // red
    std::vector<std::uint8_t> jpeg;
    ASSERT_TRUE(pictures::CLiveImageEncoder::EncodeJpeg(wide, 90, &jpeg));
    SetFileThumbnailGetter([&](const std::string& guid, std::vector<std::uint8_t>* bytes) {
        // Answers for this one picture; any other guid gets no thumbnail.
        if (guid != file_guid) return false;
        *bytes = jpeg;
        return true;
    });
    CT_ContactBaseInfo owner;
    owner.CB_Usernam.SetValue("bert");
    int rotation = -1;
    int red_w = 0, red_h = 0;
    gui_test::ModalScript script;
    script.Act([&](wxDialog* d) {
        auto* dlg = static_cast<CCommentDlg*>(d);
        rotation = dlg->GetPicture()->GetRotation();
        dlg->GetPicture()->Refresh();
        dlg->GetPicture()->Update();
        gui_test::PumpUntil([] { return false; }, 150);
        const wxImage shot = gui_test::CaptureClient(dlg->GetPicture(), "comment_turned");
        // The bounds start inside out, so the first red pixel found sets all four.
        int left = shot.GetWidth(), right = -1, top = shot.GetHeight(), bottom = -1;
        // JPEG does not keep colours exactly, so red is taken as a range and not as 255, 0, 0.
        for (int y = 0; y < shot.GetHeight(); ++y)
            for (int x = 0; x < shot.GetWidth(); ++x)
                if (shot.GetRed(x, y) > 200 && shot.GetGreen(x, y) < 80 && shot.GetBlue(x, y) < 80) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        // Both edges belong to the area, hence the + 1: columns 10 to 41 are 32 wide.
        red_w = right - left + 1;
        red_h = bottom - top + 1;
        d->EndModal(IDCANCEL);
    });
    CCommentDlg dlg(nullptr);
    dlg.SetFileInfo(&file);
    dlg.SetOwner(&owner);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(rotation, 90);
    // Compares the shape and not exact sizes, so the test does not depend on how large the control
    // draws the picture.
    EXPECT_GT(red_h, red_w) << "the picture shows " << red_w << " wide and " << red_h << " high";
}

}  // namespace properties_gui_test
