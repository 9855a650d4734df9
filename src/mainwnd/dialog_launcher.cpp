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

void IDialogLauncher::OpenInbox(wxWindow*) { NotAvailable("inbox dialog"); }

bool IDialogLauncher::OpenGroupManager(wxWindow*, const std::string&) {
    NotAvailable("contact-groups dialog");
    return false;
}

bool IDialogLauncher::QuickShareAlbumWithContact(wxWindow*, const std::string&, const std::string&) {
    NotAvailable("quick share dialog");
    return false;
}

bool IDialogLauncher::QuickShareAlbumWithGroup(wxWindow*, const std::string&, const std::string&) {
    NotAvailable("quick share dialog");
    return false;
}

void IDialogLauncher::ShowContactProfile(wxWindow*, const std::string&, const std::string&, const std::string&) {
    NotAvailable("profile dialog");
}

void SetDialogLauncher(IDialogLauncher* launcher) { g_launcher = launcher; }

IDialogLauncher& DialogLauncher() { return g_launcher ? *g_launcher : g_stand_in; }

}  // namespace mainwnd
