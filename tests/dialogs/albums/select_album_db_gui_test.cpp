// The album picker over a test database, through the dialogs' launcher: the previews come from
// the album's stored pictures on the worker, and a preview's double click opens the viewer.
#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include "controls/static_pic.h"
#include "core/live_collection.h"
#include "core/live_object.h"
#include "database/db_albums.h"
#include "database/db_files.h"
#include "database/db_library_test_support.h"
#include "dialogs/albums/new_album_dlg.h"
#include "dialogs/albums/select_album_dlg.h"
#include "dialogs/launcher.h"
#include "dialogs/pictures/viewer_dlg.h"
#include "support/gui_test_support.h"
#include "support/modal_script.h"

namespace select_album_db_gui_test {

// Fixture that joins the test database to the dialogs. An album has to be put both in the
// database, where the previews are read, and in albums_, from which the picker lists its albums.
// The launcher is registered for the length of a test, so dialogs opened from other dialogs go
// through it.
class SelectAlbumDbTest : public dbtest::LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        albums_.reset(CSelfManagedCollection::Create("5E1EC7DB000000000000000000000001"));
        mainwnd::SetDialogLauncher(&launcher_);
    }
    void TearDown() override {
        // Unregistered first, because launcher_ dies with the fixture and the registered pointer
        // must not outlast it.
        mainwnd::SetDialogLauncher(nullptr);
        std::vector<GuidKey> keys;
        albums_->GetKeys(&keys);
        // The keys were copied out beforehand, so removing objects doesn't disturb a walk over the
        // collection.
        for (const GuidKey& k : keys) albums_->Remove(k);
        albums_.reset();
        LibraryTest::TearDown();
    }
    // Writes a picture file, gets GUIDs for its folder and then for the file in that folder, and
    // stores a file row with the given rotation. Returns the file's GUID once the database queue
    // has drained, so the row can be read at once.
    std::string AddPicture(const std::string& name, int rotation) {
        const std::string path = dir_.path() + "/" + name;
        // The 120 and 90 in the content agree with the resolution stored in the row below.
        testsupport::WriteFile(path, "PIC 120 90 24");
        std::string path_guid, file_guid;
        EXPECT_TRUE(DBGetFolderGuid(dir_.path(), &path_guid));
        EXPECT_TRUE(DBGetFileGuid(path_guid, name, &file_guid, 1));
        CT_FileInfo row;
        dbtest::FillFile(&row, file_guid, name, 1, path_guid);
        row.FI_ResX.value = 120;
        row.FI_ResY.value = 90;
        row.FI_Rotate.value = rotation;
        EXPECT_TRUE(DBAddFile(&row, 0));
        EXPECT_TRUE(DBWaitForQueue());
        return file_guid;
    }

    testsupport::TempDir dir_;
    std::unique_ptr<CSelfManagedCollection> albums_;
    dialogs::CDialogLauncher launcher_;
};

TEST_F(SelectAlbumDbTest, PreviewsComeFromTheAlbumAndADoubleClickOpensTheViewer) {
    const std::string album = dbtest::TestGuid(0xA1);
    auto row = std::make_unique<CT_AlbumInfo>();
    dbtest::FillAlbum(row.get(), album, "Harbour", "0002");
    row->AI_Offline.SetValue("0002");
    row->AI_AlbumRa.SetValue("0001");
    ASSERT_TRUE(DBAddAlbumInfo(row.get()));
    // A braced list is evaluated from left to right, so files[0] is one.jpg, the picture turned by
    // 90, and files[1] is two.jpg.
    const std::vector<std::string> files = {AddPicture("one.jpg", 90), AddPicture("two.jpg", 0),
                                            AddPicture("three.jpg", 0)};
    for (const std::string& f : files) ASSERT_TRUE(DBAddFileToAlbum(album, f));
    // The picker's worker reads the album's files from the database, so the queued additions must
    // be finished before the dialog is created.
    ASSERT_TRUE(DBWaitForQueue());
    auto* object = new CLiveAlbumObject(GuidKey::FromText(album));
    // The row has already been stored through its pointer above. Here the live object receives it,
    // and the unique_ptr gives it up.
    object->SetData(row.release());
    albums_->AddObject(object);

    CSelectAlbumDlg dlg(nullptr, false);
    // Set before CreateDialog, which fills the tree from this collection.
    dlg.SetAlbumCollection(albums_.get());
    ASSERT_TRUE(dlg.CreateDialog());
    // The previews arrive from the worker through the event loop, so the test has to keep handling
    // events until all three cells are filled.
    ASSERT_TRUE(gui_test::PumpUntil([&] { return dlg.CountFilledCells() == 3; }));
    // Each cell turned by its own picture's stored rotation.
    int two = -1;
    // The order of the cells is not assumed: each is matched by its file GUID, and two remembers
    // where two.jpg landed.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(dlg.GetCellFile(i) == files[0] ? 90 : 0, dlg.GetCell(i)->GetRotation()) << i;
        if (dlg.GetCellFile(i) == files[1]) two = i;
    }
    ASSERT_NE(-1, two);

    std::string banner;
    {
        // The script must be in place before the double click, because the viewer runs modally
        // inside ProcessWindowEvent, which returns after EndModal.
        gui_test::ModalScript script;
        script.Act([&](wxDialog* d) {
            auto* viewer = dynamic_cast<CViewDlg*>(d);
            ASSERT_NE(nullptr, viewer);
            banner = viewer->GetBanner()->GetCaption();
            viewer->EndModal(IDOK);
        });
        wxMouseEvent click(wxEVT_LEFT_DCLICK);
        click.SetEventObject(dlg.GetCell(two));
        dlg.GetCell(two)->ProcessWindowEvent(click);
        EXPECT_EQ(0u, script.remaining());
    }
    EXPECT_EQ("two.jpg", banner);
}

// The launcher's chooser answers as the test says: Finish (true, with an album GUID) or Back
// (false).
class ChooserLauncher : public dialogs::CDialogLauncher {
  public:
    // Records the album name and whether the window passed as form really is the album form. It
    // creates no album and leaves the folder argument alone.
    bool ChoosePicturesForNewAlbum(wxWindow*, wxWindow* form, const NewAlbumChoice& album, std::string*,
                                   std::string* album_guid) override {
        names.push_back(album.name);
        forms.push_back(dynamic_cast<CAddAlbumDlg*>(form) != nullptr);
        if (finish) *album_guid = dbtest::TestGuid(0xA1B);
        return finish;
    }
    bool finish = false;
    std::vector<std::string> names;
    std::vector<bool> forms;  // whether the album form was handed over (to be hidden)
};

// The new-album form through the launcher hands its values to the chooser, which makes the
// album on Finish: the form stores none itself, neither before nor after Back.
TEST_F(SelectAlbumDbTest, NewAlbumFormStoresTheAlbumForTheChooser) {
    ChooserLauncher launcher;
    // Takes the place of the fixture's launcher that SetUp registered.
    mainwnd::SetDialogLauncher(&launcher);
    for (bool finish : {false, true}) {
        launcher.finish = finish;
        gui_test::ModalScript script;
        script.Act([&](wxDialog* d) {
            auto* form = dynamic_cast<CAddAlbumDlg*>(d);
            ASSERT_NE(nullptr, form);
            form->GetNameEdit()->ChangeValue(finish ? "Kept" : "Dropped");
            // Sends the key to the form as a character hook event, so neither focus nor real
            // keyboard input is needed.
            auto press = [form](int key) {
                wxKeyEvent e(wxEVT_CHAR_HOOK);
                e.m_keyCode = key;
                e.SetEventObject(form);
                form->ProcessWindowEvent(e);
            };
            press(WXK_RETURN);                       // Choose...
            // After Finish the form has already ended its modal loop, so Escape is sent after Back
            // alone.
            if (form->IsModal()) press(WXK_ESCAPE);  // back from the chooser: cancel the form
        });
        EXPECT_EQ(finish, mainwnd::DialogLauncher().AddIndividualAlbum(nullptr));
        EXPECT_EQ(0u, script.remaining());
    }
    EXPECT_EQ((std::vector<std::string>{"Dropped", "Kept"}), launcher.names);
    ASSERT_EQ(2u, launcher.forms.size());
    EXPECT_TRUE(launcher.forms[0] && launcher.forms[1]);
    // The chooser stub stores nothing, so a row here could come from the form alone.
    EXPECT_EQ("0", Count("AlbumInfo"));
}

}  // namespace select_album_db_gui_test
