// The rules of the invitation history without a window: the texts of batch and invitation
// rows, their icons, the order of the tree's rows, what a click on a batch's status opens and
// what each invitation notice changes.
//
// Batch statuses (IBStatus): "0001" publishing, "0002" a published web album not opened yet,
// "1002" one opened from here, "0003" expired, anything else a failed delivery. Invitation
// types (IRType): "0002" to a member, anything else by e-mail.
//
// Threading: any thread; plain functions. Ownership: none kept.
#pragma once

#include <string>
#include <vector>

#include "database/db_tables.h"

namespace dialogs::history {

// The tree's image list, in order.
enum InviteIcon {
    kIconMemberOnline = 0,
    kIconMemberOffline = 1,
    kIconGroup = 2,
    kIconEmail = 3,
    kIconPrivateBatch = 4,
    kIconBatch = 5,
    kIconPlaceholder = 6,
};
// The resource ids of the icons above, in the same order.
inline constexpr int kInviteIconIds[] = {6128, 6127, 6120, 14112, 14128, 14130, 14144};

inline constexpr const char* kBatchPublished = "0002";
inline constexpr const char* kBatchOpened = "1002";
inline constexpr const char* kInviteToMember = "0002";
inline constexpr const char* kInviteByEmail = "0001";

// The "Activity / Status" text of a batch; the web-album texts carry the tree list's link
// prefix (":://" not opened yet, "//::" opened) when `link` is set.
std::string BatchStatusText(const std::string& status, bool link = true);
// The status text of an invitation: its sending state, or its views when it has any.
std::string InviteStatusText(const CT_InviteRecord& invite);
// The recipient as the "Name" column shows it (after two spaces, which the caller adds).
std::string RecipientText(const CT_InviteRecord& invite);
int BatchIconOf(const CT_InviteBatch& batch);
int InviteIconOf(const CT_InviteRecord& invite, bool recipient_online);
// Whether a batch's web album may be opened (published, opened before or not).
bool CanOpenWebAlbum(const std::string& status);

// Sorting rows: a row with children first; then the greater key first, without regard to
// case (the key is the raw date for column 0, else the column's text).
int CompareInviteRows(bool a_has_children, const std::string& a_key, bool b_has_children,
                      const std::string& b_key);

// What an invitation notice (argument 0 its kind) asks of the tree.
struct InviteNotice {
    enum Kind { kIgnore, kBatchStatus, kInviteChanged } kind = kIgnore;
    std::string guid;    // batch or invitation GUID
    std::string status;  // the batch's new status
    bool link = true;    // write the status text with its link prefix
    std::string date;    // the invitation's date to show
};
// `args` are the notice's texts in order (null arguments as empty texts).
InviteNotice ReadInviteNotice(const std::vector<std::string>& args);

}  // namespace dialogs::history
