/*
 * Maps status, access and rating codes to icons, string ids, menu states and actions. Nearly
 * everything here is a pure function of its arguments; the idle switch alone remembers something
 * between calls. A drop is decided in two steps: DecideDropTarget judges the item under the
 * pointer, then DecideDropAction combines that target with facts the caller has looked up.
 */
#include "mainwnd/model/contacts/contact_rules.h"

#include <cstring>

#include "controls/model/drag_payload.h"
#include "core/string_table.h"
#include "platform/ascii.h"

namespace mainwnd {

namespace {
// A four-character code, compared as four bytes: a sign-in reads the codes of thousands of
// contacts and albums, and a compare with a C string measures the literal each time.
bool IsCode(const std::string& text, const char (&code)[5]) {
    // The length test comes first so that memcmp does not read past a shorter text, and so that
    // "00021" does not pass for "0002". The array parameter makes a literal of another length fail
    // to compile.
    return text.size() == 4 && std::memcmp(text.data(), code, 4) == 0;
}
}  // namespace

bool IsOnlineStatus(const std::string& status) { return !status.empty() && !IsCode(status, "0000"); }

// The status matters only for listed contacts; a casual one stays under kCasual whether online or
// not.
ContactRoot ContactRootOf(const std::string& them_to_me, const std::string& status) {
    if (IsCode(them_to_me, "0002") || IsCode(them_to_me, "0003")) {
        return IsOnlineStatus(status) ? ContactRoot::kOnline : ContactRoot::kNotOnline;
    }
    if (IsCode(them_to_me, "0004")) return ContactRoot::kCasual;
    return ContactRoot::kNone;
}

int ContactStatusIcon(const std::string& them_to_me, bool online) {
    if (IsCode(them_to_me, "0002")) return online ? kIconPrivateOnline : kIconPrivateOffline;
    return online ? kIconOnline : kIconOffline;
}

// These codes are statuses: "0002" is away here, while the same digits in them_to_me select the
// private-access icons in ContactStatusIcon.
int ContactOverlayIcon(const std::string& status) {
    if (IsCode(status, "0002")) return kIconOverlayAway;
    if (IsCode(status, "0003")) return kIconOverlayBusy;
    if (IsCode(status, "0004")) return kIconOverlayUnavailable;
    return -1;
}

// The adult rating wins over the type: a viewed album rated "9999" of type "0010" gets
// kIconAdultViewed. The type counts only for a viewed album.
int AlbumIcon(int view_count, const std::string& rating, const std::string& type) {
    const bool adult = IsCode(rating, "9999");
    if (view_count != 0) {
        if (adult) return kIconAdultViewed;
        return IsCode(type, "0010") ? kIconAlbumViewedKind : kIconAlbumViewed;
    }
    return adult ? kIconAdultNew : kIconAlbumNew;
}

int AlbumPlaceholderString(bool request_pending) { return request_pending ? 6378 : 6180; }

int RootPlaceholderString(ContactRoot root) {
    // There is no default label, so a compiler can warn when a new root has no case; kNone leaves
    // the switch and gets the text below.
    switch (root) {
        case ContactRoot::kOnline: return 6350;
        case ContactRoot::kNotOnline: return 6177;
        case ContactRoot::kCasual: return 6181;
        case ContactRoot::kNone: break;
    }
    return 6178;
}

// Both sides of a comparison must be folded this way, because the comparisons work on the raw
// bytes of the keys.
ContactSortKey MakeContactSortKey(bool online, const std::string& name, const std::string& id) {
    return ContactSortKey{online, platform::AsciiLower(name), platform::AsciiUpper(id)};
}

// Must keep the same order as ContactGoesFirst in the header; change both together. An online
// "zoe" goes before an offline "adam", and 0 means that online state, folded name and folded id
// are all equal.
int CompareContacts(const ContactSortKey& a, const ContactSortKey& b) {
    if (a.online != b.online) return a.online ? -1 : 1;
    if (const int by_name = a.name_folded.compare(b.name_folded)) return by_name < 0 ? -1 : 1;
    if (const int by_id = a.id_folded.compare(b.id_folded)) return by_id < 0 ? -1 : 1;
    return 0;
}

StatusLook HeaderStatusLook(const std::string& own_status) {
    if (own_status == "0001") return {8207, 6145};
    if (own_status == "0000") return {8206, 6144};
    if (own_status == "0002") return {6391, 14080};
    if (own_status == "0003") return {6398, 14081};
    if (own_status == "0004") return {6399, 14140};
    // An empty or unknown status has no link text but shares the icon of "0000".
    return {0, 6144};
}

UnreadLook InboxUnreadLook(unsigned unread) {
    if (unread == 0) return {LoadTarvoString(8203), 14127};
    // The table's text has one "%u"; it is replaced here rather than handed to printf.
    std::string text = LoadTarvoString(6191);
    const std::size_t at = text.find("%u");
    // A text without "%u" gets the number in front, so 3 and "new" give "3 new". Without this
    // test, replace would throw for a position of npos.
    if (at == std::string::npos) return {std::to_string(unread) + " " + text, 6106};
    text.replace(at, 2, std::to_string(unread));
    return {text, 6106};
}

// Go Online and Go Offline carry the check mark as the current state, and both are disabled during
// a login. For "0002" with no login running, Go Offline is enabled and Go Online and Away are
// checked. An online code outside the four listed checks Go Online alone.
StatusMenuState BuildStatusMenuState(const std::string& own_status, bool login_running) {
    const bool online = IsOnlineStatus(own_status);
    StatusMenuState state;
    state.items = {
        {kCmdGoOnline, !online && !login_running, online},
        {kCmdGoOffline, online && !login_running, !online},
        {kCmdAvailable, online, online && own_status == "0001"},
        {kCmdAway, online, online && own_status == "0002"},
        {kCmdBusy, online, online && own_status == "0003"},
        {kCmdUnavailable, online, online && own_status == "0004"},
    };
    state.append_cancel_login = login_running;
    return state;
}

// The result points into `state.items`, so it must not outlive the state or a change of its items.
// Cancel Sign in is not found here, since only append_cancel_login stands for it.
const MenuItemState* FindMenuItem(const StatusMenuState& state, int command) {
    for (const MenuItemState& item : state.items) {
        if (item.command == command) return &item;
    }
    return nullptr;
}

// The status codes must match those BuildStatusMenuState checks, or choosing a command would put
// the mark on another item.
StatusCommand StatusMenuCommand(int command) {
    switch (command) {
        case kCmdCancelLogin: return {StatusAction::kCancelLogin, {}};
        case kCmdMyProfile: return {StatusAction::kProfile, {}};
        case kCmdGoOffline: return {StatusAction::kGoOffline, {}};
        case kCmdGoOnline: return {StatusAction::kGoOnline, {}};
        case kCmdAvailable: return {StatusAction::kSetStatus, "0001"};
        case kCmdAway: return {StatusAction::kSetStatus, "0002"};
        case kCmdBusy: return {StatusAction::kSetStatus, "0003"};
        case kCmdUnavailable: return {StatusAction::kSetStatus, "0004"};
        default: break;
    }
    return {};
}

std::optional<std::string> IdleStatusSwitch::OnEnterIdle(const std::string& own_status) {
    // moved_ is left as it is here: a second idle notice, arriving with the status already "0002",
    // does not forget the first move.
    if (own_status != "0001") return std::nullopt;
    moved_ = true;
    return std::string("0002");
}

std::optional<std::string> IdleStatusSwitch::OnExitIdle(const std::string& own_status) {
    // The flag is cleared whatever the outcome, so one move is undone at most once. If the user
    // went from "0001" to idle and then chose "0003", leaving idle changes nothing and a later
    // exit does not either.
    const bool moved = moved_;
    moved_ = false;
    // Only the away status idling set is lifted; anything chosen meanwhile (or offline) stays.
    if (!moved || own_status != "0002") return std::nullopt;
    return std::string("0001");
}

int ContactMenuId(ContactRoot root) {
    switch (root) {
        case ContactRoot::kOnline:
        case ContactRoot::kNotOnline: return 7133;
        case ContactRoot::kCasual: return 14014;
        case ContactRoot::kNone: break;
    }
    return 0;
}

// Exactly one of the two commands is enabled; every code but "0002", the empty one included,
// offers Grant.
ContactMenuState ContactMenuStateFor(const std::string& me_to_them) {
    const bool granted = me_to_them == "0002";
    return ContactMenuState{!granted, granted};
}

ChatStart DecideChatStart(bool contact_blocked, const std::string& own_status) {
    // Blocking is tested first, so a blocked contact gives 6242 even while the user is
    // unavailable.
    if (contact_blocked) return ChatStart::kBlocked;
    if (own_status == "0004") return ChatStart::kOwnUnavailable;
    return ChatStart::kOpen;
}

int ChatStartErrorString(ChatStart decision) {
    switch (decision) {
        case ChatStart::kBlocked: return 6242;
        case ChatStart::kOwnUnavailable: return 6269;
        case ChatStart::kOpen: break;
    }
    return 0;
}

// Over an album item the target is its owner, and the caller has to find that parent contact.
// Roots, placeholders and empty space accept nothing, and contacts are accepted by groups alone.
DropTarget DecideDropTarget(int payload_kind, TreeItemKind under_pointer) {
    if (payload_kind == controls::kDragAlbums) {
        if (under_pointer == TreeItemKind::kContact) return DropTarget::kContact;
        if (under_pointer == TreeItemKind::kAlbum) return DropTarget::kAlbumOwner;
        if (under_pointer == TreeItemKind::kGroup) return DropTarget::kGroup;
        return DropTarget::kNone;
    }
    if (payload_kind == controls::kDragContacts && under_pointer == TreeItemKind::kGroup) return DropTarget::kGroup;
    return DropTarget::kNone;
}

DropAction DecideDropAction(const DropFacts& facts) {
    // With kNone ruled out here, a target other than a group in the album branch is a contact or
    // an album's owner, and both mean sharing with a contact.
    if (facts.id_count == 0 || facts.target == DropTarget::kNone) return DropAction::kNothing;
    if (facts.payload_kind == controls::kDragAlbums) {
        // Only the user's own albums can be shared; an id from elsewhere names nothing to send.
        if (!facts.album_is_users) return DropAction::kNothing;
        return facts.target == DropTarget::kGroup ? DropAction::kShareWithGroup : DropAction::kShareWithContact;
    }
    if (facts.payload_kind == controls::kDragContacts && facts.target == DropTarget::kGroup) {
        // A contact already in the group is not added a second time. contact_known starts as
        // false, so a caller that does not fill it in gets kNothing.
        if (!facts.contact_known || facts.contact_in_group) return DropAction::kNothing;
        return DropAction::kAddToGroup;
    }
    return DropAction::kNothing;
}

}  // namespace mainwnd
