/*
 * Supplies the default body of the dialog entries and keeps the pointer that decides which
 * launcher answers. A caller goes through DialogLauncher(), gets the registered object or
 * g_stand_in, and virtual dispatch then runs either an override or the body here. These bodies log
 * through NotAvailable and return a plain "nothing done" value, so a launcher that overrides only
 * some entries gives the same answers for the rest. The pointer is a bare static without a lock,
 * so registration and use have to stay on one thread.
 */
#include "mainwnd/dialog_launcher.h"

#include "core/log_window.h"

namespace mainwnd {

namespace {
// An instance of the interface class itself, possible because no entry is pure virtual. A new
// entry therefore needs a default body here too, or this object no longer compiles.
IDialogLauncher g_stand_in;
// Null means nothing is registered, which is also the state at program start.
IDialogLauncher* g_launcher = nullptr;
}  // namespace

// The name goes straight into %s, so it must be a non-null, terminated string. The format supplies
// the article: "inbox" gives "No dialog is registered for the inbox: nothing was shown."
void IDialogLauncher::NotAvailable(const char* dialog) {
    LogPrintf("No dialog is registered for the %s: nothing was shown.\n", dialog);
}

// The password string is left as it was, so a caller has to test the result before using it.
bool IDialogLauncher::PromptPassword(wxWindow*, const std::string&, std::string*) {
    NotAvailable("password prompt");
    return false;
}

void IDialogLauncher::OpenWatchedFolders(wxWindow*) { NotAvailable("watched-folders dialog"); }

bool IDialogLauncher::AddPicturesToAlbum(wxWindow*, const std::string&, const AddPicturesTexts&, std::string*) {
    NotAvailable("picture chooser");
    return false;
}

bool IDialogLauncher::EditAlbumProperties(wxWindow*, CT_AlbumInfo*, const std::string&, const std::string&) {
    NotAvailable("album properties dialog");
    return false;
}

bool IDialogLauncher::AddAlbums(wxWindow*) {
    NotAvailable("album dialog");
    return false;
}
bool IDialogLauncher::AddIndividualAlbum(wxWindow*) {
    NotAvailable("new album dialog");
    return false;
}
bool IDialogLauncher::InstantAlbumBuilder(wxWindow*, const std::string&) {
    NotAvailable("folder scan dialog");
    return false;
}
void IDialogLauncher::ManageAlbums(wxWindow*) { NotAvailable("album management dialog"); }
void IDialogLauncher::AddContact(wxWindow*) { NotAvailable("add-contact dialog"); }
void IDialogLauncher::ManageSubscribers(wxWindow*) { NotAvailable("private access dialog"); }
void IDialogLauncher::ManageGroups(wxWindow*) { NotAvailable("contact groups dialog"); }
void IDialogLauncher::ManageBlocked(wxWindow*) { NotAvailable("ignored contacts dialog"); }
void IDialogLauncher::OpenInbox(wxWindow*) { NotAvailable("inbox"); }
void IDialogLauncher::InviteHistory(wxWindow*) { NotAvailable("invitation history"); }
void IDialogLauncher::AlbumHistory(wxWindow*) { NotAvailable("album history"); }
void IDialogLauncher::PictureHistory(wxWindow*) { NotAvailable("picture history"); }
void IDialogLauncher::TrafficMonitor(wxWindow*) { NotAvailable("traffic monitor"); }
bool IDialogLauncher::Options(wxWindow*, int) {
    NotAvailable("options dialog");
    return false;
}
bool IDialogLauncher::ProfileOptions(wxWindow*) {
    NotAvailable("profile options");
    return false;
}
// The peer list is not touched here, so this body attaches no listener to it.
bool IDialogLauncher::PeerDiscovery(wxWindow*, LocalPeerList*) {
    NotAvailable("local network users dialog");
    return false;
}

// The start callback is a by-value copy that ends with this call without being run.
wxWindow* IDialogLauncher::CreateSearchForm(wxWindow*, int, SearchStart) {
    NotAvailable("search form");
    return nullptr;
}

// The setting is not read, so the log line appears whatever value it holds.
void IDialogLauncher::ShowSuppressibleNotice(wxWindow*, int, const std::string&) {
    NotAvailable("suppressible notice");
}

bool IDialogLauncher::ShowPictureProperties(wxWindow*, const std::vector<std::string>&, bool, const CT_FileInfo*,
                                            bool* changed) {
    NotAvailable("picture properties dialog");
    // The flag is optional, hence the null test. Writing false gives a caller that reads it after
    // a failed call a defined value.
    if (changed) *changed = false;
    return false;
}

bool IDialogLauncher::CopyPictures(wxWindow*, const std::vector<std::string>&, bool move, bool) {
    // The move flag only selects the wording of the log line; true logs "picture move dialog".
    NotAvailable(move ? "picture move dialog" : "picture copy dialog");
    return false;
}

bool IDialogLauncher::OpenGroupManager(wxWindow*, const std::string&) {
    NotAvailable("contact-groups dialog");
    return false;
}

bool IDialogLauncher::QuickShareAlbumWithContact(wxWindow*, const std::string&, const std::string&) {
    NotAvailable("quick share dialog");
    return false;
}

// Logs the same name as the contact variant and OpenQuickShare, so the log alone does not tell
// which of them was called.
bool IDialogLauncher::QuickShareAlbumWithGroup(wxWindow*, const std::string&, const std::string&) {
    NotAvailable("quick share dialog");
    return false;
}

void IDialogLauncher::ShowContactProfile(wxWindow*, const std::string&, const std::string&, const std::string&) {
    NotAvailable("profile dialog");
}

bool IDialogLauncher::SignOut(wxWindow*) {
    NotAvailable("sign-out dialog");
    return false;
}

bool IDialogLauncher::OfferAutoUpdate(wxWindow*, const std::string&, bool) {
    NotAvailable("update offer");
    return false;
}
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

// The preset album GUID stays in place, as nothing was previewed.
bool IDialogLauncher::PickAlbum(wxWindow*, const AlbumPick&, std::string*) {
    NotAvailable("album picker");
    return false;
}

bool IDialogLauncher::PickPictureFile(wxWindow*, bool, std::string*, std::string*) {
    NotAvailable("picture picker");
    return false;
}

bool IDialogLauncher::BrowseForFolder(wxWindow*, bool, std::string*) {
    NotAvailable("folder browser");
    return false;
}

void IDialogLauncher::ShowPictureViewer(wxWindow*, const std::string&) { NotAvailable("picture viewer"); }

void IDialogLauncher::AddAlbumIndividually(wxWindow*, const std::string&, const std::string&) {
    NotAvailable("new album dialog");
}

void IDialogLauncher::RunInstantAlbumBuilder(wxWindow*, const std::string&, const std::string&) {
    NotAvailable("folder scan dialog");
}

void IDialogLauncher::OpenQuickShare(wxWindow*) { NotAvailable("quick share dialog"); }

bool IDialogLauncher::AskComment(wxWindow*, const CT_FileInfo&, const CT_ContactBaseInfo&, std::string*) {
    NotAvailable("comment dialog");
    return false;
}

int IDialogLauncher::RunSignIn(wxWindow*) {
    NotAvailable("sign-in dialog");
    // The value is -1, distinct from the cancel answer 2, so the caller can tell a missing dialog
    // from a user who declined.
    return kNoSignInDialog;
}

void IDialogLauncher::ShowPictureViewerForList(wxWindow*, const std::vector<std::string>&) {
    NotAvailable("picture viewer");
}

// The form stays visible and both strings keep their contents, since no album was made.
bool IDialogLauncher::ChoosePicturesForNewAlbum(wxWindow*, wxWindow*, const NewAlbumChoice&, std::string*,
                                                std::string*) {
    NotAvailable("picture chooser");
    return false;
}

// Only the pointer is stored; the previous launcher is neither deleted nor told. Pass null before
// destroying a registered launcher, or the next DialogLauncher() call returns a dangling
// reference.
void SetDialogLauncher(IDialogLauncher* launcher) { g_launcher = launcher; }

// The choice is made anew at each call, so a reference kept across SetDialogLauncher still points
// to the earlier object.
IDialogLauncher& DialogLauncher() { return g_launcher ? *g_launcher : g_stand_in; }

}  // namespace mainwnd
