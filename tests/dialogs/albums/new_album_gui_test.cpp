// The album form under Xvfb with its outside calls (settings, album helpers, the picture
// chooser) replaced by recorders.
#include "dialogs/albums/new_album_dlg.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include <map>

#include "controls/controls_test_util.h"
#include "controls/lists/check_combo.h"
#include "database/db_tables.h"
#include "support/gui_test_support.h"

namespace new_album_gui_test {

// Fixture for the album forms. Services() hands a form callbacks that read and write the maps
// below, so settings stored by one form are found by the next one built in the same test. The
// callbacks capture this, so a form using them must not outlive the fixture.
class NewAlbumTest : public ::testing::Test {
  protected:
    AlbumFormServices Services() {
        AlbumFormServices s;
        // A missing name answers false and leaves *v untouched. The maps start empty in each test,
        // so the first form has to fall back on its own defaults.
        s.get_int = [this](const std::string& name, std::uint32_t* v) {
            auto it = ints_.find(name);
            if (it == ints_.end()) return false;
            *v = it->second;
            return true;
        };
        s.set_int = [this](const std::string& name, std::uint32_t v) { ints_[name] = v; };
        s.get_string = [this](const std::string& name, std::string* v) {
            auto it = strings_.find(name);
            if (it == strings_.end()) return false;
            *v = it->second;
            return true;
        };
        s.set_string = [this](const std::string& name, const std::string& v) { strings_[name] = v; };
        // The choices are copied before the answer is given, so later edits in the form don't
        // alter what was recorded. The folder is written for Back and Finish alike, the album GUID
        // for Finish alone.
        s.choose_pictures = [this](wxWindow*, const dialogs::AlbumChoices& c, std::string* folder,
                                   std::string* album_guid) {
            chooser_choices_.push_back(c);
            *folder = "/pictures/last";
            if (finish_) *album_guid = "00000000000000000000000000000A1B";
            return finish_;  // true: Finish, false: Back
        };
        s.open_builder = [this](wxWindow*) { opened_.push_back("builder"); };
        s.open_watched = [this](wxWindow*) { opened_.push_back("watched"); };
        return s;
    }
    std::map<std::string, std::uint32_t> ints_;
    std::map<std::string, std::string> strings_;
    std::vector<dialogs::AlbumChoices> chooser_choices_;  // what each "Choose..." handed over
    // Read at the moment the chooser is called, so a test can change the answer while a form is
    // already open.
    bool finish_ = false;
    std::vector<std::string> opened_;
};

// Both passes share ints_, so the second form counts on from the first: the counter goes from
// absent to 1, then to 2, although both forms were cancelled.
TEST_F(NewAlbumTest, DefaultNamesCountOnAndCancelLeavesNoAlbum) {
    for (const char* expected : {"New Album (1)", "New Album (2)"}) {
        CAddAlbumDlg dlg(CAddAlbumDlg::kNewAlbum, nullptr, IDD_ALBUM_NEW, "Add individual album", nullptr,
                         false, Services());
        // Must exist before DoModal, which blocks until the dialog ends. The callback runs inside
        // that modal loop and has to close the form itself, here with Escape.
        controls_test::ModalAnswerer<CAddAlbumDlg> answer([&](CAddAlbumDlg* d) {
            // expected is a plain char pointer, but the other side is a wxString, so the texts are
            // compared and not the addresses.
            EXPECT_EQ(expected, d->GetNameEdit()->GetValue());
            // A new album starts private (PreferenceAccess 1) and online.
            EXPECT_TRUE(d->GetCheck(IDC_ALBUM_PRIVATE)->GetValue());
            EXPECT_FALSE(d->GetCheck(IDC_ALBUM_OFFLINE)->GetValue());
            controls_test::SendCharHook(d, WXK_ESCAPE);
        });
        EXPECT_EQ(IDCANCEL, dlg.DoModal());
        EXPECT_TRUE(answer.done());
    }
    EXPECT_EQ(2u, ints_["LastAlbumCounter"]);
    EXPECT_TRUE(chooser_choices_.empty());
}

// "Choose..." hands the form's values to the chooser; "Back" returns to the form with its
// values, a second "Choose..." hands over the changed ones, "Finish" closes the form with the
// chooser's album. The last choices become the next form's defaults.
TEST_F(NewAlbumTest, BackKeepsTheFormAndFinishClosesIt) {
    // A starting folder different from the recorder's answer, so that the check for
    // "/pictures/last" below proves the setting was replaced.
    strings_["LastAlbumBrowsedFolder"] = "/pictures";
    CAddAlbumDlg dlg(CAddAlbumDlg::kNewAlbum, nullptr, IDD_ALBUM_NEW, "Add individual album", nullptr, false,
                     Services());
    dlg.SetPrompt("Enter the basic album information and then choose pictures.");
    std::vector<std::string> seen_names;
    controls_test::ModalAnswerer<CAddAlbumDlg> answer([&](CAddAlbumDlg* d) {
        d->GetNameEdit()->ChangeValue("Sea");
        d->GetDescriptionEdit()->ChangeValue("Waves");
        // Item 1 is the second content type. With no stored type map it starts unchecked, so one
        // toggle turns the second character of type_map to 1.
        d->GetContent()->ToggleItem(1);
        d->GetCheck(IDC_ALBUM_PRIVATE)->SetValue(false);
        // The condition never holds, so this handles events until the time limit runs out, which
        // lets the form paint before it is captured.
        gui_test::PumpUntil([] { return false; }, 200);
        gui_test::CaptureClient(d, "new-album-form");
        // finish_ is still false here, so the chooser answers Back and the form has to stay modal
        // with its texts intact.
        controls_test::ClickButton(d, IDC_ALBUM_CHOOSE);  // Back
        EXPECT_TRUE(d->IsModal());
        EXPECT_EQ("Sea", d->GetNameEdit()->GetValue());
        EXPECT_EQ("Waves", d->GetDescriptionEdit()->GetValue());
        d->GetNameEdit()->ChangeValue("Sea side");
        // Takes effect for the form already open, because its chooser callback reads the member
        // through the fixture.
        finish_ = true;
        controls_test::SendCharHook(d, WXK_RETURN);  // Enter chooses in a new form
    });
    EXPECT_EQ(IDOK, dlg.DoModal());
    EXPECT_TRUE(answer.done());
    // One entry per press, in order: index 0 is the call answered with Back, index 1 the one
    // answered with Finish.
    ASSERT_EQ(2u, chooser_choices_.size());
    EXPECT_EQ("Sea", chooser_choices_[0].name);
    EXPECT_EQ("Waves", chooser_choices_[0].description);
    EXPECT_FALSE(chooser_choices_[0].is_private);
    EXPECT_EQ("010000000000000000000000000001", chooser_choices_[0].type_map);
    EXPECT_EQ("Sea side", chooser_choices_[1].name);
    EXPECT_EQ("00000000000000000000000000000A1B", dlg.GetCreatedAlbumGuid());
    EXPECT_EQ("/pictures/last", strings_["LastAlbumBrowsedFolder"]);
    // The cleared Private box is stored as 0, which is why the next form opens with the box
    // unchecked instead of the default.
    EXPECT_EQ(0u, ints_["PreferenceAccess"]);
    EXPECT_EQ("010000000000000000000000000001", strings_["LastImageTypeMap"]);

    // The next form starts from the last choices; Back then Cancel ends without an album.
    CAddAlbumDlg next(CAddAlbumDlg::kNewAlbum, nullptr, IDD_ALBUM_NEW, "Add individual album", nullptr, false,
                      Services());
    finish_ = false;
    controls_test::ModalAnswerer<CAddAlbumDlg> again([&](CAddAlbumDlg* d) {
        EXPECT_FALSE(d->GetCheck(IDC_ALBUM_PRIVATE)->GetValue());
        EXPECT_EQ(1, d->GetContent()->GetItemData(1));
        controls_test::ClickButton(d, IDC_ALBUM_CHOOSE);
        controls_test::SendCharHook(d, WXK_ESCAPE);
    });
    EXPECT_EQ(IDCANCEL, next.DoModal());
    // Two calls came from the first form and one from this one.
    EXPECT_EQ(3u, chooser_choices_.size());
    // The recorder writes no GUID on Back, so cancelling afterwards leaves the result empty.
    EXPECT_EQ("", next.GetCreatedAlbumGuid());
}

TEST_F(NewAlbumTest, PropertiesWriteTheRowAndLockDatedNames) {
    // The name can be edited in the first case alone. View type "0001" locks it for a single
    // album, and several albums lock it even with view type "0000".
    struct Case {
        const char* view_type;
        bool several;
        bool name_enabled;
    } cases[] = {{"0000", false, true}, {"0001", false, false}, {"0000", true, false}};
    for (const Case& c : cases) {
        CT_AlbumInfo row;
        row.AI_AlbumNa.SetValue("2004 - 07");
        row.AI_AlbumTy.SetValue("0003");
        row.AI_AlbumRa.SetValue("0001");
        row.AI_Offline.SetValue("0002");
        // The first four characters belong to the four content types shown in the list. The two
        // ones at the end lie outside it and serve to show that OK leaves them alone.
        row.AI_AlbumIm.SetValue("1111000000000000000000000000011");
        row.AI_ViewTyp.SetValue(c.view_type);
        // The form gets a pointer to the row and writes into it on OK. The row is declared first,
        // so it outlives the form.
        CAddAlbumDlg dlg(CAddAlbumDlg::kExistingAlbum, &row, IDD_ALBUM_PROPERTIES, "Album properties",
                         nullptr, false, Services());
        dlg.SetSeveralAlbums(c.several);
        controls_test::ModalAnswerer<CAddAlbumDlg> answer([&](CAddAlbumDlg* d) {
            EXPECT_EQ(c.name_enabled, d->GetNameEdit()->IsEnabled());
            EXPECT_TRUE(d->GetCheck(IDC_ALBUM_PRIVATE)->GetValue());
            // ToggleItem flips an item, so those already clear must be skipped or they would be
            // switched on.
            for (int i = 0; i < 4; ++i)
                if (d->GetContent()->GetItemData(i)) d->GetContent()->ToggleItem(i);
            d->GetCheck(IDC_ALBUM_ADULT)->SetValue(true);
            d->GetDescriptionEdit()->ChangeValue("Summer");
            // True for the second case alone, so the picture shows a single album with its name
            // locked.
            if (!c.name_enabled && !c.several) {
                gui_test::PumpUntil([] { return false; }, 150);
                gui_test::CaptureClient(d, "album-properties");
            }
            controls_test::ClickButton(d, IDC_ALBUM_OK);
        });
        EXPECT_EQ(IDOK, dlg.DoModal());
        EXPECT_EQ("2004 - 07", row.AI_AlbumNa.Value());
        EXPECT_EQ("Summer", row.AI_AlbumDe.Value());
        // The rating began as "0001", which showed as private. Checking the adult box turns it
        // into "9999", while the album type stays as it was.
        EXPECT_EQ("9999", row.AI_AlbumRa.Value());
        EXPECT_EQ("0003", row.AI_AlbumTy.Value());
        // Unchecking every content type keeps the characters after the fourth.
        EXPECT_EQ("0000000000000000000000000000011", row.AI_AlbumIm.Value());
    }
    EXPECT_TRUE(chooser_choices_.empty());
    // The properties form offers no default name.
    EXPECT_EQ(0u, ints_.count("LastAlbumCounter"));
}

// Neither button may end the modal loop. The default name is still offered, and Escape is what
// closes the form.
TEST_F(NewAlbumTest, FullFormOpensTheScanAndTheWatchedFoldersAndStaysOpen) {
    CAddAlbumDlgFull dlg(nullptr, "Add individual, scanned or watched albums", nullptr, Services());
    controls_test::ModalAnswerer<CAddAlbumDlgFull> answer([&](CAddAlbumDlgFull* d) {
        // The window title is "Albums", not the text passed to the constructor.
        EXPECT_EQ("Albums", d->GetTitle());
        controls_test::ClickButton(d, IDC_ALBUM_BUILDER);
        controls_test::ClickButton(d, IDC_ALBUM_WATCH);
        EXPECT_TRUE(d->IsModal());
        EXPECT_EQ("New Album (1)", d->GetNameEdit()->GetValue());
        gui_test::PumpUntil([] { return false; }, 200);
        gui_test::CaptureClient(d, "add-albums-form");
        controls_test::SendCharHook(d, WXK_ESCAPE);
    });
    EXPECT_EQ(IDCANCEL, dlg.DoModal());
    // The recorders append on each press, so this checks the order as well as that each button
    // opened its own dialog once.
    EXPECT_EQ((std::vector<std::string>{"builder", "watched"}), opened_);
}

}  // namespace new_album_gui_test
