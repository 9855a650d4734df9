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

class NewAlbumTest : public ::testing::Test {
  protected:
    AlbumFormServices Services() {
        AlbumFormServices s;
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
        s.create_album = [this](const dialogs::AlbumChoices& c, CT_AlbumInfo* row) {
            created_.push_back(c);
            row->AI_AlbumGU.SetValue("00000000000000000000000000000A1B");
            return true;
        };
        s.update_album = [this](const CT_AlbumInfo& row) {
            updated_.push_back(row.AI_AlbumNa.Value());
            return true;
        };
        s.delete_album = [this](const std::string& guid) { deleted_.push_back(guid); };
        s.choose_pictures = [this](wxWindow*, const std::string& guid, std::string* folder) {
            chooser_albums_.push_back(guid);
            *folder = "/pictures/last";
            return finish_;  // true: Finish, false: Back
        };
        s.broadcast = [this] { ++broadcasts_; };
        s.open_builder = [this](wxWindow*) { opened_.push_back("builder"); };
        s.open_watched = [this](wxWindow*) { opened_.push_back("watched"); };
        return s;
    }
    static void Click(wxWindow* dlg, int id) {
        wxWindow* button = dlg->FindWindow(id);
        ASSERT_NE(nullptr, button) << id;
        wxCommandEvent e(wxEVT_BUTTON, id);
        e.SetEventObject(button);
        button->ProcessWindowEvent(e);
    }

    std::map<std::string, std::uint32_t> ints_;
    std::map<std::string, std::string> strings_;
    std::vector<dialogs::AlbumChoices> created_;
    std::vector<std::string> updated_;
    std::vector<std::string> deleted_;
    std::vector<std::string> chooser_albums_;
    bool finish_ = false;
    std::vector<std::string> opened_;
    int broadcasts_ = 0;
};

TEST_F(NewAlbumTest, DefaultNamesCountOnAndCancelLeavesNoAlbum) {
    for (const char* expected : {"New Album (1)", "New Album (2)"}) {
        CAddAlbumDlg dlg(CAddAlbumDlg::kNewAlbum, nullptr, IDD_ALBUM_NEW, "Add individual album", nullptr,
                         false, Services());
        controls_test::ModalAnswerer<CAddAlbumDlg> answer([&](CAddAlbumDlg* d) {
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
    EXPECT_TRUE(created_.empty());
    EXPECT_TRUE(deleted_.empty());
}

// "Choose..." makes the album and opens the chooser on it; "Back" returns to the form with its
// values, a second "Choose..." updates the same album, "Finish" closes both and tells the
// contacts. The last choices become the next form's defaults.
TEST_F(NewAlbumTest, BackKeepsTheFormAndFinishClosesIt) {
    strings_["LastAlbumBrowsedFolder"] = "/pictures";
    CAddAlbumDlg dlg(CAddAlbumDlg::kNewAlbum, nullptr, IDD_ALBUM_NEW, "Add individual album", nullptr, false,
                     Services());
    dlg.SetPrompt("Enter the basic album information and then choose pictures.");
    std::vector<std::string> seen_names;
    controls_test::ModalAnswerer<CAddAlbumDlg> answer([&](CAddAlbumDlg* d) {
        d->GetNameEdit()->ChangeValue("Sea");
        d->GetDescriptionEdit()->ChangeValue("Waves");
        d->GetContent()->ToggleItem(1);
        d->GetCheck(IDC_ALBUM_PRIVATE)->SetValue(false);
        gui_test::PumpUntil([] { return false; }, 200);
        gui_test::CaptureClient(d, "new-album-form");
        Click(d, IDC_ALBUM_CHOOSE);  // Back
        EXPECT_TRUE(d->IsModal());
        EXPECT_EQ("Sea", d->GetNameEdit()->GetValue());
        EXPECT_EQ("Waves", d->GetDescriptionEdit()->GetValue());
        d->GetNameEdit()->ChangeValue("Sea side");
        finish_ = true;
        controls_test::SendCharHook(d, WXK_RETURN);  // Enter chooses in a new form
    });
    EXPECT_EQ(IDOK, dlg.DoModal());
    EXPECT_TRUE(answer.done());
    ASSERT_EQ(1u, created_.size());
    EXPECT_EQ("Sea", created_[0].name);
    EXPECT_FALSE(created_[0].is_private);
    EXPECT_EQ("010000000000000000000000000001", created_[0].type_map);
    EXPECT_EQ(std::vector<std::string>{"Sea side"}, updated_);
    EXPECT_EQ((std::vector<std::string>(2, "00000000000000000000000000000A1B")), chooser_albums_);
    EXPECT_EQ(1, broadcasts_);
    EXPECT_TRUE(deleted_.empty());
    EXPECT_EQ("/pictures/last", strings_["LastAlbumBrowsedFolder"]);
    EXPECT_EQ(0u, ints_["PreferenceAccess"]);
    EXPECT_EQ("010000000000000000000000000001", strings_["LastImageTypeMap"]);

    // The next form starts from the last choices; a Back then Cancel removes its album again.
    CAddAlbumDlg next(CAddAlbumDlg::kNewAlbum, nullptr, IDD_ALBUM_NEW, "Add individual album", nullptr, false,
                      Services());
    finish_ = false;
    controls_test::ModalAnswerer<CAddAlbumDlg> again([&](CAddAlbumDlg* d) {
        EXPECT_FALSE(d->GetCheck(IDC_ALBUM_PRIVATE)->GetValue());
        EXPECT_EQ(1, d->GetContent()->GetItemData(1));
        Click(d, IDC_ALBUM_CHOOSE);
        controls_test::SendCharHook(d, WXK_ESCAPE);
    });
    EXPECT_EQ(IDCANCEL, next.DoModal());
    EXPECT_EQ(std::vector<std::string>{"00000000000000000000000000000A1B"}, deleted_);
    EXPECT_EQ(1, broadcasts_);
}

TEST_F(NewAlbumTest, PropertiesWriteTheRowAndLockDatedNames) {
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
        row.AI_AlbumIm.SetValue("1111000000000000000000000000011");
        row.AI_ViewTyp.SetValue(c.view_type);
        CAddAlbumDlg dlg(CAddAlbumDlg::kExistingAlbum, &row, IDD_ALBUM_PROPERTIES, "Album properties",
                         nullptr, false, Services());
        dlg.SetSeveralAlbums(c.several);
        controls_test::ModalAnswerer<CAddAlbumDlg> answer([&](CAddAlbumDlg* d) {
            EXPECT_EQ(c.name_enabled, d->GetNameEdit()->IsEnabled());
            EXPECT_TRUE(d->GetCheck(IDC_ALBUM_PRIVATE)->GetValue());
            for (int i = 0; i < 4; ++i)
                if (d->GetContent()->GetItemData(i)) d->GetContent()->ToggleItem(i);
            d->GetCheck(IDC_ALBUM_ADULT)->SetValue(true);
            d->GetDescriptionEdit()->ChangeValue("Summer");
            if (!c.name_enabled && !c.several) {
                gui_test::PumpUntil([] { return false; }, 150);
                gui_test::CaptureClient(d, "album-properties");
            }
            Click(d, IDC_ALBUM_OK);
        });
        EXPECT_EQ(IDOK, dlg.DoModal());
        EXPECT_EQ("2004 - 07", row.AI_AlbumNa.Value());
        EXPECT_EQ("Summer", row.AI_AlbumDe.Value());
        EXPECT_EQ("9999", row.AI_AlbumRa.Value());
        EXPECT_EQ("0003", row.AI_AlbumTy.Value());
        // Unchecking every content type keeps the characters after the fourth.
        EXPECT_EQ("0000000000000000000000000000011", row.AI_AlbumIm.Value());
    }
    EXPECT_TRUE(created_.empty());
    // The properties form offers no default name.
    EXPECT_EQ(0u, ints_.count("LastAlbumCounter"));
}

TEST_F(NewAlbumTest, FullFormOpensTheScanAndTheWatchedFoldersAndStaysOpen) {
    CAddAlbumDlgFull dlg(nullptr, "Add individual, scanned or watched albums", nullptr, Services());
    controls_test::ModalAnswerer<CAddAlbumDlgFull> answer([&](CAddAlbumDlgFull* d) {
        EXPECT_EQ("Albums", d->GetTitle());
        Click(d, IDC_ALBUM_BUILDER);
        Click(d, IDC_ALBUM_WATCH);
        EXPECT_TRUE(d->IsModal());
        EXPECT_EQ("New Album (1)", d->GetNameEdit()->GetValue());
        gui_test::PumpUntil([] { return false; }, 200);
        gui_test::CaptureClient(d, "add-albums-form");
        controls_test::SendCharHook(d, WXK_ESCAPE);
    });
    EXPECT_EQ(IDCANCEL, dlg.DoModal());
    EXPECT_EQ((std::vector<std::string>{"builder", "watched"}), opened_);
}

}  // namespace new_album_gui_test
