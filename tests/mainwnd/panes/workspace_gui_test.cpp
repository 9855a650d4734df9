// The workspace and its main container on the screen: the start page, page clicks, page
// titles, the views, the search strip.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/webview.h>

#include <functional>

#include "controls/dialog/title_strips.h"
#include "controls/live_button.h"
#include "controls/markup/html_wnd.h"
#include "core/arg_list.h"
#include "core/global_collections.h"
#include "core/live_collection.h"
#include "core/live_event.h"
#include "core/live_object.h"
#include "core/live_option.h"
#include "core/os_event.h"
#include "database/db_tables.h"
#include "database/live_thumb_object.h"
#include "mainwnd/model/panes/browse_remote_album.h"
#include "mainwnd/panes/main_container_pane.h"
#include "mainwnd/panes/picture_browser.h"
#include "mainwnd/panes/search_pane.h"
#include "mainwnd/panes/workspace_pane.h"
#include "mainwnd/thumbs/thumb_viewer.h"
#include "support/gui_test_support.h"

// Named, not anonymous: the folder's tests share unity batches.
namespace workspace_gui_test {

class WorkspaceGuiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        frame_ = new wxFrame(nullptr, wxID_ANY, "Tarvo", wxPoint(20, 20), wxSize(760, 560));
        pane_ = new CWorkspacePane(frame_, 59714);
        frame_->Show();
        container_ = pane_->GetMainContainerPane();
        ASSERT_TRUE(container_);
    }
    void TearDown() override {
        frame_->Destroy();
        gui_test::PumpUntil([] { return false; }, 50);
    }
    // Waits for the page named `name` to finish loading; false when the web engine never does.
    bool WaitForPage(const std::string& name) {
        CHtmlWnd* html = container_->GetHtmlView();
        if (!html) return false;
        return gui_test::PumpUntil(
            [&] {
                return !html->WebView()->IsBusy() &&
                       html->WebView()->GetCurrentURL().utf8_string().find("tarvo-page-" + name) != std::string::npos;
            },
            20000);
    }
    // A contact's album (the contacts' albums collection, 2), filled in by `fill`.
    static void AddContactsAlbum(const std::string& album, const std::string& owner,
                                 const std::function<void(CT_AlbumInfo&)>& fill = {}) {
        auto* object = new CLiveAlbumObject(GuidKey::FromText(album));
        auto row = std::make_unique<CT_AlbumInfo>();
        row->AI_AlbumGU.SetValue(album);
        row->AI_UserGUI.SetValue(owner);
        if (fill) fill(*row);
        object->SetData(row.release());
        ASSERT_GT(GetGlobalCollection(2)->AddObject(object), 0);
    }
    // A contact listed online.
    static void AddOnlineContact(const std::string& id) {
        auto* contact = new CLiveContactObject(GuidKey::FromText(id));
        auto row = std::make_unique<CT_ContactBaseInfo>();
        row->CB_UserGUI.SetValue(id);
        row->CB_ThemToM.SetValue("0003");
        row->CB_StatusF.SetValue("0001");
        contact->SetData(row.release());
        ASSERT_GT(g_pContactCollection->AddObject(contact), 0);
    }
    // An album named `name` of a contact who is online.
    static void AddOnlineContactsAlbum(const std::string& album, const std::string& owner,
                                       const std::string& name) {
        AddContactsAlbum(album, owner, [&name](CT_AlbumInfo& row) {
            row.AI_AlbumNa.SetValue(name);
            row.AI_AlbumTy.SetValue("0002");
            row.AI_Offline.SetValue("0002");
            row.AI_AlbumRa.SetValue("0001");
            row.AI_ReadSta.SetValue("0002");
        });
        AddOnlineContact(owner);
    }
    // A picture of the contact's, as his file list brings it.
    static bool AddPicture(CBaseCollection* pictures, const std::string& id, const std::string& name,
                           const std::string& owner) {
        auto* thumb = new CLiveThumbObject(GuidKey::FromText(id));
        auto* file = new CT_FileInfo;
        file->FI_FileGUI.SetValue(id);
        file->FI_Name.SetValue(name);
        file->FI_OwnCGui.SetValue(owner);
        thumb->SetFileInfo(file);
        return pictures->AddObject(thumb) > 0;
    }
    std::unique_ptr<CBaseCollection> shown_;  // a collection a test shows
    wxFrame* frame_ = nullptr;
    CWorkspacePane* pane_ = nullptr;
    CMainContainerPane* container_ = nullptr;
};

TEST_F(WorkspaceGuiTest, TheStartPageShowsAndAPageClickFiresItsEventOnce) {
    if (!container_->GetHtmlView()) GTEST_SKIP() << "no web engine here";
    container_->ShowHomePage();
    if (!WaitForPage("7120")) GTEST_SKIP() << "the web engine did not start here";
    EXPECT_EQ(container_->GetViewMode(), CMainContainerPane::kViewPage);
    EXPECT_EQ(container_->GetShownPage(), 7120);
    EXPECT_TRUE(container_->GetHtmlView()->IsShown());

    std::string title;
    container_->SetTitleReceiver([&](const std::string& t, const std::string&) { title = t; });
    CLiveEvent* add = GetLiveEventRegistry()->GetOrCreate("UI_CONTACTS_ADD");
    core::OsEvent fired;
    const int watch = add->SubscribeEvent(&fired);
    container_->GetHtmlView()->LoadPageText(
        "<html><head><title>Getting started</title></head><body>"
        "<a id='gs_addcontacts' href='#'><span id='inner'>Add contacts</span></a></body></html>",
        "start");
    ASSERT_TRUE(WaitForPage("start"));
    ASSERT_TRUE(gui_test::PumpUntil([&] { return title == "Getting started"; }, 20000))
        << "the title strip takes the page's title";

    container_->GetHtmlView()->WebView()->RunScript("document.getElementById('inner').click();");
    ASSERT_TRUE(gui_test::PumpUntil([&] { return add->GetPendingCount(watch) >= 1; }));
    gui_test::PumpUntil([] { return false; }, 300);  // a second firing would have come by now
    EXPECT_EQ(add->GetPendingCount(watch), 1u);
    add->Unsubscribe(watch);
}

TEST_F(WorkspaceGuiTest, EachViewModeShowsExactlyOneView) {
    auto shown = [&] {
        std::string views;
        if (container_->GetHtmlView() && container_->GetHtmlView()->IsShown()) views += "page ";
        if (container_->GetPictureView()->IsShown()) views += "picture ";
        if (container_->GetThumbViewer()->IsShown()) views += "thumbnails ";
        return views;
    };
    EXPECT_EQ(container_->GetViewMode(), CMainContainerPane::kViewThumbnails) << "the view it starts in";
    EXPECT_EQ(shown(), "thumbnails ");
    container_->SetPendingImage("0123456789ABCDEF0123456789ABCDEF");
    container_->ShowPendingImage();  // not in any shown collection
    EXPECT_EQ(shown(), "picture ");
    EXPECT_EQ(container_->GetImageBrowser()->GetState(), CImageBrowser::kText);
    EXPECT_TRUE(container_->GetPendingImage().empty());
    if (container_->GetHtmlView()) {
        container_->ShowHomePage();
        EXPECT_EQ(shown(), "page ");
    }
    container_->SetViewMode(CMainContainerPane::kViewThumbnails);
    EXPECT_EQ(shown(), "thumbnails ");
    EXPECT_EQ(container_->GetThumbViewer()->GetId(), CMainContainerPane::kThumbViewId);
    // Ids from events are checked before use: nothing is browsed for a malformed album.
    EXPECT_FALSE(container_->BrowseRemoteAlbum("../not-an-album", false, true, ""));
    EXPECT_EQ(shown(), "thumbnails ");
}

TEST_F(WorkspaceGuiTest, AnAlbumThatNeverComesWaitsOnThePageThenGivesUp) {
    if (!container_->GetHtmlView()) GTEST_SKIP() << "no web engine here";
    ASSERT_TRUE(container_->BrowseRemoteAlbum("0123456789abcdef0123456789abcdef", false, true, ""));
    EXPECT_EQ(container_->GetShownPage(), 7118) << "Please wait...";
    EXPECT_EQ(container_->GetViewMode(), CMainContainerPane::kViewPage);
    EXPECT_TRUE(container_->RemoteBrowse().IsOutstanding());
    for (int tick = 0; tick < 6; ++tick) container_->RemoteBrowse().OnTimer();  // the timer's six looks
    EXPECT_FALSE(container_->RemoteBrowse().IsOutstanding());
    EXPECT_EQ(container_->GetShownPage(), 7120);
}

// A contact going offline while his album is shown: the view lets go of the album's pictures
// and shows the offline page, which says who went (the user herself when she signed out);
// back online (or the user signed in again), the view does not keep saying so: his album is
// fetched again.
TEST_F(WorkspaceGuiTest, AContactGoingOfflineTakesHisAlbumOffTheView) {
    const bool made = CreateGlobalCollections();
    const std::string owner = "00000000000000000000000000000007";
    const std::string album = "0123456789ABCDEF0123456789ABCDEF";
    AddContactsAlbum(album, owner);
    // The view keeps its pointer to the last collection: this one outlives the window.
    shown_ = std::make_unique<CBaseCollection>(album);
    CBaseCollection& pictures = *shown_;
    const struct {
        const char* own_status;
        int page;
    } cases[] = {{"0001", 7107}, {"0000", 29401}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.own_status);
        ASSERT_TRUE(g_userOptions.Open("Software\\Qarn\\Tarvo\\1.5\\" + owner));
        g_userOptions.Register("OnlineStatus", "Network", CLiveOption::kTypeString);
        g_userOptions.SetString("OnlineStatus", c.own_status);
        container_->ShowCollection(&pictures, true);
        ASSERT_EQ(container_->GetThumbViewer()->GetCollection(), &pictures);
        ASSERT_TRUE(pictures.IsLive());
        ArgList list;
        list.PushOwnedText(owner);
        core::FireNamedEvent("CONTACT_NS_STATUS_CHANGE", list);
        ASSERT_TRUE(gui_test::PumpUntil([&] { return container_->GetShownPage() == c.page; }))
            << container_->GetShownPage();
        EXPECT_EQ(container_->GetViewMode(), CMainContainerPane::kViewPage);
        EXPECT_FALSE(pictures.IsLive()) << "the view still listens to the album";
        EXPECT_EQ(container_->GetThumbViewer()->GetItemCount(), 0);

        AddOnlineContact(owner);
        ArgList back;
        back.PushOwnedText(owner);
        back.Push(1);
        core::FireNamedEvent("CONTACT_NS_STATUS_CHANGE", back);
        ASSERT_TRUE(gui_test::PumpUntil(
            [&] { return container_->GetViewMode() == CMainContainerPane::kViewThumbnails; }))
            << "the view still says he has gone";
        EXPECT_EQ(container_->GetThumbViewer()->GetCollection(), &pictures) << "his album is shown again";
        EXPECT_EQ(container_->GetShownCollectionId(), album);
        g_pContactCollection->Remove(GuidKey::FromText(owner));
        g_userOptions.Close();
    }
    GetGlobalCollection(2)->Remove(GuidKey::FromText(album));
    if (made) DestroyGlobalCollections();
}

// A contact's album browsed from the contact tree, a link or its owner's change notice: the title
// strip names it and gives its state line, as for the user's own albums; fetched again after its
// owner changed it, the view keeps its place and the pictures selected.
TEST_F(WorkspaceGuiTest, AContactsAlbumIsStatedAndKeepsItsSelectionWhenFetchedAgain) {
    const bool made = CreateGlobalCollections();
    const std::string owner = "00000000000000000000000000000008";
    const std::string album = "0123456789ABCDEF0123456789ABCDE8";
    AddOnlineContactsAlbum(album, owner, "Harbour");
    // His album's pictures, as a file list brought them; the collection outlives the window,
    // as the view keeps its pointer to the last collection.
    shown_.reset(CSelfManagedCollection::Create(album));
    CBaseCollection* pictures = shown_.get();
    for (int n = 1; n <= 60; ++n) {
        char id[40];
        std::snprintf(id, sizeof id, "F000000000000000000000000000%04d", n);
        ASSERT_TRUE(AddPicture(pictures, id, std::string("harbour-") + id + ".jpg", owner));
    }
    ASSERT_TRUE(container_->BrowseRemoteAlbum(album, false, true, ""));
    CThumbViewer* view = container_->GetThumbViewer();
    ASSERT_TRUE(gui_test::PumpUntil([&] { return view->GetItemCount() == 60; }));
    EXPECT_EQ(pane_->GetTitleStrip()->GetTitle(), "Harbour");
    EXPECT_EQ(pane_->GetTitleStrip()->GetSubtitle(), "Online | Public | General");

    const int picked = view->GetItemIndex(45);
    view->SelectItemByIndex(picked);
    ASSERT_TRUE(gui_test::PumpUntil([&] { return view->GetVisibleRowsBegin() > 0; }));
    const size_t top = view->GetVisibleRowsBegin();
    // The owner renamed it: its notice fetches the album again, and its file list comes back.
    ArgList changed;
    changed.PushOwnedText(album);
    core::FireNamedEvent("CP_REMOTE_ALBUM_UPDATE", changed);
    gui_test::PumpUntil([] { return false; }, 100);
    pictures->NotifyReset();
    gui_test::PumpUntil([] { return false; }, 200);
    std::vector<int> selected;
    view->GetSelectedItemIndices(&selected);
    EXPECT_EQ(selected, std::vector<int>{picked}) << "the selection went";
    EXPECT_EQ(view->GetVisibleRowsBegin(), top) << "the view went back to the top";

    g_pContactCollection->Remove(GuidKey::FromText(owner));
    GetGlobalCollection(2)->Remove(GuidKey::FromText(album));
    if (made) DestroyGlobalCollections();
}

// Pictures that arrive one by one are listed as they come; the reset after the last puts them in
// order. A view at the top of its list stays at the top, though the first picture to come is now
// the last (the search results once showed only their last row, scrolled to where it went).
TEST_F(WorkspaceGuiTest, AListPutInOrderWhileAtItsTopStaysAtItsTop) {
    const bool made = CreateGlobalCollections();
    const std::string owner = "00000000000000000000000000000009";
    const std::string album = "0123456789ABCDEF0123456789ABCDE9";
    AddOnlineContactsAlbum(album, owner, "Quay");
    shown_.reset(CSelfManagedCollection::Create(album));
    CBaseCollection* pictures = shown_.get();
    // Named so that their order by name is the reverse of their coming.
    auto add = [&](int n) {
        char id[40], name[40];
        std::snprintf(id, sizeof id, "E000000000000000000000000000%04d", n);
        std::snprintf(name, sizeof name, "quay-%04d.jpg", 61 - n);
        return AddPicture(pictures, id, name, owner);
    };
    ASSERT_TRUE(add(1));
    ASSERT_TRUE(container_->BrowseRemoteAlbum(album, false, true, ""));
    CThumbViewer* view = container_->GetThumbViewer();
    ASSERT_TRUE(gui_test::PumpUntil([&] { return view->GetItemCount() == 1; }));
    for (int n = 2; n <= 60; ++n) ASSERT_TRUE(add(n));
    ASSERT_TRUE(gui_test::PumpUntil([&] { return view->GetItemCount() == 60; }));
    ASSERT_EQ(view->GetVisibleRowsBegin(), 0u);
    pictures->NotifyReset();
    auto first_name = [&] {
        CLiveObject* object = nullptr;
        if (!pictures->GetAt(view->GetItemIndex(0), &object)) return std::string();
        CLiveObjectPtr<CLiveObject> hold(object);
        const CT_FileInfo* row = dynamic_cast<CLiveThumbObject*>(object)->GetFileInfo();
        return row ? row->FI_Name.Value() : std::string();
    };
    ASSERT_TRUE(gui_test::PumpUntil([&] { return first_name() == "quay-0001.jpg"; })) << first_name();
    gui_test::PumpUntil([] { return false; }, 200);
    EXPECT_EQ(view->GetVisibleRowsBegin(), 0u) << "the view went to where the first picture to come was put";

    g_pContactCollection->Remove(GuidKey::FromText(owner));
    GetGlobalCollection(2)->Remove(GuidKey::FromText(album));
    if (made) DestroyGlobalCollections();
}

TEST_F(WorkspaceGuiTest, TheSearchButtonShowsAndHidesTheStrip) {
    CLiveButton* search = pane_->GetButton(CWorkspacePane::kSearchId);
    ASSERT_TRUE(search);
    EXPECT_FALSE(pane_->GetSearchPane()->IsShown());
    search->Click();
    EXPECT_EQ(search->GetLabel(), "Hide");
    EXPECT_TRUE(pane_->GetSearchPane()->IsShown());
    EXPECT_GT(pane_->GetSearchPane()->GetSize().y, 40);
    // The Share button sits in the middle of the top row.
    CLiveButton* share = pane_->GetButton(CWorkspacePane::kShareId);
    EXPECT_EQ(share->GetPosition().x, (pane_->GetClientSize().x - share->GetPreferredSize().x) / 2);
    EXPECT_EQ(share->GetPosition().y, search->GetPosition().y);
    gui_test::PumpUntil([] { return false; }, 300);
    gui_test::CaptureClient(frame_, "workspace_search_shown");
    search->Click();
    EXPECT_EQ(search->GetLabel(), "Search");
    EXPECT_FALSE(pane_->GetSearchPane()->IsShown());
    // Nothing selected: the picture buttons are off, the others on.
    pane_->OnIdleUpdate(0);
    EXPECT_FALSE(pane_->GetButton(CWorkspacePane::kDownloadId)->IsEnabled());
    EXPECT_FALSE(pane_->GetButton(CWorkspacePane::kFilterId)->IsEnabled());
    EXPECT_FALSE(pane_->GetButton(CWorkspacePane::kFindAlikeId)->IsEnabled());
    EXPECT_TRUE(pane_->GetButton(CWorkspacePane::kSettingsId)->IsEnabled());
    gui_test::PumpUntil([] { return false; }, 300);
    gui_test::CaptureClient(frame_, "workspace");
}

}  // namespace workspace_gui_test
