// The watched-folders dialog under Xvfb, driven by events over a real database.
#include "dialogs/albums/watched_dlg.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/listbox.h>

#include <filesystem>
#include <map>

#include "controls/controls_test_util.h"
#include "core/time_format.h"
#include "database/db_folders.h"
#include "database/db_library_test_support.h"
#include "pictures/watched_folders.h"
#include "pictures/watched_test_env.h"
#include "support/gui_test_support.h"

namespace {

namespace fs = std::filesystem;

class WatchedDlgTest : public dbtest::LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        watchedtest::UseFixedWatchedFolderEnvironment();
        fs::create_directories(photos_.path() + "/Home");
        fs::create_directories(photos_.path() + "/Trip");
        std::string guid;
        ASSERT_TRUE(DBGetPathGuid(photos_.path() + "/Home/", &guid));
        ASSERT_TRUE(DBAddOneWatched(guid, "0001", GetCurrentTimestamp()));
        ASSERT_TRUE(DBWaitForQueue());
    }
    void TearDown() override {
        pictures::SetWatchedFolderEnvironment({});
        LibraryTest::TearDown();
    }
    pictures::WatchedDlgServices Services() {
        pictures::WatchedDlgServices s = DefaultWatchedDlgServices();
        s.get_setting = [this](const std::string& name, std::uint32_t* v) {
            auto it = settings_.find(name);
            if (it == settings_.end()) return false;
            *v = it->second;
            return true;
        };
        s.set_setting = [this](const std::string& name, std::uint32_t v) { settings_[name] = v; };
        s.deregister_notifications = [] {};
        s.register_notifications = [] {};
        s.rescan = [this](std::function<void(int)> done) {
            ++rescans_;
            done(0);
            return true;
        };
        s.broadcast_album_update = [] {};
        return s;
    }
    static void Click(wxWindow* button) {
        wxCommandEvent e(wxEVT_BUTTON, button->GetId());
        e.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(e);
    }
    static void Toggle(wxCheckBox* box) {
        box->SetValue(!box->GetValue());
        wxCommandEvent e(wxEVT_CHECKBOX, box->GetId());
        e.SetEventObject(box);
        e.SetInt(box->GetValue());
        box->GetEventHandler()->ProcessEvent(e);
    }

    testsupport::TempDir photos_;
    std::map<std::string, std::uint32_t> settings_{{"AlbumScanPrivate", 1}, {"AlbumScanAdult", 1}};
    int rescans_ = 0;
};

TEST_F(WatchedDlgTest, ListAndChoicesRoundTripAndOkStoresThem) {
    auto* dlg = new CWatchedDlg(nullptr, Services());
    std::string failure;
    dlg->choose_folder = [&](wxWindow*) { return photos_.path() + "/Trip"; };
    dlg->show_failure = [&](const std::string& text) { failure = text; };
    ASSERT_TRUE(dlg->CreateDialog());
    EXPECT_EQ("Albums", dlg->GetTitle());
    ASSERT_NE(nullptr, dlg->GetBanner());
    EXPECT_EQ("Watched folders", dlg->GetBanner()->GetCaption());
    ASSERT_EQ(1u, dlg->GetList()->GetCount());
    EXPECT_EQ(photos_.path() + "/Home/", dlg->GetList()->GetString(0).utf8_string());
    EXPECT_TRUE(dlg->GetCheck(IDC_WATCHED_PRIVATE)->GetValue());
    EXPECT_FALSE(dlg->GetCheck(IDC_WATCHED_OFFLINE)->GetValue());
    EXPECT_TRUE(dlg->GetCheck(IDC_WATCHED_ADULT)->GetValue());

    // A folder added through the chooser (twice: listed once), one made up by hand.
    Click(dlg->FindWindow(IDC_WATCHED_ADD));
    Click(dlg->FindWindow(IDC_WATCHED_ADD));
    dlg->GetList()->Append(photos_.path() + "/nowhere");
    ASSERT_EQ(3u, dlg->GetList()->GetCount());
    EXPECT_EQ(photos_.path() + "/Trip", dlg->GetList()->GetString(1).utf8_string());
    Toggle(dlg->GetCheck(IDC_WATCHED_PRIVATE));
    Toggle(dlg->GetCheck(IDC_WATCHED_OFFLINE));

    dlg->Show();
    ASSERT_TRUE(gui_test::PumpUntil([&] { return dlg->IsShownOnScreen(); }));
    gui_test::PumpUntil([] { return false; }, 200);  // let it paint
    {
        const wxSize size = dlg->GetClientSize();
        wxBitmap shot(size.x, size.y, 24);
        wxMemoryDC mem(shot);
        wxClientDC screen(dlg);
        mem.Blit(0, 0, size.x, size.y, &screen, 0, 0);
        mem.SelectObject(wxNullBitmap);
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
        EXPECT_TRUE(shot.SaveFile("watched-folders-dialog.png", wxBITMAP_TYPE_PNG));
    }

    Click(dlg->FindWindow(IDOK));
    EXPECT_EQ("2", Count("WatchPath"));
    EXPECT_EQ("1", Count("AlbumInfo", "AI_AlbumNa='Trip' AND AI_AlbumTy='0002' AND AI_Offline='0001' AND "
                                      "AI_AlbumRa='9999'"));
    EXPECT_EQ("1", Count("AlbumInfo", "AI_AlbumNa='Home'"));
    EXPECT_EQ((std::map<std::string, std::uint32_t>{
                  {"AlbumScanPrivate", 0}, {"AlbumScanOffline", 1}, {"AlbumScanAdult", 1}}),
              settings_);
    EXPECT_EQ(1, rescans_);
    EXPECT_NE(std::string::npos, failure.find(photos_.path() + "/nowhere")) << failure;
    dlg->Destroy();
}

TEST_F(WatchedDlgTest, RemoveThenCancelChangesNothing) {
    CWatchedDlg dlg(nullptr, Services());
    ASSERT_TRUE(dlg.CreateDialog());
    controls_test::ModalAnswerer<CWatchedDlg> answer([](CWatchedDlg* d) {
        d->GetList()->SetSelection(0);
        Click(d->FindWindow(IDC_WATCHED_REMOVE));
        EXPECT_EQ(0u, d->GetList()->GetCount());
        Toggle(d->GetCheck(IDC_WATCHED_ADULT));
        controls_test::SendCharHook(d, WXK_ESCAPE);
    });
    EXPECT_EQ(IDCANCEL, dlg.DoModal());
    EXPECT_TRUE(answer.done());
    EXPECT_EQ("1", Count("WatchPath"));
    EXPECT_EQ("0", Count("AlbumInfo"));
    EXPECT_EQ(0, rescans_);
    EXPECT_EQ(2u, settings_.size());
    EXPECT_EQ(1u, settings_["AlbumScanAdult"]);
}

}  // namespace
