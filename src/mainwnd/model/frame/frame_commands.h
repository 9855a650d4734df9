// The main frame's commands (menus, accelerators, the panes' "add" and "more" buttons) as a
// table without windows: each command id runs its action on a host that the frame provides,
// so the routing (which dialog, which checks first, what follows) is tested without a
// window. The frame binds every id of FrameCommandIds() to RunFrameCommand.
//
// Also here: the frame's menu texts that follow the panes, the rule that keeps error events
// from stacking boxes, and the list of users found on the local network.
//
// Threading: user-interface thread.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace mainwnd {

// The dialogs the frame's commands open (through the dialog launcher).
enum class FrameDialog {
    kAddAlbumFull,       // albums: individual, scanned or watched
    kAddAlbum,           // one individual album
    kInstantAlbumBuilder,
    kWatchedFolders,
    kManageAlbums,
    kAddContact,
    kManageSubscribers,  // private access
    kGroups,
    kBlocked,            // ignored contacts
    kInbox,
    kInviteHistory,
    kAlbumHistory,
    kPictureHistory,
    kTrafficMonitor,
    kOptions,            // every page, the first shown
    kProfileOptions,     // the profile pages only
    kDatabaseMaintenance,
};

// What the commands act on; the frame implements it.
class IFrameCommandHost {
  public:
    virtual ~IFrameCommandHost() = default;
    virtual bool IsOnline() = 0;
    // A sign-in is running (the frame has a login controller).
    virtual bool IsLoginRunning() = 0;
    // Offers to sign in when offline; true when online already.
    virtual bool EnsureOnline() = 0;
    // An error box with the string-table text `string_id`.
    virtual void ShowError(int string_id) = 0;
    // Opens the dialog modally; true when it ended with OK.
    virtual bool OpenDialog(FrameDialog dialog) = 0;
    virtual void SortAlbumRoots() = 0;
    virtual void ToggleSearchStrip() = 0;
    virtual void SetThumbStyle(int style) = 0;
    // Fires UI_SET_ALBUM_COLLAPSE (album true) or UI_SET_CONTACT_COLLAPSE: 0 expand, 1
    // collapse, 2 toggle.
    virtual void SetSectionCollapse(bool album, int value) = 0;
    // The activity strip: 0 expand, 1 collapse, 2 toggle.
    virtual void SetActivityCollapse(int value) = 0;
    // The service's web page: 0 home, 1 support. False when it could not be opened, with the
    // address in `url`.
    virtual bool OpenWebLink(int kind, std::string* url) = 0;
    // An error box with `text`.
    virtual void ShowErrorText(const std::string& text) = 0;
    // The album pane shows its selected album again (its pictures read afresh).
    virtual void ShowSelectedAlbumAgain() = 0;
    virtual void ShowLogWindow() = 0;
    virtual void ClearSearchResults() = 0;
    virtual void ShareSelection() = 0;
    virtual void HideSharedTooltip() = 0;
    // The user guide shipped with the program, in the browser.
    virtual void OpenUserGuide() = 0;
};

// Command ids handled here.
namespace frame_cmd {
inline constexpr int kAddContact = 2008;
inline constexpr int kNothing = 2029;
inline constexpr int kShowLog = 2037;
inline constexpr int kManageTransfers = 2048;
inline constexpr int kOptions = 2049;
inline constexpr int kSupport = 2050;
inline constexpr int kInstantAlbumBuilder = 2054;
inline constexpr int kBlocked = 2058;
inline constexpr int kGroups = 2060;
inline constexpr int kStyleLarge = 2098;
inline constexpr int kStyleLargest = 2099;
inline constexpr int kStyleMedium = 2100;
inline constexpr int kStyleSmall = 2101;
inline constexpr int kClearSearchResults = 2156;
inline constexpr int kShareAlbum = 4036;
inline constexpr int kTransfersButton = 6359;
inline constexpr int kInstantAlbumBuilder2 = 7104;
inline constexpr int kAddAlbums = 7108;
inline constexpr int kManageAlbums = 7109;
inline constexpr int kPrivateAccess = 10065;
inline constexpr int kWatchedFolders = 10067;
inline constexpr int kOpenInbox = 10074;
inline constexpr int kSearchPictures = 10077;
inline constexpr int kTarvoOnline = 10083;
inline constexpr int kDatabaseMaintenance = 10091;
inline constexpr int kAddIndividualAlbum = 10141;
inline constexpr int kInvitesSent = 10144;
inline constexpr int kAlbumsViewed = 10145;
inline constexpr int kPicturesViewed = 10191;
inline constexpr int kToggleAlbums = 10196;
inline constexpr int kToggleContacts = 10197;
inline constexpr int kToggleActivity = 10201;
inline constexpr int kHideAll = 10214;
inline constexpr int kShowAll = 10225;
inline constexpr int kStyleDetail = 59411;
inline constexpr int kHelpTopics = 57667;
// The album pane's "more" menu says 2009 for "Add Individual Album".
inline constexpr int kMoreAddIndividualAlbum = 2009;
}  // namespace frame_cmd

// Every command id RunFrameCommand handles.
const std::vector<int>& FrameCommandIds();
// Runs the command; false when `id` is not one of FrameCommandIds().
bool RunFrameCommand(int id, IFrameCommandHost& host);
// The command a choice of the album pane's (7103) or contact pane's (7112) "more" menu runs;
// 0 for none (the menu closed without a choice).
int MoreMenuCommand(int menu_id, int choice);

// The error box's text when an address could not be opened (no browser was found, or it
// failed): it names the address, so that the user can open it by hand.
std::string UrlOpenFailedText(const std::string& url);

// Menu items shown enabled whatever the state.
bool IsAlwaysEnabledCommand(int id);
// The text of the View menu's pane items (10196, 10197, 10201) for the pane's state, as a
// string-table id; 0 for other ids.
int ViewMenuTextId(int id, bool collapsed);

// An error event's text is shown only when a window of the program is in front and it is not
// an error box; a text dropped so goes to the program log instead.
bool ShouldShowErrorEvent(bool window_in_front, bool error_box_in_front);

// The service's urgent messages waiting for their boxes. Each box is modal, so a burst of them
// (hundreds, from a service that queued them) would hold the window box after box: a run of
// boxes (from the first message until nothing waits any more) has at most kBoxes, and a message
// past them is folded into the last one waiting, whose box then says how many more came
// (`fold_note`, a text with one %d). Closing the window drops what waits (Clear).
class UrgentMessageQueue {
  public:
    static constexpr std::size_t kBoxes = 3;
    struct Box {
        std::string text;
        std::string title;
    };
    explicit UrgentMessageQueue(std::string fold_note) : fold_note_(std::move(fold_note)) {}
    // False when the message was folded (only counted).
    bool Add(std::string text, std::string title);
    // The next box to show; false when none waits.
    bool Next(Box* box);
    bool empty() const { return waiting_.empty(); }
    void Clear();

  private:
    std::string fold_note_;
    std::vector<Box> waiting_;  // oldest first
    std::size_t run_ = 0;       // boxes of this run, shown or waiting
    int folded_ = 0;            // messages folded into the last one waiting
};

// Downloads the user asked for that failed, said in one box: each failure comes as its own
// event ("UI_DOWNLOAD_FAILED" [picture name, owner's name, why]); those that come while a box
// cannot be shown, or before the waiting ones are shown, wait and are said together, one line
// each, so that no failure goes unsaid and two at once do not need two boxes.
class DownloadFailureNotes {
  public:
    void Add(const std::string& name, const std::string& owner, const std::string& why);
    bool empty() const { return notes_.empty(); }
    // The box's text for every waiting failure (string 29201 for one, 29793 with a line of
    // 29794 each for several).
    std::string Text() const;

  private:
    struct Note {
        std::string name, owner, why;
    };
    std::vector<Note> notes_;
};

// Users found on the local network while the frame runs: each peer id once, in the order
// found; the texts are kept as plain values (the dialog shows them as text, never markup).
// The users the user said no to are not offered again while the frame runs (signing in
// again included): only a user not offered before opens the offer again.
class LocalPeerList {
  public:
    struct Peer {
        std::string id;
        std::string user_name;
        std::string screen_name;
    };
    // False (nothing added) for an empty id, one listed already or one declined; the
    // listener hears each peer added.
    bool Add(const std::string& id, const std::string& user_name, const std::string& screen_name);
    const std::vector<Peer>& peers() const { return peers_; }
    void Clear() { peers_.clear(); }
    // The offer of the listed users was answered no: they are not listed again.
    void DeclineListed();
    // The dialog that shows the list sets itself as listener while it runs.
    void SetListener(std::function<void(const Peer&)> listener) { listener_ = std::move(listener); }

  private:
    std::vector<Peer> peers_;
    std::set<std::string> declined_;  // ids, upper-cased
    std::function<void(const Peer&)> listener_;
};

}  // namespace mainwnd
