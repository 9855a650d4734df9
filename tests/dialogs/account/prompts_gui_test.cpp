// The small prompts under Xvfb: each opens and is answered through its own buttons.
#include "dialogs/account/prompts.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include "controls/controls_test_util.h"
#include "core/live_option.h"
#include "core/settings_table.h"
#include "support/gui_test_support.h"
#include "support/modal_script.h"

namespace prompts_gui_test {

// Runs each small prompt modally, with queued script steps that find its controls by id, change
// them and click its buttons. The fixture gives every test a fresh option store, and the prompts
// get that store instead of the program's own. A test then checks three things: the code DoModal
// returned, the settings left in the store, and the script's list of dialogs seen, which also
// shows whether an error box opened or a silenced prompt stayed shut. Steps are used in opening
// order, with an error box counted as a dialog of its own.
void SetText(wxDialog* dlg, int id, const char* text) {
    auto* edit = dynamic_cast<wxTextCtrl*>(dlg->FindWindow(id));
    // A fatal failure returns from this helper alone; the calling step carries on and still clicks
    // its button, so the dialog can close.
    ASSERT_NE(edit, nullptr) << id;
    // ChangeValue sends no text event, unlike SetValue, so handlers for typing do not run.
    edit->ChangeValue(text);
}

// Looked at by a person when TARVO_SCREENSHOT_DIR is set; never a missing-picture cross.
void Shot(wxDialog* dlg, const char* name) {
    // The condition is never true, so this handles events for the full 150 ms and lets the dialog
    // paint before it is captured.
    gui_test::PumpUntil([] { return false; }, 150);
    EXPECT_FALSE(gui_test::ShowsPlaceholderCross(gui_test::CaptureClient(dlg, name))) << name;
}

class Prompts : public ::testing::Test {
  protected:
    void SetUp() override {
        // Starts at 1, so that the 0 stored by a ticked box is a visible change.
        store_.RegisterInt("ShowDownloadHelper", "Application", 1, false);
        store_.RegisterInt("UploadProfileCheck", "Application", 1, false);
        store_.RegisterString("ShowAdultPassword", "Images", "", false);
        for (const char* name : {"InboxSignalInvite", "InboxSignalContact", "InboxSignalComments"}) {
            store_.RegisterInt(name, "Application", 1, false);
        }
        // Starts at 0, unlike the other three, so that the options test can see OK keep a cleared
        // choice cleared.
        store_.RegisterInt("InboxSignalAlbum", "Application", 0, false);
    }
    std::uint32_t Get(const char* name) {
        // No setting is registered with 99, so a read that fails to fill the value shows up in the
        // comparison.
        std::uint32_t v = 99;
        store_.GetInt(name, &v);
        return v;
    }
    CLiveOption store_;
};

TEST_F(Prompts, SuppressibleNoticeIsSilencedByItsBox) {
    gui_test::ModalScript script;
    script.Act([](wxDialog* d) {
        Shot(d, "ok-notice");
        auto* box = dynamic_cast<wxCheckBox*>(d->FindWindow(IDC_PROMPT_DONT_SHOW));
        ASSERT_NE(box, nullptr);
        box->SetValue(true);
        controls_test::ClickButton(d, IDOK);
    });
    EXPECT_EQ(ShowSuppressibleNotice(100, "ShowDownloadHelper", nullptr, &store_), IDOK);
    // The box means the opposite of the setting: ticked turns the stored 1 into 0.
    EXPECT_EQ(Get("ShowDownloadHelper"), 0u);
    // Silenced: nothing opens.
    EXPECT_EQ(ShowSuppressibleNotice(100, "ShowDownloadHelper", nullptr, &store_), 0);
    // Still one dialog after two calls, which proves that the second call opened none; its return
    // of 0 alone would not.
    EXPECT_EQ(script.seen().size(), 1u);

    // Without a setting there is no box.
    script.Act([](wxDialog* d) {
        EXPECT_EQ(d->FindWindow(IDC_PROMPT_DONT_SHOW), nullptr);
        controls_test::ClickButton(d, IDOK);
    });
    COkDlg plain(100, nullptr, nullptr, &store_);
    EXPECT_EQ(plain.DoModal(), IDOK);
    EXPECT_EQ(script.unexpected(), 0);
}

TEST_F(Prompts, NoProfileWarningStoresItsBoxWhicheverButton) {
    gui_test::ModalScript script;
    script.Act([](wxDialog* d) {
        Shot(d, "no-profile");
        auto* box = dynamic_cast<wxCheckBox*>(d->FindWindow(IDC_PROMPT_DONT_WARN));
        // The setting is 1 here, and the box starts clear.
        ASSERT_TRUE(box && box->IsShown() && !box->GetValue());
        box->SetValue(true);
        controls_test::ClickButton(d, IDNO);
    });
    CNoProfileDlg warned("UploadProfileCheck", nullptr, &store_);
    EXPECT_EQ(warned.DoModal(), IDNO);
    // The answer was No and the box was stored all the same.
    EXPECT_EQ(Get("UploadProfileCheck"), 0u);

    script.Act([](wxDialog* d) { controls_test::ClickButton(d, IDYES); });
    // Built directly, the dialog opens even though its setting is now 0. The step leaves the box
    // alone and Yes stores 1, so the box starts clear whatever the setting holds, and closing
    // writes its state again.
    CNoProfileDlg again("UploadProfileCheck", nullptr, &store_);
    EXPECT_EQ(again.DoModal(), IDYES);
    EXPECT_EQ(Get("UploadProfileCheck"), 1u);

    script.Act([](wxDialog* d) {
        // With no setting to write, this dialog hides its box but still has it, while COkDlg
        // creates none; hence IsShown here and a null check there.
        EXPECT_FALSE(d->FindWindow(IDC_PROMPT_DONT_WARN)->IsShown());
        controls_test::ClickButton(d, IDYES);
    });
    CNoProfileDlg no_setting(nullptr, nullptr, &store_);
    EXPECT_EQ(no_setting.DoModal(), IDYES);
}

TEST_F(Prompts, OverwriteAndSuggestAnswerWithTheirButtons) {
    gui_test::ModalScript script;
    // The three steps serve the three dialogs below in turn: overwrite, suggest, and the suggest
    // dialog that is cancelled.
    script.Act([](wxDialog* d) {
        Shot(d, "overwrite");
        controls_test::ClickButton(d, IDNO);
    });
    script.Act([](wxDialog* d) {
        Shot(d, "suggest-add");
        controls_test::ClickButton(d, IDC_SUGGEST_SCAN);
    });
    script.Act([](wxDialog* d) { controls_test::ClickButton(d, IDCANCEL); });
    COverwriteDlg overwrite(nullptr);
    EXPECT_EQ(overwrite.DoModal(), IDNO);
    CSuggestAddDlg suggest(nullptr);
    EXPECT_EQ(suggest.DoModal(), IDOK);
    // DoModal gives IDOK for the scan button, not the button's own id, so the choice has to be
    // read from GetChoice: 2 for the scan, 0 after a cancel.
    EXPECT_EQ(suggest.GetChoice(), 2);
    CSuggestAddDlg cancelled(nullptr);
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
    EXPECT_EQ(cancelled.GetChoice(), 0);
}

TEST_F(Prompts, EnterPasswordRefusesANearMissThenAcceptsTheWholeText) {
    ASSERT_TRUE(settings::SetShowAdultPassword(store_, "Tulip42"));
    gui_test::ModalScript script;
    std::string left_in_edit;
    script.Act([&](wxDialog* d) {
        Shot(d, "enter-password");
        // Differs from the stored "Tulip42" in the case of one letter, so a comparison that
        // ignores case would wrongly accept it.
        SetText(d, IDC_ENTER_PASSWORD, "tulip42");
        controls_test::ClickButton(d, IDOK);  // the error box below answers at once
        // Read after the refusal, to show that the dialog stays open and keeps the typed text for
        // correcting.
        left_in_edit = static_cast<wxTextCtrl*>(d->FindWindow(IDC_ENTER_PASSWORD))->GetValue().utf8_string();
        SetText(d, IDC_ENTER_PASSWORD, "Tulip42");
        controls_test::ClickButton(d, IDOK);
    });
    // Answers the error box, which opens while the step above is still inside its first click.
    script.Answer(IDOK);
    CEnterPasswordDlg dlg(dialogs::AdultPasswordCheck(store_), nullptr);
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(left_in_edit, "tulip42");
    // The prompt is entry 0 and the error box entry 1; the accepted second try adds no third.
    ASSERT_EQ(script.seen().size(), 2u);
    EXPECT_NE(script.seen()[1].text.find("The password is incorrect."), std::string::npos);
}

TEST_F(Prompts, SetPasswordNamesTheMismatchThenHandsBackTheNewOne) {
    gui_test::ModalScript script;
    script.Act([](wxDialog* d) {
        Shot(d, "set-password");
        SetText(d, IDC_NEW_PASSWORD, "Rose");
        // A mismatch in case alone, which must be refused just like a different word.
        SetText(d, IDC_CONFIRM_PASSWORD, "rose");
        controls_test::ClickButton(d, IDOK);
        // Corrects the confirmation only; the new password typed before the error box must still
        // be in its edit for the second OK to pass.
        SetText(d, IDC_CONFIRM_PASSWORD, "Rose");
        controls_test::ClickButton(d, IDOK);
    });
    script.Answer(IDOK);
    // No password yet: the empty existing-password edit is right.
    CSetPasswordDlg dlg(dialogs::AdultPasswordCheck(store_), nullptr);
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.GetNewPassword(), "Rose");
    ASSERT_EQ(script.seen().size(), 2u);
    EXPECT_NE(script.seen()[1].text.find("does not match"), std::string::npos);
}

TEST_F(Prompts, InboxOptionsStoreOnOkOnly) {
    gui_test::ModalScript script;
    script.Act([](wxDialog* d) {
        Shot(d, "inbox-options");
        static_cast<wxCheckBox*>(d->FindWindow(IDC_INBOX_INVITE))->SetValue(false);
        controls_test::ClickButton(d, IDCANCEL);
    });
    script.Act([](wxDialog* d) {
        static_cast<wxCheckBox*>(d->FindWindow(IDC_INBOX_COMMENTS))->SetValue(false);
        controls_test::ClickButton(d, IDOK);
    });
    // Each dialog object takes one of the two steps: this one clears the invite box and cancels,
    // the next clears the comments box and presses OK.
    CInOptionsDlg cancelled(nullptr, &store_);
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
    EXPECT_EQ(Get("InboxSignalInvite"), 1u);
    CInOptionsDlg dlg(nullptr, &store_);
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // Still 1 after an OK, so the second dialog loaded its boxes from the store and not from what
    // the cancelled one was left showing.
    EXPECT_EQ(Get("InboxSignalInvite"), 1u);
    EXPECT_EQ(Get("InboxSignalComments"), 0u);
    EXPECT_EQ(Get("InboxSignalAlbum"), 0u);
}

}  // namespace prompts_gui_test
