/*
 * Turns the raw fields of invitation batches and invitations into the texts, icons and row order
 * of the history tree, and reads notices into changes for that tree. Each function works from its
 * arguments alone, so no call has to come before another. The two statuses that give a batch its
 * "View web album" text are also the ones that let the album open. The status and link flag taken
 * from a notice fit the parameters of BatchStatusText.
 */
#include "dialogs/model/history/invite_history_rules.h"

#include <strings.h>

namespace dialogs::history {

namespace {

// printf's %u of the views texts: a negative count (a damaged row) shows as 0.
std::string Unsigned(std::int32_t n) { return std::to_string(n < 0 ? 0 : n); }

// The reference points into `args` or at the static empty text, never at a temporary, so a notice
// with too few arguments simply reads as empty texts.
const std::string& Arg(const std::vector<std::string>& args, std::size_t i) {
    static const std::string kEmpty;
    return i < args.size() ? args[i] : kEmpty;
}

}  // namespace

std::string BatchStatusText(const std::string& status, bool link) {
    if (status == "0001") return "Publishing invite...";
    if (status == kBatchPublished) return std::string(link ? ":://" : "") + "View web album";
    if (status == kBatchOpened) return std::string(link ? "//::" : "") + "View web album";
    if (status == "0003") return "Web album expired";
    return "Delivery failed";
}

// Views outrank the sending state: with IRStatSE at -1 and 3 web views the row still reads "Web
// views: 3". Without views, a negative state means failed, 0 still sending and a positive one
// sent.
std::string InviteStatusText(const CT_InviteRecord& invite) {
    const int web = invite.IRStatWV.value;
    const int program = invite.IRStatPV.value;
    if (web > 0 && program > 0) return "Web views: " + Unsigned(web) + " / Tarvo views: " + Unsigned(program);
    if (web > 0) return "Web views: " + Unsigned(web);
    if (program > 0) return "Tarvo views: " + Unsigned(program);
    const bool member = invite.IRType.Value() == kInviteToMember;
    const int sending = invite.IRStatSE.value;
    if (sending < 0) return member ? "Tarvo invite delivery failed" : "Email delivery failed: check address";
    if (sending == 0) return member ? "Sending Tarvo invite..." : "Sending email...";
    return member ? "Tarvo invite sent" : "Email invite sent";
}

std::string RecipientText(const CT_InviteRecord& invite) {
    if (invite.IRType.Value() == kInviteToMember) return invite.IRName.Value();
    if (invite.IRName.Value().empty()) return invite.IREmail.Value();
    return invite.IRName.Value() + " (" + invite.IREmail.Value() + ")";
}

int BatchIconOf(const CT_InviteBatch& batch) { return batch.IBIType.Value() == "0001" ? kIconPrivateBatch : kIconBatch; }

int InviteIconOf(const CT_InviteRecord& invite, bool recipient_online) {
    if (invite.IRType.Value() != kInviteToMember) return kIconEmail;
    return recipient_online ? kIconMemberOnline : kIconMemberOffline;
}

bool CanOpenWebAlbum(const std::string& status) { return status == kBatchPublished || status == kBatchOpened; }

// The children test comes before the keys, so it holds whatever the texts are. The strcasecmp
// result is turned round for descending order: "apple" against "Pear" gives 1, which puts "Pear"
// first.
int CompareInviteRows(bool a_has_children, const std::string& a_key, bool b_has_children,
                      const std::string& b_key) {
    if (a_has_children != b_has_children) return a_has_children ? -1 : 1;
    const int c = strcasecmp(a_key.c_str(), b_key.c_str());
    return c == 0 ? 0 : (c > 0 ? -1 : 1);
}

InviteNotice ReadInviteNotice(const std::vector<std::string>& args) {
    InviteNotice n;
    const std::string& kind = Arg(args, 0);
    if (kind == "SCA_InvitePublishNotification" || kind == "SCA_InviteExpiryNotification") {
        n.kind = InviteNotice::kBatchStatus;
        n.guid = Arg(args, 1);
        n.status = Arg(args, 2);
        n.link = kind == "SCA_InvitePublishNotification";
    } else if (kind == "SCA_InviteDeliveryNotification" || kind == "SCA_InviteFailureNotification") {
        // These kinds carry the date as argument 3, while the view notice below has it as argument
        // 2.
        n.kind = InviteNotice::kInviteChanged;
        n.guid = Arg(args, 1);
        n.date = Arg(args, 3);
    } else if (kind == "SCA_InviteViewNotification") {
        n.kind = InviteNotice::kInviteChanged;
        n.guid = Arg(args, 1);
        n.date = Arg(args, 2);
    }
    // Without a GUID no row can be found, so such a notice is dropped whatever its kind.
    if (n.kind != InviteNotice::kIgnore && n.guid.empty()) n.kind = InviteNotice::kIgnore;
    return n;
}

}  // namespace dialogs::history
