// The contact pane's decisions without a window: which root a contact belongs under, the
// icons and overlays of contacts and their albums, the order of contacts, the header's status
// and unread looks, the online-status menu and its commands, the idle switch, the contact
// menu's enabling, how a chat is started and what a drop on the tree does.
//
// The icon numbers are indexes into the pane's status image list (kIcon*); the other numbers
// are string, menu and command ids of the resources.
//
// Threading: plain functions and values, any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mainwnd {

// The status image list of the contact tree, in order.
inline constexpr int kIconOnline = 0;
inline constexpr int kIconOffline = 1;
inline constexpr int kIconAlbumViewedKind = 2;  // viewed album of type "0010"
inline constexpr int kIconAlbumViewed = 3;
inline constexpr int kIconAlbumNew = 4;
inline constexpr int kIconGroup = 5;
inline constexpr int kIconPrivateOnline = 6;   // CB_ThemToM "0002"
inline constexpr int kIconPrivateOffline = 7;  // CB_ThemToM "0002"
inline constexpr int kIconOverlayAway = 8;
inline constexpr int kIconOverlayBusy = 9;
inline constexpr int kIconOverlayUnavailable = 10;
inline constexpr int kIconAdultViewed = 11;
inline constexpr int kIconAdultNew = 12;
// The resource icons behind those indexes, in the same order.
inline constexpr int kContactTreeIcons[] = {6128, 6127, 6102, 14007, 6101, 6120, 14011,
                                            14015, 14142, 14122, 14124, 14187, 14188};

enum class ContactRoot { kNone, kOnline, kNotOnline, kCasual };

// A contact's status is online for every code but "0000" (and an empty one).
bool IsOnlineStatus(const std::string& status);
// Where a contact shows: listed ("0002", "0003") under Online or Not Online by its status,
// casual ("0004") under Casual Contacts, any other code nowhere.
ContactRoot ContactRootOf(const std::string& them_to_me, const std::string& status);
// The status icon: the private-access pair for "0002", else the plain pair.
int ContactStatusIcon(const std::string& them_to_me, bool online);
// The overlay of an online contact by its status ("0002" away, "0003" busy, "0004"
// unavailable); -1 for every other status and for an offline contact.
int ContactOverlayIcon(const std::string& status);
// An album's icon: viewed (a view count above 0) or not, adult ("9999") first.
int AlbumIcon(int view_count, const std::string& rating, const std::string& type);
// The dimmed text under an empty contact: "Fetching albums..." while its album list is
// asked for, else "This person does not have any albums".
int AlbumPlaceholderString(bool request_pending);
// The dimmed text under an empty root.
int RootPlaceholderString(ContactRoot root);  // kNone: the Groups root

// What the contact sort compares: online ones first, then display names without regard to
// ASCII letter case, then (equal names) the user ids, so the order never depends on arrival.
struct ContactSortKey {
    bool online = false;
    std::string name_folded;  // the display name, ASCII lower-cased
    std::string id_folded;    // the user id, ASCII upper-cased
};
ContactSortKey MakeContactSortKey(bool online, const std::string& name, const std::string& id);
// Negative when `a` goes first.
int CompareContacts(const ContactSortKey& a, const ContactSortKey& b);
// The same order where the comparison is made in line (a sort of a thousand contacts makes ten
// thousand comparisons): whether `a` goes before `b`.
inline bool ContactGoesFirst(const ContactSortKey& a, const ContactSortKey& b) {
    if (a.online != b.online) return a.online;
    if (const int by_name = a.name_folded.compare(b.name_folded)) return by_name < 0;
    return a.id_folded.compare(b.id_folded) < 0;
}

// The status header: its link text (string id, 0 for none) and icon.
struct StatusLook {
    int string_id = 0;
    int icon = 6144;
};
StatusLook HeaderStatusLook(const std::string& own_status);
// The inbox header: its link text and icon for `unread` items.
struct UnreadLook {
    std::string text;
    int icon = 14127;
};
UnreadLook InboxUnreadLook(unsigned unread);

// The online-status menu as it opens: each command with its enabled and checked state, and
// whether "Cancel Sign in" (with a separator) is appended.
inline constexpr int kCmdCancelLogin = 100;
inline constexpr int kCmdMyProfile = 2075;
inline constexpr int kCmdGoOffline = 2076;
inline constexpr int kCmdGoOnline = 2077;
inline constexpr int kCmdAvailable = 10123;
inline constexpr int kCmdAway = 10124;
inline constexpr int kCmdBusy = 10125;
inline constexpr int kCmdUnavailable = 10190;
struct MenuItemState {
    int command = 0;
    bool enabled = true;
    bool checked = false;
    bool operator==(const MenuItemState&) const = default;
};
struct StatusMenuState {
    std::vector<MenuItemState> items;  // 2077, 2076, 10123, 10124, 10125, 10190
    bool append_cancel_login = false;
};
StatusMenuState BuildStatusMenuState(const std::string& own_status, bool login_running);
const MenuItemState* FindMenuItem(const StatusMenuState& state, int command);

// What a command of the status menu does.
enum class StatusAction { kNone, kCancelLogin, kProfile, kGoOffline, kGoOnline, kSetStatus };
struct StatusCommand {
    StatusAction action = StatusAction::kNone;
    std::string status;  // kSetStatus only
};
StatusCommand StatusMenuCommand(int command);

// The idle switch: entering idle moves only an available user to away, and leaving idle
// moves back only a user that idling moved (a chosen Away, Busy or Unavailable stays).
class IdleStatusSwitch {
  public:
    // The status to set on entering idle, if any.
    std::optional<std::string> OnEnterIdle(const std::string& own_status);
    // The status to set on leaving idle, if any.
    std::optional<std::string> OnExitIdle(const std::string& own_status);
    bool MovedByIdle() const { return moved_; }

  private:
    bool moved_ = false;
};

// The right-click menu of a contact: 7133 under Online or Not Online, 14014 under Casual
// Contacts (0 for none); Grant and Revoke by whether the contact holds private access.
inline constexpr int kCmdChat = 2072;
inline constexpr int kCmdDelete = 2074;
inline constexpr int kCmdGrantAccess = 10059;
inline constexpr int kCmdAddToList = 10061;
inline constexpr int kCmdRevokeAccess = 10062;
inline constexpr int kCmdViewProfile = 10093;
int ContactMenuId(ContactRoot root);
struct ContactMenuState {
    bool grant_enabled = true;
    bool revoke_enabled = false;
};
ContactMenuState ContactMenuStateFor(const std::string& me_to_them);

// How a chat with a contact starts: refused for a blocked contact (6242) or while the user
// is unavailable (6269), else the chat window opens.
enum class ChatStart { kOpen, kBlocked, kOwnUnavailable };
ChatStart DecideChatStart(bool contact_blocked, const std::string& own_status);
int ChatStartErrorString(ChatStart decision);  // 0 for kOpen

// Drops on the contact tree. The item under the pointer is of one kind; an album's owner is
// its parent contact.
enum class TreeItemKind { kNone, kRoot, kContact, kAlbum, kGroup, kPlaceholder };
enum class DropTarget { kNone, kContact, kAlbumOwner, kGroup };
// Albums go to a contact (or the owner of an album item) or to a group; contacts go to a
// group; anything else has no target.
DropTarget DecideDropTarget(int payload_kind, TreeItemKind under_pointer);
// What a drop then does, checked against what is really known: a dropped payload may come
// from any program, so its ids are looked up, never trusted.
enum class DropAction { kNothing, kShareWithContact, kShareWithGroup, kAddToGroup };
struct DropFacts {
    int payload_kind = -1;
    std::size_t id_count = 0;
    DropTarget target = DropTarget::kNone;
    bool album_is_users = false;       // the first id is one of the user's own albums
    bool contact_known = false;        // the first id is a contact in the collection
    bool contact_in_group = false;     // ... that already belongs to the target group
};
DropAction DecideDropAction(const DropFacts& facts);

}  // namespace mainwnd
