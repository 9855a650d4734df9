// The album pane under Xvfb over a seeded profile database: the tree it builds, the album it
// starts on, albums arriving and the commands that refile and delete them.
#include "mainwnd/panes/album_pane.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controls/lists/live_list.h"
#include "core/global_collections.h"
#include "core/live_option.h"
#include "core/settings_table.h"
#include "core/string_table.h"
#include "database/db_albums.h"
#include "database/db_dispatch.h"
#include "database/db_social_test_support.h"
#include "database/db_tables.h"
#include "mainwnd/dialog_launcher.h"
#include "mainwnd/model/panes/album_changes.h"
#include "services/packages/package_manager.h"
#include "services/service_dialogs.h"
#include "platform/ui_dispatch.h"
#include "services/service_links.h"
#include "support/gui_test_support.h"
#include "support/test_support.h"

namespace {

using mainwnd::AlbumRoot;

const std::string kUser = "0000000000000000000000000000AAAA";
const std::string kMachine = "0000000000000000000000000000BBBB";

std::string AlbumId(int n) {
    const std::string digits = std::to_string(n);
    return std::string(32 - digits.size(), 'A') + digits;
}

// What the pane asked of the panes beside it.
struct HostLog {
    std::vector<std::string> titles;
    std::vector<std::string> subtitles;
    std::vector<int> pages;
    int collections_shown = 0;
    std::vector<std::string> events;  // in order: "page", "collection"
};

// Says yes to the delete question.
class YesDialogs : public services::IServiceDialogs {
  public:
    bool AskYesNoWarning(const std::string&, const std::string&) override { return true; }
    bool ConfirmSignIn() override { return false; }
    void StartSignIn(bool) override {}
    void ShowError(const std::string&) override {}
    int SuggestAdd() override { return 0; }
    void AddAlbumIndividually(const std::string&, const std::string&) override {}
    void RunInstantAlbumBuilder(const std::string&, const std::string&) override {}
    void SortAlbumRoots() override {}
    void ShowSelectedAlbumAgain() override {}
    void OpenQuickShare() override {}
    bool AskComment(const CT_FileInfo&, const CT_ContactBaseInfo&, std::string*) override { return false; }
};

// The album form, answering OK after renaming the album.
class RenamingLauncher : public mainwnd::IDialogLauncher {
  public:
    bool EditAlbumProperties(wxWindow*, CT_AlbumInfo* album, const std::string& caption,
                             const std::string&) override {
        this->caption = caption;
        album->AI_AlbumNa.SetValue("Zulu");
        return true;
    }
    std::string caption;
};

class AlbumPaneTest : public dbsocial::SocialDBTest {
  protected:
    void SetUp() override {
        SocialDBTest::SetUp();
        ASSERT_TRUE(CreateGlobalCollections());
        ASSERT_TRUE(g_userOptions.Open("Software\\Qarn\\Tarvo\\1.5\\" + kUser));
        settings::DeclareUserOptions(g_userOptions, settings::DefaultEnvironment(), settings::UserVaults{});
        g_userOptions.SetString("LocalClientGUID", kUser);
        g_userOptions.SetString("MachineGUID", kMachine);
        mainwnd::TEST_SetAlbumBroadcast([] {});
    }
    void TearDown() override {
        if (frame_) {
            delete frame_;
            wxTheApp->ProcessPendingEvents();
        }
        TEST_SetAlbumMenuAnswer({});
        VantrelScriptedPackage::DeletePackageManager();
        services::SetServiceDialogs(nullptr);
        mainwnd::SetDialogLauncher(nullptr);
        mainwnd::TEST_SetAlbumBroadcast({});
        DestroyGlobalCollections();
        g_userOptions.Close();
        SocialDBTest::TearDown();
    }

    void Seed(int n, const char* type, const char* offline, const std::string& name, const char* rating = "0001") {
        CT_AlbumInfo row;
        row.AI_AlbumGU.SetValue(AlbumId(n));
        row.AI_UserGUI.SetValue(kUser);
        row.AI_Machine.SetValue(kMachine);
        row.AI_AlbumNa.SetValue(name);
        row.AI_AlbumTy.SetValue(type);
        row.AI_Offline.SetValue(offline);
        row.AI_AlbumRa.SetValue(rating);
        row.AI_ViewTyp.SetValue("0000");
        ASSERT_TRUE(g_LiveDB.InsertRow(&row));
    }

    CAlbumPane* MakePane() {
        frame_ = new wxFrame(nullptr, wxID_ANY, "albums", wxDefaultPosition, wxSize(200, 420));
        pane_ = new CAlbumPane(frame_, 59708);
        mainwnd::AlbumPaneHost host;
        host.set_title = [this](const std::string& title, const std::string& subtitle) {
            log_.titles.push_back(title);
            log_.subtitles.push_back(subtitle);
        };
        host.show_collection = [this](CLiveCollection*) {
            ++log_.collections_shown;
            log_.events.push_back("collection");
        };
        host.show_page = [this](int page) {
            log_.pages.push_back(page);
            log_.events.push_back("page");
        };
        pane_->SetHost(host);
        frame_->Show();
        pane_->InitTree();
        return pane_;
    }

    std::vector<std::string> Texts(controls::TreeItemId parent) const {
        std::vector<std::string> texts;
        for (auto child : pane_->GetTree()->GetChildren(parent)) texts.push_back(pane_->GetTree()->GetItemText(child));
        return texts;
    }
    std::vector<std::string> Under(AlbumRoot root) const { return Texts(pane_->GetRoot(root)); }
    controls::TreeItemId ItemNamed(AlbumRoot root, const std::string& text) const {
        for (auto child : pane_->GetTree()->GetChildren(pane_->GetRoot(root))) {
            if (pane_->GetTree()->GetItemText(child) == text) return child;
        }
        return controls::kTreeNone;
    }
    std::string Selected() const {
        const auto item = pane_->GetTree()->GetSelection();
        return item == controls::kTreeNone ? "" : pane_->GetTree()->GetItemText(item);
    }

    testsupport::ScopedHome home_;
    wxFrame* frame_ = nullptr;
    CAlbumPane* pane_ = nullptr;
    HostLog log_;
};

TEST_F(AlbumPaneTest, BuildsSixRootsWithPlaceholdersAndStartsOnTheLastAlbum) {
    Seed(1, "0002", "0002", "zebra");
    Seed(2, "0002", "0002", "Apple", "9999");
    Seed(3, "0002", "0001", "Hidden trip");
    Seed(4, "0008", "0002", "Public Pictures");
    Seed(5, "0001", "0002", "Old content");  // content albums live for one run
    g_userOptions.SetString("LastSelectedAlbumGuid", AlbumId(1));
    MakePane();
    CLiveList* tree = pane_->GetTree();

    EXPECT_EQ((std::vector<std::string>{"Tarvo Network", "Public albums", "Private Albums", "Offline albums",
                                        "Recent Downloads", "Search results"}),
              Texts(controls::kTreeNone));
    EXPECT_EQ(std::vector<std::string>{"You do not have any Tarvo content"}, Under(AlbumRoot::kNetwork));
    EXPECT_EQ((std::vector<std::string>{"Apple", "zebra"}), Under(AlbumRoot::kPublic));
    EXPECT_EQ(std::vector<std::string>{"You do not have any private albums"}, Under(AlbumRoot::kPrivate));
    EXPECT_EQ(std::vector<std::string>{"Hidden trip"}, Under(AlbumRoot::kOffline));
    EXPECT_EQ(std::vector<std::string>{"Public Pictures"}, Under(AlbumRoot::kRecent));
    EXPECT_EQ(std::vector<std::string>{"You do not have any search results"}, Under(AlbumRoot::kSearch));
    const auto placeholder = tree->GetChildren(pane_->GetRoot(AlbumRoot::kPrivate)).front();
    EXPECT_EQ(-1, tree->GetItemData(placeholder));
    EXPECT_TRUE(tree->TEST_State().IsDimmed(placeholder));
    // Pictures: adult and general albums differ.
    EXPECT_EQ(std::vector<int>{2}, tree->TEST_State().Icons(ItemNamed(AlbumRoot::kPublic, "Apple")));
    EXPECT_EQ(std::vector<int>{1}, tree->TEST_State().Icons(ItemNamed(AlbumRoot::kPublic, "zebra")));

    // The album of LastSelectedAlbumGuid is selected and shown with its title.
    EXPECT_EQ("zebra", Selected());
    ASSERT_NE(nullptr, pane_->GetSelectedAlbum());
    EXPECT_EQ(AlbumId(1), pane_->GetSelectedAlbum()->AI_AlbumGU.GetValue());
    ASSERT_FALSE(log_.titles.empty());
    EXPECT_EQ("zebra", log_.titles.back());
    EXPECT_EQ("Online | Public | General", log_.subtitles.back());
    EXPECT_EQ(1, log_.collections_shown);

    EXPECT_EQ("0", Query("SELECT COUNT(*) FROM AlbumInfo WHERE AI_AlbumGU = '" + AlbumId(5) + "'"));

    // Look at it as a user would (saved when TARVO_SCREENSHOT_DIR is set).
    gui_test::PumpUntil([] { return false; }, 300);
    const wxImage shot = gui_test::CaptureClient(pane_, "album_pane");
    EXPECT_FALSE(gui_test::ShowsPlaceholderCross(shot));
}

// An empty root's line that a narrow pane cuts ("You do not have any Tarv...") is read whole
// in the tooltip; a line that fits has none.
TEST_F(AlbumPaneTest, APlaceholderCutByANarrowPaneIsWholeInItsTooltip) {
    MakePane();
    CLiveList* tree = pane_->GetTree();
    const auto placeholder = tree->GetChildren(pane_->GetRoot(AlbumRoot::kNetwork)).front();
    auto tip_at_width = [&](int width) {
        frame_->SetClientSize(width, 420);
        gui_test::PumpUntil([] { return false; }, 100);
        wxRect row;
        if (!tree->GetItemRect(placeholder, &row)) return std::string("(not shown)");
        return pane_->TooltipTextAt(row.GetPosition() + wxPoint(row.width / 2, row.height / 2));
    };
    EXPECT_EQ("You do not have any Tarvo content", tip_at_width(150));
    EXPECT_TRUE(tree->IsItemTextCut(placeholder));
    EXPECT_EQ("", tip_at_width(700));
    EXPECT_FALSE(tree->IsItemTextCut(placeholder));
}

TEST_F(AlbumPaneTest, WithoutAKnownLastAlbumTheFirstLoadedIsShown) {
    Seed(1, "0003", "0002", "Beach");
    Seed(2, "0002", "0002", "Family");
    g_userOptions.SetString("LastSelectedAlbumGuid", AlbumId(99));
    MakePane();
    // The first album in the order the database listed them.
    std::vector<int> indexes;
    g_pAlbumCollection->GetIndexes(&indexes);
    ASSERT_EQ(2u, indexes.size());
    const std::string first = pane_->AlbumAt(indexes.front())->GetData<CT_AlbumInfo>()->AI_AlbumNa.GetValue();
    EXPECT_EQ(first, Selected());
    EXPECT_EQ(first, log_.titles.back());
}

// The main window starts reading the albums before it makes the pane: the pane then shows what
// that read brought, each album once, as when it reads them itself. A read started for another
// member's albums is not taken for the pane's own.
TEST_F(AlbumPaneTest, AlbumsReadBeforeThePaneIsMadeAreShownOnce) {
    Seed(1, "0002", "0002", "zebra");
    Seed(2, "0002", "0002", "Apple");
    Seed(3, "0002", "0001", "Hidden trip");
    struct Case {
        const char* name;
        bool prefetch;
        const char* prefetch_user;
    } cases[] = {{"own read", false, ""}, {"prefetched", true, kUser.c_str()},
                 {"prefetched for another member", true, "0000000000000000000000000000CCCC"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_pAlbumCollection->RemoveAll();
        if (c.prefetch) {
            g_userOptions.SetString("LocalClientGUID", c.prefetch_user);
            CAlbumPane::PrefetchOwnAlbums();
            g_userOptions.SetString("LocalClientGUID", kUser);
        }
        MakePane();
        EXPECT_EQ((std::vector<std::string>{"Apple", "zebra"}), Under(AlbumRoot::kPublic));
        EXPECT_EQ(std::vector<std::string>{"Hidden trip"}, Under(AlbumRoot::kOffline));
        EXPECT_EQ(3, g_pAlbumCollection->GetCount());
        delete frame_;
        frame_ = nullptr;
        wxTheApp->ProcessPendingEvents();
    }
}

TEST_F(AlbumPaneTest, ANewAlbumIsSelectedAndShownAtOnce) {
    Seed(1, "0002", "0002", "Beach");
    MakePane();
    auto row = std::make_unique<CT_AlbumInfo>();
    row->AI_AlbumGU.SetValue(AlbumId(7));
    row->AI_AlbumNa.SetValue("New one");
    row->AI_AlbumTy.SetValue("0003");
    row->AI_Offline.SetValue("0002");
    row->AI_AlbumRa.SetValue("0001");
    ASSERT_TRUE(DBAddAlbumInfo(row.get()));
    ASSERT_TRUE(DBWaitForQueue());
    auto* album = new CLiveAlbumObject(GuidKey::FromText(AlbumId(7)));
    album->SetData(row.release());
    ASSERT_GT(g_pAlbumCollection->AddObject(album), 0);

    ASSERT_TRUE(gui_test::PumpUntil([&] { return Selected() == "New one"; }));
    EXPECT_EQ(std::vector<std::string>{"New one"}, Under(AlbumRoot::kPrivate));
    EXPECT_EQ("New one", log_.titles.back());
    EXPECT_EQ(AlbumId(7), pane_->GetSelectedAlbum()->AI_AlbumGU.GetValue());
}

TEST_F(AlbumPaneTest, CommandsRefileTheAlbumAndDeletingTheShownOneShowsTheStartPageFirst) {
    Seed(1, "0002", "0001", "Trip");
    Seed(2, "0003", "0002", "Home");
    MakePane();
    CLiveList* tree = pane_->GetTree();

    // "Online" on an offline public album files it under Public albums, selected, and saves it.
    pane_->RunAlbumCommand(ItemNamed(AlbumRoot::kOffline, "Trip"), 10204);
    EXPECT_EQ(std::vector<std::string>{"Trip"}, Under(AlbumRoot::kPublic));
    EXPECT_EQ(std::vector<std::string>{"You do not have any offline albums"}, Under(AlbumRoot::kOffline));
    EXPECT_EQ("Trip", Selected());
    EXPECT_EQ("0002", Query("SELECT AI_Offline FROM AlbumInfo WHERE AI_AlbumGU = '" + AlbumId(1) + "'"));

    // "Private" on it now makes it private; "Adult" changes its picture.
    pane_->RunAlbumCommand(ItemNamed(AlbumRoot::kPublic, "Trip"), 10206);
    EXPECT_EQ((std::vector<std::string>{"Home", "Trip"}), Under(AlbumRoot::kPrivate));
    const auto trip = ItemNamed(AlbumRoot::kPrivate, "Trip");
    pane_->RunAlbumCommand(trip, 10207);
    EXPECT_EQ(std::vector<int>{2}, tree->TEST_State().Icons(trip));
    EXPECT_EQ("9999", Query("SELECT AI_AlbumRa FROM AlbumInfo WHERE AI_AlbumGU = '" + AlbumId(1) + "'"));

    // Deleting the shown album: the start page first, then the album goes.
    YesDialogs yes;
    services::SetServiceDialogs(&yes);
    log_.events.clear();
    pane_->RunAlbumCommand(trip, 2117);
    ASSERT_FALSE(log_.events.empty());
    EXPECT_EQ("page", log_.events.front());
    EXPECT_EQ(std::vector<int>{7120}, log_.pages);
    ASSERT_TRUE(gui_test::PumpUntil([&] { return Under(AlbumRoot::kPrivate).size() == 1; }));
    EXPECT_EQ(std::vector<int>{7120}, log_.pages) << "the start page once";
    EXPECT_EQ(std::vector<std::string>{"Home"}, Under(AlbumRoot::kPrivate));
    EXPECT_EQ("0", Query("SELECT COUNT(*) FROM AlbumInfo WHERE AI_AlbumGU = '" + AlbumId(1) + "'"));
    EXPECT_EQ(nullptr, pane_->GetSelectedAlbum());
}

// Deleted elsewhere (Manage Albums deletes through the pane's DeleteAlbum): the shown album's
// pictures leave the view for the start page; another album's delete leaves the view alone.
TEST_F(AlbumPaneTest, TheShownAlbumDeletedElsewhereLeavesTheView) {
    Seed(1, "0002", "0002", "Trip");
    Seed(2, "0002", "0002", "Garden");
    g_userOptions.SetString("LastSelectedAlbumGuid", AlbumId(1));
    MakePane();
    ASSERT_TRUE(gui_test::PumpUntil([&] { return Selected() == "Trip"; }));
    log_.pages.clear();
    CT_AlbumInfo garden;
    garden.AI_AlbumGU.SetValue(AlbumId(2));
    pane_->DeleteAlbum(garden);
    ASSERT_TRUE(gui_test::PumpUntil([&] { return Under(AlbumRoot::kPublic).size() == 1; }));
    EXPECT_TRUE(log_.pages.empty()) << "another album went";
    EXPECT_EQ("Trip", Selected());

    CT_AlbumInfo trip;
    trip.AI_AlbumGU.SetValue(AlbumId(1));
    pane_->DeleteAlbum(trip);
    ASSERT_TRUE(gui_test::PumpUntil([&] { return !log_.pages.empty(); })) << "the view kept the deleted album";
    EXPECT_EQ(std::vector<int>{7120}, log_.pages);
    EXPECT_EQ(nullptr, pane_->GetSelectedAlbum());
}

TEST_F(AlbumPaneTest, RenamingInThePropertiesMovesTheItemToItsNewPlace) {
    Seed(1, "0002", "0002", "Alpha");
    Seed(2, "0002", "0002", "Beta");
    MakePane();
    RenamingLauncher launcher;
    mainwnd::SetDialogLauncher(&launcher);
    pane_->EditAlbumProperties(ItemNamed(AlbumRoot::kPublic, "Alpha"));
    EXPECT_EQ("Album properties", launcher.caption);
    EXPECT_EQ((std::vector<std::string>{"Beta", "Zulu"}), Under(AlbumRoot::kPublic));
    EXPECT_EQ("Zulu", Selected());
    EXPECT_EQ("Zulu", Query("SELECT AI_AlbumNa FROM AlbumInfo WHERE AI_AlbumGU = '" + AlbumId(1) + "'"));
}

// A pushed item whose file is a script package, as the service hands it over.
void PushItem(const std::string& key, const std::string& name, bool open_at_once, const std::string& path) {
    auto* item = new CLivePrePopObject(GuidKey::FromText(key));
    item->SetName(name);
    item->SetFlag(open_at_once ? 1 : 0);
    item->SetLocalPath(path);
    ASSERT_GT(g_pPrePopCollection->AddObject(item), 0);
}

// A switch of user ends the user's collections while the main window is still closing: the
// notices they had posted to the pane arrive after them and are dropped, not read from them.
TEST_F(AlbumPaneTest, NoticesOfCollectionsThatWentAreDropped) {
    Seed(1, "0002", "0002", "Beach");
    MakePane();
    const std::vector<std::string> before = Under(AlbumRoot::kPrivate);
    PushItem(AlbumId(31), "News", false, home_.home() + "/news.trv");
    auto* album = new CLiveAlbumObject(GuidKey::FromText(AlbumId(7)));
    auto row = std::make_unique<CT_AlbumInfo>();
    row->AI_AlbumGU.SetValue(AlbumId(7));
    row->AI_AlbumNa.SetValue("New one");
    row->AI_AlbumTy.SetValue("0003");
    album->SetData(row.release());
    ASSERT_GT(g_pAlbumCollection->AddObject(album), 0);
    DestroyGlobalCollections();
    gui_test::PumpUntil([] { return false; }, 200);
    EXPECT_EQ(before, Under(AlbumRoot::kPrivate));
    EXPECT_EQ(std::vector<std::string>{"You do not have any Tarvo content"}, Under(AlbumRoot::kNetwork));
    ASSERT_TRUE(CreateGlobalCollections());
}

TEST_F(AlbumPaneTest, PushedPackagesBecomeOneContentAlbumPerNameAndGoWithTheRoster) {
    Seed(1, "0002", "0002", "Beach");
    MakePane();
    VantrelScriptedPackage::PackageHeader header;
    header.id = "0123456789ABCDEF0123456789ABCDEF";
    header.version = 1;
    header.friendly_name = "News";
    header.payload_type = 3;
    const auto bytes = VantrelScriptedPackage::BuildPackageFile(header, {}, {}, "");
    const std::string path = home_.home() + "/news.trv";
    ASSERT_TRUE(testsupport::WriteFile(path, std::string(bytes.begin(), bytes.end())));
    const std::string not_package = home_.home() + "/notes.txt";
    ASSERT_TRUE(testsupport::WriteFile(not_package, "text"));

    PushItem(AlbumId(31), "News", false, path);
    PushItem(AlbumId(32), "Notes", false, not_package);  // no package: no album
    ASSERT_TRUE(gui_test::PumpUntil([&] { return Under(AlbumRoot::kNetwork) == std::vector<std::string>{"News"}; }));
    EXPECT_EQ("Beach", Selected());  // an item that is not to be opened at once is only listed

    // A second item of the same name (to be opened at once) selects the album that exists.
    PushItem(AlbumId(33), "news", true, path);
    ASSERT_TRUE(gui_test::PumpUntil([&] { return Selected() == "News"; }));
    EXPECT_EQ(std::vector<std::string>{"News"}, Under(AlbumRoot::kNetwork));
    EXPECT_EQ("1", Query("SELECT COUNT(*) FROM AlbumInfo WHERE AI_AlbumTy = '0001'"));
    EXPECT_EQ("TVSP", Query("SELECT FI_Content FROM FileInfo WHERE FI_Name = 'news.trv'"));

    // Of new items to be opened at once, only the first is opened in a run.
    PushItem(AlbumId(34), "Daily", true, path);
    ASSERT_TRUE(gui_test::PumpUntil([&] { return Selected() == "Daily"; }));
    PushItem(AlbumId(35), "Weekly", true, path);
    ASSERT_TRUE(gui_test::PumpUntil([&] { return Under(AlbumRoot::kNetwork).size() == 3; }));
    EXPECT_EQ("Daily", Selected());
    EXPECT_EQ("2", Query("SELECT COUNT(*) FROM AlbumInfo WHERE AI_AlbumTy = '1001'"));
    gui_test::PumpUntil([] { return false; }, 200);
    EXPECT_FALSE(gui_test::ShowsPlaceholderCross(gui_test::CaptureClient(pane_, "album_pane_content")));

    // A new roster, handled on the service's worker, takes the content albums away before its
    // items arrive; its item to be opened at once is not opened again in this run.
    platform::QueueUiDispatcher ui;  // this thread is the UI thread
    platform::SetUiDispatcher(&ui);
    struct Restore {
        ~Restore() { platform::SetUiDispatcher(nullptr); }
    } restore;
    services::NetServerResponseHost roster;
    std::thread worker([&] {
        roster.ClearRoster();
        roster.AddRosterItem("Daily", true, path);
    });
    worker.join();
    ASSERT_TRUE(gui_test::PumpUntil([&] {
        ui.DrainPending();
        return Under(AlbumRoot::kNetwork) == std::vector<std::string>{"Daily"} && g_pPrePopCollection->GetCount() == 1;
    }));
    EXPECT_NE("Daily", Selected());
    EXPECT_EQ("1", Query("SELECT COUNT(*) FROM AlbumInfo WHERE AI_AlbumTy IN ('0001', '1001')"));

    // An empty roster leaves none.
    roster.ClearRoster();
    ASSERT_TRUE(gui_test::PumpUntil([&] {
        ui.DrainPending();
        return g_pPrePopCollection->GetCount() == 0;
    }));
    EXPECT_EQ(std::vector<std::string>{"You do not have any Tarvo content"}, Under(AlbumRoot::kNetwork));
    EXPECT_EQ("0", Query("SELECT COUNT(*) FROM AlbumInfo WHERE AI_AlbumTy IN ('0001', '1001')"));
}

}  // namespace
