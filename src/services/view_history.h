// Viewing history and view notices: telling an owner (once per item and kind in a run) that
// the user viewed or downloaded one of their albums or pictures, and, on the receiving side,
// recording what contacts did with ours and adding inbox items for their view notices.
//
// Codes: ContentType "0001" album, "0009" picture; ActionCode "0001" viewed, "0002"
// downloaded, "0003"/"0004" view notices shown in the inbox as a picture/album view. A
// downloaded file is a picture: NotifyFileDownloaded sends "0009" with "0002", once the file
// has landed (the transfer manager's host tells it; a download resumed after a restart too).
//
// The history dialogs and the question before a history is cleared belong to the GUI,
// which registers them (RegisterHistoryDialogs); the dialogs are exported to package
// scripts under "_AlbumHistory", "_ImageHistory" and "_InviteHistory".
//
// Threading: any thread but the database thread (the receiving operations wait for the
// database queue). The table of notices sent has its own lock. Ownership: nothing is kept
// but that table.
#pragma once

#include <functional>
#include <string>

class CT_InBox;

namespace services {

// What the notices read and write; the defaults are the settings, the database and the
// named events. Tests replace them.
struct HistoryHost {
    std::function<std::string(const char* setting)> setting;  // Username, ScreenName
    std::function<bool(const std::string& user_guid)> is_blocked;
    std::function<bool(const CT_InBox& row)> add_inbox_row;
    // After a stored row: the open inbox, the unread count and the new-item signal (the inbox
    // hooks of services/server/inbox_items.h by default).
    std::function<void(const CT_InBox& row)> inbox_changed;
    std::function<int(const std::string& sender, const std::string& album, const std::string& date,
                      const std::string& code)>
        record_album;
    std::function<int(const std::string& sender, const std::string& picture, const std::string& date,
                      const std::string& code)>
        record_picture;
};
HistoryHost DefaultHistoryHost();
// Replaces the host (null members keep the defaults); for tests and the application.
void SetHistoryHost(const HistoryHost& host);
// Forgets which notices were sent (a new run).
void ResetSentNotices();

void SendViewNotice(const std::string& content_type, const std::string& action_code,
                    const std::string& item_id, const std::string& owner_id, const std::string& content_name);
void NotifyPictureViewed(const std::string& picture_id, const std::string& owner_id);
void NotifyAlbumViewed(const std::string& album_id, const std::string& owner_id);
void NotifyFileDownloaded(const std::string& file_id, const std::string& owner_id);
void SendContactActionNotice(const std::string& contact_id);

// The items' sender names come from the user's record of the sender (none for an id he keeps
// no record of), never from the notice: the names a notice carries are ignored.
void AddContactViewInboxItem(const std::string& sender_id, const std::string& user_name,
                             const std::string& alias);
void AddViewInboxItem(const std::string& action_code, const std::string& sender_id,
                      const std::string& content_id, const std::string& user_name, const std::string& alias,
                      const std::string& content_name);
void RecordAlbumAction(const std::string& sender_id, const std::string& album_id,
                       const std::string& action_code);
void RecordPictureAction(const std::string& sender_id, const std::string& picture_id,
                         const std::string& action_code);

// The GUI's history dialogs and the clear question; registered into the scripts' name table.
struct HistoryDialogs {
    std::function<void()> album_history;
    std::function<void()> image_history;
    std::function<void()> invite_history;
    // 1 when the history may be cleared (Yes, or no question asked).
    std::function<int()> confirm_delete;
};
void RegisterHistoryDialogs(HistoryDialogs dialogs);
int ConfirmHistoryDelete();

}  // namespace services
