// CAddContactCasualDlg: "Find and add contacts". The user searches the member directory by
// exact e-mail address or by screen name and biography (optionally only members online or
// with public albums), then adds a found member to the contact list or opens the member's
// profile. "To..." takes an address from the address-book picker and searches for it.
//
// A thin view over dialogs' add-contact rules (model/contacts/add_contact_rules.h). The
// search goes to the service on the dialog's own result event; while it runs the text edit
// is disabled. Its answer arrives posted to the window; the exchange is then handed to the
// server-response worker as every answer of the service is. Each list row owns a copy of the
// member's record; an answer that arrives after the dialog closed is dropped with the event.
// Enter is Find; Close and Escape end it.
//
// Threading: UI thread only; modal use (DoModal). Ownership: the side effects are a value of
// std::functions (tests replace them); the rows belong to the dialog.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/dialog/tarvo_dlg.h"
#include "core/live_event.h"
#include "messages/srvmsg.h"

class ArgList;
class CCustomListCtrl;
class wxCheckBox;
class wxRadioButton;
class wxStaticText;
class wxTextCtrl;
class wxListEvent;
namespace controls {
class WxWindowTarget;
class WindowMessageEvent;
}  // namespace controls

inline constexpr int IDD_ADD_CONTACT = 5103;
inline constexpr int IDC_ADD_CONTACT_GROUP = 4085;
inline constexpr int IDC_ADD_CONTACT_EXACT = 4139;
inline constexpr int IDC_ADD_CONTACT_NAME = 4140;
inline constexpr int IDC_ADD_CONTACT_ONLINE = 4193;
inline constexpr int IDC_ADD_CONTACT_PUBLIC = 4194;
inline constexpr int IDC_ADD_CONTACT_TO = 4183;
inline constexpr int IDC_ADD_CONTACT_TEXT = 4071;
inline constexpr int IDC_ADD_CONTACT_FIND = 4024;
inline constexpr int IDC_ADD_CONTACT_STATUS = 4175;
inline constexpr int IDC_ADD_CONTACT_LIST = 4160;
inline constexpr int IDC_ADD_CONTACT_ADD = 4018;
inline constexpr int IDC_ADD_CONTACT_PROFILE = 2150;
inline constexpr int IDC_ADD_CONTACT_INVITE = 12106;

// What the dialog does outside itself; DefaultAddContactServices() is the program's.
struct AddContactServices {
    std::function<std::string()> own_guid;
    std::function<bool(const std::string& guid)> is_blocked;
    // The known contact's CB_ThemToM; false for a member without a contact row.
    std::function<bool(const std::string& guid, std::string* them_to_me)> find_contact;
    // Lists the member ("0003"; a new row "0001" the other way) and asks for its identity.
    std::function<bool(const srvmsg::Peer& peer)> add_contact;
    // Tells the member it was added (NotifyContactAction).
    std::function<void(const std::string& guid)> send_notice;
    // Sends a request whose answer comes on `event`; false when it was not taken.
    std::function<bool(std::unique_ptr<srvmsg::Message> request, CLiveEvent* event)> send_request;
    // Hands an answer list (its documents) to the server-response worker, or releases it.
    std::function<void(ArgList* answer)> hand_over;
    std::function<void(wxWindow* parent, const srvmsg::Peer& peer)> open_profile;
    // The address-book picker for one address; true with it on OK.
    std::function<bool(wxWindow* parent, std::string* email)> pick_address;
    std::function<std::uint32_t(const std::string& name)> get_setting;
    std::function<void(const std::string& name, std::uint32_t value)> set_setting;
    std::function<void(const std::string& text)> show_error;
};
AddContactServices DefaultAddContactServices();

class CAddContactCasualDlg : public CTarvoDlg {
  public:
    explicit CAddContactCasualDlg(wxWindow* parent, AddContactServices services = DefaultAddContactServices());
    ~CAddContactCasualDlg() override;

    CLiveEvent& ResultEvent() { return result_event_; }
    CCustomListCtrl* GetList() const { return list_; }
    wxTextCtrl* GetTextEdit() const { return text_; }
    wxStaticText* GetStatus() const { return status_; }
    // The member shown in row `row` (display order), or null.
    const srvmsg::Peer* RowPeer(long row) const;
    bool Searching() const { return searching_; }

    void Find();
    void AddSelected();
    void OpenProfile();
    void PickAddress();

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;

  private:
    void OnMessage(controls::WindowMessageEvent& m);
    void OnAnswer(ArgList* answer);
    void ClearRows();
    void UpdateButtons();
    long SelectionMark() const;

    AddContactServices services_;
    CLiveEvent result_event_{nullptr, "CAddContactCasualDlg::m_pEvSvrMsg"};
    std::shared_ptr<controls::WxWindowTarget> target_;
    std::vector<std::unique_ptr<srvmsg::Peer>> rows_;
    bool searching_ = false;
    wxRadioButton* exact_ = nullptr;
    wxRadioButton* by_name_ = nullptr;
    wxCheckBox* online_ = nullptr;
    wxCheckBox* public_ = nullptr;
    wxTextCtrl* text_ = nullptr;
    wxStaticText* status_ = nullptr;
    CCustomListCtrl* list_ = nullptr;
};
