#include "mainwnd/panes/picture_browser.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/thread.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "controls/menus.h"
#include "controls/viewer/vr_viewer.h"
#include "core/global_collections.h"
#include "core/live_collection.h"
#include "database/db_tables.h"
#include "database/live_thumb_object.h"
#include "mainwnd/dialog_launcher.h"
#include "mainwnd/model/panes/picture_commands_model.h"
#include "mainwnd/model/panes/search_results.h"
#include "mainwnd/panes/picture_commands_ui.h"
#include "messages/srvmsg_public.h"
#include "pictures/jpeg_codec.h"
#include "platform/ui_dispatch.h"
#include "services/contacts.h"
#include "support/gui_test_support.h"

namespace {

class BrowserUiDispatcher : public platform::IUiDispatcher {
  public:
    bool Post(std::function<void()> fn) override {
        wxTheApp->CallAfter(std::move(fn));
        return true;
    }
    bool IsUiThread() const override { return wxIsMainThread(); }
};

std::string BrowserGuid(int n) {
    char text[33];
    std::snprintf(text, sizeof text, "%032X", 0xB0000 + n);
    return text;
}

// A picture of one colour with a white bar across its top third, so a turn shows.
std::vector<std::uint8_t> BrowserColouredJpeg(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    pictures::Bitmap bitmap;
    bitmap.Allocate(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &bitmap.pixels[(static_cast<std::size_t>(y) * w + x) * 4];
            const bool bar = y < h / 3 && x > w / 8 && x < w * 7 / 8;
            p[0] = bar ? 255 : b;
            p[1] = bar ? 255 : g;
            p[2] = bar ? 255 : r;
            p[3] = 255;
        }
    std::vector<std::uint8_t> bytes;
    std::string error;
    pictures::EncodeJpeg(bitmap, {}, &bytes, &error);
    return bytes;
}

class BrowserRecordingHost : public mainwnd::IPictureCommandHost {
  public:
    bool IsOwnPicture(const CT_FileInfo&) override { return true; }
    bool StoreFileRow(const CT_FileInfo& row) override {
        stored.push_back(row.FI_FileGUI.Value());
        return true;
    }
    bool MarkAlbumsHoldingFileChanged(const std::string&) override { return false; }
    void BroadcastAlbumUpdate() override {}
    bool FindFilePath(const std::string&, std::string*) override { return false; }
    bool DeleteDiskFile(const std::string&, std::string*) override { return false; }
    void RemoveFileFromAllAlbums(const CT_FileInfo&) override {}
    void RemoveFileFromAlbum(const CT_FileInfo&, const CT_AlbumInfo&) override {}
    bool ReadFileRow(const std::string&, CT_FileInfo*) override { return false; }
    int RunPackageStep(const std::string&, const std::string&) override { return 0; }
    void ReportError(const std::string&) override {}
    std::vector<std::string> stored;
};

class PictureBrowserGui : public testing::Test {
  protected:
    void SetUp() override {
        platform::SetUiDispatcher(&ui_);
        // A folder of this process: the tests of this program run side by side.
        folder_ = testing::TempDir() + "/picture_browser_gui_" + std::to_string(getpid());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        collection_ = CSelfManagedCollection::Create("picture browser test");
        const std::uint8_t colours[4][3] = {{200, 40, 40}, {40, 160, 60}, {40, 80, 200}, {220, 180, 40}};
        for (int i = 0; i < 4; ++i) AddPicture(i, BrowserColouredJpeg(480, 360, colours[i][0], colours[i][1], colours[i][2]));
        // The fifth is no picture at all, though its record gives a size (the others' sizes
        // come from their files).
        AddPicture(4, std::vector<std::uint8_t>(600, 0x5A));
        ChangeRow(4, [](CT_FileInfo& row) {
            row.FI_ResX.value = 480;
            row.FI_ResY.value = 360;
        });

        frame_ = new wxFrame(nullptr, wxID_ANY, "browser", wxDefaultPosition, wxSize(820, 640));
        browser_ = new CImageBrowser(frame_, 1001);
        ImageBrowserHooks hooks;
        hooks.path_of = [this](const std::string& id, std::string* path) {
            if (!paths_.count(id)) return false;
            *path = paths_[id];
            return true;
        };
        hooks.return_to_thumbnails = [this] { ++returns_; };
        hooks.show_title = [this](const std::string& title) { title_ = title; };
        hooks.report_failure = [this](const std::string& text) { failures_.push_back(text); };
        browser_->SetHooks(hooks);
        browser_->SetCommandHost(&host_);
        frame_->Show();
        frame_->Raise();
        gui_test::PumpUntil([this] { return browser_->GetClientSize().x > 400; }, 2000);
    }
    void TearDown() override {
        // The browser lets go of the collection before it goes; the frame goes at once.
        browser_->ShowImage(nullptr, nullptr);
        frame_->Destroy();
        wxTheApp->ProcessIdle();
        delete collection_;
        platform::SetUiDispatcher(nullptr);
        std::filesystem::remove_all(folder_);
    }

    void AddPicture(int n, const std::vector<std::uint8_t>& bytes) {
        const std::string path = folder_ + "/picture" + std::to_string(n) + ".jpg";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        paths_[BrowserGuid(n)] = path;
        auto* row = new CT_FileInfo;
        row->FI_FileGUI.SetValue(BrowserGuid(n));
        row->FI_Name.SetValue("picture" + std::to_string(n) + ".jpg");
        row->FI_Date.SetValue("20040115 13:45:1" + std::to_string(n));
        row->FI_IsLocal.value = 1;
        row->FI_Type.SetValue("0001");
        auto* object = new CLiveThumbObject(GuidKey::FromText(BrowserGuid(n)));
        object->SetFileInfo(row);
        indexes_.push_back(collection_->AddObject(object));
    }
    // Picture n's row as the program changes a shown row: in a new object in its place.
    void ChangeRow(int n, const std::function<void(CT_FileInfo&)>& change) {
        ASSERT_TRUE(
            collection_->ChangeRecord<CT_FileInfo>(GuidKey::FromText(BrowserGuid(n)), [&](CT_FileInfo& row) {
                change(row);
                return true;
            }));
    }
    CLiveObject* Object(int n) {
        CLiveObject* object = nullptr;
        collection_->GetAt(indexes_[n], &object);
        object->Release();  // the collection keeps it
        return object;
    }
    int Shown() {
        const CLiveObjectPtr<CLiveObject> current = browser_->GetCurrentObject();
        for (int n = 0; n < static_cast<int>(indexes_.size()); ++n)
            if (current.Get() == Object(n)) return n;
        return -1;
    }
    bool WaitShown() {
        return gui_test::PumpUntil([this] {
            return browser_->GetState() == CImageBrowser::kShown && browser_->GetViewer()->Client()->HasPicture();
        });
    }

    BrowserUiDispatcher ui_;
    std::string folder_;
    CSelfManagedCollection* collection_ = nullptr;
    std::vector<int> indexes_;
    std::map<std::string, std::string> paths_;
    wxFrame* frame_ = nullptr;
    CImageBrowser* browser_ = nullptr;
    BrowserRecordingHost host_;
    int returns_ = 0;
    std::string title_;
    std::vector<std::string> failures_;
};

// The browser shows a picture of its collection and walks it: keys and toolbar buttons move the
// cursor, a move past an end does not reload, Esc and the thumbnails button hand back to the
// thumbnails, a file that is no picture says so, and "L" turns the shown picture.
TEST_F(PictureBrowserGui, ShowsAndWalksTheCollection) {
    browser_->ShowImage(collection_, Object(1));
    EXPECT_EQ(browser_->GetState(), CImageBrowser::kWaiting);
    ASSERT_TRUE(WaitShown());
    EXPECT_EQ(Shown(), 1);
    EXPECT_EQ(title_, "picture1.jpg");
    EXPECT_TRUE(browser_->GetViewer()->IsShown());
    browser_->GetViewer()->Client()->Update();
    ASSERT_TRUE(gui_test::PumpUntil([this] { return browser_->GetViewer()->Client()->CopyCount() > 0; }));
    const wxImage shot = gui_test::CaptureClient(browser_, "picture_browser");
    // The green picture fills the middle of the window (the white bar is in its top third).
    const int cx = shot.GetWidth() / 2, cy = shot.GetHeight() / 2 + 40;
    EXPECT_GT(shot.GetGreen(cx, cy), 120) << cx << "," << cy;
    EXPECT_LT(shot.GetRed(cx, cy), 90);

    const int loads = browser_->LoadCount();
    EXPECT_TRUE(browser_->HandleKey(WXK_TAB));
    ASSERT_TRUE(WaitShown());
    EXPECT_EQ(Shown(), 2);
    EXPECT_TRUE(browser_->HandleKey(WXK_BACK));
    EXPECT_EQ(Shown(), 1);
    EXPECT_TRUE(browser_->HandleKey(WXK_HOME));
    EXPECT_EQ(Shown(), 0);
    const int at_first = browser_->LoadCount();
    EXPECT_TRUE(browser_->HandleKey(WXK_PAGEUP));  // already first: no reload
    EXPECT_EQ(browser_->LoadCount(), at_first);
    EXPECT_EQ(at_first, loads + 3);

    // The toolbar's "last" button goes through the viewer's notices.
    browser_->GetViewer()->RunCommand(20004);
    ASSERT_TRUE(gui_test::PumpUntil([this] { return Shown() == 4; }));
    ASSERT_TRUE(gui_test::PumpUntil([this] { return browser_->GetState() == CImageBrowser::kFailed; }));
    EXPECT_FALSE(browser_->GetViewer()->IsShown());
    browser_->Update();
    gui_test::CaptureClient(browser_, "picture_browser_failed");
    const int at_last = browser_->LoadCount();
    EXPECT_TRUE(browser_->HandleKey(WXK_PAGEDOWN));
    EXPECT_EQ(browser_->LoadCount(), at_last);
    EXPECT_TRUE(failures_.empty());

    browser_->GetViewer()->RunCommand(20002);  // previous
    ASSERT_TRUE(gui_test::PumpUntil([this] { return Shown() == 3; }));
    ASSERT_TRUE(WaitShown());

    // "L" turns the shown picture left and loads it again.
    const int before_turn = browser_->LoadCount();
    EXPECT_TRUE(browser_->HandleKey('L'));
    ASSERT_TRUE(gui_test::PumpUntil([this] { return !host_.stored.empty(); }));
    EXPECT_EQ(host_.stored, std::vector<std::string>{BrowserGuid(3)});
    EXPECT_EQ(database::FileInfoOf(Object(3))->FI_Rotate.value, -90);
    EXPECT_EQ(browser_->LoadCount(), before_turn + 1);
    ASSERT_TRUE(WaitShown());

    EXPECT_TRUE(browser_->HandleKey(WXK_ESCAPE));
    EXPECT_EQ(returns_, 1);
    browser_->GetViewer()->RunCommand(20011);
    ASSERT_TRUE(gui_test::PumpUntil([this] { return returns_ == 2; }));
}

// A picture whose owner is no contact offers no chat and no comment, as neither could reach him,
// in the picture view's menu nor (chat) in the thumbnails' menu, which offers to add him
// instead: a member without a row, and the owner of a public search's result, whom the search
// makes known for the session. A contact's picture offers both.
TEST_F(PictureBrowserGui, AStrangersPictureOffersNoChatOrComment) {
    const bool made = CreateGlobalCollections();
    const std::string contact = "00000000000000000000000000000C0A";
    const std::string stranger = "00000000000000000000000000000E0A";
    const std::string searched = "00000000000000000000000000000E0B";
    auto* known = new CLiveContactObject(GuidKey::FromText(contact));
    auto row = std::make_unique<CT_ContactBaseInfo>();
    row->CB_UserGUI.SetValue(contact);
    row->CB_ThemToM.SetValue("0003");
    known->SetData(row.release());
    ASSERT_GT(g_pContactCollection->AddObject(known), 0);
    // The search's answer, filled as the program fills it: its owner becomes known.
    std::unique_ptr<CSelfManagedCollection> results(
        CSelfManagedCollection::Create("0000000000000000000000000000AE5C"));
    mainwnd::PublicSearchEnv env;
    env.client_guid = "0000000000000000000000000000000A";
    env.show_adult = 0;
    env.is_blocked = [](const std::string&) { return false; };
    env.read_local_row = [](const std::string&, CT_FileInfo*) { return false; };
    env.now_stamp = [] { return std::string("20261215 01:02:03"); };
    mainwnd::CPublicSearchResults search("0000000000000000000000000000AE5C", false, nullptr, env);
    srvmsg::SearchResult found;
    found.FileGUID = "0000000000000000000000000000F11E";
    found.PeerGUID = searched;
    found.Username = "lighthouse keeper";
    found.RatingFlag = "0001";
    ASSERT_TRUE(search.AddResult(results.get(), found));
    ASSERT_TRUE(CLiveObjectPtr<CLiveContactObject>(FindContact(searched)))
        << "the search makes its owner known";

    // Each menu's chat, comment and add-owner items: on, off, or "-" when it has none.
    std::vector<std::string> offered;
    TEST_SetMenuLoop([&](wxMenu& menu, const wxPoint&) {
        std::string line;
        for (int command : {10021, 10209, 10136}) {
            wxMenuItem* item = FindMenuCommand(&menu, command);
            line += !item ? "- " : item->IsEnabled() ? "on " : "off ";
        }
        offered.push_back(line);
        return 0;
    });
    struct RemoteHost : BrowserRecordingHost {
        bool IsOwnPicture(const CT_FileInfo&) override { return false; }
    } remote;
    mainwnd::PictureCommandContext thumbs;
    thumbs.pane = frame_;
    thumbs.selection = {collection_, {indexes_[0]}};
    thumbs.host = &remote;
    for (const std::string& owner : {stranger, searched, contact}) {
        ChangeRow(0, [&](CT_FileInfo& file) {
            file.FI_IsLocal.value = 0;
            file.FI_OwnCGui.SetValue(owner);
        });
        browser_->ShowImage(collection_, Object(0));
        browser_->OnViewerCode(controls::kViewerRightClick);
        mainwnd::OnThumbRightClick(thumbs, indexes_[0], wxPoint(10, 10));
    }
    TEST_SetMenuLoop(nullptr);
    EXPECT_EQ(offered, (std::vector<std::string>{"off off - ", "off - on ",   // a member without a row
                                                 "off off - ", "off - on ",   // a search result's owner
                                                 "on on - ", "on - off "}));  // a contact
    browser_->ShowImage(nullptr, nullptr);
    results->RemoveAll();
    g_pContactCollection->Remove(GuidKey::FromText(contact));
    g_pContactCollection->Remove(GuidKey::FromText(searched));
    if (made) DestroyGlobalCollections();
}

class BrowserPropertiesLauncher : public mainwnd::IDialogLauncher {
  public:
    bool ShowPictureProperties(wxWindow*, const std::vector<std::string>& guids, bool remote, const CT_FileInfo* row,
                               bool* changed) override {
        calls.push_back({guids.empty() ? "" : guids[0], remote});
        shown_row = row;
        *changed = false;
        return true;
    }
    std::vector<std::pair<std::string, bool>> calls;
    const CT_FileInfo* shown_row = nullptr;
};

// Enter opens the properties of the shown picture: an own picture in the local form, a
// contact's picture (whose load fails here: no transfer manager) in the contact's form.
TEST_F(PictureBrowserGui, EnterOpensThePropertiesInTheOwnersForm) {
    BrowserPropertiesLauncher launcher;
    mainwnd::SetDialogLauncher(&launcher);
    ChangeRow(2, [](CT_FileInfo& row) { row.FI_IsLocal.value = 0; });
    browser_->ShowImage(collection_, Object(1));
    ASSERT_TRUE(WaitShown());
    EXPECT_TRUE(browser_->HandleKey(WXK_RETURN));
    browser_->ShowImage(collection_, Object(2));
    ASSERT_TRUE(gui_test::PumpUntil([this] { return browser_->GetState() == CImageBrowser::kFailed; }));
    EXPECT_TRUE(browser_->HandleKey(WXK_RETURN));
    mainwnd::SetDialogLauncher(nullptr);
    ASSERT_EQ(launcher.calls.size(), 2u);
    EXPECT_EQ(launcher.calls[0], std::make_pair(BrowserGuid(1), false));
    EXPECT_EQ(launcher.calls[1], std::make_pair(BrowserGuid(2), true));
    EXPECT_EQ(launcher.shown_row, database::FileInfoOf(Object(2)));
}

// "R" with three pictures selected in the thumbnail view turns all three and redraws each,
// through the container's key callback.
TEST_F(PictureBrowserGui, RKeyTurnsTheThreeSelected) {
    wxPanel* view = new wxPanel(frame_, wxID_ANY, wxPoint(0, 0), wxSize(200, 200), wxWANTS_CHARS);
    std::vector<int> redrawn;
    mainwnd::PictureCommandContext context;
    context.pane = view;
    context.selection = {collection_, {indexes_[0], indexes_[2], indexes_[3]}};
    context.host = &host_;
    context.redraw = [&](int index) { redrawn.push_back(index); };
    view->Bind(wxEVT_KEY_DOWN, [&](wxKeyEvent& e) {
        if (!mainwnd::OnThumbKeyDown(context, e.GetKeyCode())) e.Skip();
    });
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = 'R';
    key.SetEventObject(view);
    view->ProcessWindowEvent(key);
    EXPECT_EQ(redrawn, (std::vector<int>{indexes_[0], indexes_[2], indexes_[3]}));
    EXPECT_EQ(host_.stored, (std::vector<std::string>{BrowserGuid(0), BrowserGuid(2), BrowserGuid(3)}));
    for (int n : {0, 2, 3}) EXPECT_EQ(database::FileInfoOf(Object(n))->FI_Rotate.value, 90) << n;
    EXPECT_EQ(database::FileInfoOf(Object(1))->FI_Rotate.value, 0);
}

// A load that never answers is given up at its deadline: the browser says the picture could
// not be shown instead of "Please Wait..." for ever.
TEST_F(PictureBrowserGui, ALoadThatNeverAnswersIsGivenUpAndSaysSo) {
    browser_->TEST_SetLoadDeadline(std::chrono::milliseconds(300));
    browser_->TEST_DropNotices(true);
    browser_->ShowImage(collection_, Object(1));
    EXPECT_EQ(browser_->GetState(), CImageBrowser::kWaiting);
    ASSERT_TRUE(gui_test::PumpUntil([this] { return browser_->GetState() == CImageBrowser::kFailed; }, 5000));
    EXPECT_FALSE(browser_->GetViewer()->IsShown());
    browser_->Update();
    const wxImage shot = gui_test::CaptureClient(browser_, "picture_browser_given_up");
    // The text is drawn in the middle of a flat background.
    int ink = 0;
    for (int x = 0; x < shot.GetWidth(); ++x) ink += shot.GetRed(x, shot.GetHeight() / 2) < 128;
    EXPECT_GT(ink, 10) << "no text in the middle of the browser";
    browser_->TEST_DropNotices(false);
    browser_->ShowImage(collection_, Object(2));
    ASSERT_TRUE(WaitShown());
}

// Why a picture is not shown stays whole in a narrow browser: the text wraps inside it.
TEST_F(PictureBrowserGui, AReasonWrapsInANarrowBrowser) {
    frame_->SetClientSize(wxSize(170, 300));
    ASSERT_TRUE(gui_test::PumpUntil([this] { return browser_->GetClientSize().x <= 180; }, 2000));
    browser_->ShowText("The owner no longer shares this picture with you.");
    gui_test::PumpUntil([] { return false; }, 300);  // the resized window painted on the screen
    browser_->Update();
    const wxImage shot = gui_test::CaptureClient(browser_, "picture_browser_narrow_reason");
    auto dark = [&](int x, int y) { return shot.GetRed(x, y) < 128 && shot.GetGreen(x, y) < 128; };
    int top = shot.GetHeight(), bottom = -1;
    bool at_edge = false;
    for (int y = 0; y < shot.GetHeight(); ++y) {
        for (int x = 0; x < shot.GetWidth(); ++x) {
            if (!dark(x, y)) continue;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            at_edge = at_edge || x < 2 || x >= shot.GetWidth() - 2;
        }
    }
    ASSERT_GE(bottom, 0) << "no text drawn";
    EXPECT_FALSE(at_edge) << "the text runs out of the browser";
    EXPECT_GT(bottom - top, 2 * shot.GetHeight() / 30) << "one line only: the text was not wrapped";
}

}  // namespace
