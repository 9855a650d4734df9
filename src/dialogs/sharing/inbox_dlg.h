// CNewInboxDlg: the inbox: the items other members and the service sent (invitations,
// comments, contact and album notices, the service's messages), newest first, the text of the
// selected item, and what to do with it (open it by double click, mark it read, ignore its
// sender, clear the inbox). A thin view over dialogs::sharing (inbox_rules.h).
//
// New items reach the open dialog as INBOX_UPDATE_NOTIFICATION (the inbox hooks fire it while
// the dialog says it is open, mainwnd/model/contacts/inbox_signals.h), status changes of
// contacts as CONTACT_NS_STATUS_CHANGE; both arrive as posted messages.
//
// Opening an invitation from an online sender asks the service for the sender's address and
// waits for the sender to come online for up to 4.5 s on a timer (the window keeps painting,
// under the wait cursor), then shows the album (CP_BROWSE_TO_ALBUM). Closing the dialog
// cancels the wait.
//
// Threading: UI thread only; modal use. Ownership: the dialog owns the rows it lists.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/timer.h>

#include "controls/dialog/tarvo_dlg.h"
#include "controls/lists/custom_list.h"
#include "core/cache_string_to_ptr.h"
#include "database/db_tables.h"
#include "pictures/bitmap.h"

class CBusyCursor;
class CLabel;
class CLiveEvent;
class CRoundedPic;
class wxImageList;
class wxTextCtrl;
namespace controls {
class WxWindowTarget;
class WindowMessageEvent;
}  // namespace controls

// The inbox's list: virtual, its texts and icons asked of the dialog as rows are painted,
// so opening the inbox over thousands of items does not build thousands of rows.
class CInboxList : public CImageListCtrl {
  public:
    CInboxList(wxWindow* parent, int id);
    std::function<wxString(long item, long column)> text;
    std::function<int(long item)> icon;

  protected:
    wxString OnGetItemText(long item, long column) const override;
    int OnGetItemImage(long item) const override;
    int OnGetItemColumnImage(long item, long column) const override;
};

inline constexpr int IDD_INBOX = 5126;
inline constexpr int IDC_INBOX_LIST = 4114;
inline constexpr int IDC_INBOX_MARK_READ = 12146;
inline constexpr int IDC_INBOX_IGNORE = 2041;
inline constexpr int IDC_INBOX_OPTIONS = 2067;
inline constexpr int IDC_INBOX_CLEAR = 10041;
inline constexpr int IDC_INBOX_HINT = 12166;
inline constexpr int IDC_INBOX_TEXT = 4077;
inline constexpr int IDC_INBOX_COMMENT = 4078;
inline constexpr int IDC_INBOX_PICTURE = 4096;

// What the inbox asks of the rest of the program; the services by default, fakes in tests.
struct InboxActions {
    std::function<bool(const std::string& contact)> is_online;
    std::function<bool(const std::string& contact)> is_ignored;
    std::function<bool(const std::string& contact)> is_known;
    std::function<bool()> own_unavailable;
    std::function<bool()> ensure_online;
    std::function<bool()> adult_hidden;
    std::function<void(const CT_InBox& row)> add_contact;
    std::function<void(const std::string& coupon)> send_server_coupon;
    std::function<void(const std::string& contact, const std::string& coupon, const std::string& code)>
        send_peer_coupon;
    std::function<void(CT_InBox* row)> mark_read;
    std::function<bool(const std::string& url)> open_url;
    std::function<void(const std::string& contact)> request_identity;
    std::function<void(const std::string& album, const std::string& contact)> browse_album;
    std::function<void(const std::string& contact)> open_chat;
    std::function<void()> refresh_unread;
};
InboxActions DefaultInboxActions();

class CNewInboxDlg : public CTarvoDlg {
  public:
    explicit CNewInboxDlg(wxWindow* parent, InboxActions actions = DefaultInboxActions());
    ~CNewInboxDlg() override;

    CInboxList* GetList() const { return list_; }
    CLabel* GetHint() const { return hint_; }
    wxTextCtrl* GetText() const { return text_; }
    // The row of a list line.
    CT_InBox* RowAt(long index) const;
    bool IsBrowseWaiting() const { return browse_timer_.IsRunning(); }
    // The dialog's wait steps (ms) while a sender comes online; tests shorten them.
    std::vector<int> browse_waits{500, 600, 700, 800, 900, 1000};

    void OpenItem(long index);
    void MarkAsRead();
    void IgnoreSender();
    void ClearInbox();
    // However the dialog ends (Close, Escape, the close box): the wait is cancelled and the
    // dialog no longer counts as open.
    void EndModal(int result) override;

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;

  private:
    void FillFromDatabase();
    bool AddItemRow(CT_InBox* row);
    wxString CellText(long index, long column) const;
    int CellIcon(long index) const;
    void SortRows();
    void ShowRowCount();
    void UpdateButtons();
    void ShowItem(long index);
    void ShowItemText(const CT_InBox& row);
    void ShowItemHint(const CT_InBox& row);
    void StartBrowse(const std::string& contact, const std::string& album);
    void OnBrowseTimer(wxTimerEvent&);
    void FinishBrowse();
    void CancelBrowse();
    void OnWindowMessage(controls::WindowMessageEvent& event);
    void OnArrival(const std::string& id);
    void OnStatusChange(const std::string& contact, bool came_online);

    InboxActions actions_;
    CCacheStringToPtr<CT_InBox> cache_;
    std::unique_ptr<wxImageList> images_;
    std::shared_ptr<controls::WxWindowTarget> target_;
    CLiveEvent* update_event_ = nullptr;
    CLiveEvent* status_event_ = nullptr;
    int update_subscription_ = 0;
    int status_subscription_ = 0;
    bool filling_ = false;
    CInboxList* list_ = nullptr;
    std::vector<CT_InBox*> rows_;  // listed, in the list's order (the cache owns them)
    CLabel* hint_ = nullptr;
    wxTextCtrl* text_ = nullptr;
    wxTextCtrl* comment_ = nullptr;
    CRoundedPic* picture_ = nullptr;
    pictures::Bitmap picture_bitmap_;
    // The browse wait.
    wxTimer browse_timer_;
    std::unique_ptr<CBusyCursor> busy_;
    std::string browse_contact_, browse_album_;
    std::size_t browse_step_ = 0;
};
