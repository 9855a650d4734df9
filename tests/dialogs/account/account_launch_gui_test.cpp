// The account family's launcher entries and the record of open dialogs, under Xvfb.
#include <gtest/gtest.h>
#include <wx/textctrl.h>

#include "controls/model/dialog/open_dialogs.h"
#include "core/live_option.h"
#include "dialogs/account/logout_dlg.h"
#include "dialogs/account/prompts.h"
#include "dialogs/account/sign_in_dlg.h"
#include "dialogs/launcher.h"
#include "support/gui_test_support.h"
#include "support/modal_script.h"

namespace account_launch_gui_test {

// Opens the account dialogs modally while a ModalScript step acts inside each one. Steps are
// queued before the dialogs open and are used up in opening order, so the Act and Answer calls
// must stand in the order the dialogs appear. What can be seen only while a dialog is up is copied
// into captured locals and checked once the modal call has returned. Sign-out talks to a fake
// network that accepts every send and leaves the server's answer to the test.
struct QuietSignOut : dialogs::ISignOutNetwork {
    CLiveEvent* server = nullptr;
    std::vector<std::string> PeersToTell() override { return {}; }
    bool SendOfflineNotice(const std::string&, CLiveEvent*) override { return true; }
    bool SendLogoff(CLiveEvent* event) override {
        // Kept so that the test can answer in the server's place; null until the dialog has sent
        // its logoff.
        server = event;
        return true;
    }
    void DisconnectRouter() override {}
    void MarkOffline() override {}
    void HoldContactNotices(bool) override {}
};

// The frame starts no sign-in while either dialog is in front: it asks this record.
TEST(AccountLaunch, SignInAndSignOutDialogsMarkTheOpenDialogRecord) {
    bool sign_out_in_front = false, sign_in_in_front = false;
    auto net = std::make_shared<QuietSignOut>();
    gui_test::ModalScript script;
    script.Act([&](wxDialog*) {
        sign_out_in_front = controls::IsDialogInFront(controls::DialogKind::kSignOut);
        // Plays the server's answer, on which the dialog ends with IDOK. This needs SendLogoff to
        // have run before the step, or there is no event to fire.
        net->server->FireEmpty();
    });
    script.Act([&](wxDialog* d) {
        sign_in_in_front = controls::IsDialogInFront(controls::DialogKind::kSignIn);
        d->EndModal(IDCANCEL);
    });
    {
        CLogoutDlg dlg(nullptr, net);
        EXPECT_EQ(dlg.DoModal(), IDOK);
    }
    CLiveOption store;
    store.RegisterString("Username", "Profile", "ann", false);
    store.RegisterString("Password", "Profile", "", false);
    store.RegisterInt("AutoLogin", "Application", 1, false);
    {
        CClientLoginDlg dlg(nullptr, &store);
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    }
    EXPECT_TRUE(sign_out_in_front);
    EXPECT_TRUE(sign_in_in_front);
    // Both dialogs are closed and destroyed here. An entry left in the record would go on holding
    // back the frame's sign-in.
    EXPECT_FALSE(controls::IsDialogOpen(controls::DialogKind::kSignOut));
    EXPECT_FALSE(controls::IsDialogOpen(controls::DialogKind::kSignIn));
}

// The workspace's Download notice opens through the launcher, with its text and its box.
TEST(AccountLaunch, TheDownloadNoticeIsADialogOfTheLauncher) {
    dialogs::CDialogLauncher launcher;
    gui_test::ModalScript script;
    bool has_box = false;
    script.Act([&](wxDialog* d) {
        has_box = d->FindWindow(IDC_PROMPT_DONT_SHOW) != nullptr;
        d->EndModal(IDOK);
    });
    launcher.ShowSuppressibleNotice(nullptr, 6336, "ShowDownloadHelper");
    // Fatal, because the next check reads the first entry.
    ASSERT_EQ(script.seen().size(), 1u);
    EXPECT_NE(script.seen()[0].text.find("queued one or more files to be downloaded"), std::string::npos)
        << script.seen()[0].text;
    EXPECT_TRUE(has_box);
}

TEST(AccountLaunch, ThePasswordPromptIsTheSignInDialog) {
    dialogs::CDialogLauncher launcher;
    std::string shown_user;
    gui_test::ModalScript script;
    script.Act([&](wxDialog* d) {
        shown_user = static_cast<wxTextCtrl*>(d->FindWindow(IDC_LOGIN_USERNAME))->GetValue().utf8_string();
        static_cast<wxTextCtrl*>(d->FindWindow(IDC_LOGIN_PASSWORD))->SetValue("typed-2");
        // ProcessEvent handles the click before it returns, so the password has to be in its edit
        // by now.
        wxCommandEvent click(wxEVT_BUTTON, IDC_LOGIN_SIGN_IN);
        click.SetEventObject(d);
        d->GetEventHandler()->ProcessEvent(click);
    });
    script.Answer(IDCANCEL);
    std::string password;
    EXPECT_TRUE(launcher.PromptPassword(nullptr, "ann", &password));
    EXPECT_EQ(password, "typed-2");
    EXPECT_EQ(shown_user, "ann");
    // Emptied so that the last check shows what a cancelled prompt leaves; otherwise "typed-2"
    // would still be there from the first call.
    password.clear();
    EXPECT_FALSE(launcher.PromptPassword(nullptr, "ann", &password)) << "cancelled";
    EXPECT_EQ(password, "");
}

}  // namespace account_launch_gui_test
