#include "mainwnd/dialog_launcher.h"

#include "core/log_window.h"

namespace mainwnd {

namespace {
IDialogLauncher g_stand_in;
IDialogLauncher* g_launcher = nullptr;
}  // namespace

void IDialogLauncher::NotAvailable(const char* dialog) {
    LogPrintf("The %s is not available yet.\n", dialog);
}

bool IDialogLauncher::PromptPassword(wxWindow*, const std::string&, std::string*) {
    NotAvailable("password prompt");
    return false;
}

void IDialogLauncher::OpenWatchedFolders(wxWindow*) { NotAvailable("watched-folders dialog"); }

bool IDialogLauncher::SignOut(wxWindow*) {
    NotAvailable("sign-out dialog");
    return false;
}

bool IDialogLauncher::OfferAutoUpdate(wxWindow*, const std::string&, bool) {
    NotAvailable("update offer");
    return false;
}

void SetDialogLauncher(IDialogLauncher* launcher) { g_launcher = launcher; }

IDialogLauncher& DialogLauncher() { return g_launcher ? *g_launcher : g_stand_in; }

}  // namespace mainwnd
