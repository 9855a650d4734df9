// A new album from start to end through the real dialog launcher, over a real database and a
// folder of real pictures: the album form, "Choose..." into the picture chooser, the folder's
// pictures added, Finish, and afterwards the album with its pictures stored and the form
// closed as finished.
#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <filesystem>

#include "controls/controls_test_util.h"
#include "controls/wx_window_target.h"
#include "core/global_collections.h"
#include "core/live_option.h"
#include "core/settings_table.h"
#include "database/db_albums.h"
#include "database/db_files.h"
#include "database/db_library_test_support.h"
#include "dialogs/account/prompts.h"
#include "dialogs/albums/new_album_dlg.h"
#include "dialogs/launcher.h"
#include "dialogs/pictures/chooser_dlg.h"
#include "dialogs/service_dialogs.h"
#include "mainwnd/frame/frame_accessors.h"
#include "mainwnd/frame/frame_wiring.h"
#include "mainwnd/frame/tarvo_frame.h"
#include "mainwnd/thumbs/thumb_ctrl.h"
#include "mainwnd/thumbs/thumb_viewer.h"
#include "pictures/picture_fixtures.h"
#include "pictures/picture_library.h"
#include "services/packages/package_manager.h"
#include "services/sharing_commands.h"
#include "support/gui_test_support.h"
#include "support/modal_script.h"

namespace new_album_flow_gui_test {

namespace fs = std::filesystem;
using dbtest::TestGuid;

class NewAlbumFlowTest : public dbtest::LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        // The program's own caches and decoder, so that the lists show the real thumbnails.
        ASSERT_TRUE(pictures::CreateImageCaches(cache_dir_.path()));
        ASSERT_TRUE(pictures::StartImageDispatchers());
        ASSERT_TRUE(g_userOptions.Open("Software\\Qarn\\Tarvo\\1.5\\" + TestGuid(0xF10)));
        settings::DeclareUserOptions(g_userOptions, settings::DefaultEnvironment(), settings::UserVaults{});
        // The identity new albums and the folder's pictures are filed under.
        g_userOptions.SetString("LocalClientGUID", TestGuid(0xC1));
        g_userOptions.SetString("MachineGUID", TestGuid(0x3C));
        folder_ = photos_.path() + "/Beach";
        fs::create_directories(folder_);
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
            picture_fixtures::WriteFile(folder_ + "/" + name, picture_fixtures::Jpeg(64, 48));
        // The chooser opens on the folder the form last browsed.
        g_userOptions.SetString("LastAlbumBrowsedFolder", folder_);
        mainwnd::SetDialogLauncher(&launcher_);
    }
    void TearDown() override {
        mainwnd::SetDialogLauncher(nullptr);
        g_userOptions.Close();
        pictures::FlushImageDispatch();
        pictures::StopImageDispatchers();
        LibraryTest::TearDown();
        pictures::DeleteImageCaches();
    }
    std::string Q(const std::string& sql) { return dbtest::QueryFile(DatabaseFile(), sql); }

    testsupport::TempDir photos_, cache_dir_;
    std::string folder_;
    dialogs::CDialogLauncher launcher_;
};

TEST_F(NewAlbumFlowTest, FormThenChooserThenFinishStoresTheAlbumWithItsPictures) {
    gui_test::ModalScript script;
    bool form_open_in_chooser = false, progress_shown = false, form_ended = false;
    bool shot = false;  // the verifying state's screenshot taken
    script
        .Act([&](wxDialog* d) {  // the album form
            auto* form = dynamic_cast<CAddAlbumDlg*>(d);
            ASSERT_NE(nullptr, form);
            form->GetNameEdit()->ChangeValue("Beach 2004");
            gui_test::PumpUntil([] { return false; }, 150);
            gui_test::CaptureClient(form, "flow-1-form");
            controls_test::ClickButton(form, IDC_ALBUM_CHOOSE);  // returns once the chooser has ended
            // Finish ends the form too. A form hidden but left in its loop would keep the test
            // waiting for ever: end that loop, so the test fails instead.
            form_ended = !form->IsModal() && !form->IsShown() && form->GetReturnCode() == IDOK;
            if (!form_ended) wxEventLoopBase::GetActive()->ScheduleExit();
        })
        .Act([&](wxDialog* d) {  // the picture chooser, over the form
            auto* chooser = dynamic_cast<dialogs::CChooseImagesDlg*>(d);
            ASSERT_NE(nullptr, chooser);
            form_open_in_chooser = d->GetParent() && d->GetParent()->IsShown();
            ASSERT_TRUE(gui_test::PumpUntil([chooser] {
                return chooser->GetFolderList()->GetItemCount() == 3 && chooser->GetReadJob() &&
                       chooser->GetReadJob()->TakeBatch().registered;
            }));
            chooser->AddAll();
            gui_test::PumpUntil([] { return false; }, 300);  // the thumbnails
            gui_test::CaptureClient(chooser, "flow-2-chooser");
            auto* progress = dynamic_cast<wxStaticText*>(chooser->FindWindow(dialogs::IDC_CHOOSER_PROGRESS));
            ASSERT_NE(nullptr, progress);
            // The verifying state, for a person to look at: taken when the worker's next message
            // arrives after the progress text was first set (handlers bound last run first).
            chooser->Bind(controls::EVT_WINDOW_MESSAGE, [&shot, chooser, progress](controls::WindowMessageEvent& e) {
                if (!shot && !progress->GetLabel().empty()) {
                    shot = true;
                    chooser->Update();
                    gui_test::CaptureClient(chooser, "flow-3-finishing");
                }
                e.Skip();
            });
            controls_test::ClickButton(chooser, IDOK);  // Finish: verifies on a worker, then makes the album
            progress_shown = progress->IsShown() && !chooser->FindWindow(IDOK)->IsEnabled();
        });

    EXPECT_TRUE(launcher_.AddIndividualAlbum(nullptr)) << "the form ends as finished";
    EXPECT_EQ(0, script.unexpected()) << (script.seen().empty() ? "" : script.seen().back().text);
    EXPECT_EQ(0u, script.remaining());
    ASSERT_EQ(2u, script.seen().size());
    EXPECT_TRUE(form_open_in_chooser);
    EXPECT_TRUE(form_ended) << "the form closes as finished, not hidden in its loop";
    EXPECT_TRUE(progress_shown) << "Finish shows the progress text and is disabled while verifying";

    const std::string album = Q("SELECT AI_AlbumGU FROM AlbumInfo WHERE AI_AlbumNa='Beach 2004'");
    ASSERT_EQ(32u, album.size()) << album;
    EXPECT_EQ(TestGuid(0xC1), Q("SELECT AI_UserGUI FROM AlbumInfo WHERE AI_AlbumGU='" + album + "'"));
    EXPECT_EQ("3", Q("SELECT COUNT(*) FROM AlbToFile WHERE AF_AlbumGU='" + album + "'"));
    EXPECT_EQ("3", Q("SELECT COUNT(*) FROM FileInfo f JOIN AlbToFile a ON a.AF_FileGUI=f.FI_FileGUI "
                     "WHERE a.AF_AlbumGU='" + album + "' AND f.FI_ResX=64"))
        << "the pictures are verified";
    std::string last_folder;
    EXPECT_TRUE(g_userOptions.GetString("LastAlbumBrowsedFolder", &last_folder));
    EXPECT_EQ(folder_, last_folder);
}

// The full "Add albums" form's Instant Album Builder is the main window's: the pictures it files
// into the album on the screen show there at once, while the form stays open. So do those of the
// builder the share command offers when nothing is shared yet.
class FilingBuilder : public dialogs::CDialogLauncher {
  public:
    std::function<void()> scan;
    bool InstantAlbumBuilder(wxWindow*, const std::string&) override {
        if (scan) scan();
        return true;
    }
    void RunInstantAlbumBuilder(wxWindow*, const std::string&, const std::string&) override {
        if (scan) scan();
    }
};

class BuilderFromTheFormTest : public NewAlbumFlowTest {
  protected:
    void SetUp() override {
        NewAlbumFlowTest::SetUp();
        ASSERT_TRUE(CreateGlobalCollections());
        mainwnd::SetDialogLauncher(&builder_);
        CT_AlbumInfo row;
        row.AI_AlbumGU.SetValue(kAlbum);
        row.AI_UserGUI.SetValue(TestGuid(0xC1));
        row.AI_Machine.SetValue(TestGuid(0x3C));
        row.AI_AlbumNa.SetValue("Beach");
        row.AI_AlbumTy.SetValue("0003");
        row.AI_Offline.SetValue("0002");
        row.AI_AlbumRa.SetValue("0001");
        row.AI_ViewTyp.SetValue("0000");
        row.AI_IsLocal.value = 1;
        ASSERT_TRUE(g_LiveDB.InsertRow(&row));
        File("a.jpg");
        g_userOptions.SetString("LastSelectedAlbumGuid", kAlbum);
    }
    void TearDown() override {
        services::SetServiceDialogs(nullptr);
        if (frame_) {
            mainwnd::UnwireMainWindow();
            frame_->Destroy();
            gui_test::PumpUntil([] { return false; }, 100);
            wxTheApp->SetTopWindow(nullptr);
        }
        VantrelScriptedPackage::DeletePackageManager();
        DestroyGlobalCollections();
        NewAlbumFlowTest::TearDown();
    }
    // One of the folder's pictures, recorded and filed into the album.
    void File(const std::string& name) {
        std::string folder, file;
        ASSERT_TRUE(DBGetFileGuidFromPath(folder_ + "/" + name, &folder, &file));
        CT_FileInfo row;
        row.FI_FileGUI.SetValue(file);
        row.FI_PathGUI.SetValue(folder);
        row.FI_OwnCGui.SetValue(TestGuid(0xC1));
        row.FI_OwnMGui.SetValue(TestGuid(0x3C));
        row.FI_Name.SetValue(name);
        row.FI_Date.SetValue("20200101 12:00:00");
        row.FI_Size.value = static_cast<int>(fs::file_size(folder_ + "/" + name));
        row.FI_ResX.value = 64;
        row.FI_ResY.value = 48;
        row.FI_IsLocal.value = 1;
        ASSERT_TRUE(DBUpdateOrAddFile(&row));
        ASSERT_TRUE(DBAddFileToAlbum(kAlbum, file));
        ASSERT_TRUE(DBWaitForQueue());
    }

    // The main window, showing the album with its one picture.
    void ShowTheAlbum(CThumbViewer** view) {
        CTarvoFrame::Callbacks cb;
        cb.watch_sleep = false;
        cb.watch_session_end = false;
        frame_ = new CTarvoFrame(cb);
        ASSERT_TRUE(frame_->Create());
        wxTheApp->SetTopWindow(frame_);
        mainwnd::WireMainWindow(*frame_, {});
        frame_->Show();
        *view = GetThumbViewer();
        ASSERT_NE(*view, nullptr);
        ASSERT_TRUE(gui_test::PumpUntil([&] { return (*view)->GetItemCount() == 1; }));
    }

    const std::string kAlbum = TestGuid(0xA1B);
    FilingBuilder builder_;
    CTarvoFrame* frame_ = nullptr;
};

TEST_F(BuilderFromTheFormTest, PicturesTheBuilderFilesShowInTheAlbumOnTheScreen) {
    CThumbViewer* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(ShowTheAlbum(&view));
    builder_.scan = [&] { File("b.jpg"); };
    int listed = 0;
    CAddAlbumDlgFull form(nullptr, "Add individual, scanned or watched albums", frame_);
    controls_test::ModalAnswerer<CAddAlbumDlgFull> answer([&](CAddAlbumDlgFull* d) {
        controls_test::ClickButton(d, IDC_ALBUM_BUILDER);
        gui_test::PumpUntil([&] { return view->GetItemCount() == 2; });
        listed = view->GetItemCount();
        EXPECT_TRUE(d->IsModal()) << "the form stays open";
        controls_test::SendCharHook(d, WXK_ESCAPE);
    });
    EXPECT_EQ(IDCANCEL, form.DoModal());
    EXPECT_TRUE(answer.done());
    EXPECT_EQ(listed, 2) << "the album on the screen does not show the picture filed into it";
}

TEST_F(BuilderFromTheFormTest, PicturesTheSharePromptsBuilderFilesShowInTheAlbumOnTheScreen) {
    CThumbViewer* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(ShowTheAlbum(&view));
    dialogs::CServiceDialogs service_dialogs;
    services::SetServiceDialogs(&service_dialogs);
    builder_.scan = [&] { File("b.jpg"); };
    // "Create a shareable album": the user picks the scan.
    controls_test::ModalAnswerer<CSuggestAddDlg> answer(
        [](CSuggestAddDlg* d) { controls_test::ClickButton(d, IDC_SUGGEST_SCAN); });
    services::SuggestSharedAlbum();
    EXPECT_TRUE(answer.done());
    EXPECT_TRUE(gui_test::PumpUntil([&] { return view->GetItemCount() == 2; }))
        << "the album on the screen does not show the picture filed into it";
}

}  // namespace new_album_flow_gui_test
