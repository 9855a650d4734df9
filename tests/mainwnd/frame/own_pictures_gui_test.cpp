// The real main window, wired as the program wires it, over a profile database with real
// picture files, the picture library's caches and decoders running: what it draws of the
// user's own pictures. An album shown, shown again, refilled by a folder scan; search results;
// the View menu's sizes and details; the order by SortBy, by the Settings menu and by ranking;
// the title strip; the picture browser's keys and the picture remembered on the way back; the
// renderer after a content album. Every check reads what is drawn (cells counted in a shot of
// the view) as well as the view's items.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/thread.h>
#include <wx/uiaction.h>
#include <wx/webview.h>

#include <sys/time.h>

#include <ctime>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "controls/dialog/title_strips.h"
#include "controls/live_button.h"
#include "controls/markup/html_wnd.h"
#include "controls/menus.h"
#include "core/global_collections.h"
#include "core/live_collection.h"
#include "core/live_option.h"
#include "core/settings_table.h"
#include "database/db_albums.h"
#include "database/db_dispatch.h"
#include "database/db_files.h"
#include "database/db_tables.h"
#include "database/db_test_support.h"
#include "database/db_thumbs.h"
#include "database/live_thumb_object.h"
#include "mainwnd/dialog_launcher.h"
#include "mainwnd/frame/frame_accessors.h"
#include "mainwnd/frame/frame_wiring.h"
#include "mainwnd/frame/tarvo_frame.h"
#include "mainwnd/model/frame/frame_commands.h"
#include "mainwnd/model/panes/album_changes.h"
#include "mainwnd/model/panes/search_results.h"
#include "mainwnd/panes/album_pane.h"
#include "mainwnd/panes/main_container_pane.h"
#include "mainwnd/panes/picture_browser.h"
#include "mainwnd/panes/workspace_pane.h"
#include "mainwnd/thumbs/thumb_render.h"
#include "mainwnd/thumbs/thumb_styles.h"
#include "mainwnd/thumbs/thumb_viewer.h"
#include "messages/srvmsg_public.h"
#include "pictures/jpeg_codec.h"
#include "pictures/picture_info.h"
#include "pictures/picture_library.h"
#include "pictures/searches.h"
#include "platform/ui_dispatch.h"
#include "services/packages/package_manager.h"
#include "support/gui_test_support.h"
#include "support/screen_checks.h"
#include "support/test_support.h"

// Named, not anonymous: the folder's tests share unity batches.
namespace own_pictures_gui_test {

namespace fs = std::filesystem;

const std::string kUser = "0000000000000000000000000000C0C0";
const std::string kMachine = "0000000000000000000000000000C1C1";
const std::string kTrip = "A1B00000000000000000000000000001";
const std::string kBeach = "A1B00000000000000000000000000002";

class UiDispatcher : public platform::IUiDispatcher {
  public:
    bool Post(std::function<void()> fn) override {
        wxTheApp->CallAfter(std::move(fn));
        return true;
    }
    bool IsUiThread() const override { return wxIsMainThread(); }
};

// A picture of its own colour, so that every cell differs.
std::vector<std::uint8_t> Jpeg(int w, int h, int seed) {
    pictures::Bitmap bitmap;
    bitmap.Allocate(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &bitmap.pixels[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = static_cast<std::uint8_t>(40 + 17 * seed + x / 4);
            p[1] = static_cast<std::uint8_t>(200 - 13 * seed + y / 4);
            p[2] = static_cast<std::uint8_t>(90 + 29 * seed);
            p[3] = 255;
        }
    std::vector<std::uint8_t> bytes;
    std::string error;
    pictures::EncodeJpeg(bitmap, {}, &bytes, &error);
    return bytes;
}

// The folder scan of the tests: files pictures into an album, as the real one does.
class FilingLauncher : public mainwnd::IDialogLauncher {
  public:
    std::function<void()> scan;
    bool InstantAlbumBuilder(wxWindow*, const std::string&) override {
        if (scan) scan();
        return true;
    }
};

class OwnPictures : public dbtest::RunningDatabaseTest {
  protected:
    void SetUp() override {
        RunningDatabaseTest::SetUp();
        platform::SetUiDispatcher(&ui_);
        ASSERT_TRUE(CreateGlobalCollections());
        ASSERT_TRUE(g_userOptions.Open("Software\\Qarn\\Tarvo\\1.5\\" + kUser));
        settings::DeclareUserOptions(g_userOptions, settings::DefaultEnvironment(), settings::UserVaults{});
        g_userOptions.SetString("LocalClientGUID", kUser);
        g_userOptions.SetString("ClientGUID", kUser);
        g_userOptions.SetString("MachineGUID", kMachine);
        g_userOptions.SetInt("SortBy", 1);
        g_userOptions.SetInt("ThumbStyle", 2);
        LoadThumbStyle();
        mainwnd::TEST_SetAlbumBroadcast([] {});
        ASSERT_TRUE(pictures::CreateImageCaches(home_.home() + "/cache"));
        ASSERT_TRUE(pictures::StartImageDispatchers());
        mainwnd::SetDialogLauncher(&launcher_);
        pictures_ = home_.home() + "/Pictures";
        fs::create_directories(pictures_);
        // Trip: twelve pictures filed in no order of name or date; Beach: three.
        SeedAlbum(kTrip, "Trip", {7, 3, 11, 1, 9, 5, 12, 2, 8, 4, 10, 6});
        SeedAlbum(kBeach, "Beach", {21, 22, 23});
        g_userOptions.SetString("LastSelectedAlbumGuid", kTrip);
    }
    void TearDown() override {
        if (frame_) {
            mainwnd::UnwireMainWindow();
            frame_->Destroy();
            gui_test::PumpUntil([] { return false; }, 100);
            wxTheApp->SetTopWindow(nullptr);
        }
        for (CSelfManagedCollection* c : owned_) delete c;
        TEST_SetMenuLoop({});
        mainwnd::SetDialogLauncher(nullptr);
        pictures::FlushImageDispatch();
        DBWaitForQueue();
        pictures::StopImageDispatchers();
        pictures::DeleteImageCaches();
        VantrelScriptedPackage::DeletePackageManager();
        mainwnd::TEST_SetAlbumBroadcast({});
        DestroyGlobalCollections();
        g_userOptions.Close();
        platform::SetUiDispatcher(nullptr);
        RunningDatabaseTest::TearDown();
    }

    // A file IMG_00nn.JPG: the larger n, the older its date.
    std::string FileGuidOf(int n) {
        char name[32];
        std::snprintf(name, sizeof name, "/IMG_%04d.JPG", n);
        const std::string path = pictures_ + name;
        if (!fs::exists(path)) {
            const std::vector<std::uint8_t> bytes = Jpeg(160, 120, n);
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            // The file's own date, which the album's records follow.
            std::tm day{};
            day.tm_year = 120;
            day.tm_mday = 31 - n;
            day.tm_hour = 12;
            const timeval times[2] = {{timegm(&day), 0}, {timegm(&day), 0}};
            utimes(path.c_str(), times);
        }
        std::string folder, file;
        EXPECT_TRUE(DBGetFileGuidFromPath(path, &folder, &file));
        DBWaitForQueue();
        CT_FileInfo row;
        row.FI_FileGUI.SetValue(file);
        row.FI_PathGUI.SetValue(folder);
        row.FI_OwnCGui.SetValue(kUser);
        row.FI_OwnMGui.SetValue(kMachine);
        row.FI_Name.SetValue(name + 1);
        char date[32];
        std::snprintf(date, sizeof date, "202001%02d 12:00:00", 31 - n);
        row.FI_Date.SetValue(date);
        row.FI_Size.value = static_cast<int>(fs::file_size(path));
        row.FI_Type.SetValue(pictures::ImageTypeToCode(1));
        row.FI_ResX.value = 160;
        row.FI_ResY.value = 120;
        row.FI_ColorDe.value = 24;
        row.FI_IsLocal.value = 1;
        row.FI_Content.SetValue("0001");
        EXPECT_TRUE(DBUpdateOrAddFile(&row));
        DBWaitForQueue();
        // Its thumbnail, as the folder scan stores it.
        CT_FileGUIDToThumbnail thumb;
        thumb.FT_FILEGUI.SetValue(file);
        thumb.FT_XTHUMBS.value = 96;
        thumb.FT_YTHUMBS.value = 72;
        thumb.FT_XFILESI.value = 160;
        thumb.FT_YFILESI.value = 120;
        const std::vector<std::uint8_t> small = Jpeg(96, 72, n);
        EXPECT_TRUE(DBAddDBThumbFromThumbRecord(&thumb, small.data(), small.size()));
        return file;
    }
    void SeedAlbum(const std::string& id, const std::string& name, const std::vector<int>& pictures) {
        CT_AlbumInfo row;
        row.AI_AlbumGU.SetValue(id);
        row.AI_UserGUI.SetValue(kUser);
        row.AI_Machine.SetValue(kMachine);
        row.AI_AlbumNa.SetValue(name);
        row.AI_AlbumTy.SetValue("0003");
        row.AI_Offline.SetValue("0002");
        row.AI_AlbumRa.SetValue("0001");
        row.AI_ViewTyp.SetValue("0000");
        row.AI_IsLocal.value = 1;
        ASSERT_TRUE(g_LiveDB.InsertRow(&row));
        for (int n : pictures) File(id, n);
    }
    void File(const std::string& album, int n) {
        ASSERT_TRUE(DBAddFileToAlbum(album, FileGuidOf(n)));
        DBWaitForQueue();
    }

    // The main window as the program makes it, at its default size.
    void MakeFrame() {
        CTarvoFrame::Callbacks cb;
        cb.watch_sleep = false;
        frame_ = new CTarvoFrame(cb);
        ASSERT_TRUE(frame_->Create());
        wxTheApp->SetTopWindow(frame_);
        mainwnd::WireMainWindow(*frame_, {});
        frame_->SetSize(900, 640);
        frame_->Show();
        frame_->Raise();
        container_ = GetMainContainerPane();
        view_ = GetThumbViewer();
        workspace_ = GetWorkspacePane();
        albums_ = GetAlbumPane();
        ASSERT_TRUE(container_ && view_ && workspace_ && albums_);
        gui_test::PumpUntil([&] { return view_->IsShownOnScreen() && view_->GetClientSize().y > 200; }, 5000);
    }
    void Settle(int ms = 200) {
        gui_test::PumpUntil([] { return false; }, ms);
    }
    // The view's items, as the numbers of their names (IMG_00nn), in list order.
    std::vector<int> Listed() {
        std::vector<int> numbers;
        CLiveCollection* shown = view_->GetCollection();
        for (int item = 0; shown && item < view_->GetItemCount(); ++item) {
            CLiveObject* object = nullptr;
            if (!shown->GetAt(view_->GetItemIndex(item), &object)) continue;
            CLiveObjectPtr<CLiveObject> hold(object);
            const CT_FileInfo* row = database::FileInfoOf(object);
            numbers.push_back(row ? std::atoi(row->FI_Name.Value().c_str() + 4) : -1);
        }
        return numbers;
    }
    // The cells the view shows on the screen now, once every picture in view has arrived.
    int CellsOnScreen(const char* shot = nullptr, std::vector<screen::Rect>* boxes = nullptr) {
        int cells = 0;
        gui_test::PumpUntil(
            [&] {
                view_->Refresh(false);
                view_->Update();
                const wxImage image = gui_test::CaptureClient(view_, nullptr);
                const std::vector<screen::Rect> found = screen::PictureBoxes(gui_test::ShotOf(image));
                cells = static_cast<int>(found.size());
                if (boxes) *boxes = found;
                // Until the window is first painted the screen below it is black.
                const bool painted = image.GetRed(2, 2) == 255 && image.GetGreen(2, 2) == 255;
                return painted && !screen::ShowsPlaceholder(gui_test::ShotOf(image)) && cells > 0;
            },
            10000);
        if (shot) gui_test::CaptureClient(view_, shot);
        return cells;
    }
    std::string Title() { return workspace_->GetTitleStrip()->GetTitle(); }
    // A collection of the test's, deleted once the window has gone.
    CSelfManagedCollection* Owned(CSelfManagedCollection* c) {
        owned_.push_back(c);
        return c;
    }
    bool ShowAlbum(const std::string& id) {
        CT_AlbumInfo row;
        row.AI_AlbumGU.SetValue(id);
        row.AI_AlbumTy.SetValue("0003");
        row.AI_Offline.SetValue("0002");
        return albums_->SelectAlbum(row);
    }
    static std::vector<int> Range(int from, int to) {
        std::vector<int> v;
        for (int n = from; from <= to ? n <= to : n >= to; from <= to ? ++n : --n) v.push_back(n);
        return v;
    }

    testsupport::ScopedHome home_;
    UiDispatcher ui_;
    FilingLauncher launcher_;
    std::string pictures_;
    CTarvoFrame* frame_ = nullptr;
    CMainContainerPane* container_ = nullptr;
    CThumbViewer* view_ = nullptr;
    CWorkspacePane* workspace_ = nullptr;
    CAlbumPane* albums_ = nullptr;
    std::vector<CSelfManagedCollection*> owned_;
};

// The album shown at the start, another album, the first again, and the first after a folder
// scan filed three more pictures into it: each time every picture is listed in name order and
// drawn (the small style fits them all), and the title strip names the album.
TEST_F(OwnPictures, AnAlbumShownAgainOrRefilledDrawsEveryPicture) {
    MakeFrame();
    workspace_->SetThumbStyle(1);
    ASSERT_TRUE(gui_test::PumpUntil([&] { return view_->GetItemCount() == 12; }));
    EXPECT_EQ(Range(1, 12), Listed()) << "SortBy 1: by name";
    EXPECT_EQ(12, CellsOnScreen("own_album_start"));
    EXPECT_EQ("Trip", Title());

    ASSERT_TRUE(ShowAlbum(kBeach));
    ASSERT_TRUE(gui_test::PumpUntil([&] { return view_->GetItemCount() == 3; }));
    EXPECT_EQ(3, CellsOnScreen());
    EXPECT_EQ("Beach", Title());
    ASSERT_TRUE(ShowAlbum(kTrip));
    ASSERT_TRUE(gui_test::PumpUntil([&] { return view_->GetItemCount() == 12; }))
        << "the album shown again lists " << view_->GetItemCount();
    EXPECT_EQ(12, CellsOnScreen("own_album_again"));
    albums_->RefreshSelectedAlbum();
    ASSERT_TRUE(gui_test::PumpUntil([&] { return view_->GetItemCount() == 12; }));
    EXPECT_EQ(12, CellsOnScreen());

    // Albums > Instant Album Builder files three more pictures into the album shown.
    launcher_.scan = [&] {
        for (int n = 13; n <= 15; ++n) File(kTrip, n);
    };
    ASSERT_TRUE(frame_->RunCommand(2054));
    ASSERT_TRUE(gui_test::PumpUntil([&] { return view_->GetItemCount() == 15; }))
        << "after the scan the album lists " << view_->GetItemCount();
    EXPECT_EQ(Range(1, 15), Listed());
    EXPECT_EQ(15, CellsOnScreen("own_album_after_scan"));
    EXPECT_EQ("Trip", Title());

    // Watched folders filed a picture: the album shown is read again only when the scans
    // filed into it (or a picture left every album).
    File(kTrip, 16);
    albums_->RefreshSelectedAlbumIfAmong({kBeach});
    gui_test::PumpUntil([] { return false; }, 200);
    EXPECT_EQ(15, view_->GetItemCount()) << "another album's change leaves the shown one as it is";
    albums_->RefreshSelectedAlbumIfAmong({kBeach, kTrip});
    EXPECT_EQ(15, view_->GetItemCount()) << "read on the database thread, the window not waiting for it";
    ASSERT_TRUE(gui_test::PumpUntil([&] { return view_->GetItemCount() == 16; }));
    EXPECT_EQ(16, CellsOnScreen());
    EXPECT_EQ("Trip", Title());

    // A read that answers after another album was shown is dropped.
    File(kTrip, 17);
    albums_->RefreshSelectedAlbumIfAmong({kTrip});
    ASSERT_TRUE(ShowAlbum(kBeach));
    gui_test::PumpUntil([] { return false; }, 300);
    EXPECT_EQ(3, view_->GetItemCount());
    EXPECT_EQ("Beach", Title());
}

// A search whose result collection the view showed before the album pane took it up (as the
// search strip does) draws its results, in their ranking's order, not the "no results" text.
TEST_F(OwnPictures, SearchResultsDrawInRankingOrder) {
    MakeFrame();
    const std::string id = "5EA2C000000000000000000000000001";
    CSelfManagedCollection* results = Owned(CSelfManagedCollection::Create(id));
    container_->ShowCollection(results, true);
    auto* opened = new CLiveAlbumObject(GuidKey::FromText(id));
    auto* album = new CT_AlbumInfo;
    album->AI_AlbumGU.SetValue(id);
    album->AI_AlbumNa.SetValue("sunset");
    album->AI_AlbumTy.SetValue("0006");
    opened->SetData(album);
    ASSERT_GT(pictures::OpenedAlbums()->AddObject(opened), 0);
    Settle();

    srvmsg::PublicSearchResponse answer;
    const struct {
        const char* file;
        const char* name;
        double ranking;
    } found[] = {{"F1000000000000000000000000000001", "IMG_0031.JPG", -2.0},
                 {"F1000000000000000000000000000002", "IMG_0032.JPG", -5.0}};
    for (const auto& f : found) {
        srvmsg::SearchResult result;
        result.PeerGUID = "0E0000000000000000000000000000E1";
        result.Username = "erin";
        result.FileGUID = f.file;
        result.Name = f.name;
        result.RatingFlag = "0001";
        result.Ranking = f.ranking;
        answer.SearchResult.push_back(result);
    }
    pictures::SearchRequestContext search;
    search.collection_id = id;
    mainwnd::PublicSearchEnv env;
    env.client_guid = kUser;
    env.show_adult = 0;
    env.is_blocked = [](const std::string&) { return false; };
    env.read_local_row = [](const std::string&, CT_FileInfo*) { return false; };
    env.now_stamp = [] { return std::string("20240101 00:00:00"); };
    ASSERT_EQ(2, mainwnd::FillPublicSearchResults(search, answer, env));
    pictures::SetCollectionMessage(id, 6256);
    ASSERT_TRUE(gui_test::PumpUntil([&] { return view_->GetItemCount() == 2; }))
        << "the view lists " << view_->GetItemCount() << " of the two results";
    EXPECT_EQ((std::vector<int>{32, 31}), Listed()) << "lowest ranking first";
    Settle();
    int cells = 0;
    gui_test::PumpUntil(
        [&] {
            view_->Refresh(false);
            view_->Update();
            const wxImage shot = gui_test::CaptureClient(view_, "search_results");
            // A remote result waits with its placeholder: the placeholder's box is a cell (not
            // the picture icon inside it).
            cells = static_cast<int>(screen::PictureBoxes(gui_test::ShotOf(shot), 60).size());
            return shot.GetRed(2, 2) == 255 && cells == 2;
        },
        5000);
    EXPECT_EQ(2, cells);
}

// View > Small, Large, Largest and Details each draw with their style, and the Settings
// button's menu (its ids carried into the toolkit's range: the test program fails on any
// toolkit assertion) shows the style checked and arranges the pictures by date.
TEST_F(OwnPictures, TheViewMenuAndTheSettingsMenuChangeWhatIsDrawn) {
    MakeFrame();
    ASSERT_TRUE(gui_test::PumpUntil([&] { return view_->GetItemCount() == 12; }));
    const struct {
        int command, style, thumb;
    } styles[] = {{2101, 1, 64}, {2098, 3, 128}, {2099, 4, 192}, {2100, 2, 96}};
    for (const auto& s : styles) {
        ASSERT_TRUE(frame_->RunCommand(s.command)) << s.command;
        Settle();
        EXPECT_EQ(s.style, GetCurrentThumbStyle());
        ASSERT_EQ(GetCurrentThumbRenderer(), view_->GetRenderer()) << s.command;
        EXPECT_EQ(s.thumb, view_->GetRenderer()->GetThumbWidth()) << s.command;
        EXPECT_EQ(12, view_->GetItemCount());
        // Drawn at the style's size, but never larger than the 160 x 120 picture itself.
        std::vector<screen::Rect> boxes;
        EXPECT_GT(CellsOnScreen(nullptr, &boxes), 0) << s.command;
        const int drawn = std::min(s.thumb, 160);
        for (const auto& b : boxes) {
            EXPECT_GE(b.width, drawn - 2) << s.command;
            EXPECT_LE(b.width, drawn + 10) << s.command;
        }
    }
    // Details: one picture a row, the rows as wide as the view.
    ASSERT_TRUE(frame_->RunCommand(mainwnd::frame_cmd::kStyleDetail));
    Settle();
    EXPECT_EQ(7, GetCurrentThumbStyle());
    EXPECT_EQ(1, view_->GetColumns());
    std::vector<screen::Rect> boxes;
    EXPECT_GE(CellsOnScreen("own_album_details", &boxes), 2);
    for (const auto& b : boxes) EXPECT_NEAR(b.x, boxes.front().x, 4) << "one column";

    std::vector<int> checked;
    TEST_SetMenuLoop([&](wxMenu& menu, const wxPoint&) {
        for (int command : {59411, 2101, 2100, 2098, 2099}) {
            wxMenuItem* item = FindMenuCommand(&menu, command);
            if (item && item->IsCheckable() && item->IsChecked()) checked.push_back(command);
        }
        return menu.FindItem("File Date");
    });
    CLiveButton* settings = workspace_->GetButton(CWorkspacePane::kSettingsId);
    wxCommandEvent click(wxEVT_BUTTON, settings->GetId());
    click.SetEventObject(settings);
    settings->GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(std::vector<int>{59411}, checked) << "Details is the style checked";
    EXPECT_EQ(Range(12, 1), Listed()) << "by date: the oldest first";
    uint32_t sort_by = 0;
    g_userOptions.GetInt("SortBy", &sort_by);
    EXPECT_EQ(2u, sort_by);
}

// The title strip names the album, whatever page title the web view reports meanwhile, names
// the picture the browser shows, and the album again once the browser is left; the browser's
// keys walk the album, and leaving it selects the picture one was on.
TEST_F(OwnPictures, TheTitleStripAndThePictureBrowserKeepTrackOfWhereOneIs) {
    MakeFrame();
    ASSERT_TRUE(gui_test::PumpUntil([&] { return view_->GetItemCount() == 12; }));
    EXPECT_EQ("Trip", Title());
    if (CHtmlWnd* html = container_->GetHtmlView()) {
        // The start page's title arrives late: it is no title of the album's.
        html->LoadPageText("<html><head><title>Tarvo Global Network</title></head><body></body></html>",
                           "late");
        gui_test::PumpUntil([&] { return !html->WebView()->IsBusy(); }, 10000);
        Settle(500);
        EXPECT_EQ("Trip", Title());
    }

    view_->SetFocus();
    view_->SelectItemByIndex(view_->GetItemIndex(2));
    wxUIActionSimulator sim;
    // With no window manager the keyboard follows the pointer.
    frame_->Raise();
    const wxRect area = view_->GetScreenRect();
    sim.MouseMove(area.x + area.width / 2, area.y + area.height - 10);
    Settle(300);
    ASSERT_EQ(CMainContainerPane::kViewThumbnails, container_->GetViewMode());
    view_->SetFocus();
    sim.Char(WXK_RETURN);
    ASSERT_TRUE(gui_test::PumpUntil([&] {
        return container_->GetViewMode() == CMainContainerPane::kViewPicture;
    })) << "Enter opens the picture";
    CImageBrowser* browser = container_->GetImageBrowser();
    ASSERT_TRUE(gui_test::PumpUntil([&] { return browser->GetState() == CImageBrowser::kShown; }, 20000))
        << "the browser still shows state " << browser->GetState();
    EXPECT_EQ("IMG_0003.JPG", Title());
    for (wxWindow* w = wxWindow::FindFocus(); w != browser; w = w->GetParent())
        ASSERT_TRUE(w) << "the keyboard is in the browser";

    sim.Char(WXK_PAGEDOWN);
    ASSERT_TRUE(gui_test::PumpUntil([&] { return Title() == "IMG_0004.JPG"; })) << Title();
    sim.Char(WXK_BACK);
    ASSERT_TRUE(gui_test::PumpUntil([&] { return Title() == "IMG_0003.JPG"; })) << Title();
    sim.Char(WXK_PAGEDOWN);
    ASSERT_TRUE(gui_test::PumpUntil([&] { return Title() == "IMG_0004.JPG"; })) << Title();
    ASSERT_TRUE(gui_test::PumpUntil([&] { return browser->GetState() == CImageBrowser::kShown; }, 20000));
    sim.Char(WXK_ESCAPE);
    ASSERT_TRUE(gui_test::PumpUntil([&] {
        return container_->GetViewMode() == CMainContainerPane::kViewThumbnails;
    })) << "Escape returns to the thumbnails";
    EXPECT_EQ("Trip", Title());
    std::vector<int> selected;
    view_->GetSelectedItemIndices(&selected);
    ASSERT_EQ(1u, selected.size());
    EXPECT_EQ(view_->GetItemIndex(3), selected.front()) << "the picture one was on (IMG_0004)";
}

// After a content album drew with the single-picture renderer, the next collection shown
// draws with the current style again.
TEST_F(OwnPictures, TheNextCollectionGetsTheCurrentRendererBack) {
    MakeFrame();
    ASSERT_TRUE(gui_test::PumpUntil([&] { return view_->GetItemCount() == 12; }));
    view_->ChangeRenderer(GetPreRenderer());
    CSelfManagedCollection* other = Owned(CSelfManagedCollection::Create("5EA2C000000000000000000000000002"));
    container_->ShowCollection(other, true);
    EXPECT_EQ(GetCurrentThumbRenderer(), view_->GetRenderer());
}

// With a picture open in the picture view, the picture on the screen is what the workspace's
// commands act on: after Next, FindAlike searches for the picture shown, not for the one still
// selected in the hidden thumbnails.
TEST_F(OwnPictures, ThePictureOnTheScreenIsTheSelection) {
    std::vector<std::string> searched;
    pictures::SearchServices searches;
    searches.run_in_background = [](std::function<void()> work) { work(); };
    searches.send_server_request = [&](std::unique_ptr<srvmsg::Message>,
                                       std::unique_ptr<pictures::SearchRequestContext> context) {
        if (context && context->item) searched.push_back(context->item->GetFileInfo()->FI_Name.Value());
        return true;
    };
    pictures::SetSearchServices(searches);
    struct Restore {
        ~Restore() { pictures::SetSearchServices({}); }
    } restore;
    MakeFrame();
    ASSERT_TRUE(gui_test::PumpUntil([&] { return view_->GetItemCount() == 12; }));
    view_->SelectItemByIndex(view_->GetItemIndex(2));
    ASSERT_EQ(container_->SelectedPictureGuids(), std::vector<std::string>{FileGuidOf(3)});
    container_->SetPendingImage(FileGuidOf(3));
    container_->ShowPendingImage();
    ASSERT_EQ(CMainContainerPane::kViewPicture, container_->GetViewMode());
    EXPECT_TRUE(container_->HandleKey(WXK_PAGEDOWN));  // Next
    ASSERT_TRUE(gui_test::PumpUntil([&] { return Title() == "IMG_0004.JPG"; })) << Title();
    EXPECT_EQ(container_->SelectedPictureGuids(), std::vector<std::string>{FileGuidOf(4)});
    workspace_->FindAlike();
    EXPECT_EQ(searched, std::vector<std::string>{"IMG_0004.JPG"});
    pictures::CloseAllOpenAlbums();  // the search's result album
}

// FindAlike is offered for a picture of search results (or of a contact's album) while the album
// pane still selects a content album: only that album's own pictures cannot be searched for.
TEST_F(OwnPictures, FindAlikeFollowsTheCollectionShownNotTheAlbumSelected) {
    MakeFrame();
    g_userOptions.SetInt("PublicSearchEnabled", 1);
    g_userOptions.SetString("OnlineStatus", "0001");
    workspace_->SetContentAlbumQuery([] { return true; });
    CLiveButton* find_alike = workspace_->GetButton(CWorkspacePane::kFindAlikeId);
    ASSERT_TRUE(gui_test::PumpUntil([&] { return view_->GetItemCount() == 12; }));
    view_->SelectItemByIndex(view_->GetItemIndex(0));
    workspace_->OnIdleUpdate(0);
    EXPECT_FALSE(find_alike->IsEnabled()) << "the content album's own picture";

    CSelfManagedCollection* results =
        Owned(CSelfManagedCollection::Create("5EA2C000000000000000000000000003"));
    auto* found = new CLiveThumbObject(GuidKey::FromText("F1000000000000000000000000000003"));
    auto* row = new CT_FileInfo;
    row->FI_FileGUI.SetValue("F1000000000000000000000000000003");
    row->FI_Name.SetValue("found.jpg");
    found->SetFileInfo(row);
    ASSERT_GT(results->AddObject(found), 0);
    container_->ShowCollection(results, true);
    ASSERT_TRUE(gui_test::PumpUntil([&] { return view_->GetItemCount() == 1; }));
    view_->SelectItemByIndex(view_->GetItemIndex(0));
    workspace_->OnIdleUpdate(0);
    EXPECT_TRUE(find_alike->IsEnabled());
    g_userOptions.SetString("OnlineStatus", "0000");
}

// A content album's picture of a known size sets the size its album's pictures are drawn at
// when the view has none of its own.
TEST_F(OwnPictures, AContentAlbumsPictureSetsTheSizeItIsDrawnAt) {
    MakeFrame();
    GetPreRenderer()->SetFallbackSize(96, 96);
    const std::string path = home_.home() + "/news.trv";
    const std::vector<std::uint8_t> bytes = Jpeg(400, 300, 5);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto* item = new CLivePrePopObject(GuidKey::FromText("C0A7E000000000000000000000000001"));
    item->SetName("News");
    item->SetFlag(0);
    item->SetLocalPath(path);
    ASSERT_GT(g_pPrePopCollection->AddObject(item), 0);
    EXPECT_TRUE(gui_test::PumpUntil([] { return GetPreRenderer()->GetThumbHeight() == 300; }))
        << GetPreRenderer()->GetThumbHeight();
}

}  // namespace own_pictures_gui_test
