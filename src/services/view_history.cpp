/*
 * Handles both directions of view history: it tells other members what the user viewed or
 * downloaded, and turns what they did into inbox rows, history records and named events. View
 * notices pass through SendViewNotice, which drops repeats, while SendContactActionNotice sends on
 * each call. Settings, block checks and the storing of rows and records go through the HistoryHost
 * hooks, which CurrentHistoryHost copies under g_history_mutex so that they run after it is
 * released. That mutex also guards the sent list and the dialogs and is not recursive, so a hook
 * or dialog that came back into this code while it was held would deadlock.
 */
#include "services/view_history.h"

#include <map>
#include <mutex>

#include "core/arg_list.h"
#include "core/live_event.h"
#include "core/live_option.h"
#include "core/time_format.h"
#include "database/db_albums.h"
#include "database/db_generic_cmds.h"
#include "database/db_groups.h"
#include "database/db_history.h"
#include "database/db_tables.h"
#include "messages/peermsg_envelope.h"
#include "platform/random.h"
#include "services/contacts.h"
#include "services/packages/package_script.h"
#include "services/peer/stranger_holds.h"
#include "services/server/inbox_items.h"
#include "services/service_sender.h"

namespace services {

namespace {

std::mutex g_history_mutex;
std::map<std::string, std::string> g_sent;  // item id + action code -> time sent; guarded by g_history_mutex
HistoryHost g_history_host;                 // guarded by g_history_mutex
HistoryDialogs g_history_dialogs;           // guarded by g_history_mutex

// An empty setting hook marks a host that was never installed, so the defaults are filled in on
// first use. SetHistoryHost keeps that mark reliable, because its merged host has a setting hook
// whether or not the caller gave one.
HistoryHost CurrentHistoryHost() {
    std::lock_guard<std::mutex> lock(g_history_mutex);
    if (!g_history_host.setting) g_history_host = DefaultHistoryHost();
    return g_history_host;
}

// Listeners get three texts in a fixed order: label, item id, sender id.
void FireNotification(const char* event, const char* label, const std::string& item,
                      const std::string& sender) {
    ArgList list;
    list.PushOwnedText(label);
    list.PushOwnedText(item);
    list.PushOwnedText(sender);
    core::FireNamedEvent(event, list);
}

// The sender's names as the user's record of him has them. What a notice says its sender is
// called is only his claim: a contact could write another member's name there.
void FillInboxRow(CT_InBox& row, const std::string& type, const std::string& sender) {
    // The contact record is tried first and the stranger's name only when there is none. If
    // neither is found, both names stay empty and the row is still filled, identified by the
    // sender's id alone.
    std::string user_name, alias;
    CT_ContactBaseInfo contact;
    StrangerName named;
    if (ReadContact(sender, &contact)) {
        user_name = contact.CB_Usernam.Value();
        alias = contact.CB_Alias.Value();
    } else if (KnownStrangerName(sender, &named)) {
        // Not a contact: the names the service gave for the id his request verified with.
        user_name = named.username;
        alias = named.alias;
    }
    row.INDate.SetValue(GetCurrentTimestamp());
    // Each row gets a fresh id, so two notices from the same sender about the same item make two
    // separate rows.
    row.INUni.SetValue(platform::NewGuidString());
    row.INType.SetValue(type);
    row.INRStat.SetValue("0002");
    row.INLinkOk.value = 0;
    row.INCLGuid.SetValue(sender);
    row.INUName.SetValue(user_name);
    row.INAlias.SetValue(alias);
    row.INCoRate.SetValue("0000");
}

}  // namespace

HistoryHost DefaultHistoryHost() {
    HistoryHost host;
    host.setting = &UserOptionString;
    host.is_blocked = [](const std::string& guid) { return IsContactBlocked(guid) != 0; };
    host.add_inbox_row = [](const CT_InBox& row) { return DBSimpleAdd(&row) == 1; };
    // Told as every other new item: the inbox hooks the main window and the inbox registered.
    host.inbox_changed = [](const CT_InBox& row) {
        // Of the types made here, "1501" (a contact's view) signals kContacts, while "1505" and
        // "1506" signal kAlbums.
        AnnounceInboxItem(row, row.INType.Value() == "1501" ? InboxSignal::kContacts : InboxSignal::kAlbums);
    };
    host.record_album = &DBRecordAlbumActivity;
    host.record_picture = &DBRecordPictureActivity;
    return host;
}

void SetHistoryHost(const HistoryHost& host) {
    // Merging starts from the defaults and not from the host in force, so hooks set by an earlier
    // call are lost unless they are passed again. An empty member therefore puts its default back.
    HistoryHost merged = DefaultHistoryHost();
    if (host.setting) merged.setting = host.setting;
    if (host.is_blocked) merged.is_blocked = host.is_blocked;
    if (host.add_inbox_row) merged.add_inbox_row = host.add_inbox_row;
    if (host.inbox_changed) merged.inbox_changed = host.inbox_changed;
    if (host.record_album) merged.record_album = host.record_album;
    if (host.record_picture) merged.record_picture = host.record_picture;
    std::lock_guard<std::mutex> lock(g_history_mutex);
    g_history_host = std::move(merged);
}

// After this, an item whose notice was already sent can be announced to its owner again.
void ResetSentNotices() {
    std::lock_guard<std::mutex> lock(g_history_mutex);
    g_sent.clear();
}

// Sends one notice per item and action. The order of the checks matters: an empty item or action
// returns before anything is marked, while a missing type, owner or sender is found only after the
// mark, so a later call with the same item and action sends nothing either.
void SendViewNotice(const std::string& content_type, const std::string& action_code,
                    const std::string& item_id, const std::string& owner_id,
                    const std::string& content_name) {
    if (action_code.empty() || item_id.empty()) return;
    {
        std::lock_guard<std::mutex> lock(g_history_mutex);
        // Counted as sent even when nothing goes out below: once per item and kind a run.
        if (!g_sent.emplace(item_id + action_code, GetCurrentTimestamp()).second) return;
    }
    if (content_type.empty() || owner_id.empty()) return;
    IServiceSender* sender = GetServiceSender();
    if (!sender) return;
    const HistoryHost host = CurrentHistoryHost();
    auto message = std::make_unique<peermsg::Message>();
    message->request = std::make_unique<peermsg::Request>();
    message->request->NotifyUserAction = std::make_unique<peermsg::NotifyUserAction>();
    peermsg::UserAction action;
    action.ContentType = content_type;
    // A picture of his the user keeps under an id of its own is named by the id he lists it by.
    action.ContentGUID =
        content_type == "0009" ? DBListedFileIds(owner_id.substr(0, 32), {item_id}).front() : item_id;
    action.ContentName = content_name;
    action.ActionCode = action_code;
    action.UserName = host.setting("Username");
    action.Alias = host.setting("ScreenName");
    message->request->NotifyUserAction->UserAction.push_back(std::move(action));
    // The peer is addressed by the first 32 characters of the id; a shorter id is passed whole.
    sender->SendPeerMessageAsync(owner_id.substr(0, 32), std::move(message), 1, 0);
}

void NotifyPictureViewed(const std::string& picture_id, const std::string& owner_id) {
    SendViewNotice("0009", "0001", picture_id, owner_id, "");
}
void NotifyAlbumViewed(const std::string& album_id, const std::string& owner_id) {
    SendViewNotice("0001", "0001", album_id, owner_id, "");
}
void NotifyFileDownloaded(const std::string& file_id, const std::string& owner_id) {
    SendViewNotice("0009", "0002", file_id, owner_id, "");
}

// Keeps no record in g_sent, so unlike SendViewNotice each call sends again, and a caller that
// wants one notice per visit has to see to that itself.
void SendContactActionNotice(const std::string& contact_id) {
    IServiceSender* sender = GetServiceSender();
    if (!sender || contact_id.empty()) return;
    const HistoryHost host = CurrentHistoryHost();
    auto message = std::make_unique<peermsg::Message>();
    message->request = std::make_unique<peermsg::Request>();
    message->request->NotifyContactAction = std::make_unique<peermsg::NotifyContactAction>();
    peermsg::ContactAction action;
    action.ActionType = "0001";
    action.UserName = host.setting("Username");
    action.Alias = host.setting("ScreenName");
    message->request->NotifyContactAction->ContactAction.push_back(std::move(action));
    sender->SendPeerMessageAsync(contact_id.substr(0, 32), std::move(message), 1, 0);
}

// A blocked sender leaves no row at all. The claimed names are accepted but unused, since
// FillInboxRow looks them up by the sender's id.
void AddContactViewInboxItem(const std::string& sender_id, const std::string& /*user_name*/,
                             const std::string& /*alias*/) {
    const HistoryHost host = CurrentHistoryHost();
    if (host.is_blocked(sender_id)) return;
    CT_InBox row;
    FillInboxRow(row, "1501", sender_id);
    row.INCoType.SetValue("CONT");
    // The change is announced only once the row is stored, so listeners are not told of an item
    // the inbox lacks.
    if (host.add_inbox_row(row)) host.inbox_changed(row);
}

// Only two actions make a row: "0003" becomes type "1505" and "0004" becomes "1506". A plain view,
// "0001", is dropped here before the block check.
void AddViewInboxItem(const std::string& action_code, const std::string& sender_id,
                      const std::string& content_id, const std::string& /*user_name*/,
                      const std::string& /*alias*/, const std::string& content_name) {
    if (action_code != "0003" && action_code != "0004") return;
    const HistoryHost host = CurrentHistoryHost();
    if (host.is_blocked(sender_id)) return;
    CT_InBox row;
    FillInboxRow(row, action_code == "0003" ? "1505" : "1506", sender_id);
    row.INConGd.SetValue(content_id);
    row.INCoName.SetValue(content_name);
    row.INCoType.SetValue("ALBU");
    if (host.add_inbox_row(row)) host.inbox_changed(row);
}

// The record is written before the event fires, so a listener that reloads the history can find
// the new entry. No block check is made here, unlike in the inbox functions.
void RecordAlbumAction(const std::string& sender_id, const std::string& album_id,
                       const std::string& action_code) {
    CurrentHistoryHost().record_album(sender_id, album_id, GetCurrentTimestamp(), action_code);
    FireNotification("ALBUM_UPDATE_NOTIFICATION", "ALBUM_Notification", album_id, sender_id);
}

void RecordPictureAction(const std::string& sender_id, const std::string& picture_id,
                         const std::string& action_code) {
    CurrentHistoryHost().record_picture(sender_id, picture_id, GetCurrentTimestamp(), action_code);
    FireNotification("IMAGE_UPDATE_NOTIFICATION", "IMAGE_Notification", picture_id, sender_id);
}

void RegisterHistoryDialogs(HistoryDialogs dialogs) {
    {
        std::lock_guard<std::mutex> lock(g_history_mutex);
        // Copied and not moved, because the exports below still read from dialogs.
        g_history_dialogs = dialogs;
    }
    auto export_of = [](std::function<void()> open) {
        // Each export holds its own copy of the opener, so running it needs no lock. It ignores
        // the script's arguments and returns 0 even when no opener was given.
        return [open](const std::string&, const std::vector<ScriptArg>&) {
            if (open) open();
            return 0;
        };
    };
    RegisterScriptExport("_AlbumHistory", export_of(dialogs.album_history));
    RegisterScriptExport("_ImageHistory", export_of(dialogs.image_history));
    RegisterScriptExport("_InviteHistory", export_of(dialogs.invite_history));
}

// The callback is copied out and run without the lock, since a dialog may stay open for long and
// would otherwise block every notice. With no dialog registered the answer is 1.
int ConfirmHistoryDelete() {
    std::function<int()> confirm;
    {
        std::lock_guard<std::mutex> lock(g_history_mutex);
        confirm = g_history_dialogs.confirm_delete;
    }
    return confirm ? confirm() : 1;
}

}  // namespace services
