// The picture chooser under Xvfb over a real database: the folder fills from its worker, the
// buttons follow the lists, a picture added twice is listed once, drops count only over the
// album list, pictures dragged out of the folder list land in the album list, a double click in
// the album list views the folder list's selection, the dialog resizes within its least size, a
// folder opened again in a new dialog is listed in order from the records kept, after Add All
// both lists get the thumbnails, Finish adds the choice (verified on a worker) and stamps the
// album the program holds, a picture changed on disk is read again and its album marked
// changed, a picture on a CD asks first (Cancel keeps the dialog with its choice, Yes copies it
// through the copy dialog), a small screen takes the small template, and Cancel while
// thumbnails are being decoded leaves the lists' collections to the decodes until they are done.
#include "dialogs/pictures/chooser_dlg.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <wx/dnd.h>

#include "controls/drag_drop.h"
#include "controls/win_mgr_ui.h"
#include "core/live_collection.h"
#include "core/live_option.h"
#include "core/os_event.h"
#include "database/db_albums.h"
#include "database/db_generic_cmds.h"
#include "database/db_library_test_support.h"
#include "database/live_thumb_object.h"
#include "dialogs/launcher.h"
#include "mainwnd/thumbs/thumb_ctrl.h"
#include "pictures/image_decoder.h"
#include "pictures/image_dispatch.h"
#include "pictures/picture_fixtures.h"
#include "platform/ui_dispatch.h"
#include "support/gui_test_support.h"
#include "support/modal_script.h"

namespace chooser_gui_test {

namespace fs = std::filesystem;

class Mounts : public dialogs::IMountTable {
  public:
    explicit Mounts(std::string text) : text_(std::move(text)) {}
    std::string MountInfoText() override { return text_; }
    bool IsRemovableDevice(const std::string&) override { return false; }

  private:
    std::string text_;
};

class FakeDrop : public DropData {
  public:
    explicit FakeDrop(std::vector<std::string> paths, bool files = true)
        : paths_(std::move(paths)), files_(files) {}
    bool ReadCollection(controls::CTarvoDragDropCollection*) const override { return false; }
    bool ReadFiles(std::vector<std::string>* paths) const override {
        *paths = paths_;
        return true;
    }
    bool OffersCollection() const override { return false; }
    bool OffersFiles() const override { return files_; }

  private:
    std::vector<std::string> paths_;
    bool files_;
};

bool Enabled(wxWindow* dlg, int id) { return dlg->FindWindow(id) && dlg->FindWindow(id)->IsEnabled(); }

// The centre of a list's item, in the list's client coordinates.
wxPoint ItemCentre(CThumbCtrlBase* list, int item) {
    mainwnd::ThumbItemRects rects;
    if (!list->GetItemRects(item, &rects)) return wxPoint(-1, -1);
    return wxPoint((rects.icon.left + rects.icon.right) / 2, (rects.icon.top + rects.icon.bottom) / 2);
}

// A mouse event of `type` at `at` in `list`, the left button held.
void Mouse(CThumbCtrlBase* list, wxEventType type, const wxPoint& at) {
    wxMouseEvent e(type);
    e.SetPosition(at);
    e.m_leftDown = type != wxEVT_LEFT_UP;
    e.SetEventObject(list);
    list->GetEventHandler()->ProcessEvent(e);
}

// The viewer the chooser's View opens, recorded.
class ViewerLauncher : public mainwnd::IDialogLauncher {
  public:
    std::vector<std::vector<std::string>> viewed;
    void ShowPictureViewerForList(wxWindow*, const std::vector<std::string>& guids) override { viewed.push_back(guids); }
};

class ChooserDlgTest : public dbtest::LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        folder_ = photos_.path() + "/Pick";
        fs::create_directories(folder_);
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
            picture_fixtures::WriteFile(folder_ + "/" + name, picture_fixtures::Jpeg(64, 48));
        CT_AlbumInfo album;
        FillNewAlbumRow({dbtest::TestGuid(0xC1), dbtest::TestGuid(0x3C), {"Holiday", "", "000000", true, false, false}},
                        &album);
        ASSERT_TRUE(DBAddAlbumInfo(&album));
        ASSERT_TRUE(DBWaitForQueue());
        album_ = album.AI_AlbumGU.Value();
    }
    void TearDown() override {
        dialogs::CChooseImagesDlg::SetWorkAreaForTests(0, 0);
        held_.reset();
        LibraryTest::TearDown();
    }
    // The albums as the program holds them: the album of the tests, stamped long ago and read.
    void HoldAlbum() {
        CT_AlbumInfo row;
        ASSERT_TRUE(DBGetAlbumInfoFromAlbumGuid(album_, &row) && DBWaitForQueue());
        row.AI_AlbumLa.SetValue(kOldStamp);
        row.AI_ReadSta.SetValue("0000");
        ASSERT_TRUE(DBUpdateAlbumInfo(&row) && DBWaitForQueue());
        held_ = std::make_unique<dbtest::HeldAlbums>(row);
    }
    // A column of the album as the program holds it, and as it is stored.
    std::string Held(const char* column) {
        CT_AlbumInfo row;
        if (!held_ || !held_->Read(album_, &row)) return "";
        return std::string(column) == "AI_AlbumLa" ? row.AI_AlbumLa.Value() : row.AI_ReadSta.Value();
    }
    std::string Stored(const char* column) {
        return Q(std::string("SELECT ") + column + " FROM AlbumInfo WHERE AI_AlbumGU='" + album_ + "'");
    }
    std::unique_ptr<dialogs::CChooseImagesDlg> Make(const std::string& mounts = "") {
        auto dlg = std::make_unique<dialogs::CChooseImagesDlg>(nullptr, dialogs::CChooseImagesDlg::kAddPictures,
                                                               "Add pictures to album", "Finish: Update This Album",
                                                               "Cancel: Album Unchanged", album_);
        dlg->SetBrowseFolder(folder_);
        dlg->mounts = std::make_shared<Mounts>(mounts);
        dlg->read_services.read_identity = [](std::string* machine, std::string* client) {
            *machine = dbtest::TestGuid(0x3C);
            *client = dbtest::TestGuid(0xC1);
            return true;
        };
        return dlg;
    }
    // Waits until the folder's three pictures are listed and registered.
    static bool Filled(dialogs::CChooseImagesDlg* dlg) {
        return gui_test::PumpUntil([dlg] {
            return dlg->GetFolderList()->GetItemCount() == 3 && dlg->GetReadJob() &&
                   dlg->GetReadJob()->TakeBatch().registered;
        });
    }
    // Waits for the folder, adds all three pictures and presses Finish.
    static void AddAllAndFinish(dialogs::CChooseImagesDlg* dlg) {
        ASSERT_TRUE(Filled(dlg));
        dlg->AddAll();
        gui_test::PumpUntil([&] { return dlg->GetAlbumList()->GetItemCount() == 3; });
        wxCommandEvent click(wxEVT_BUTTON, IDOK);
        dlg->FindWindow(IDOK)->GetEventHandler()->ProcessEvent(click);
    }
    std::string Q(const std::string& sql) { return dbtest::QueryFile(DatabaseFile(), sql); }

    static constexpr const char* kOldStamp = "20000101 00:00:00";
    testsupport::TempDir photos_;
    std::string folder_, album_;
    std::unique_ptr<dbtest::HeldAlbums> held_;
};

TEST_F(ChooserDlgTest, ButtonsFollowTheListsAndAPictureAddedTwiceIsListedOnce) {
    auto dlg = Make();
    gui_test::ModalScript script;
    script.Act([&](wxDialog*) {
        ASSERT_TRUE(gui_test::PumpUntil([&] { return dlg->GetFolderList()->GetItemCount() == 3; }));
        EXPECT_TRUE(Enabled(dlg.get(), dialogs::IDC_CHOOSER_ADD_ALL));
        EXPECT_FALSE(Enabled(dlg.get(), dialogs::IDC_CHOOSER_ADD_SELECTED));
        EXPECT_FALSE(Enabled(dlg.get(), IDOK)) << "no album without pictures";
        EXPECT_FALSE(Enabled(dlg.get(), dialogs::IDC_CHOOSER_REMOVE_ALL));
        dlg->GetFolderList()->SelectItemByIndex(dlg->GetFolderList()->GetItemIndex(0));
        dlg->UpdateButtons();
        EXPECT_TRUE(Enabled(dlg.get(), dialogs::IDC_CHOOSER_ADD_SELECTED));
        EXPECT_TRUE(Enabled(dlg.get(), dialogs::IDC_CHOOSER_VIEW));
        dlg->AddSelected();
        dlg->AddSelected();
        dlg->AddAll();
        gui_test::PumpUntil([&] { return dlg->GetAlbumList()->GetItemCount() == 3; });
        EXPECT_EQ(3, dlg->GetAlbumList()->GetItemCount());
        EXPECT_TRUE(Enabled(dlg.get(), IDOK));
        EXPECT_TRUE(Enabled(dlg.get(), dialogs::IDC_CHOOSER_REMOVE_ALL));
        EXPECT_FALSE(Enabled(dlg.get(), dialogs::IDC_CHOOSER_REMOVE_SELECTED));
        gui_test::PumpUntil([] { return false; }, 300);  // let the thumbnails arrive
        gui_test::CaptureClient(dlg.get(), "chooser");
        dlg->RemoveAll();
        EXPECT_FALSE(Enabled(dlg.get(), IDOK));
        dlg->EndModal(IDCANCEL);
    });
    EXPECT_EQ(IDCANCEL, dlg->DoModal());
    EXPECT_EQ(0, script.unexpected());
}

TEST_F(ChooserDlgTest, DropsCountOnlyOverTheAlbumList) {
    auto dlg = Make();
    gui_test::ModalScript script;
    script.Act([&](wxDialog*) {
        ASSERT_TRUE(Filled(dlg.get()));
        const wxRect album = dlg->GetAlbumList()->GetRect();
        const wxPoint inside = album.GetPosition() + wxPoint(5, 5), outside = album.GetPosition() - wxPoint(5, 5);
        const FakeDrop drop({folder_ + "/a.jpg", folder_ + "/a.jpg", photos_.path() + "/unknown.jpg"});
        // Effect bits: copy over the album list, none elsewhere (the toolkit's codes read as
        // "copy" for a refusal and "move" for a copy).
        EXPECT_EQ(kDropEffectNone, dlg->OnDragEnter(drop, 0, inside));
        EXPECT_EQ(kDropEffectNone, dlg->OnDragOver(drop, 0, outside));
        EXPECT_EQ(kDropEffectCopy, dlg->OnDragOver(drop, 0, inside));
        // A drag that offers no files (albums or contacts of the main window) is refused.
        EXPECT_EQ(kDropEffectNone, dlg->OnDragOver(FakeDrop({}, false), 0, inside));
        // And so the toolkit hears it through the dialog's drop target, whatever it proposed:
        // with no drag offering files running, nothing is taken even over the album list.
        auto* target = dynamic_cast<COleDropTargetEx*>(dlg->GetDropTarget());
        ASSERT_NE(nullptr, target);
        EXPECT_EQ(wxDragNone, target->OnEnter(inside.x, inside.y, wxDragMove));
        EXPECT_EQ(wxDragNone, target->OnDragOver(inside.x, inside.y, wxDragMove));
        EXPECT_EQ(wxDragNone, target->OnDragOver(outside.x, outside.y, wxDragCopy));
        EXPECT_FALSE(dlg->OnDrop(drop, kDropEffectCopy, outside));
        EXPECT_TRUE(dlg->OnDrop(drop, kDropEffectCopy, inside));
        gui_test::PumpUntil([&] { return dlg->GetAlbumList()->GetItemCount() == 1; });
        EXPECT_EQ(1, dlg->GetAlbumList()->GetItemCount());
        dlg->EndModal(IDCANCEL);
    });
    dlg->DoModal();
}

// Pictures dragged out of the folder list travel as their files and, dropped on the album
// list, join the choice once.
TEST_F(ChooserDlgTest, PicturesDraggedFromTheFolderListLandInTheAlbumList) {
    auto dlg = Make();
    std::vector<std::string> dragged;
    int drops = 0;
    dlg->run_drag = [&](wxWindow* source, CTarvoOleDataSource& data) {
        EXPECT_EQ(source, dlg->GetFolderList());
        auto* files = dynamic_cast<wxFileDataObject*>(data.GetObject(wxDF_FILENAME));
        ASSERT_NE(files, nullptr);
        dragged.clear();
        for (const wxString& f : files->GetFilenames()) dragged.push_back(f.utf8_string());
        const FakeDrop drop(dragged);
        const wxPoint over_album = dlg->GetAlbumList()->GetPosition() + wxPoint(10, 10);
        EXPECT_EQ(kDropEffectCopy, dlg->OnDragOver(drop, 0, over_album));
        drops += dlg->OnDrop(drop, kDropEffectCopy, over_album) ? 1 : 0;
    };
    gui_test::ModalScript script;
    script.Act([&](wxDialog*) {
        ASSERT_TRUE(Filled(dlg.get()));
        CThumbCtrlBase* folder = dlg->GetFolderList();
        folder->DeselectAll();
        folder->SelectRange(0, 1);
        const wxPoint from = ItemCentre(folder, 0);
        for (int i = 0; i < 2; ++i) {  // the second drag brings the same two again
            Mouse(folder, wxEVT_LEFT_DOWN, from);
            Mouse(folder, wxEVT_MOTION, from + wxPoint(40, 40));
            Mouse(folder, wxEVT_LEFT_UP, from + wxPoint(40, 40));
        }
        gui_test::PumpUntil([&] { return dlg->GetAlbumList()->GetItemCount() == 2; });
        gui_test::PumpUntil([] { return false; }, 200);
        gui_test::CaptureClient(dlg.get(), "chooser_dragged");
        dlg->EndModal(IDCANCEL);
    });
    dlg->DoModal();
    EXPECT_EQ(dragged, (std::vector<std::string>{folder_ + "/a.jpg", folder_ + "/b.jpg"}));
    EXPECT_EQ(drops, 1) << "the second drop adds nothing";
    EXPECT_EQ(2, dlg->GetAlbumList()->GetItemCount());
}

// View, a double click in the folder list and one in the album list (through the hidden second
// View) all show the folder list's selection, in list order.
TEST_F(ChooserDlgTest, EveryViewShowsTheFolderListsSelection) {
    ViewerLauncher launcher;
    mainwnd::SetDialogLauncher(&launcher);
    auto dlg = Make();
    gui_test::ModalScript script;
    bool hidden = false;
    script.Act([&](wxDialog*) {
        ASSERT_TRUE(Filled(dlg.get()));
        wxWindow* second = dlg->FindWindow(dialogs::IDC_CHOOSER_VIEW_HIDDEN);
        hidden = second && !second->IsShown();
        dlg->AddAll();  // (selects every folder picture)
        gui_test::PumpUntil([&] { return dlg->GetAlbumList()->GetItemCount() == 3; });
        wxCommandEvent view(wxEVT_BUTTON, dialogs::IDC_CHOOSER_VIEW);
        dlg->FindWindow(dialogs::IDC_CHOOSER_VIEW)->GetEventHandler()->ProcessEvent(view);
        Mouse(dlg->GetAlbumList(), wxEVT_LEFT_DCLICK, ItemCentre(dlg->GetAlbumList(), 1));
        dlg->EndModal(IDCANCEL);
    });
    dlg->DoModal();
    mainwnd::SetDialogLauncher(nullptr);
    EXPECT_TRUE(hidden) << "the second View is there and hidden";
    ASSERT_EQ(launcher.viewed.size(), 2u);
    EXPECT_EQ(launcher.viewed[0], launcher.viewed[1]) << "both Views show the same";
    std::vector<std::string> in_order;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        in_order.push_back(Q(std::string("SELECT FI_FileGUI FROM FileInfo WHERE FI_Name='") + name + "'"));
    EXPECT_EQ(launcher.viewed[0], in_order);
}

// The dialog resizes: the lists take what is added, the tree keeps its width unless the sizer
// bar moves it, and the dialog never gets smaller than its least size.
TEST_F(ChooserDlgTest, ResizesAroundItsListsWithinItsLeastSize) {
    auto dlg = Make();
    gui_test::ModalScript script;
    script.Act([&](wxDialog* d) {
        ASSERT_TRUE(Filled(dlg.get()));
        wxWindow* tree = d->FindWindow(dialogs::IDC_CHOOSER_TREE);
        CThumbCtrlBase* folder = dlg->GetFolderList();
        CThumbCtrlBase* album = dlg->GetAlbumList();
        const wxSize least = d->GetMinClientSize();
        EXPECT_GE(least.x, 300) << "the tree's least width";
        const wxSize client = d->GetClientSize();
        const wxSize folder_before = folder->GetSize(), album_before = album->GetSize();
        const int tree_before = tree->GetSize().x;
        d->SetClientSize(client + wxSize(160, 120));
        gui_test::PumpUntil([] { return false; }, 150);
        EXPECT_EQ(folder->GetSize(), folder_before + wxSize(160, 120));
        EXPECT_EQ(album->GetSize(), album_before + wxSize(160, 0));
        EXPECT_EQ(tree->GetSize().x, tree_before);
        // Every row below the folder list keeps its order on the way down.
        auto top = [d](int id) { return d->FindWindow(id)->GetPosition().y; };
        EXPECT_LT(folder->GetRect().GetBottom(), top(dialogs::IDC_CHOOSER_ADD_ALL));
        EXPECT_LT(top(dialogs::IDC_CHOOSER_ADD_ALL), album->GetPosition().y);
        EXPECT_LT(album->GetRect().GetBottom(), top(dialogs::IDC_CHOOSER_REMOVE_ALL));
        EXPECT_LT(top(dialogs::IDC_CHOOSER_REMOVE_ALL), top(IDOK));
        EXPECT_LE(d->FindWindow(IDCANCEL)->GetRect().GetBottom(), d->GetClientSize().y);
        gui_test::CaptureClient(d, "chooser_larger");
        // The sizer bar gives the tree 40 pixels of the lists' width.
        auto* bar = dynamic_cast<CSizerBar*>(d->FindWindow(dialogs::IDC_CHOOSER_SIZER));
        ASSERT_NE(bar, nullptr);
        bar->NotifyMoved(40, 0);
        gui_test::PumpUntil([] { return false; }, 100);
        EXPECT_EQ(tree->GetSize().x, tree_before + 40);
        EXPECT_EQ(folder->GetSize().x, folder_before.x + 160 - 40);
        // Never below the least size, and still whole there.
        d->SetClientSize(wxSize(200, 200));
        gui_test::PumpUntil([] { return false; }, 150);
        EXPECT_GE(d->GetClientSize().x, least.x);
        EXPECT_GE(d->GetClientSize().y, least.y);
        EXPECT_GE(album->GetSize().y, album->GetCell().height) << "a whole row of the album list";
        EXPECT_FALSE(gui_test::ShowsPlaceholderCross(gui_test::CaptureClient(d, "chooser_least")));
        d->EndModal(IDCANCEL);
    });
    dlg->DoModal();
}

// A folder larger than one listing pass: its records reach the list over several idle passes,
// every picture once and in name order; another folder chosen at once after the first screen
// shows only its own pictures (none of the first folder's records left waiting).
TEST_F(ChooserDlgTest, ALargeFolderIsListedWholeAndInOrderOverSeveralPasses) {
    const int count = 600;
    const std::string many = photos_.path() + "/Many";
    fs::create_directories(many);
    const std::vector<unsigned char> jpeg = picture_fixtures::Jpeg(16, 12);
    auto name = [](int i) {
        char text[16];
        std::snprintf(text, sizeof text, "p%04d.jpg", i);
        return std::string(text);
    };
    for (int i = 0; i < count; ++i) picture_fixtures::WriteFile(many + "/" + name(i), jpeg);
    auto dlg = Make();
    dlg->SetBrowseFolder(many);
    gui_test::ModalScript script;
    std::vector<std::string> listed;
    int after_switch = -1;
    script.Act([&](wxDialog*) {
        ASSERT_TRUE(gui_test::PumpUntil([&] {
            return dlg->GetFolderList()->GetItemCount() == count && dlg->GetReadJob() &&
                   dlg->GetReadJob()->TakeBatch().registered;
        }, 60000));
        CThumbCtrlBase* list = dlg->GetFolderList();
        for (int item = 0; item < list->GetItemCount(); ++item) {
            CLiveObject* object = nullptr;
            if (!list->GetCollection()->GetAt(list->GetItemIndex(item), &object)) continue;
            if (auto* thumb = dynamic_cast<CLiveThumbObject*>(object)) listed.push_back(thumb->GetFileInfo()->FI_Name.Value());
            object->Release();
        }
        dlg->ShowFolder(folder_);
        Filled(dlg.get());
        dlg->ShowFolder(many);  // again, and away at once after its first screen
        gui_test::PumpUntil([&] { return list->GetItemCount() > 3; });
        dlg->ShowFolder(folder_);
        Filled(dlg.get());
        gui_test::PumpUntil([] { return false; }, 100);
        after_switch = list->GetItemCount();
        dlg->EndModal(IDCANCEL);
    });
    dlg->DoModal();
    ASSERT_EQ(static_cast<std::size_t>(count), listed.size());
    for (int i = 0; i < count; ++i) ASSERT_EQ(name(i), listed[static_cast<std::size_t>(i)]) << "item " << i;
    EXPECT_EQ(std::to_string(count + 3), Q("SELECT COUNT(*) FROM FileInfo"));
    EXPECT_EQ(3, after_switch);
}

// A chooser opened again on a folder, in a new dialog, lists it from the records its last read
// kept: every picture, item after item in name order, each object the file's own row.
TEST_F(ChooserDlgTest, AFolderOpenedAgainInANewDialogIsListedInOrderFromTheKeptRecords) {
    const int count = 600;
    const std::string many = photos_.path() + "/Again";
    fs::create_directories(many);
    const std::vector<unsigned char> jpeg = picture_fixtures::Jpeg(16, 12);
    for (int i = count - 1; i >= 0; --i) {
        char name[16];
        std::snprintf(name, sizeof name, "/q%04d.jpg", i);
        picture_fixtures::WriteFile(many + name, jpeg);
    }
    // "name guid" of every item, in the order the list shows them.
    auto open = [&](std::vector<std::string>* listed) {
        auto dlg = Make();
        dlg->SetBrowseFolder(many);
        gui_test::ModalScript script;
        script.Act([&](wxDialog*) {
            EXPECT_TRUE(gui_test::PumpUntil([&] {
                return dlg->GetFolderList()->GetItemCount() == count && dlg->GetReadJob() &&
                       dlg->GetReadJob()->TakeBatch().registered;
            }, 60000));
            CThumbCtrlBase* list = dlg->GetFolderList();
            for (int item = 0; item < list->GetItemCount(); ++item) {
                CLiveObject* object = nullptr;
                if (!list->GetCollection()->GetAt(list->GetItemIndex(item), &object)) continue;
                if (auto* thumb = dynamic_cast<CLiveThumbObject*>(object))
                    listed->push_back(thumb->GetFileInfo()->FI_Name.Value() + " " + thumb->GetFileInfo()->FI_FileGUI.Value());
                object->Release();
            }
            dlg->EndModal(IDCANCEL);
        });
        dlg->DoModal();
    };
    std::vector<std::string> first, again;
    open(&first);
    const std::uint64_t uses = dialogs::TEST_KeptFolderUses();
    open(&again);
    EXPECT_EQ(uses + 1, dialogs::TEST_KeptFolderUses());
    ASSERT_EQ(static_cast<std::size_t>(count), again.size());
    EXPECT_EQ(first, again);
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "q%04d.jpg ", i);
        ASSERT_EQ(0u, again[static_cast<std::size_t>(i)].rfind(name, 0)) << "item " << i;
    }
    EXPECT_EQ(Q("SELECT FI_FileGUI FROM FileInfo WHERE FI_Name='q0599.jpg'"), again.back().substr(10));
}

// Every item of the list has its thumbnail.
bool AllShown(CThumbCtrlBase* list) {
    if (!list->GetCollection() || list->GetItemCount() == 0) return false;
    for (int item = 0; item < list->GetItemCount(); ++item) {
        CLiveObject* object = nullptr;
        if (!list->GetCollection()->GetAt(list->GetItemIndex(item), &object)) return false;
        auto* thumb = dynamic_cast<CLiveThumbObject*>(object);
        const bool shown = thumb && thumb->HasRendition();
        object->Release();
        if (!shown) return false;
    }
    return true;
}

// The folder list and the album list show the same pictures through objects of their own and
// ask for the thumbnails at about the same time: both must end with them, not only the list
// whose request came first.
TEST_F(ChooserDlgTest, AfterAddAllBothListsGetTheThumbnails) {
    pictures::CLiveImageDecoder decoder;
    pictures::MainImageQueue().SetDecoder(&decoder);
    ASSERT_TRUE(pictures::MainImageQueue().Start());
    auto dlg = Make();
    gui_test::ModalScript script;
    bool shown = false;
    script.Act([&](wxDialog*) {
        gui_test::PumpUntil([&] { return dlg->GetFolderList()->GetItemCount() == 3; });
        dlg->AddAll();
        shown = gui_test::PumpUntil([&] {
            return dlg->GetAlbumList()->GetItemCount() == 3 && AllShown(dlg->GetFolderList()) &&
                   AllShown(dlg->GetAlbumList());
        });
        gui_test::PumpUntil([] { return false; }, 100);  // let the lists repaint
        gui_test::CaptureClient(dlg.get(), "chooser_thumbnails");
        dlg->EndModal(IDCANCEL);
    });
    dlg->DoModal();
    pictures::MainImageQueue().Flush();  // no decode outlives the lists it reports to
    pictures::MainImageQueue().Stop();
    pictures::MainImageQueue().SetDecoder(nullptr);
    EXPECT_TRUE(shown);
}

// Decodes every picture, each only once its gate is open.
class GatedDecoder : public pictures::CLiveImageDecoder {
  public:
    RenditionPtr DecodeFileToJpeg(const std::string& path, int width, int height, int quality,
                                  int rotation) override {
        entered.Set();
        gate.Wait();
        return CLiveImageDecoder::DecodeFileToJpeg(path, width, height, quality, rotation);
    }
    core::OsEvent entered{core::OsEvent::Mode::kManualReset};
    core::OsEvent gate{core::OsEvent::Mode::kManualReset};
};

// Says whether a collection still exists: its window subscription, and with it this target,
// goes with the collection.
class Watch : public platform::IWindowTarget {
  public:
    bool Post(unsigned, std::intptr_t wparam, std::intptr_t lparam) override {
        ArgListRef list(reinterpret_cast<CLiveEvent*>(wparam)->PopArgList(static_cast<int>(lparam)));
        return true;
    }
    static std::weak_ptr<Watch> On(CLiveCollection* collection) {
        auto watch = std::make_shared<Watch>();
        if (collection) collection->SubscribeWindow(watch, 0x4003, 0);
        return watch;
    }
};

// Cancel while the lists' thumbnails are still being decoded: the decodes keep reporting to
// the lists' collections, which go only once the last of them is done.
TEST_F(ChooserDlgTest, CancelWhileThumbnailsAreBeingMadeLeavesTheCollectionsToTheDecodes) {
    GatedDecoder decoder;
    pictures::MainImageQueue().SetDecoder(&decoder);
    ASSERT_TRUE(pictures::MainImageQueue().Start());
    struct Ending {
        GatedDecoder* decoder;
        ~Ending() {
            decoder->gate.Set();
            pictures::MainImageQueue().Flush();
            pictures::MainImageQueue().Stop();
            pictures::MainImageQueue().SetDecoder(nullptr);
        }
    } ending{&decoder};
    std::weak_ptr<Watch> folder, album;
    bool decoding = false;
    auto dlg = Make();
    gui_test::ModalScript script;
    script.Act([&](wxDialog*) {
        decoding = gui_test::PumpUntil([&] { return decoder.entered.WaitFor(std::chrono::milliseconds(0)); });
        gui_test::PumpUntil([&] { return dlg->GetFolderList()->GetItemCount() == 3; });
        dlg->AddAll();
        gui_test::PumpUntil([&] { return dlg->GetAlbumList()->GetItemCount() == 3; });
        folder = Watch::On(dlg->GetFolderList()->GetCollection());
        album = Watch::On(dlg->GetAlbumList()->GetCollection());
        dlg->EndModal(IDCANCEL);
    });
    dlg->DoModal();
    dlg.reset();
    ASSERT_TRUE(decoding) << "waited for a thumbnail decode of the folder list";
    EXPECT_FALSE(folder.expired());

    decoder.gate.Set();
    ASSERT_TRUE(pictures::MainImageQueue().Flush());
    ASSERT_TRUE(DBWaitForQueue());
    EXPECT_TRUE(folder.expired());
    EXPECT_TRUE(album.expired());
}

TEST_F(ChooserDlgTest, FinishVerifiesOnAWorkerAndAddsTheChoice) {
    auto dlg = Make();
    gui_test::ModalScript script;
    script.Act([&](wxDialog*) { AddAllAndFinish(dlg.get()); });
    HoldAlbum();
    EXPECT_EQ(IDOK, dlg->DoModal());
    EXPECT_EQ("3", Q("SELECT COUNT(*) FROM AlbToFile WHERE AF_AlbumGU='" + album_ + "'"));
    EXPECT_EQ("64", Q("SELECT FI_ResX FROM FileInfo WHERE FI_Name='b.jpg'")) << "verified";
    // The album as the program holds it is stamped: its card, its place among the newest and
    // what the contacts are sent follow.
    EXPECT_NE(Stored("AI_AlbumLa"), kOldStamp);
    EXPECT_EQ(Held("AI_AlbumLa"), Stored("AI_AlbumLa"));
}

// A picture of the album changed on disk since its folder was last shown: the chooser reads it
// again at once (its sides and digest new, its identity the same), and the album holding it is
// marked changed as the program holds it, its card to be drawn again.
TEST_F(ChooserDlgTest, APictureChangedOnDiskIsReadAgainAndItsAlbumMarkedChanged) {
    dialogs::ChooserReadServices shown_once;
    shown_once.read_identity = [](std::string* machine, std::string* client) {
        *machine = dbtest::TestGuid(0x3C);
        *client = dbtest::TestGuid(0xC1);
        return true;
    };
    dialogs::FolderReadJob::Create(folder_, "", shown_once)->Run();
    const std::string a = Q("SELECT FI_FileGUI FROM FileInfo WHERE FI_Name='a.jpg'");
    ASSERT_TRUE(DBAddFileToAlbum(album_, a) && DBWaitForQueue());
    CT_FileGUIDToThumbnail card;
    card.FT_FILEGUI.SetValue(album_);
    ASSERT_EQ(1, DBSimpleAdd(&card));
    HoldAlbum();
    picture_fixtures::WriteFile(folder_ + "/a.jpg", picture_fixtures::Jpeg(80, 60));
    dbtest::SetFileTime(folder_ + "/a.jpg", 1200000000);

    auto dlg = Make();
    gui_test::ModalScript script;
    script.Act([&](wxDialog*) {
        ASSERT_TRUE(Filled(dlg.get()));
        dlg->EndModal(IDCANCEL);
    });
    dlg->DoModal();
    EXPECT_EQ(
        Q("SELECT FI_FileGUI || ' ' || FI_ResX || 'x' || FI_ResY || ' ' || (FI_MD5 <> '') FROM FileInfo "
          "WHERE FI_Name='a.jpg'"),
        a + " 80x60 1");
    EXPECT_EQ(Stored("AI_ReadSta"), "0001");
    EXPECT_NE(Stored("AI_AlbumLa"), kOldStamp);
    EXPECT_EQ(Held("AI_ReadSta"), "0001");
    EXPECT_EQ(Held("AI_AlbumLa"), Stored("AI_AlbumLa"));
    EXPECT_EQ("0", Q("SELECT COUNT(*) FROM FILETOTHMB WHERE FT_FILEGUI='" + album_ + "'"));
}

TEST_F(ChooserDlgTest, FinishWithAPictureOnACdAsksAndCancelKeepsTheDialog) {
    auto dlg = Make("41 22 0:51 / " + folder_ + " ro - iso9660 /dev/sr0 ro\n");
    gui_test::ModalScript script;
    bool still_open = false;
    script
        .Act([&](wxDialog*) {
            AddAllAndFinish(dlg.get());
            gui_test::PumpUntil([] { return false; }, 100);
            still_open = dlg->IsModal() && dlg->GetAlbumList()->GetItemCount() == 3;
            dlg->EndModal(IDCANCEL);
        })
        .Answer(IDCANCEL);  // the copy question
    EXPECT_EQ(IDCANCEL, dlg->DoModal());
    ASSERT_EQ(2u, script.seen().size());
    EXPECT_EQ("Confirm", script.seen()[1].title);
    EXPECT_TRUE(still_open);
    EXPECT_EQ("0", Q("SELECT COUNT(*) FROM AlbToFile"));
}

// Yes to the copy question: the copy dialog copies the pictures off the CD into the copies
// folder, and the album holds the copies, not the CD's files.
TEST_F(ChooserDlgTest, FinishWithPicturesOnACdCopiesThemThroughTheCopyDialog) {
    testsupport::TempDir copies;
    g_userOptions.RegisterString("CopiesRootDirectory", "Application", copies.path(), false);
    auto dlg = Make("41 22 0:51 / " + folder_ + " ro - iso9660 /dev/sr0 ro\n");
    gui_test::ModalScript script;
    std::string copying_text;
    script
        .Act([&](wxDialog*) {
            AddAllAndFinish(dlg.get());
        })
        .Answer(IDYES)  // copy them
        .Act([&](wxDialog* d) {
            // The copy dialog ends itself once its worker is done.
            gui_test::CaptureClient(d, "copy_dialog");
        });
    EXPECT_EQ(IDOK, dlg->DoModal());
    ASSERT_EQ(3u, script.seen().size());
    EXPECT_EQ("Progress", script.seen()[2].title);
    int copied = 0;
    for (const auto& entry : fs::recursive_directory_iterator(copies.path())) copied += entry.path().extension() == ".jpg";
    EXPECT_EQ(3, copied);
    EXPECT_EQ("3", Q("SELECT COUNT(*) FROM AlbToFile WHERE AF_AlbumGU='" + album_ + "'"));
    const std::string cd_folder = "(SELECT FI_PathGUI FROM FileInfo WHERE FI_Name='a.jpg' ORDER BY rowid LIMIT 1)";
    EXPECT_EQ("0", Q("SELECT COUNT(*) FROM AlbToFile WHERE AF_FileGUI IN (SELECT FI_FileGUI FROM FileInfo WHERE "
                     "FI_PathGUI = " + cd_folder + ")"))
        << "the album holds the copies";
    g_userOptions.SetString("CopiesRootDirectory", "");
}

TEST_F(ChooserDlgTest, ASmallScreenTakesTheSmallTemplate) {
    dialogs::CChooseImagesDlg::SetWorkAreaForTests(1024, 560);
    auto small = Make();
    EXPECT_EQ(dialogs::IDD_CHOOSE_IMAGES_SMALL, small->GetTemplateId());
    gui_test::ModalScript script;
    script.Act([&](wxDialog* d) {
        const wxSize size = d->GetSize();
        EXPECT_LE(size.x, 1024);
        EXPECT_LE(size.y, 560);
        gui_test::CaptureClient(d, "chooser_small");
        d->EndModal(IDCANCEL);
    });
    small->DoModal();
    dialogs::CChooseImagesDlg::SetWorkAreaForTests(1280, 1024);
    EXPECT_EQ(dialogs::IDD_CHOOSE_IMAGES, Make()->GetTemplateId());
}

}  // namespace chooser_gui_test
