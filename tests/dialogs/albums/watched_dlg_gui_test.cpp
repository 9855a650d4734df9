// The watched-folders dialog under Xvfb, driven by events over a real database.
#include "dialogs/albums/watched_dlg.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "controls/controls_test_util.h"
#include "controls/window_message.h"
#include "core/global_collections.h"
#include "core/time_format.h"
#include "database/db_folders.h"
#include "database/db_library_test_support.h"
#include "messages/peermsg_envelope.h"
#include "messages/srvmsg.h"
#include "pictures/watched_folders.h"
#include "pictures/watched_test_env.h"
#include "services/service_sender.h"
#include "support/gui_test_support.h"

namespace {

namespace fs = std::filesystem;

// Drives the watched-folders dialog with hand-made events over a test database, while settings and
// rescans go to members of the fixture instead of the program. SetUp leaves one folder watched,
// Services() supplies the dialog's outside calls, and the static helpers turn clicks, keys and
// ticks into events that are handled before they return. The tests edit the list, end the dialog
// with OK or Escape, and then compare the database tables, settings_ and rescans_ with what that
// ending should leave. One test puts the real album broadcast back and records the peers it
// reaches.
class WatchedDlgTest : public dbtest::LibraryTest {
  protected:
    // Both folders exist on disk, but only Home gets a watched row, so Trip is there for the tests
    // to add. No album row is written here.
    void SetUp() override {
        LibraryTest::SetUp();
        watchedtest::UseFixedWatchedFolderEnvironment();
        fs::create_directories(photos_.path() + "/Home");
        fs::create_directories(photos_.path() + "/Trip");
        std::string guid;
        ASSERT_TRUE(DBGetPathGuid(photos_.path() + "/Home/", &guid));
        ASSERT_TRUE(DBAddOneWatched(guid, "0001", GetCurrentTimestamp()));
        // The watched row is written through the database queue, so it has to be flushed before a
        // test opens the dialog and reads the list.
        ASSERT_TRUE(DBWaitForQueue());
    }
    void TearDown() override {
        pictures::SetWatchedFolderEnvironment({});
        LibraryTest::TearDown();
    }
    // Starts from the default services, so whatever is not replaced below runs for real against
    // the test database. The lambdas capture the fixture and may only be called while it lives.
    pictures::WatchedDlgServices Services() {
        pictures::WatchedDlgServices s = DefaultWatchedDlgServices();
        // An absent name returns false and leaves *v untouched. AlbumScanOffline starts out
        // absent, which is why its box is expected to be unticked.
        s.get_setting = [this](const std::string& name, std::uint32_t* v) {
            auto it = settings_.find(name);
            if (it == settings_.end()) return false;
            *v = it->second;
            return true;
        };
        s.set_setting = [this](const std::string& name, std::uint32_t v) { settings_[name] = v; };
        s.deregister_notifications = [] {};
        s.register_notifications = [] {};
        // Calls done(0) before returning, so whatever the dialog does on completion has already
        // happened when the OK click returns.
        s.rescan = [this](std::function<void(int)> done) {
            ++rescans_;
            done(0);
            return true;
        };
        s.broadcast_album_update = [] {};
        return s;
    }
    // Command events travel up to the parent windows, so a handler bound on the dialog sees this
    // one too.
    static void Click(wxWindow* button) {
        wxCommandEvent e(wxEVT_BUTTON, button->GetId());
        e.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(e);
    }
    // A click on one of the buddy strip's buttons (0 "New", 1 "Delete").
    static void ClickBuddy(CWatchedDlg* dlg, int button) {
        // The point lies 5 pixels inside the button's rectangle, and press and release share it,
        // so they count as one click on that button. Mouse events do not travel to parents, hence
        // they go to the strip itself.
        CListSelectBoxBuddy* buddy = dlg->GetBuddy();
        const wxPoint at = buddy->ButtonRect(button).GetPosition() + wxPoint(5, 5);
        for (wxEventType t : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}) {
            wxMouseEvent e(t);
            e.SetPosition(at);
            e.SetEventObject(buddy);
            buddy->ProcessWindowEvent(e);
        }
    }
    static void Key(wxWindow* w, int key) {
        wxKeyEvent e(wxEVT_KEY_DOWN);
        e.m_keyCode = key;
        e.SetEventObject(w);
        w->ProcessWindowEvent(e);
    }
    // "New", then the line's "..." button (the dialog's folder chooser), then Enter.
    static void AddThroughChooser(CWatchedDlg* dlg) {
        ClickBuddy(dlg, 0);
        CWatchedFolderList* list = dlg->GetList();
        // A failed ASSERT here leaves only this helper, not the calling test.
        ASSERT_TRUE(list->GetEdit()->IsShown());
        ASSERT_TRUE(list->GetBrowseButton()->IsShown());
        // The browse notification is built by hand and passed by address. It must be handled
        // before Enter is sent, because Enter accepts the text that the chooser put into the edit.
        InPlaceNotify browse{list->GetBrowseButton(), controls::kInPlaceBrowse, list->GetBrowseButton()->GetId(), 0,
                             0};
        SendWindowMessage(list, InPlaceCtrlMessage(), 0, reinterpret_cast<std::intptr_t>(&browse));
        Key(list->GetEdit(), WXK_RETURN);
    }
    static std::vector<std::string> Lines(CWatchedDlg* dlg) {
        std::vector<std::string> out;
        for (int i = 0; i < dlg->GetList()->GetCount(); ++i) out.push_back(dlg->GetList()->GetLineText(i));
        return out;
    }
    // The dialog's own OK button (the list's in-place edit has id 1 as well).
    static wxWindow* OkButton(CWatchedDlg* dlg) {
        // Only direct children are looked at; a recursive search by id could return the list's
        // edit instead.
        for (wxWindow* child : dlg->GetChildren())
            if (child->GetId() == IDOK) return child;
        return nullptr;
    }
    static void Toggle(wxCheckBox* box) {
        // SetValue changes the box without sending an event, so the click's event is built below
        // with the new state in its int.
        box->SetValue(!box->GetValue());
        wxCommandEvent e(wxEVT_CHECKBOX, box->GetId());
        e.SetEventObject(box);
        e.SetInt(box->GetValue());
        box->GetEventHandler()->ProcessEvent(e);
    }

    testsupport::TempDir photos_;
    // The offline setting is left out on purpose of the two starting entries, so a test can tell a
    // stored choice from an untouched one by the map's size.
    std::map<std::string, std::uint32_t> settings_{{"AlbumScanPrivate", 1}, {"AlbumScanAdult", 1}};
    int rescans_ = 0;
};

TEST_F(WatchedDlgTest, ListAndChoicesRoundTripAndOkStoresThem) {
    auto* dlg = new CWatchedDlg(nullptr, Services());
    std::string failure;
    // Replaces the folder chooser, so that no modal window opens and each browse yields Trip.
    dlg->choose_folder = [&](wxWindow*) { return photos_.path() + "/Trip"; };
    dlg->show_failure = [&](const std::string& text) { failure = text; };
    ASSERT_TRUE(dlg->CreateDialog());
    EXPECT_EQ("Albums", dlg->GetTitle());
    ASSERT_NE(nullptr, dlg->GetBanner());
    EXPECT_EQ("Watched folders", dlg->GetBanner()->GetCaption());
    EXPECT_EQ(std::vector<std::string>{photos_.path() + "/Home/"}, Lines(dlg));
    EXPECT_EQ("Watched folders:", dlg->GetBuddy()->GetLabel());
    EXPECT_TRUE(dlg->GetCheck(IDC_WATCHED_PRIVATE)->GetValue());
    EXPECT_FALSE(dlg->GetCheck(IDC_WATCHED_OFFLINE)->GetValue());
    EXPECT_TRUE(dlg->GetCheck(IDC_WATCHED_ADULT)->GetValue());

    // The strip's buttons take the mouse: the dialog must be on screen.
    dlg->Show();
    ASSERT_TRUE(gui_test::PumpUntil([&] { return dlg->IsShownOnScreen(); }));
    // A folder added through the chooser (twice: stored once), one typed by hand.
    AddThroughChooser(dlg);
    // The list itself keeps duplicates: it shows four lines after this block, although OK stores
    // just one new folder.
    AddThroughChooser(dlg);
    ClickBuddy(dlg, 0);
    dlg->GetList()->GetEdit()->SetValue(wxString::FromUTF8(photos_.path() + "/nowhere"));
    Key(dlg->GetList()->GetEdit(), WXK_RETURN);
    EXPECT_EQ((std::vector<std::string>{photos_.path() + "/Home/", photos_.path() + "/Trip",
                                        photos_.path() + "/Trip", photos_.path() + "/nowhere"}),
              Lines(dlg));
    // Private goes from 1 to 0 and offline from absent to 1, while adult stays at 1; the settings
    // map compared after OK holds exactly these.
    Toggle(dlg->GetCheck(IDC_WATCHED_PRIVATE));
    Toggle(dlg->GetCheck(IDC_WATCHED_OFFLINE));

    // The predicate never holds, so this pumps events until the time limit.
    gui_test::PumpUntil([] { return false; }, 200);  // let it paint
    {
        // Every picture of the dialog (banner, strip, buttons) is drawn: no missing-picture cross.
        const wxImage shot = gui_test::CaptureClient(dlg, "watched-folders-dialog");
        int x = -1, y = -1;
        EXPECT_FALSE(gui_test::ShowsPlaceholderCross(shot, &x, &y)) << "at " << x << "," << y;
    }

    Click(OkButton(dlg));
    // Four lines become two rows: Home was stored already, Trip counts once, and the missing
    // folder is refused.
    EXPECT_EQ("2", Count("WatchPath"));
    EXPECT_EQ("1", Count("AlbumInfo", "AI_AlbumNa='Trip' AND AI_AlbumTy='0002' AND AI_Offline='0001' AND "
                                      "AI_AlbumRa='9999'"));
    // Home gets its album at OK as well, although it was watched before the dialog opened.
    EXPECT_EQ("1", Count("AlbumInfo", "AI_AlbumNa='Home'"));
    EXPECT_EQ((std::map<std::string, std::uint32_t>{
                  {"AlbumScanPrivate", 0}, {"AlbumScanOffline", 1}, {"AlbumScanAdult", 1}}),
              settings_);
    // One rescan serves the whole OK, however many folders were added.
    EXPECT_EQ(1, rescans_);
    EXPECT_NE(std::string::npos, failure.find(photos_.path() + "/nowhere")) << failure;
    dlg->Destroy();
}

TEST_F(WatchedDlgTest, RemoveThenCancelChangesNothing) {
    CWatchedDlg dlg(nullptr, Services());
    ASSERT_TRUE(dlg.CreateDialog());
    // The answerer is set up before DoModal because DoModal does not return until the dialog ends;
    // the lambda runs while it is open.
    controls_test::ModalAnswerer<CWatchedDlg> answer([](CWatchedDlg* d) {
        d->GetList()->SetSelection(0);
        ClickBuddy(d, 1);
        EXPECT_EQ(0, d->GetList()->GetCount());
        Toggle(d->GetCheck(IDC_WATCHED_ADULT));
        controls_test::SendCharHook(d, WXK_ESCAPE);
    });
    EXPECT_EQ(IDCANCEL, dlg.DoModal());
    EXPECT_TRUE(answer.done());
    // The line was gone from the list, yet the row remains: removal reaches the database only
    // through OK.
    EXPECT_EQ("1", Count("WatchPath"));
    EXPECT_EQ("0", Count("AlbumInfo"));
    EXPECT_EQ(0, rescans_);
    // The size is checked first because operator[] below would insert a missing name.
    EXPECT_EQ(2u, settings_.size());
    EXPECT_EQ(1u, settings_["AlbumScanAdult"]);
}

// Records the album updates the broadcast sends, as an online user.
class AlbumUpdateRecorder : public services::IServiceSender {
  public:
    bool IsOnline() override { return true; }
    int SendServerMessageSync(const srvmsg::Message&, srvmsg::Message*) override { return 1; }
    void SendServerRequestAsync(std::unique_ptr<srvmsg::Message>) override {}
    bool SendPeerMessageAsync(const std::string& peer, std::unique_ptr<peermsg::Message> request, int,
                              int) override {
        // The lock lets messages be sent from another thread than the one reading the list.
        std::lock_guard<std::mutex> lock(mutex_);
        // Other peer requests are accepted but not recorded, so Peers() holds album updates alone.
        if (request && request->request && request->request->AlbumUpdate) peers_.push_back(peer);
        return true;
    }
    std::vector<std::string> Peers() {
        std::lock_guard<std::mutex> lock(mutex_);
        return peers_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> peers_;
};

TEST_F(WatchedDlgTest, AFolderAddedWithoutNewPicturesIsAnnouncedToOnlineContacts) {
    ASSERT_TRUE(CreateGlobalCollections());
    // The two contacts differ in GUID and status only: F1 has \"0001\" and is expected to be told,
    // F2 has \"0000\" and is not.
    for (auto [n, status] : {std::pair{0xF1u, "0001"}, std::pair{0xF2u, "0000"}}) {
        auto* row = new CT_ContactBaseInfo;
        row->CB_UserGUI.SetValue(dbtest::TestGuid(n));
        row->CB_MeToThe.SetValue("0002");
        row->CB_StatusF.SetValue(status);
        auto* contact = new CLiveContactObject(GuidKey::FromText(dbtest::TestGuid(n)));
        contact->SetData(row);
        ASSERT_GT(g_pContactCollection->AddObject(contact), 0);
    }
    AlbumUpdateRecorder sender;
    // The registered sender is a local object, so it is taken back at the end of the test before
    // it goes out of scope.
    services::SetServiceSender(&sender);
    pictures::WatchedDlgServices s = Services();
    s.broadcast_album_update = DefaultWatchedDlgServices().broadcast_album_update;  // the real one

    auto* dlg = new CWatchedDlg(nullptr, s);
    ASSERT_TRUE(dlg->CreateDialog());
    // AddItem puts the line in directly, without strip or edit, so this dialog need not be on
    // screen.
    dlg->GetList()->AddItem(photos_.path() + "/Trip");
    Click(OkButton(dlg));
    // The rescan reported 0, so the added folder alone is enough to cause the announcement.
    EXPECT_EQ(std::vector<std::string>{dbtest::TestGuid(0xF1)}, sender.Peers());  // the offline one is skipped
    EXPECT_EQ("1", Count("AlbumInfo", "AI_AlbumNa='Trip'"));
    dlg->Destroy();
    services::SetServiceSender(nullptr);
    DestroyGlobalCollections();
}

}  // namespace
