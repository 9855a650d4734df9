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

bool IDialogLauncher::PickChatPicture(wxWindow*, bool, std::string*, std::string*) {
    NotAvailable("picture picker");
    return false;
}

bool IDialogLauncher::PickChatAlbum(wxWindow*, bool, std::string*) {
    NotAvailable("album picker");
    return false;
}

void IDialogLauncher::ShowChatContactProfile(wxWindow*, const std::string&, const std::string&, const std::string&) {
    NotAvailable("contact profile dialog");
}

void IDialogLauncher::ShowProfileOptions(wxWindow*) { NotAvailable("profile options dialog"); }

void SetDialogLauncher(IDialogLauncher* launcher) { g_launcher = launcher; }

IDialogLauncher& DialogLauncher() { return g_launcher ? *g_launcher : g_stand_in; }

}  // namespace mainwnd
