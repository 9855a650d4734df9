// The rules of the inbox dialog without its window: which items are listed and how a row
// reads (icon and the four texts by kind, read state and the sender's online state), the
// hint line under the list, the order (newest first), the clear question and what opening
// an item does.
//
// Links in items come from other members and the service: only http and https addresses
// are ever opened (OpenURL); anything else is logged and left alone.
//
// Threading: none (pure functions of the row and the facts given). Ownership: plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CT_InBox;

namespace dialogs::sharing {

enum class InboxKind { kUnknown, kInvite, kNetwork, kComment, kAddedYou, kNewAlbum, kChangedAlbum };
InboxKind InboxKindOf(const std::string& type);

// Icons of the list's image list.
enum InboxIcon {
    kInboxReadOnline = 0,
    kInboxReadOffline = 1,
    kInboxReadNetwork = 2,
    kInboxUnreadOnline = 3,
    kInboxUnreadOffline = 4,
    kInboxUnreadNetwork = 5,
    kInboxReadComment = 6,
    kInboxUnreadComment = 7,
};
inline constexpr int kInboxIconIds[8] = {6128, 6127, 14147, 14137, 14148, 14138, 14159, 14155};

struct InboxRowText {
    int icon = 0;
    std::string from, content, status;
};
// The texts are for a one-line list: names and texts from outside come shown safely
// (core::DisplayableName, DisplayableLine). Nothing for a kind outside the table or a sender
// the user ignores (network messages are always listed). The date column is the caller's
// (local time).
std::optional<InboxRowText> InboxRowFor(const CT_InBox& row, bool sender_online, bool sender_ignored);
// The icon a row gets once read.
int ReadIconFor(const CT_InBox& row, bool sender_online);
bool IsUnread(const CT_InBox& row);

// Newest first: the stamps compared as text without regard to case.
bool InboxNewerFirst(const CT_InBox& a, const CT_InBox& b);

struct InboxHintFacts {
    bool sender_online = false;
    bool sender_ignored = false;
    bool known = false;  // the sender lets the user see its albums
    bool own_unavailable = false;
};
struct InboxHint {
    int string_id = 0;  // 0: empty
    bool mark_read_enabled = true;
    bool ignore_enabled = true;
};
InboxHint HintFor(const CT_InBox& row, const InboxHintFacts& facts);

// 6406 with an unread item among `rows` (with an id), else 6405.
int ClearQuestionFor(const std::vector<const CT_InBox*>& rows);

// The stored text as shown ("\n" stays "\n": the toolkit needs no "\r\n").
std::string InboxDisplayText(const std::vector<std::uint8_t>& bytes);

// What a double click on an item does.
struct InboxOpenPlan {
    bool adult_refused = false;  // 6374, mark read, nothing else
    bool add_contact = false;
    std::string server_coupon;  // claim at the service when not empty
    bool peer_coupon = false;
    std::string claim_code;  // "0002" sender online, "0001" not
    bool mark_read = true;
    bool browse_album = false;  // an invitation from an online sender
    std::string open_link;      // an http or https link to open
    bool chat = false;          // a comment: the chat with the commenter
};
struct InboxOpenFacts {
    bool sender_online = false;
    bool adult_hidden = false;
    bool own_unavailable = false;
    bool sender_ignored = false;
};
InboxOpenPlan PlanOpenItem(const CT_InBox& row, const InboxOpenFacts& facts);
// The link an item may open: INWebLnk when it is an http or https address, else "" (a
// refused link is logged).
std::string OpenableLink(const std::string& link);

}  // namespace dialogs::sharing
