// The account family's entries of the dialogs' launcher.
#include "core/live_option.h"
#include "dialogs/account/auto_update_dlg.h"
#include "dialogs/account/logout_dlg.h"
#include "dialogs/account/prompts.h"
#include "dialogs/account/sign_in_dlg.h"
#include "dialogs/launcher.h"

namespace dialogs {

// The sign-in dialog over a store of its own that holds only the user name: the caller keeps
// the password it is given.
bool CDialogLauncher::PromptPassword(wxWindow* parent, const std::string& user, std::string* password) {
    CLiveOption store;
    store.RegisterString("Username", "Profile", user, false);
    store.RegisterString("Password", "Profile", "", false);
    store.RegisterInt("AutoLogin", "Application", 0, false);
    CClientLoginDlg dlg(parent, &store);
    if (dlg.DoModal() != IDOK) return false;
    *password = dlg.GetPassword();
    return true;
}

int CDialogLauncher::RunSignIn(wxWindow* parent) {
    CClientLoginDlg dlg(parent);
    return dlg.DoModal();
}

bool CDialogLauncher::SignOut(wxWindow* parent) {
    CLogoutDlg dlg(parent);
    dlg.DoModal();
    return true;
}

void CDialogLauncher::ShowSuppressibleNotice(wxWindow* parent, int message_id, const std::string& setting) {
    ::ShowSuppressibleNotice(message_id, setting.c_str(), parent);
}

bool CDialogLauncher::OfferAutoUpdate(wxWindow* parent, const std::string& url, bool required) {
    return ::OfferAutoUpdate(parent, url, true, required) == 1;
}

}  // namespace dialogs
