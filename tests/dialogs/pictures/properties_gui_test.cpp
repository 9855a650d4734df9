// The picture properties and the comment dialog under Xvfb.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "controls/lists/check_combo.h"
#include "core/string_table.h"
#include "database/db_tables.h"
#include "dialogs/pictures/comment_dlg.h"
#include "dialogs/pictures/properties_dlg.h"
#include "support/gui_test_support.h"
#include "support/modal_script.h"

namespace properties_gui_test {

void Look(wxDialog* dlg, const char* name) {
    dlg->Refresh();
    dlg->Update();
    gui_test::PumpUntil([] { return false; }, 150);
    EXPECT_FALSE(gui_test::ShowsPlaceholderCross(gui_test::CaptureClient(dlg, name))) << name;
}

std::string Label(wxWindow* dlg, int id) {
    auto* t = dynamic_cast<wxStaticText*>(dlg->FindWindow(id));
    return t ? t->GetLabel().utf8_string() : "<none>";
}

void FillRow(CT_FileInfo* row, int size) {
    row->FI_FileGUI.SetValue("0123456789ABCDEF0123456789ABCDEF");
    row->FI_Name.SetValue("beach.jpg");
    row->FI_Descrip.SetValue("At the beach");
    row->FI_TypeMap.SetValue("0101");
    row->FI_Size.value = size;
    row->FI_ResX.value = 640;
    row->FI_ResY.value = 480;
    row->FI_ColorDe.value = 24;
    row->FI_Date.SetValue("20240501 10:20:30");
}

TEST(PictureProperties, ShowsTheDetailsAndAContactsPictureOnlyToLookAt) {
    struct Case {
        bool remote;
        int size;
        bool local;
        std::string size_text;
        bool editable;
    } cases[] = {
        {true, 0, true, LoadTarvoString(6259), false},
        {false, 2048, true, "2.0 KB", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remote ? "a contact's picture" : "an own picture");
        CT_FileInfo row;
        FillRow(&row, c.size);
        row.FI_IsLocal.value = c.local ? 1 : 0;
        std::string size, resolution, description;
        bool editable = !c.editable, overwrite_shown = true;
        bool checks[4] = {};
        gui_test::ModalScript script;
        script.Act([&](wxDialog* d) {
            auto* dlg = static_cast<CFilePropDlg*>(d);
            size = Label(d, IDC_PROP_SIZE);
            resolution = Label(d, IDC_PROP_RESOLUTION);
            description = dlg->GetDescriptionEdit()->GetValue().utf8_string();
            editable = dlg->GetDescriptionEdit()->IsEnabled() && dlg->GetContentCombo()->IsEnabled();
            overwrite_shown = dlg->GetOverwriteCheck()->IsShown();
            for (int i = 0; i < 4; ++i) checks[i] = dlg->GetContentCombo()->GetItemData(i) != 0;
            Look(d, c.remote ? "properties_remote" : "properties_own");
            d->EndModal(IDCANCEL);
        });
        CFilePropDlg dlg(c.remote, nullptr);
        dlg.SetFileGuids({row.FI_FileGUI.Value()});
        dlg.SetFileInfo(&row);
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_FALSE(dlg.WasChanged());
        EXPECT_EQ(size, c.size_text);
        EXPECT_EQ(resolution, c.size ? "640 by 480" : LoadTarvoString(6259));
        EXPECT_EQ(description, "At the beach");
        EXPECT_EQ(editable, c.editable);
        EXPECT_FALSE(overwrite_shown) << "one picture: no overwrite box";
        EXPECT_FALSE(checks[0]);
        EXPECT_TRUE(checks[1]);
        EXPECT_TRUE(checks[3]);
    }
}

// Typing or pasting beyond the limit is cut back at once; the owner without an alias shows by
// user name; a picture that shows nothing opens no properties.
TEST(CommentDialog, KeepsTheLimitAndNamesTheOwner) {
    CT_FileInfo file;
    FillRow(&file, 100);
    CT_ContactBaseInfo owner;
    owner.CB_Usernam.SetValue("bert");
    std::size_t length = 0;
    std::string owner_text;
    gui_test::ModalScript script;
    script.Act([&](wxDialog* d) {
        auto* dlg = static_cast<CCommentDlg*>(d);
        owner_text = Label(d, IDC_COMMENT_OWNER);
        dlg->GetCommentEdit()->WriteText(wxString(5000, 'a'));
        gui_test::PumpUntil([&] { return dlg->GetCommentEdit()->GetValue().length() <= kCommentMaxLength; });
        length = dlg->GetCommentEdit()->GetValue().length();
        Look(d, "comment");
        dlg->OpenPictureProperties();
        wxCommandEvent ok(wxEVT_BUTTON, IDOK);
        ok.SetEventObject(d);
        d->GetEventHandler()->ProcessEvent(ok);
    });
    CCommentDlg dlg(nullptr);
    dlg.SetFileInfo(&file);
    dlg.SetOwner(&owner);
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(length, kCommentMaxLength);
    EXPECT_EQ(dlg.GetComment().size(), kCommentMaxLength);
    EXPECT_EQ(owner_text, "bert");
    EXPECT_EQ(script.seen().size(), 1u) << "no properties for a picture without a rendition";
}

}  // namespace properties_gui_test
