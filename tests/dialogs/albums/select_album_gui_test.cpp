// The album picker under Xvfb over a collection of album rows, with a preview source the tests
// control.
#include "dialogs/albums/select_album_dlg.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>

#include "controls/controls_test_util.h"
#include "controls/static_pic.h"
#include "controls/window_message.h"
#include "core/live_collection.h"
#include "core/live_object.h"
#include "database/db_tables.h"
#include "dialogs/albums/new_album_dlg.h"
#include "support/gui_test_support.h"
#include "support/modal_script.h"

namespace select_album_gui_test {

using controls::TreeItemId;
using dialogs::PickerGroup;

// Makes a distinct GUID for each n: 32 hexadecimal digits padded with zeros, plus the terminator,
// fill the 33 characters. Guid(2), for example, ends in A1B02.
std::string Guid(int n) {
    char text[33];
    std::snprintf(text, sizeof text, "%032X", 0xA1B00 + n);
    return text;
}

// A small real JPEG, so that the cells draw a picture.
RenditionPtr Picture(unsigned char shade) {
    // Registered once per process, since wxWidgets keeps its image handlers in a global list and
    // owns them.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG)) wxImage::AddHandler(new wxJPEGHandler);
    wxImage image(96, 72);
    // Red grows and blue falls with shade, so the pictures of one album look different. The green
    // ramp ends at 95 * 2 = 190 and stays within a byte.
    for (int y = 0; y < 72; ++y)
        for (int x = 0; x < 96; ++x)
            image.SetRGB(x, y, shade, static_cast<unsigned char>(x * 2), 255 - shade);
    wxMemoryOutputStream out;
    image.SaveFile(out, wxBITMAP_TYPE_JPEG);
    // The buffer is sized from the finished stream, so the JPEG must be fully written before this
    // point.
    std::vector<std::uint8_t> bytes(out.GetSize());
    out.CopyTo(bytes.data(), bytes.size());
    return std::make_shared<CLiveImageObject>(std::move(bytes), 96, 72);
}

// The row values of a test album, in the form in which they are stored. Type "0002" is listed as
// public and "0003" as private, while offline "0001" moves the album to the offline group and
// "0002" leaves it online.
struct AlbumSetup {
    std::string name;
    const char* type;
    const char* offline;
    const char* rating;
    // Not stored in the row: Previews() alone uses it to decide how many pictures to deliver.
    int pictures;
};

// Fixture that keeps each album in two places joined by its GUID: albums_ holds the live row the
// picker lists, and setups_ the description from which Previews() answers. Make() ties a picker to
// both, with the fixture keeping ownership of the collection. The dialog calls the preview source
// off the GUI thread, so tests must handle events before they look at the cells.
class SelectAlbumTest : public ::testing::Test {
  protected:
    void SetUp() override {
        albums_.reset(CSelfManagedCollection::Create("5E1EC7A1B0000000000000000000ABCD"));
    }
    void TearDown() override {
        // Also called in the middle of a test to start over with an empty collection, so it leaves
        // albums_ null until SetUp runs again.
        if (albums_) {
            std::vector<GuidKey> keys;
            albums_->GetKeys(&keys);
            for (const GuidKey& k : keys) albums_->Remove(k);
        }
        albums_.reset();
    }
    // Adds the album; its GUID is Guid(number of albums added before).
    std::string Add(const AlbumSetup& setup) {
        // The number comes from the size of setups_, so entries must not be removed singly: the
        // next album could then repeat a GUID in use. Clear the map together with the collection.
        const std::string guid = Guid(static_cast<int>(setups_.size()));
        auto row = std::make_unique<CT_AlbumInfo>();
        row->AI_AlbumGU.SetValue(guid);
        row->AI_AlbumNa.SetValue(setup.name);
        row->AI_AlbumTy.SetValue(setup.type);
        row->AI_Offline.SetValue(setup.offline);
        row->AI_AlbumRa.SetValue(setup.rating);
        row->AI_ViewTyp.SetValue("0000");
        auto* object = new CLiveAlbumObject(GuidKey::FromText(guid));
        // The object receives the row here, and the unique_ptr no longer deletes it.
        object->SetData(row.release());
        albums_->AddObject(object);
        setups_[guid] = setup;
        return guid;
    }
    // The previews of an album: as many pictures as its setup says (at most eight are asked).
    bool Previews(const std::string& guid, dialogs::AlbumPreviews* out) {
        // A GUID that Add() never saw answers false and leaves the output empty.
        auto it = setups_.find(guid);
        if (it == setups_.end()) return false;
        // An album of nine pictures yields numbers 0 to 7. The shade wraps in the cast for the
        // last one, 40 * 7 = 280 becoming 24, which still differs from the others. Picture 0 is
        // the one with a rotation, 90.
        for (int i = 0; i < std::min(it->second.pictures, 8); ++i)
            out->push_back(
                {guid + "-" + std::to_string(i), Picture(static_cast<unsigned char>(40 * i)), i ? 0 : 90});
        return true;
    }
    // Configures the picker but doesn't create its window, so a test can still replace callbacks
    // or enable the New button before CreateDialog or DoModal.
    std::unique_ptr<CSelectAlbumDlg> Make(bool include_offline, bool include_private = true,
                                          const std::string& preset = "") {
        auto dlg = std::make_unique<CSelectAlbumDlg>(nullptr, include_offline);
        dlg->SetAlbumCollection(albums_.get());
        dlg->SetIncludePrivate(include_private);
        dlg->SetSelectedAlbumGuid(preset);
        dlg->preview_source = [this](const std::string& guid, dialogs::AlbumPreviews* out) {
            return Previews(guid, out);
        };
        return dlg;
    }
    // The texts of an item's direct children, in tree order. With kTreeNone as the parent it
    // returns the group headings.
    static std::vector<std::string> Texts(CLiveList* tree, TreeItemId parent) {
        std::vector<std::string> out;
        for (TreeItemId c : tree->GetChildren(parent)) out.push_back(tree->GetItemText(c));
        return out;
    }
    // Delivers the key straight to the window's handlers and returns when they are done, so no
    // focus or event loop is needed.
    static void Key(wxWindow* w, int key) {
        wxKeyEvent e(wxEVT_KEY_DOWN);
        e.m_keyCode = key;
        e.SetEventObject(w);
        w->ProcessWindowEvent(e);
    }
    // Searches the dialog's direct children for the OK button and answers false if there is none.
    static bool OkEnabled(CSelectAlbumDlg* dlg) {
        for (wxWindow* c : dlg->GetChildren())
            if (c->GetId() == IDOK) return c->IsEnabled();
        return false;
    }

    std::unique_ptr<CSelfManagedCollection> albums_;
    std::map<std::string, AlbumSetup> setups_;
};

TEST_F(SelectAlbumTest, ListsTheSharedAlbumsAndSelectsThePresetElseTheFirst) {
    const std::string beach = Add({"Beach", "0002", "0002", "0001", 3});
    const std::string attic = Add({"attic", "0003", "0002", "9999", 1});
    // The type is the same as Beach's, so it is the offline value that puts this album under the
    // offline heading.
    const std::string away = Add({"Away", "0002", "0001", "0001", 2});
    // Types "0008" and "0006" are there to be left out: neither name appears in any group below.
    Add({"Built-in", "0008", "0002", "0001", 1});
    Add({"Found", "0006", "0002", "0001", 1});
    const std::string zoo = Add({"Zoo", "0002", "0002", "9999", 9});

    // The preset album, when it is listed.
    auto dlg = Make(true, true, zoo);
    ASSERT_TRUE(dlg->CreateDialog());
    CLiveList* tree = dlg->GetTree();
    EXPECT_EQ((std::vector<std::string>{"Public albums", "Private Albums", "Offline albums"}),
              Texts(tree, controls::kTreeNone));
    EXPECT_EQ((std::vector<std::string>{"Beach", "Zoo"}), Texts(tree, dlg->GetRoot(PickerGroup::kPublic)));
    EXPECT_EQ(std::vector<std::string>{"attic"}, Texts(tree, dlg->GetRoot(PickerGroup::kPrivate)));
    EXPECT_EQ(std::vector<std::string>{"Away"}, Texts(tree, dlg->GetRoot(PickerGroup::kOffline)));
    EXPECT_EQ(zoo, dlg->GetSelectedAlbumGuid());
    // The key is the album's index in the collection, not its position in the tree.
    EXPECT_EQ(albums_->FindIndex(GuidKey::FromText(zoo)), dlg->GetSelectedAlbumKey());
    EXPECT_TRUE(OkEnabled(dlg.get()));
    // An album of nine pictures fills all eight cells, once the worker answered.
    ASSERT_TRUE(gui_test::PumpUntil([&] { return dlg->CountFilledCells() == 8; }));
    // Previews() names its files by album and number and turns the first alone, so these checks
    // show that the cells keep the source's order and each takes its own rotation.
    EXPECT_EQ(zoo + "-0", dlg->GetCellFile(0));
    EXPECT_EQ(90, dlg->GetCell(0)->GetRotation());
    EXPECT_EQ(0, dlg->GetCell(1)->GetRotation());

    // A preset album that no longer qualifies (offline, offline albums left out): the first.
    auto chat = Make(false, false, away);
    ASSERT_TRUE(chat->CreateDialog());
    // With private and offline albums left out, their headings are missing altogether instead of
    // holding placeholders.
    EXPECT_EQ(std::vector<std::string>{"Public albums"}, Texts(chat->GetTree(), controls::kTreeNone));
    EXPECT_EQ(beach, chat->GetSelectedAlbumGuid());
    (void)attic;
}

TEST_F(SelectAlbumTest, PlaceholdersAndRootsDisableOkAndEmptyThePreviews) {
    const std::string beach = Add({"Beach", "0002", "0002", "0001", 3});
    auto dlg = Make(true);
    ASSERT_TRUE(dlg->CreateDialog());
    CLiveList* tree = dlg->GetTree();
    const TreeItemId private_root = dlg->GetRoot(PickerGroup::kPrivate);
    ASSERT_EQ(1u, tree->GetChildren(private_root).size());
    const TreeItemId placeholder = tree->GetChildren(private_root)[0];
    EXPECT_EQ("You do not have any private albums", tree->GetItemText(placeholder));
    // Item data of -1 marks an entry without an album, as opposed to an index into the collection.
    EXPECT_EQ(-1, tree->GetItemData(placeholder));
    EXPECT_TRUE(tree->TEST_State().IsDimmed(placeholder));

    // Three pictures fill three cells and leave five empty.
    ASSERT_TRUE(gui_test::PumpUntil([&] { return dlg->CountFilledCells() == 3; }));
    for (int i = 3; i < 8; ++i) EXPECT_EQ(nullptr, dlg->GetCell(i)->GetImage()) << i;

    dlg->Show();
    // The condition never holds, so events are handled for the whole time and the picker is
    // painted before the capture.
    gui_test::PumpUntil([] { return false; }, 300);
    gui_test::CaptureClient(dlg.get(), "album-picker");

    // Neither a placeholder nor a heading stands for an album. Selecting one empties the cells at
    // once, with no events handled in between, and sets the key to -1. The GUID keeps its last
    // value, so the key is what tells whether an album is selected.
    for (TreeItemId item : {placeholder, dlg->GetRoot(PickerGroup::kPublic)}) {
        tree->SelectItem(item);
        EXPECT_FALSE(OkEnabled(dlg.get()));
        EXPECT_EQ(0, dlg->CountFilledCells());
        EXPECT_EQ(-1, dlg->GetSelectedAlbumKey());
        EXPECT_EQ(beach, dlg->GetSelectedAlbumGuid());  // the album previewed last
    }
    dlg->Hide();

    // Nothing to choose at all: only placeholders, OK disabled.
    TearDown();
    SetUp();
    // Emptied along with the collection, so that numbering starts again at Guid(0).
    setups_.clear();
    // Type "0007" is not listed either, so the collection holds an album and the tree still has
    // none to offer.
    Add({"Built-in", "0007", "0002", "0001", 1});
    auto empty = Make(false);
    ASSERT_TRUE(empty->CreateDialog());
    EXPECT_FALSE(OkEnabled(empty.get()));
    EXPECT_EQ(std::vector<std::string>{"You do not have any public albums"},
              Texts(empty->GetTree(), empty->GetRoot(PickerGroup::kPublic)));
}

// While the user arrows down through five albums, the first fetch is slow: the cells end up
// with the last album's pictures and never show another album's.
TEST_F(SelectAlbumTest, ArrowingThroughAlbumsShowsOnlyTheLastOnesPreviews) {
    // Album i has i + 1 pictures, so the number of filled cells tells whose previews are shown:
    // six can come from the last album alone.
    std::vector<std::string> guids;
    for (int i = 0; i < 6; ++i)
        guids.push_back(Add({"Album " + std::to_string(i), "0002", "0002", "0001", i + 1}));
    std::mutex m;
    std::condition_variable cv;
    // The gate that holds the worker inside the source until the arrow keys are done. It is
    // declared before the dialog, as the source uses it by reference and must not outlive it.
    bool open = false;
    auto dlg = Make(false);
    // Replaced before CreateDialog, which selects the first album and thereby asks for its
    // previews.
    dlg->preview_source = [&](const std::string& guid, dialogs::AlbumPreviews* out) {
        {
            // Held for the wait alone, so the pictures are made outside the lock. The condition
            // also covers a fetch that starts after the gate was opened, which passes straight
            // through.
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return open; });
        }
        return Previews(guid, out);
    };
    ASSERT_TRUE(dlg->CreateDialog());
    EXPECT_EQ(guids[0], dlg->GetSelectedAlbumGuid());
    // Five steps lead from album 0 to album 5. The selection follows each key at once, although
    // the worker is still held back.
    for (int i = 0; i < 5; ++i) Key(dlg->GetTree(), WXK_DOWN);
    EXPECT_EQ(guids[5], dlg->GetSelectedAlbumGuid());
    {
        // Changed under the mutex, so the worker can't check the gate, miss the change and then
        // sleep through the notification.
        std::lock_guard<std::mutex> lock(m);
        open = true;
    }
    cv.notify_all();
    ASSERT_TRUE(gui_test::PumpUntil([&] { return dlg->CountFilledCells() == 6; }));
    // Gives a late answer for an earlier album time to arrive, so that the counts below would show
    // it.
    gui_test::PumpUntil([] { return false; }, 100);
    // The answer held back for the first album was dropped, not drawn and then overwritten.
    EXPECT_EQ(1, dlg->TEST_AppliedAnswers());
    // Six albums were selected but at most two fetches began, so requests made while one was
    // running were merged into the latest.
    EXPECT_LE(dlg->TEST_StartedFetches(), 2);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(guids[5] + "-" + std::to_string(i), dlg->GetCellFile(i));
}

TEST_F(SelectAlbumTest, CancelAnswersNoAlbumAndArrowsThenEnterChoose) {
    Add({"First", "0002", "0002", "0001", 1});
    const std::string second = Add({"Second", "0002", "0002", "0001", 1});
    {
        auto dlg = Make(false);
        controls_test::ModalAnswerer<CSelectAlbumDlg> answer(
            [](CSelectAlbumDlg* d) { controls_test::SendCharHook(d, WXK_ESCAPE); });
        EXPECT_EQ(IDCANCEL, dlg->DoModal());
        EXPECT_TRUE(answer.done());
        // The first album was selected when the picker opened, yet Cancel has to leave no key
        // behind.
        EXPECT_EQ(-1, dlg->GetSelectedAlbumKey());
    }
    auto dlg = Make(false);
    controls_test::ModalAnswerer<CSelectAlbumDlg> answer([](CSelectAlbumDlg* d) {
        d->GetTree()->SetFocus();
        d->Raise();
        // Simulated keys go to whichever window has the focus, so the tree must hold it before the
        // first one is sent.
        gui_test::PumpUntil([&] { return d->GetTree()->HasFocus(); }, 2000);
        wxUIActionSimulator sim;
        sim.Char(WXK_DOWN);
        // A simulated key arrives through the window system some time after Char returns. Sending
        // Enter before the selection has moved could choose the first album.
        gui_test::PumpUntil(
            [&] {
                return d->GetTree()->GetSelection() != controls::kTreeNone &&
                       d->GetTree()->GetItemText(d->GetTree()->GetSelection()) == "Second";
            },
            2000);
        sim.Char(WXK_RETURN);
    });
    EXPECT_EQ(IDOK, dlg->DoModal());
    EXPECT_EQ(second, dlg->GetSelectedAlbumGuid());
    EXPECT_EQ(albums_->FindIndex(GuidKey::FromText(second)), dlg->GetSelectedAlbumKey());
    EXPECT_EQ(0, dlg->CountFilledCells());  // OK clears the previews
    // The simulated keys' releases reach no later test.
    gui_test::PumpUntil([] { return false; }, 100);
}

// "New..." opens the album form (fill-only); the album made from it joins the tree, selected.
// A double click on a preview opens the viewer on its picture.
TEST_F(SelectAlbumTest, NewAlbumAndPreviewDoubleClickOpenTheirDialogs) {
    Add({"Beach", "0002", "0002", "0001", 2});
    auto dlg = Make(true);
    dlg->EnableNewAlbumButton(true);
    dialogs::AlbumChoices made;
    // Stands in for storing the album. It adds the album to the collection and puts the GUID in
    // the row before answering true, which lets the picker find and select the new entry. With no
    // pictures, the album has empty previews.
    dlg->create_album = [&](const dialogs::AlbumChoices& c, CT_AlbumInfo* row) {
        made = c;
        const std::string guid =
            Add({c.name, c.is_private ? "0003" : "0002", c.offline ? "0001" : "0002", "0001", 0});
        row->AI_AlbumGU.SetValue(guid);
        return true;
    };
    std::vector<std::string> viewed;
    // Records the file instead of opening a viewer, so the double click returns without a modal
    // dialog.
    dlg->open_viewer = [&](wxWindow*, const std::string& file) { viewed.push_back(file); };
    ASSERT_TRUE(dlg->CreateDialog());
    ASSERT_TRUE(gui_test::PumpUntil([&] { return dlg->CountFilledCells() == 2; }));

    // The second cell, not the first, so a handler that ignored which cell was clicked would be
    // noticed.
    wxWindow* cell = dlg->GetCell(1);
    wxMouseEvent click(wxEVT_LEFT_DCLICK);
    click.SetEventObject(cell);
    cell->ProcessWindowEvent(click);
    EXPECT_EQ(std::vector<std::string>{dlg->GetCellFile(1)}, viewed);

    std::string form_title;
    bool name_enabled = false;
    {
        // Waits for the form before the button is pressed, because the press runs the form modally
        // and returns after it has closed.
        gui_test::ModalScript script;
        script.Act([&](wxDialog* d) {
            auto* form = dynamic_cast<CAddAlbumDlg*>(d);
            ASSERT_NE(nullptr, form);
            form_title = form->GetTitle().utf8_string();
            name_enabled = form->GetNameEdit()->IsEnabled();
            form->GetNameEdit()->ChangeValue("Harbour");
            form->GetCheck(IDC_ALBUM_PRIVATE)->SetValue(false);
            // Public and offline together become type "0002" with offline "0001" in create_album,
            // which should place the album in the offline group.
            form->GetCheck(IDC_ALBUM_OFFLINE)->SetValue(true);
            controls_test::SendCharHook(form, WXK_RETURN);
        });
        wxCommandEvent press(wxEVT_BUTTON, IDC_SELECT_ALBUM_NEW);
        // The button is found by its identifier among the direct children, and the event is sent
        // to it as if it had been pressed.
        for (wxWindow* c : dlg->GetChildren())
            if (c->GetId() == IDC_SELECT_ALBUM_NEW) {
                EXPECT_TRUE(c->IsShown());
                press.SetEventObject(c);
                c->ProcessWindowEvent(press);
            }
        EXPECT_EQ(0u, script.remaining());
        // No dialog besides the form may appear. If one does, the loop below names it by class and
        // title in the failure.
        EXPECT_EQ(0, script.unexpected());
        if (script.unexpected())
            for (const auto& seen : script.seen()) ADD_FAILURE() << seen.class_name << " " << seen.title;
    }
    EXPECT_EQ("Properties", form_title);
    EXPECT_TRUE(name_enabled);
    EXPECT_EQ("Harbour", made.name);
    EXPECT_TRUE(made.offline);
    CLiveList* tree = dlg->GetTree();
    ASSERT_NE(controls::kTreeNone, tree->GetSelection());
    EXPECT_EQ("Harbour", tree->GetItemText(tree->GetSelection()));
    // The new entry is both selected and filed by its offline value, under a heading that held no
    // album before.
    EXPECT_EQ(dlg->GetRoot(PickerGroup::kOffline), tree->GetItemParent(tree->GetSelection()));
    EXPECT_EQ(std::vector<std::string>{"Harbour"}, Texts(tree, dlg->GetRoot(PickerGroup::kOffline)));
}

}  // namespace select_album_gui_test
