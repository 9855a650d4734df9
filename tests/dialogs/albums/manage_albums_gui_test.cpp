// Album management under Xvfb over a real database: which albums are listed, the properties
// of one or several albums, the contacts' notice, deleting and arranging.
#include "dialogs/albums/manage_albums_dlg.h"

#include <gtest/gtest.h>

#include "controls/controls_test_util.h"
#include "core/live_collection.h"
#include "core/live_object.h"
#include "database/db_albums.h"
#include "database/db_library_test_support.h"
#include "database/db_tables.h"
#include "dialogs/albums/new_album_dlg.h"
#include "mainwnd/thumbs/thumb_ctrl.h"
#include "services/album_records.h"
#include "support/gui_test_support.h"
#include "support/modal_script.h"

namespace manage_albums_gui_test {

// Runs the album management dialog over five albums built in memory, with the dialog's dealings
// with the outside replaced by hooks. The hooks record into the fixture's counters and lists, and
// they read its switches at the moment they are called, so a test can change an answer between two
// clicks while the dialog stays open. RunModal opens the dialog, waits for its cards, runs the
// test's steps inside the modal loop and presses OK. The steps pick cards by name through
// SelectCards, and check the result both in the cards and in the rows of the source collection.
struct AlbumSpec {
    const char* guid;
    const char* name;
    // Decides which albums are listed: those of type 0002 and 0003 get cards, those of type 0006
    // and 0007 do not.
    const char* type;
    // "0001" is offline and "0002" online; this decides whether a change is broadcast.
    const char* offline;
};

class ManageAlbumsGui : public dbtest::LibraryTest {
  protected:
    // The names are neither in alphabetical order nor in one case, so that arranging them visibly
    // moves the cards.
    void SetUp() override {
        LibraryTest::SetUp();
        albums_.reset(CSelfManagedCollection::Create("ManageAlbumsTestAlbums"));
        const AlbumSpec specs[] = {
            {"A0000000000000000000000000000001", "Zoo", "0002", "0002"},
            {"A0000000000000000000000000000002", "Beach", "0003", "0001"},
            {"A0000000000000000000000000000003", "Private Pictures", "0007", "0001"},
            {"A0000000000000000000000000000004", "Found", "0006", "0002"},
            {"A0000000000000000000000000000005", "attic", "0002", "0001"},
        };
        for (const AlbumSpec& s : specs) {
            // Keyed by the same text that goes into the row below, so Row can find the album again
            // by its guid.
            auto* object = new CLiveAlbumObject(GuidKey::FromText(s.guid));
            auto* row = new CT_AlbumInfo;
            row->AI_AlbumGU.SetValue(s.guid);
            row->AI_AlbumNa.SetValue(s.name);
            row->AI_AlbumDe.SetValue("old");
            row->AI_AlbumTy.SetValue(s.type);
            row->AI_Offline.SetValue(s.offline);
            object->SetData(row);
            albums_->AddObject(object);
        }
    }
    void TearDown() override {
        // Emptied while the collection still exists, and before the base class takes the library
        // down.
        services::EmptyCollection(albums_.get());
        albums_.reset();
        LibraryTest::TearDown();
    }

    // Starts from the real hooks and replaces those that would ask the user or reach outside. The
    // lambdas hold a pointer to the fixture, so the dialog must not outlive it.
    ManageAlbumsHooks Hooks() {
        ManageAlbumsHooks h = DefaultManageAlbumsHooks();
        h.albums = albums_.get();
        h.working = nullptr;
        // Reports success even when machine_ is empty, so the missing-id test covers an id that
        // was read but is blank, not a failed read.
        h.read_ids = [this](std::string* machine, std::string* local) {
            *machine = machine_;
            *local = "L0000000000000000000000000000001";
            return true;
        };
        h.confirm_delete = [this](bool) { return confirm_; };
        h.delete_album = [this](const CT_AlbumInfo& album) { deleted_.push_back(album.AI_AlbumNa.GetValue()); };
        // With no edit_ set this returns false, which the dialog takes as a cancelled form.
        h.edit_properties = [this](wxWindow*, CT_AlbumInfo* album, bool several) {
            several_ = several;
            return edit_ && edit_(album);
        };
        h.change_album = [this](CBaseCollection* albums, const std::string& guid,
                                const std::function<bool(CT_AlbumInfo&)>& edit, CT_AlbumInfo* changed) {
            // Counted before the save is tried, so saves_ is the number of attempts, failed ones
            // included.
            ++saves_;
            // The edit is carried out first and the failure pretended afterwards, so the row holds
            // the new value even when fail_saves_ is set.
            return DBChangeAlbum(albums, guid, edit, 1, changed) && !fail_saves_;
        };
        h.broadcast = [this] { ++broadcasts_; };
        h.show_error = [this](const std::string& text) { errors_.push_back(text); };
        h.choose_arrange = [this](wxWindow*, const wxPoint&) { return arrange_; };
        // The strip's thumbnail requests are accepted and dropped, so no pictures are loaded for
        // the cards.
        h.configure_strip = [](CAlbumStripCtrl* strip) {
            mainwnd::ThumbRequestPorts ports;
            ports.post_local = [](CLiveThumbObject*, CBaseCollection*, const CLiveImageDescriptor&) { return true; };
            ports.post_remote = [](const auto&, const auto&, CBaseCollection*) { return true; };
            strip->SetRequestPorts(ports);
        };
        return h;
    }
    // The names of the cards, in the order shown.
    static std::vector<std::string> Cards(CManageAlbumsDlg* dlg) {
        std::vector<std::string> names;
        for (int item = 0; item < dlg->Strip()->GetItemCount(); ++item) {
            CLiveObject* object = nullptr;
            // A card without an object is passed over, so it shows as a missing name in the
            // comparison instead of a crash.
            if (!dlg->Working()->GetAt(dlg->Strip()->GetItemIndex(item), &object) || !object) continue;
            // Keeps the object held until its name has been copied out.
            CLiveObjectPtr<CLiveObject> hold(object);
            names.push_back(static_cast<CLiveAlbumObject*>(object)->GetData<CT_AlbumInfo>()->AI_AlbumNa.GetValue());
        }
        return names;
    }
    // Selects the named cards, which must stand next to each other.
    static void SelectCards(CManageAlbumsDlg* dlg, const std::vector<std::string>& names) {
        // An earlier selection is dropped first, or the count checked at the end would include it.
        dlg->Strip()->DeselectAll();
        const std::vector<std::string> cards = Cards(dlg);
        // Finds the first and last card that is named. With the cards Zoo, Beach, attic, asking
        // for Beach and attic gives 1 and 2, a span of 2 for two names. Asking for Zoo and attic
        // gives 0 and 2, a span of 3, and the check below fails before Beach is selected by
        // mistake. The order of the names does not matter.
        int first = -1, last = -1;
        for (std::size_t i = 0; i < cards.size(); ++i)
            if (std::find(names.begin(), names.end(), cards[i]) != names.end()) {
                if (first < 0) first = static_cast<int>(i);
                last = static_cast<int>(i);
            }
        ASSERT_EQ(last - first + 1, static_cast<int>(names.size()));
        dlg->Strip()->SelectRange(first, last);
        ASSERT_EQ(dlg->Strip()->GetSelectedCount(), static_cast<int>(names.size()));
    }
    // Reads from the source collection, not from the cards, so it shows what was really changed.
    // The pointer is not the caller's to delete, and it is good only as long as the album stays in
    // albums_ with this row.
    const CT_AlbumInfo* Row(const std::string& guid) {
        CLiveObject* object = nullptr;
        if (!albums_->Lookup(GuidKey::FromText(guid), &object) || !object) return nullptr;
        CLiveObjectPtr<CLiveObject> hold(object);
        return static_cast<CLiveAlbumObject*>(object)->GetData<CT_AlbumInfo>();
    }
    void RunModal(CManageAlbumsDlg* dlg, std::function<void()> act) {
        gui_test::ModalScript script;
        script.Act([&](wxDialog*) {
            // Waits up to 3000 ms for the cards. With an empty machine id none will come, so that
            // case ends the wait at once.
            gui_test::PumpUntil([&] { return dlg->Strip()->GetItemCount() > 0 || machine_.empty(); }, 3000);
            act();
            // Ends the modal loop. A failed ASSERT inside act returns from act alone, so this
            // click still happens and DoModal can return.
            controls_test::ClickButton(dlg, IDOK);
        });
        dlg->DoModal();
        EXPECT_EQ(script.unexpected(), 0);
    }

    std::unique_ptr<CSelfManagedCollection> albums_;
    std::string machine_ = "M0000000000000000000000000000001";
    bool confirm_ = true, fail_saves_ = false, several_ = false;
    // What the properties form does to the album; true stands for OK, false for Cancel.
    std::function<bool(CT_AlbumInfo*)> edit_;
    std::vector<std::string> deleted_, errors_;
    // arrange_ is the command that the arrange menu will appear to have returned.
    int saves_ = 0, broadcasts_ = 0, arrange_ = 0;
};

TEST_F(ManageAlbumsGui, ListsOnlyTheUsersSharedAlbumsAndArrangesThem) {
    CManageAlbumsDlg dlg(nullptr, Hooks());
    RunModal(&dlg, [&] {
        // Before any arranging, the cards stand in the order in which the albums were added.
        EXPECT_EQ(Cards(&dlg), (std::vector<std::string>{"Zoo", "Beach", "attic"}));
        SelectCards(&dlg, {"Beach"});
        gui_test::PumpUntil([] { return false; }, 150);
        gui_test::CaptureClient(&dlg, "manage_albums");
        arrange_ = 2127;  // Name
        controls_test::ClickButton(&dlg, IDC_MANAGE_ARRANGE);
        // The order ignores case: by character codes "attic" would come last, since 'a' is 97 and
        // 'Z' is 90.
        EXPECT_EQ(Cards(&dlg), (std::vector<std::string>{"attic", "Beach", "Zoo"}));
        arrange_ = 2130;  // Public/Private/Offline
        controls_test::ClickButton(&dlg, IDC_MANAGE_ARRANGE);
        // The two albums of type 0002 come before Beach with 0003, and attic stays ahead of Zoo.
        EXPECT_EQ(Cards(&dlg), (std::vector<std::string>{"attic", "Zoo", "Beach"}));
    });
    EXPECT_EQ(dlg.Working()->GetCount(), 0);  // Done empties the cards' collection
}

TEST_F(ManageAlbumsGui, MissingMachineIdIsAnErrorAndListsNothing) {
    machine_.clear();
    CManageAlbumsDlg dlg(nullptr, Hooks());
    // An empty strip could also mean that nothing was tried; the single error checked below shows
    // that the dialog noticed the blank id.
    RunModal(&dlg, [&] { EXPECT_EQ(dlg.Strip()->GetItemCount(), 0); });
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_NE(errors_[0].find("serious internal error"), std::string::npos);
}

TEST_F(ManageAlbumsGui, PropertiesOfOneOrSeveralAlbums) {
    CManageAlbumsDlg dlg(nullptr, Hooks());
    RunModal(&dlg, [&] {
        // Several albums: a typed name reaches none of them, the description all of them.
        edit_ = [](CT_AlbumInfo* album) {
            album->AI_AlbumNa.SetValue("Typed");
            album->AI_AlbumDe.SetValue("new");
            return true;
        };
        SelectCards(&dlg, {"Zoo", "Beach"});
        controls_test::ClickButton(&dlg, IDC_MANAGE_PROPERTIES);
        EXPECT_TRUE(several_);
        EXPECT_EQ(Row("A0000000000000000000000000000001")->AI_AlbumNa.GetValue(), "Zoo");
        EXPECT_EQ(Row("A0000000000000000000000000000002")->AI_AlbumNa.GetValue(), "Beach");
        EXPECT_EQ(Row("A0000000000000000000000000000002")->AI_AlbumDe.GetValue(), "new");
        // One save for each selected album, but a single broadcast for the whole batch.
        EXPECT_EQ(saves_, 2);
        EXPECT_EQ(broadcasts_, 1);  // Zoo is online

        // An offline album's new description tells nobody; offline to online does.
        edit_ = [](CT_AlbumInfo* album) {
            album->AI_AlbumDe.SetValue("newer");
            return true;
        };
        SelectCards(&dlg, {"Beach"});
        controls_test::ClickButton(&dlg, IDC_MANAGE_PROPERTIES);
        // Unchanged from the first batch, because Beach is still "0001".
        EXPECT_EQ(broadcasts_, 1);
        edit_ = [](CT_AlbumInfo* album) {
            album->AI_Offline.SetValue("0002");
            return true;
        };
        // Beach is not selected again, so this also relies on the selection surviving the edit
        // before it.
        controls_test::ClickButton(&dlg, IDC_MANAGE_PROPERTIES);
        EXPECT_EQ(broadcasts_, 2);
        EXPECT_EQ(Row("A0000000000000000000000000000002")->AI_Offline.GetValue(), "0002");

        // Failed saves are reported once, after the batch; a cancelled form changes nothing.
        fail_saves_ = true;
        edit_ = [](CT_AlbumInfo* album) {
            album->AI_AlbumDe.SetValue("lost");
            return true;
        };
        SelectCards(&dlg, {"Zoo", "Beach", "attic"});
        controls_test::ClickButton(&dlg, IDC_MANAGE_PROPERTIES);
        // Three saves failed and one message came, which gives their number.
        ASSERT_EQ(errors_.size(), 1u);
        EXPECT_NE(errors_[0].find("3 albums"), std::string::npos);
        // Noted just before the cancelled form, since the earlier batches have already raised the
        // count.
        const int saves = saves_;
        edit_ = [](CT_AlbumInfo* album) {
            album->AI_AlbumDe.SetValue("cancelled");
            return false;
        };
        controls_test::ClickButton(&dlg, IDC_MANAGE_PROPERTIES);
        EXPECT_EQ(saves_, saves);
        // "lost" is from the batch whose saves were made to fail, where the hook had applied the
        // edit already. The cancelled form wrote "cancelled" into the album it was given and that
        // did not reach this row, so the form works on a copy.
        EXPECT_EQ(Row("A0000000000000000000000000000001")->AI_AlbumDe.GetValue(), "lost");
    });
}

// The real properties form: for several albums its name field is locked (a name typed there
// could reach none of them), for one album it is open.
TEST_F(ManageAlbumsGui, ThePropertiesFormLocksTheNameForSeveralAlbums) {
    ManageAlbumsHooks hooks = Hooks();
    // Puts the real form back in place of the scripted one, so edit_ and several_ play no part in
    // this test.
    hooks.edit_properties = DefaultManageAlbumsHooks().edit_properties;
    CManageAlbumsDlg dlg(nullptr, hooks);
    struct FormSeen {
        bool name_enabled = true;
        std::string name;
    };
    std::vector<FormSeen> forms;
    // Makes a script step that notes the form's name field, types the description and presses OK.
    // The step refers to forms, which therefore has to live until DoModal has returned.
    auto fill_form = [&](const char* description) {
        return [&forms, description](wxDialog* d) {
            auto* form = dynamic_cast<CAddAlbumDlg*>(d);
            ASSERT_NE(form, nullptr);
            forms.push_back(
                {form->GetNameEdit()->IsEnabled(), form->GetNameEdit()->GetValue().utf8_string()});
            form->GetDescriptionEdit()->ChangeValue(description);
            // Takes the screenshot for the first form only, the one opened for several albums.
            if (forms.size() == 1) {
                gui_test::PumpUntil([] { return false; }, 150);
                gui_test::CaptureClient(form, "album-properties-several");
            }
            controls_test::ClickButton(form, IDC_ALBUM_OK);
        };
    };
    gui_test::ModalScript script;
    // The first step belongs to the management dialog and is still running when its clicks open
    // the forms. Each Properties click returns after its form has closed, so "both" goes to Zoo
    // and Beach, and "one" to attic.
    script
        .Act([&](wxDialog*) {
            ASSERT_TRUE(gui_test::PumpUntil([&] { return dlg.Strip()->GetItemCount() > 0; }));
            SelectCards(&dlg, {"Zoo", "Beach"});
            controls_test::ClickButton(&dlg, IDC_MANAGE_PROPERTIES);
            SelectCards(&dlg, {"attic"});
            controls_test::ClickButton(&dlg, IDC_MANAGE_PROPERTIES);
            controls_test::ClickButton(&dlg, IDOK);
        })
        .Act(fill_form("both"))
        .Act(fill_form("one"));
    dlg.DoModal();
    EXPECT_EQ(script.unexpected(), 0);
    // Fatal, because the checks below read both entries.
    ASSERT_EQ(forms.size(), 2u);
    EXPECT_FALSE(forms[0].name_enabled) << "several albums: the name is not editable";
    EXPECT_TRUE(forms[1].name_enabled) << "one album: the name is editable";
    EXPECT_EQ(forms[1].name, "attic");
    EXPECT_EQ(Row("A0000000000000000000000000000001")->AI_AlbumDe.GetValue(), "both");
    EXPECT_EQ(Row("A0000000000000000000000000000002")->AI_AlbumDe.GetValue(), "both");
    EXPECT_EQ(Row("A0000000000000000000000000000005")->AI_AlbumDe.GetValue(), "one");
    // The names are checked as well as the descriptions, since a batch edit must not give two
    // albums one name.
    EXPECT_EQ(Row("A0000000000000000000000000000001")->AI_AlbumNa.GetValue(), "Zoo");
    EXPECT_EQ(Row("A0000000000000000000000000000002")->AI_AlbumNa.GetValue(), "Beach");
}

TEST_F(ManageAlbumsGui, DeleteAnsweredNoChangesNothing) {
    CManageAlbumsDlg dlg(nullptr, Hooks());
    RunModal(&dlg, [&] {
        SelectCards(&dlg, {"Beach", "attic"});
        // The hook reads confirm_ at each click, so the same selection is first refused and then
        // confirmed without being made again.
        confirm_ = false;
        controls_test::ClickButton(&dlg, IDC_MANAGE_DELETE);
        EXPECT_TRUE(deleted_.empty());
        EXPECT_EQ(dlg.Strip()->GetItemCount(), 3);
        confirm_ = true;
        controls_test::ClickButton(&dlg, IDC_MANAGE_DELETE);
        // Beach is card 1 and attic card 2; taking card 2 first leaves the position of card 1
        // valid.
        EXPECT_EQ(deleted_, (std::vector<std::string>{"attic", "Beach"}));  // from the last card to the first
        // The delete hook merely noted the names, so it is the dialog itself that took the two
        // cards away.
        EXPECT_EQ(Cards(&dlg), std::vector<std::string>{"Zoo"});
    });
}

}  // namespace manage_albums_gui_test
