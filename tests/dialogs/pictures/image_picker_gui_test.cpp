// The two picture pickers under Xvfb: a folder of real pictures on disk recorded in a database,
// and album rows with pictures the test hands over. Their lists draw as the main view does:
// each picture turned by its record, named under its cell, in the SortBy order.
#include "dialogs/pictures/image_picker_dlg.h"

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/thread.h>

#include <sqlite3.h>

#include <filesystem>

#include "controls/controls_test_util.h"
#include "core/live_collection.h"
#include "core/live_object.h"
#include "core/live_option.h"
#include "core/settings_table.h"
#include "database/db_files.h"
#include "database/db_library_test_support.h"
#include "database/db_tables.h"
#include "database/live_thumb_object.h"
#include "dialogs/model/pictures/chooser_model.h"
#include "mainwnd/thumbs/thumb_ctrl.h"
#include "pictures/picture_fixtures.h"
#include "pictures/picture_library.h"
#include "pictures/quarter_picture.h"
#include "platform/ui_dispatch.h"
#include "services/album_records.h"
#include "support/gui_test_support.h"
#include "support/test_support.h"

namespace image_picker_gui_test {

namespace fs = std::filesystem;
using screen::Rect;

bool OkEnabled(wxWindow* dlg) {
    wxWindow* ok = dlg->FindWindow(IDOK);
    return ok && ok->IsEnabled();
}

void ClickOk(wxWindow* dlg) {
    if (wxWindow* ok = dlg->FindWindow(IDOK)) {
        wxCommandEvent e(wxEVT_BUTTON, IDOK);
        e.SetEventObject(ok);
        ok->ProcessWindowEvent(e);
    }
}

// A click on a list item, as the user's (the press selects, the release tells the dialog).
void ClickItem(CThumbCtrlBase* list, int item, bool ctrl = false) {
    mainwnd::ThumbItemRects rects;
    ASSERT_TRUE(list->GetItemRects(item, &rects));
    const wxPoint at((rects.icon.left + rects.icon.right) / 2, (rects.icon.top + rects.icon.bottom) / 2);
    for (wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}) {
        wxMouseEvent e(type);
        e.SetPosition(at);
        e.m_leftDown = type == wxEVT_LEFT_DOWN;
        e.SetControlDown(ctrl);
        e.SetEventObject(list);
        list->GetEventHandler()->ProcessEvent(e);
    }
}

// The pictures the list draws, in reading order, each as how it stands (quarter turns, -1 for a
// picture that is no turn of the quarters' one); whether a name is written under each.
struct Drawn {
    std::vector<int> turns;
    std::vector<bool> named;
};
Drawn DrawnPictures(CThumbCtrlBase* list, const char* shot_name) {
    const wxImage image = gui_test::CaptureClient(list, shot_name);
    const screen::Shot shot = gui_test::ShotOf(image);
    Drawn drawn;
    if (screen::ShowsPlaceholder(shot)) return drawn;  // a thumbnail still to come
    for (const Rect& box : screen::PictureBoxes(shot)) {
        drawn.turns.push_back(quarter_picture::TurnsIn([&](int x, int y) { return shot.At(x, y); }, box.x,
                                                       box.y, box.width, box.height));
        // The label's row below the cell: the style's dark blue text.
        int ink = 0;
        for (int y = box.y + box.height; y < std::min(shot.height(), box.y + box.height + 20); ++y)
            for (int x = std::max(0, box.x - 20); x < std::min(shot.width(), box.x + box.width + 20); ++x) {
                const std::uint8_t* p = shot.At(x, y);
                ink += p[2] > p[0] + 40 && p[0] < 170;
            }
        drawn.named.push_back(ink >= 8);
    }
    return drawn;
}

// The user's settings, for SortBy.
class SortBySetting {
  public:
    explicit SortBySetting(std::uint32_t sort_by) {
        EXPECT_TRUE(g_userOptions.Open("Software\\Qarn\\Tarvo\\1.5\\" + dbtest::TestGuid(0xC1)));
        settings::DeclareUserOptions(g_userOptions, settings::DefaultEnvironment(), settings::UserVaults{});
        g_userOptions.SetString("LocalClientGUID", dbtest::TestGuid(0xC1));
        g_userOptions.SetString("MachineGUID", dbtest::TestGuid(0x3C));
        g_userOptions.SetInt("SortBy", sort_by);
    }
    ~SortBySetting() { g_userOptions.Close(); }

  private:
    testsupport::ScopedHome home_;
};

// --- The folder picker, over a database with the program's caches and image queues ----------

class ImagePickerTest : public dbtest::LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        ASSERT_TRUE(pictures::CreateImageCaches(cache_dir_.path()));
        ASSERT_TRUE(pictures::StartImageDispatchers());
        dialogs::ForgetKeptFolderRecords();
    }
    void TearDown() override {
        pictures::FlushImageDispatch();
        pictures::StopImageDispatchers();
        pictures::DeleteImageCaches();
        dialogs::ForgetKeptFolderRecords();
        LibraryTest::TearDown();
    }
    // Runs the picker on `folder` until its list is whole; `act` then has it, and ends it.
    void RunPicker(const std::string& folder, const std::function<void(CImagePicker*)>& act) {
        CImagePicker dlg(false, nullptr);
        dlg.SetFolder(folder);
        controls_test::ModalAnswerer<CImagePicker> answer([&](CImagePicker* d) {
            EXPECT_TRUE(gui_test::PumpUntil([&] { return d->TEST_FolderDone(); })) << "the folder's pictures";
            act(d);
            if (d->IsModal()) d->EndModal(IDCANCEL);
        });
        dlg.DoModal();
        EXPECT_TRUE(answer.done());
    }

    testsupport::TempDir cache_dir_, photos_;
};

TEST_F(ImagePickerTest, OffersTheFoldersPicturesAndAnswersTheLastSelected) {
    SortBySetting by_name(1);
    const std::string dir = photos_.path();
    for (const char* name : {"b.jpg", "a.JPG", "c.jpeg"})
        picture_fixtures::WriteFile(dir + "/" + name, picture_fixtures::Jpeg(80, 60));
    testsupport::WriteFile(dir + "/.hidden.jpg", "x");
    testsupport::WriteFile(dir + "/notes.txt", "x");
    fs::create_directories(dir + "/sub.jpg");

    for (bool choose : {true, false}) {
        CImagePicker dlg(false, nullptr);
        dlg.SetFolder(dir);
        controls_test::ModalAnswerer<CImagePicker> answer([&](CImagePicker* d) {
            ASSERT_TRUE(gui_test::PumpUntil([&] { return d->TEST_FolderDone(); }));
            CThumbCtrlBase* thumbs = d->GetThumbs();
            ASSERT_EQ(3, thumbs->GetItemCount());
            EXPECT_EQ("a.JPG", d->NameOfItem(0));
            EXPECT_EQ("b.jpg", d->NameOfItem(1));
            EXPECT_EQ("c.jpeg", d->NameOfItem(2));
            EXPECT_EQ("Select picture", d->GetBanner()->GetCaption());
            if (choose) {
                ClickItem(thumbs, 2);
                ClickItem(thumbs, 0, true);
                gui_test::PumpUntil([] { return false; }, 150);
                gui_test::CaptureClient(d, "picture-picker");
            }
            ClickOk(d);
        });
        EXPECT_EQ(IDOK, dlg.DoModal());
        EXPECT_TRUE(answer.done());
        EXPECT_EQ(dir + "/", dlg.GetFolder());
        // Several selected: the last in list order; none: an empty name.
        EXPECT_EQ(choose ? "c.jpeg" : "", dlg.GetSelectedFileName());
        EXPECT_EQ(choose ? dir + "/c.jpeg" : "", dlg.GetSelectedPath());
    }
}

// A picture the user turned stands turned, and the pictures stand in the SortBy order (by size,
// largest first: the other way round from their names).
TEST_F(ImagePickerTest, ShowsThePicturesTurnedInTheSortByOrder) {
    SortBySetting by_size(3);
    const std::string dir = photos_.path();
    picture_fixtures::WriteFile(dir + "/a-quarters.jpg", quarter_picture::Jpeg(120, 80));
    picture_fixtures::WriteFile(dir + "/b-larger.jpg", picture_fixtures::Jpeg(400, 300));
    // Recorded once, then turned as the main window turns it.
    RunPicker(dir, [](CImagePicker* d) { EXPECT_EQ(d->GetThumbs()->GetItemCount(), 2); });
    std::string folder_guid, file_guid;
    ASSERT_TRUE(DBGetFolderGuid(dir + "/", &folder_guid));
    ASSERT_TRUE(DBGetFileGuidIfKnown(folder_guid, "a-quarters.jpg", &file_guid));
    CT_FileInfo row;
    ASSERT_TRUE(DBGetFileInfoAndWait(file_guid, &row));
    row.FI_Rotate.value = 90;
    std::swap(row.FI_ResX.value, row.FI_ResY.value);
    ASSERT_TRUE(DBUpdateFile(&row) && DBWaitForQueue());

    Drawn drawn;
    RunPicker(dir, [&](CImagePicker* d) {
        EXPECT_EQ(d->NameOfItem(0), "b-larger.jpg");
        EXPECT_TRUE(gui_test::PumpUntil([&] {
            drawn = DrawnPictures(d->GetThumbs(), "picture-picker-turned");
            return drawn.turns.size() == 2 && drawn.turns[1] != 0;
        }));
    });
    EXPECT_EQ(drawn.turns, (std::vector<int>{-1, 1})) << "the larger picture first, the quarters turned once";
}

// --- The album picker, over album rows and pictures the test hands over -------------------

class AlbumImagePickerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        albums_.reset(CSelfManagedCollection::Create("1A9E91C4E70000000000000000000ABC"));
    }
    void TearDown() override {
        std::vector<GuidKey> keys;
        albums_->GetKeys(&keys);
        for (const GuidKey& k : keys) albums_->Remove(k);
    }
    std::string Add(const std::string& name, const char* type, const char* offline) {
        char guid[33];
        std::snprintf(guid, sizeof guid, "%032X", 0xC0DE00 + count_++);
        auto row = std::make_unique<CT_AlbumInfo>();
        row->AI_AlbumGU.SetValue(guid);
        row->AI_AlbumNa.SetValue(name);
        row->AI_AlbumTy.SetValue(type);
        row->AI_Offline.SetValue(offline);
        row->AI_AlbumRa.SetValue("0001");
        auto* object = new CLiveAlbumObject(GuidKey::FromText(guid));
        object->SetData(row.release());
        albums_->AddObject(object);
        return guid;
    }
    struct Picture {
        std::string name, date;
        int rotation;
    };
    // The picker, its albums' pictures handed over as the database thread would: each album
    // holds `pictures`, with their thumbnails, their ids the album's followed by "-<n>".
    std::unique_ptr<CAlbumImagePickerDlg> Make(bool include_private, std::vector<Picture> pictures) {
        auto dlg = std::make_unique<CAlbumImagePickerDlg>(nullptr, include_private, false);
        dlg->SetAlbumCollection(albums_.get());
        dlg->fetch_pictures = [pictures](const std::string& album,
                                         std::function<void(CAlbumImagePickerDlg::FetchedPictures)> done) {
            auto fetched = std::make_shared<services::FetchedAlbumPictures>();
            for (std::size_t i = 0; i < pictures.size(); ++i) {
                const std::string id = album.substr(0, 30) + "-" + std::to_string(i);
                auto* object = new CLiveThumbObject(GuidKey::FromText(id));
                auto* row = new CT_FileInfo;
                row->FI_FileGUI.SetValue(id);
                row->FI_Name.SetValue(pictures[i].name);
                row->FI_Date.SetValue(pictures[i].date);
                row->FI_Rotate.value = pictures[i].rotation;
                row->FI_ResX.value = pictures[i].rotation % 180 ? 80 : 120;
                row->FI_ResY.value = pictures[i].rotation % 180 ? 120 : 80;
                row->FI_IsLocal.value = 1;
                object->SetFileInfo(row);
                object->SetRendition(
                    std::make_shared<CLiveImageObject>(quarter_picture::Jpeg(120, 80), 120, 80));
                fetched->pictures.push_back(object);
            }
            wxTheApp->CallAfter([done, fetched] { done(fetched); });
            return true;
        };
        dlg->album_card = [](const std::string&) { return RenditionPtr(); };
        return dlg;
    }

    std::unique_ptr<CSelfManagedCollection> albums_;
    int count_ = 0;
};

TEST_F(AlbumImagePickerTest, ShowsThePublicAlbumsPicturesAndAnswersTheChosenOne) {
    SortBySetting by_name(1);
    const std::string beach = Add("Beach", "0002", "0002");
    Add("Away", "0002", "0001");
    Add("Attic", "0003", "0002");
    auto dlg = Make(false, {{"a.jpg", "20040101 10:00:00", 0},
                            {"b.jpg", "20040101 10:00:00", 0},
                            {"c.jpg", "20040101 10:00:00", 0}});
    controls_test::ModalAnswerer<CAlbumImagePickerDlg> answer([&](CAlbumImagePickerDlg* d) {
        CLiveList* tree = d->GetTree();
        // Both flags off: only the public group, and the offline album is not listed.
        ASSERT_EQ(1u, tree->GetChildren(controls::kTreeNone).size());
        const controls::TreeItemId root = d->GetRoot(dialogs::PickerGroup::kPublic);
        ASSERT_EQ(1u, tree->GetChildren(root).size());
        EXPECT_EQ("Beach", tree->GetItemText(tree->GetChildren(root)[0]));
        ASSERT_TRUE(gui_test::PumpUntil([&] { return d->TEST_AlbumDone(); }));
        EXPECT_EQ(3, d->GetThumbs()->GetItemCount());
        EXPECT_FALSE(OkEnabled(d));
        ClickItem(d->GetThumbs(), 1);
        EXPECT_TRUE(OkEnabled(d));
        gui_test::PumpUntil([] { return false; }, 150);
        gui_test::CaptureClient(d, "album-picture-picker");
        // The group keeps the pictures as they were.
        tree->SelectItem(root);
        EXPECT_EQ(3, d->GetThumbs()->GetItemCount());
        ClickOk(d);
    });
    EXPECT_EQ(IDOK, dlg->DoModal());
    EXPECT_EQ(beach, dlg->GetSelectedAlbumGuid());
    EXPECT_EQ(beach.substr(0, 30) + "-1", dlg->GetSelectedFileGuid());
}

// Each picture stands turned by its record and named under its cell, and the pictures stand in
// the SortBy order (by date: neither their names' order nor the order they came in).
TEST_F(AlbumImagePickerTest, PicturesStandTurnedNamedAndInTheSortByOrder) {
    SortBySetting by_date(2);
    Add("Beach", "0002", "0002");
    auto dlg = Make(false, {{"one.jpg", "20030101 10:00:00", 0},
                            {"two.jpg", "20010101 10:00:00", 90},
                            {"three.jpg", "20020101 10:00:00", 180}});
    Drawn drawn;
    controls_test::ModalAnswerer<CAlbumImagePickerDlg> answer([&](CAlbumImagePickerDlg* d) {
        ASSERT_TRUE(gui_test::PumpUntil([&] { return d->TEST_AlbumDone(); }));
        gui_test::PumpUntil([&] {
            drawn = DrawnPictures(d->GetThumbs(), "album-picture-picker-turned");
            return drawn.turns.size() == 3;
        });
        d->EndModal(IDCANCEL);
    });
    dlg->DoModal();
    EXPECT_EQ(drawn.turns, (std::vector<int>{1, 2, 0}))
        << "two, three, one: by date, each turned by its record";
    EXPECT_EQ(drawn.named, (std::vector<bool>{true, true, true}));
}

TEST_F(AlbumImagePickerTest, WithoutSharedAlbumsOnlyThePlaceholderAndNoOk) {
    Add("Built-in", "0008", "0002");
    auto dlg = Make(true, {});
    ASSERT_TRUE(dlg->CreateDialog());
    CLiveList* tree = dlg->GetTree();
    const controls::TreeItemId root = dlg->GetRoot(dialogs::PickerGroup::kPublic);
    ASSERT_EQ(1u, tree->GetChildren(root).size());
    const controls::TreeItemId placeholder = tree->GetChildren(root)[0];
    EXPECT_EQ("You do not have any public albums", tree->GetItemText(placeholder));
    tree->SelectItem(placeholder);
    EXPECT_EQ(0, dlg->GetThumbs()->GetItemCount());
    EXPECT_FALSE(OkEnabled(dlg.get()));
}

// Over the database: the picker lists every picture of the album, however many, also those
// whose thumbnail cannot be had (here: none can).
class AlbumImagePickerOverDatabase : public dbtest::LibraryTest {
  protected:
    // The database thread hands the pictures read to the window thread as the program's does.
    class CallAfterDispatcher : public platform::IUiDispatcher {
      public:
        bool Post(std::function<void()> fn) override {
            wxTheApp->CallAfter(std::move(fn));
            return true;
        }
        bool IsUiThread() const override { return wxThread::IsMain(); }
    };
    void SetUp() override {
        LibraryTest::SetUp();
        platform::SetUiDispatcher(&dispatcher_);
    }
    void TearDown() override {
        platform::SetUiDispatcher(nullptr);
        LibraryTest::TearDown();
    }
    // Writes through a connection of the test's own (the program's reads see it).
    void Exec(const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(DatabaseFile().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }

    CallAfterDispatcher dispatcher_;
};

TEST_F(AlbumImagePickerOverDatabase, ListsEveryPictureOfTheAlbum) {
    SortBySetting by_name(1);
    const std::string album = dbtest::TestGuid(0xA1B);
    Exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1001) "
        "INSERT INTO AlbToFile (AF_AlbumGU, AF_FileGUI) SELECT '" +
        album + "', printf('%032X', i) FROM n");
    Exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1001) "
        "INSERT INTO FileInfo (FI_FileGUI, FI_Name, FI_IsLocal) SELECT printf('%032X', i), "
        "printf('p%04d.jpg', i), 0 "
        "FROM n");
    std::unique_ptr<CSelfManagedCollection> albums(CSelfManagedCollection::Create(dbtest::TestGuid(0xA1C)));
    auto row = std::make_unique<CT_AlbumInfo>();
    row->AI_AlbumGU.SetValue(album);
    row->AI_AlbumNa.SetValue("Everything");
    row->AI_AlbumTy.SetValue("0002");
    row->AI_Offline.SetValue("0002");
    row->AI_AlbumRa.SetValue("0001");
    auto* object = new CLiveAlbumObject(GuidKey::FromText(album));
    object->SetData(row.release());
    albums->AddObject(object);
    {
        CAlbumImagePickerDlg dlg(nullptr, false, false);
        dlg.SetAlbumCollection(albums.get());
        dlg.album_card = [](const std::string&) { return RenditionPtr(); };
        ASSERT_TRUE(dlg.CreateDialog());
        ASSERT_TRUE(gui_test::PumpUntil([&] { return dlg.TEST_AlbumDone(); }, 20000))
            << "the album's pictures";
        ASSERT_EQ(dlg.GetThumbs()->GetItemCount(), 1001);
        EXPECT_EQ(dlg.GuidOfItem(0), dbtest::TestGuid(1));
        EXPECT_EQ(dlg.GuidOfItem(1000), dbtest::TestGuid(1001));
    }
    std::vector<GuidKey> keys;
    albums->GetKeys(&keys);
    for (const GuidKey& k : keys) albums->Remove(k);
}

}  // namespace image_picker_gui_test
