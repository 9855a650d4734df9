/*
 * Routes the frame's command ids to actions on the host and keeps the small pieces of state behind
 * its message boxes and offers. A menu choice may first pass through MoreMenuCommand, which yields
 * an id for RunFrameCommand; that switch calls the host directly or through OpenWhenOnline and
 * OpenLink, which put a check or an error box around the call. The queue, notes and peer classes
 * are independent of the commands: callers add entries as events arrive and take out texts or
 * lists when a box can be shown. None of them locks, so they rely on staying on one thread.
 */
#include "mainwnd/model/frame/frame_commands.h"

#include <algorithm>

#include "core/string_table.h"
#include "core/text_helpers.h"
#include "platform/ascii.h"

namespace mainwnd {
namespace {

constexpr int kWaitForSignIn = 6290;  // "Please wait until you are logged in ..."
constexpr int kOfflineForMaintenance = 14056;

// A command that needs the service: nothing while a sign-in runs (2008 says so), else only
// when online or the user chose to sign in.
void OpenWhenOnline(IFrameCommandHost& host, FrameDialog dialog, bool tell_while_signing_in) {
    // Tested before EnsureOnline, so that a user whose sign-in is already running is told to wait
    // rather than offered another one. Callers passing false go straight to EnsureOnline.
    if (tell_while_signing_in && host.IsLoginRunning()) {
        host.ShowError(kWaitForSignIn);
        return;
    }
    if (host.EnsureOnline()) host.OpenDialog(dialog);
}

void OpenLink(IFrameCommandHost& host, int kind) {
    std::string url;
    if (!host.OpenWebLink(kind, &url)) host.ShowErrorText(UrlOpenFailedText(url));
}

}  // namespace

std::string UrlOpenFailedText(const std::string& url) {
    return "Tarvo could not open " + url + " in a web browser. Open the address in your browser by hand.";
}

const std::vector<int>& FrameCommandIds() {
    using namespace frame_cmd;
    // Must stay in step with the switch in RunFrameCommand: the frame binds from this list, so a
    // case without an entry here is never bound, and an entry without a case makes RunFrameCommand
    // return false.
    static const std::vector<int> ids = {
        kAddContact,      kNothing,          kShowLog,          kManageTransfers,   kOptions,
        kSupport,         kInstantAlbumBuilder, kBlocked,       kGroups,            kStyleLarge,
        kStyleLargest,    kStyleMedium,      kStyleSmall,       kClearSearchResults, kShareAlbum,
        kTransfersButton, kInstantAlbumBuilder2, kAddAlbums,    kManageAlbums,      kPrivateAccess,
        kWatchedFolders,  kOpenInbox,        kSearchPictures,   kTarvoOnline,       kDatabaseMaintenance,
        kAddIndividualAlbum, kInvitesSent,   kAlbumsViewed,     kPicturesViewed,    kToggleAlbums,
        kToggleContacts,  kToggleActivity,   kHideAll,          kShowAll,           kStyleDetail,
        kHelpTopics,
    };
    return ids;
}

// True means the id was recognised, not that its action succeeded: kAddContact returns true even
// when the user stays offline and no dialog opens.
bool RunFrameCommand(int id, IFrameCommandHost& host) {
    using namespace frame_cmd;
    switch (id) {
    case kNothing:
        return true;
    case kHelpTopics:
        host.OpenUserGuide();
        return true;
    case kShowLog:
        host.ShowLogWindow();
        return true;
    case kManageTransfers:
    case kTransfersButton:
        host.OpenDialog(FrameDialog::kTrafficMonitor);
        return true;
    case kOptions:
        host.OpenDialog(FrameDialog::kOptions);
        return true;
    case kSupport:
        OpenLink(host, 1);
        return true;
    case kTarvoOnline:
        OpenLink(host, 0);
        return true;
    case kAddAlbums:
        // The roots are sorted again only after OK, unlike the album builder below, which sorts
        // however its dialog ended.
        if (host.OpenDialog(FrameDialog::kAddAlbumFull)) host.SortAlbumRoots();
        return true;
    case kAddIndividualAlbum:
        if (host.OpenDialog(FrameDialog::kAddAlbum)) host.SortAlbumRoots();
        return true;
    case kInstantAlbumBuilder:
    case kInstantAlbumBuilder2:
        // The builder may have made albums even when cancelled part-way, and filed pictures
        // into the album shown.
        host.OpenDialog(FrameDialog::kInstantAlbumBuilder);
        host.SortAlbumRoots();
        host.ShowSelectedAlbumAgain();
        return true;
    case kWatchedFolders:
        host.OpenDialog(FrameDialog::kWatchedFolders);
        return true;
    case kManageAlbums:
        host.OpenDialog(FrameDialog::kManageAlbums);
        return true;
    case kClearSearchResults:
        host.ClearSearchResults();
        return true;
    case kShareAlbum:
        host.ShareSelection();
        return true;
    case kAddContact:
        OpenWhenOnline(host, FrameDialog::kAddContact, true);
        return true;
    case kPrivateAccess:
        OpenWhenOnline(host, FrameDialog::kManageSubscribers, false);
        return true;
    case kGroups:
        OpenWhenOnline(host, FrameDialog::kGroups, false);
        return true;
    case kBlocked:
        OpenWhenOnline(host, FrameDialog::kBlocked, false);
        return true;
    case kSearchPictures:
        host.ToggleSearchStrip();
        return true;
    case kOpenInbox:
        // Has to come before OpenDialog, which is modal and returns only once the inbox is closed;
        // the tooltip would otherwise stay up over it.
        host.HideSharedTooltip();
        host.OpenDialog(FrameDialog::kInbox);
        return true;
    case kInvitesSent:
        host.OpenDialog(FrameDialog::kInviteHistory);
        return true;
    case kAlbumsViewed:
        host.OpenDialog(FrameDialog::kAlbumHistory);
        return true;
    case kPicturesViewed:
        host.OpenDialog(FrameDialog::kPictureHistory);
        return true;
    case kDatabaseMaintenance:
        // The reverse of OpenWhenOnline: this dialog opens only while offline, and nothing here
        // signs the user out.
        if (host.IsOnline())
            host.ShowError(kOfflineForMaintenance);
        else
            host.OpenDialog(FrameDialog::kDatabaseMaintenance);
        return true;
    case kStyleSmall:
        host.SetThumbStyle(1);
        return true;
    case kStyleMedium:
        host.SetThumbStyle(2);
        return true;
    case kStyleLarge:
        host.SetThumbStyle(3);
        return true;
    case kStyleLargest:
        host.SetThumbStyle(4);
        return true;
    case kStyleDetail:
        host.SetThumbStyle(7);
        return true;
    case kToggleAlbums:
        host.SetSectionCollapse(true, 2);
        return true;
    case kToggleContacts:
        host.SetSectionCollapse(false, 2);
        return true;
    case kToggleActivity:
        host.SetActivityCollapse(2);
        return true;
    case kHideAll:
        // Fixed values rather than the toggle value 2, so that panes in mixed states all end up
        // collapsed; kShowAll does the same with 0.
        host.SetSectionCollapse(true, 1);
        host.SetSectionCollapse(false, 1);
        host.SetActivityCollapse(1);
        return true;
    case kShowAll:
        host.SetSectionCollapse(true, 0);
        host.SetSectionCollapse(false, 0);
        host.SetActivityCollapse(0);
        return true;
    default:
        return false;
    }
}

int MoreMenuCommand(int menu_id, int choice) {
    using namespace frame_cmd;
    if (menu_id == 7103) {
        switch (choice) {
        // The one choice that is translated: the menu's 2009 becomes 10141. RunFrameCommand has no
        // case for 2009 and would return false for it.
        case kMoreAddIndividualAlbum:
            return kAddIndividualAlbum;
        case kInstantAlbumBuilder:
        case kWatchedFolders:
        case kManageAlbums:
        case kClearSearchResults:
            return choice;
        default:
            return 0;
        }
    }
    if (menu_id == 7112) {
        switch (choice) {
        case kAddContact:
        case kPrivateAccess:
        case kGroups:
        case kBlocked:
            return choice;
        default:
            return 0;
        }
    }
    return 0;
}

bool IsAlwaysEnabledCommand(int id) {
    // Kept apart from FrameCommandIds, and the two differ: 57669 is here but has no case in
    // RunFrameCommand, while 2049 (kOptions) runs there but is not listed here.
    static const int kAlways[] = {57667, 57669, 57670, 57671, 2008,  2029,  2050,  2054,  2058,  2060,
                                  2156,  4036,  7109,  10065, 10067, 10073, 10074, 10077, 10141, 10144,
                                  10145, 10186, 10191, 10214, 10225, 12056};
    return std::find(std::begin(kAlways), std::end(kAlways), id) != std::end(kAlways);
}

int ViewMenuTextId(int id, bool collapsed) {
    using namespace frame_cmd;
    switch (id) {
    case kToggleAlbums:
        return collapsed ? 6401 : 6403;
    case kToggleContacts:
        return collapsed ? 6402 : 6404;
    case kToggleActivity:
        return collapsed ? 6408 : 6409;
    default:
        return 0;
    }
}

bool ShouldShowErrorEvent(bool window_in_front, bool error_box_in_front) {
    return window_in_front && !error_box_in_front;
}

bool UrgentMessageQueue::Add(std::string text, std::string title) {
    // Folding needs a waiting box to carry the count, so with nothing waiting a message is queued
    // even when run_ has reached the limit. Five messages added before any box is taken leave
    // three waiting, run_ at 3 and folded_ at 2.
    if (!waiting_.empty() && run_ >= kBoxes) {
        ++folded_;
        return false;
    }
    waiting_.push_back({std::move(text), std::move(title)});
    ++run_;
    return true;
}

bool UrgentMessageQueue::Next(Box* box) {
    if (waiting_.empty()) {
        // Only this empty call ends a run. Taking the last box leaves run_ as it was, so a caller
        // should keep asking until it gets false, or later messages still count towards the old
        // run.
        run_ = 0;
        return false;
    }
    *box = std::move(waiting_.front());
    waiting_.erase(waiting_.begin());
    // Checked after the removal, so only the last waiting box gets the note. With five messages
    // the first two boxes come out unchanged and the third ends with the note for 2. A note
    // without %d is added as it stands.
    if (waiting_.empty() && folded_ > 0) {
        // The note's one %d is the count; nothing else of it is a format.
        std::string note = fold_note_;
        const std::size_t at = note.find("%d");
        if (at != std::string::npos) note.replace(at, 2, std::to_string(folded_));
        box->text += "\n\n" + note;
        folded_ = 0;
    }
    return true;
}

void UrgentMessageQueue::Clear() {
    waiting_.clear();
    run_ = 0;
    // A count left over here would be added to a box of the next run.
    folded_ = 0;
}

void DownloadFailureNotes::Add(const std::string& name, const std::string& owner, const std::string& why) {
    notes_.push_back({name, owner, why});
}

// Reads without removing: the notes stay, and a second call says them again.
std::string DownloadFailureNotes::Text() const {
    if (notes_.empty()) return std::string();
    if (notes_.size() == 1)
        return FormatStdString(LoadTarvoString(29201), notes_[0].name.c_str(), notes_[0].owner.c_str(),
                               notes_[0].why.c_str());
    std::string lines;
    for (const Note& note : notes_) {
        if (!lines.empty()) lines += "\n";
        lines += FormatStdString(LoadTarvoString(29794), note.name.c_str(), note.owner.c_str(), note.why.c_str());
    }
    // The lines go in after the formatting, which cuts its result short: a long list loses none.
    const std::string format = LoadTarvoString(29793);
    // Splits the format at its first %s. The part before it is formatted with the count, the lines
    // follow, and the rest is added unformatted, with +2 stepping over the %s itself. With two
    // notes, "A %d B %s C" gives "A 2 B ", the two lines, then " C". Without a %s the lines go at
    // the end.
    const std::size_t at = format.find("%s");
    if (at == std::string::npos)
        return FormatStdString(format.c_str(), static_cast<int>(notes_.size())) + lines;
    return FormatStdString(format.substr(0, at).c_str(), static_cast<int>(notes_.size())) + lines +
           format.substr(at + 2);
}

bool LocalPeerList::Add(const std::string& id, const std::string& user_name, const std::string& screen_name) {
    // Upper-cased as in DeclineListed, so declining "ab1" also keeps out "AB1".
    if (id.empty() || declined_.count(platform::AsciiUpper(id))) return false;
    for (const Peer& peer : peers_)
        if (peer.id == id) return false;
    peers_.push_back({id, user_name, screen_name});
    // Called after the peer is stored, with a reference into peers_. A listener that changes the
    // list can invalidate that reference, so it should copy what it needs first.
    if (listener_) listener_(peers_.back());
    return true;
}

void LocalPeerList::DeclineListed() {
    // The ids must be recorded before the list is emptied. Clear skips this step, so peers it
    // drops can be listed again.
    for (const Peer& peer : peers_) declined_.insert(platform::AsciiUpper(peer.id));
    peers_.clear();
}

}  // namespace mainwnd
