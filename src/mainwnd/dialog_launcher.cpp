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

wxWindow* IDialogLauncher::CreateSearchForm(wxWindow*, int, SearchStart) {
    NotAvailable("search form");
    return nullptr;
}

void IDialogLauncher::ShowSuppressibleNotice(wxWindow*, const std::string&, const std::string&) {
    NotAvailable("suppressible notice");
}

bool IDialogLauncher::ShowPictureProperties(wxWindow*, const std::vector<std::string>&, bool, const CT_FileInfo*,
                                            bool* changed) {
    NotAvailable("picture properties dialog");
    if (changed) *changed = false;
    return false;
}

bool IDialogLauncher::CopyPictures(wxWindow*, const std::vector<std::string>&, bool move, bool) {
    NotAvailable(move ? "picture move dialog" : "picture copy dialog");
    return false;
}

void SetDialogLauncher(IDialogLauncher* launcher) { g_launcher = launcher; }

IDialogLauncher& DialogLauncher() { return g_launcher ? *g_launcher : g_stand_in; }

}  // namespace mainwnd
