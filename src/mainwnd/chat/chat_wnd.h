// CChatWnd: the top-level window in which the user talks with one contact. The history (a
// read-only rich text control) shows the conversation: headers, texts with their links and
// emoticons, invitations with their pictures, and the outcome lines of requests; the input box
// below sends on Enter (Shift+Enter or Ctrl+Enter start a new line). A status line tells when
// the contact is away, busy, unavailable or offline; while it is unavailable (or the user is
// offline) the input box and Send are disabled.
//
// A window is made only by its manager (CChatWindowManager), which keeps one per contact; the
// window leaves the manager's table the moment it starts to close, so the next message opens
// a new window with an empty history.
//
// Everything a contact sends is untrusted: text is shown as text; a link opens only as an http
// or https address in the browser; an invitation's GUIDs are checked before they are used and
// its picture is decoded under caps (mainwnd/model/chat/chat_conversation.h).
//
// Threading: UI thread only. Ownership: the window deletes itself when closed (a toolkit
// top-level window); its conversation is not kept anywhere unless the user saves it.
#pragma once

#include <wx/frame.h>
#include <wx/timer.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mainwnd/chat/chat_services.h"
#include "mainwnd/model/chat/chat_manager.h"
#include "pictures/bitmap.h"

class CLiveEvent;
class CLiveButton;
struct RichEditRun;
class CRoundedPic;
class wxPanel;
class wxRichTextCtrl;
class wxTextUrlEvent;
namespace controls {
class WindowMessageEvent;
class WxWindowTarget;
}  // namespace controls

namespace mainwnd {

class ChatStatusLine;

// Control and command ids of the window. The toolkit takes no id above 0x7FFF, so the
// controls' numbers (59393 status bar ... 59728) are kept less kChatControlIdBase.
inline constexpr int kChatControlIdBase = 40000;
enum ChatWindowId : int {
    kChatStatusBarId = 59393 - kChatControlIdBase,
    kChatHistoryId = 59718 - kChatControlIdBase,
    kChatStatusLineId = 59719 - kChatControlIdBase,
    kChatInputId = 59720 - kChatControlIdBase,
    kChatSendId = 59721 - kChatControlIdBase,
    kChatContactPicId = 59722 - kChatControlIdBase,
    kChatOwnPicId = 59723 - kChatControlIdBase,
    kChatContactProfileId = 59724 - kChatControlIdBase,
    kChatOwnProfileId = 59725 - kChatControlIdBase,
    kChatSendAlbumId = 59726 - kChatControlIdBase,
    kChatSendPictureId = 59727 - kChatControlIdBase,
    kChatCmdSendAlbum = 2005,
    kChatCmdSendPicture = 2007,
    kChatCmdSaveLog = 10210,
    kChatCmdClose = 2047,
    kChatCmdGrantAccess = 10211,
    kChatCmdIgnore = 10212,
    kChatCmdTimestamp = 10213,
    kChatCmdDelete = 2042,
    kChatCmdSelectAll = 2045,
    // The toolkit takes no command id above 0x7FFF: the menu tables' framework commands
    // (57634 copy ... 57667 help) become its stock ids (ChatCommandId).
    kChatCmdHelp = wxID_HELP,
    kChatCmdAbout = wxID_ABOUT,
    kChatCmdCopy = wxID_COPY,
    kChatCmdCut = wxID_CUT,
    kChatCmdPaste = wxID_PASTE,
    kChatCmdUndo = wxID_UNDO,
};

// The command id a menu table's id has in the chat window (the stock id of a framework
// command, else the id itself).
int ChatCommandId(int table_id);

// What a link or an invitation picture in the history opens.
struct ChatLinkRecord {
    int kind = 2;  // 0 picture invitation, 1 album invitation, 2 web address
    std::string content_guid;
    std::string container_guid;
    std::string url;
};

class CChatWnd : public wxFrame, public IChatWindow {
  public:
    // Made and shown by the manager; `manager` is told when the window goes.
    CChatWnd(CChatManager* manager, const std::string& contact_id);
    ~CChatWnd() override;

    // IChatWindow
    void BringToFront(bool activate) override;
    void ShowReceivedText(const std::string& text) override;
    void ShowReceivedInvite(const peermsg::SendChatInvite& invite) override;
    void ShowTypingNotice() override;
    void ReloadOwnPicture() override;

    bool Destroy() override;
    // The manager is going: the window no longer reports to it.
    void DetachManager() { manager_ = nullptr; }

    const std::string& GetContactId() const { return contact_id_; }
    // Reads the contact's row again and shows name, title, picture, status line and enabling.
    void RefreshContactState();
    bool IsContactUnavailable() const;

    // The conversation (chat_wnd_conversation.cpp).
    void AppendMessage(const std::string& text, bool received);
    void ShowInvitation(const peermsg::SendChatInvite& invite, bool received);
    // Sends the input box's text (Send button, Enter).
    void SendInputText();
    // Adds the line for a request's outcome; `reply` may be null.
    void ShowRequestResult(int result, const peermsg::Message* reply);
    void OpenLink(long key);
    // Asks for a file and appends the history's plain text to it.
    void SaveChatLog();
    void ToggleTimestamp();
    bool GetTimestampFlag() const { return timestamp_; }

    // For tests and the log: the history's plain text, the input box, the status line.
    std::string GetHistoryText() const;
    wxRichTextCtrl* GetHistory() const { return history_; }
    wxRichTextCtrl* GetInput() const { return input_; }
    std::string GetStatusLineText() const;
    const std::map<long, ChatLinkRecord>& GetLinks() const { return links_; }

  private:
    void CreateControls();
    void BuildMenus();
    void LayOut();
    void SubscribeEvents();
    void UnsubscribeEvents();
    void UpdateStatusLine();
    void LoadContactPicture();
    void ShowPicture(CRoundedPic* control, pictures::Bitmap* slot, const std::string& file_guid);
    const pictures::Bitmap& DefaultPicture();
    bool CanSend() const;
    void PaintClient(wxPaintEvent& event);
    // The contact as the window shows him: his row, else the names the service gave for his
    // id lately, else the names the window was last given (see vouched_).
    ChatContactState ReadContactState();

    // Conversation helpers.
    void ShowPlaceholder();
    void ClearPlaceholder();
    // Appends a prepared batch (one change of the history); the start of each run in `starts`.
    void AppendRuns(const std::vector<RichEditRun>& runs, std::vector<long>* starts);
    // The runs of `text`: plain text, links and emoticons (at most `max_rich` of those).
    static void AddFormatted(const std::string& text, int max_rich, std::vector<RichEditRun>* runs);
    void AppendLine(const std::string& line);
    void ScrollToEnd();
    void SendTypingNotice();
    void SendInvitation(std::unique_ptr<peermsg::SendChatInvite> invite);
    void OnSendPictureInvite();
    void OnSendAlbumInvite();
    void ClearTypingPane();

    // Event handlers.
    void OnCommand(wxCommandEvent& event);
    void OnUpdateUi(wxUpdateUIEvent& event);
    void OnInputKey(wxKeyEvent& event);
    void OnHistoryUrl(wxTextUrlEvent& event);
    void OnHistoryDoubleClick(wxMouseEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);
    void OnWindowMessage(controls::WindowMessageEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnActivate(wxActivateEvent& event);

    CChatManager* manager_;
    const std::string contact_id_;
    ChatContactState contact_;
    // The last state in which the contact had a row or a name from the service. The service's
    // names stand for a while only, and a row may go: the window keeps who it talks to (his chat
    // verified under those names), so that he keeps his name and can still be ignored.
    std::optional<ChatContactState> vouched_;

    wxPanel* client_ = nullptr;
    wxRichTextCtrl* history_ = nullptr;
    wxRichTextCtrl* input_ = nullptr;
    CLiveButton* send_ = nullptr;
    CLiveButton* send_picture_ = nullptr;
    CLiveButton* send_album_ = nullptr;
    CLiveButton* contact_profile_ = nullptr;
    CLiveButton* own_profile_ = nullptr;
    CRoundedPic* contact_pic_ = nullptr;
    CRoundedPic* own_pic_ = nullptr;
    ChatStatusLine* status_line_ = nullptr;
    wxTimer typing_timer_;

    pictures::Bitmap default_picture_;
    pictures::Bitmap contact_picture_;
    pictures::Bitmap own_picture_;

    std::shared_ptr<controls::WxWindowTarget> target_;
    CLiveEvent* result_event_ = nullptr;  // lives in the event registry: answers may come late
    int result_sub_ = 0;
    int contacts_sub_ = 0;
    int profile_sub_ = 0;
    unsigned profile_msg_ = 0;

    bool placeholder_ = false;
    bool typing_sent_ = false;
    bool timestamp_ = false;
    std::map<long, ChatLinkRecord> links_;
};

// The window table of one main frame with the windows it makes: a CChatManager whose factory
// opens CChatWnd windows. The frame owns one, registers it as the program's chat receiver
// when it is made (Register) and clears it before it goes (Unregister; also the destructor,
// which closes the windows still open).
class CChatWindowManager : public IChatWindowFactory, public CChatManager {
  public:
    CChatWindowManager();
    ~CChatWindowManager() override;

    IChatWindow* CreateChatWindow(const std::string& contact_id) override;
    // The contact's window as the frame's "find chat window" answers it, or null.
    CChatWnd* FindChatWnd(const std::string& contact_id) const;
};

}  // namespace mainwnd
