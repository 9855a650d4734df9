// CPeerDiscoveryDlg: "Tarvo Users": the members found on the local network while it is
// open, offered as contacts. "Yes" adds every listed member (in list order), "No" adds
// nobody; "Don't ask me again" turns the offer off (SearchLocalNetwork 0) whichever button
// closed it. No button is the default and the focus starts on "No": the offer comes unasked,
// and a Return typed for another window must not answer it.
//
// An announced member is listed only after the service has confirmed its id (see
// model/contacts/discovery_rules.h), under the names the service holds; the question goes on
// the dialog's own event and its answer arrives posted to the window. A member the service
// does not know is dropped and logged.
//
// Threading: UI thread only; modal (DoModal). Announcements come from the frame (AddPeer)
// while the dialog runs. Ownership: on the caller's stack; the side effects are a value of
// std::functions.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "controls/dialog/tarvo_dlg.h"
#include "core/live_event.h"
#include "dialogs/model/contacts/discovery_rules.h"

class wxCheckBox;
class wxListBox;
namespace controls {
class WxWindowTarget;
class WindowMessageEvent;
}  // namespace controls

inline constexpr int IDD_PEER_DISCOVERY = 14123;
inline constexpr int IDC_DISCOVERY_LIST = 12114;
inline constexpr int IDC_DISCOVERY_DONT_ASK = 12115;

struct DiscoveryServices {
    // Sends a question whose answer comes on `event`; false when it was not taken.
    std::function<bool(std::unique_ptr<srvmsg::Message> request, CLiveEvent* event)> send_request;
    // Lists the member as a contact (CB_ThemToM "0003"), or updates a known one.
    std::function<void(const dialogs::DiscoveredPeer& peer)> add_contact;
    std::function<void(const std::string& name, std::uint32_t value)> set_setting;
    std::function<void(const std::string& line)> log;
};
DiscoveryServices DefaultDiscoveryServices();

class CPeerDiscoveryDlg : public CTarvoDlg {
  public:
    explicit CPeerDiscoveryDlg(wxWindow* parent, DiscoveryServices services = DefaultDiscoveryServices());
    ~CPeerDiscoveryDlg() override;

    // One announcement (the frame's); asks the service about it unless it is known already.
    void AddPeer(const std::string& guid, const std::string& user_name, const std::string& screen_name);

    CLiveEvent& ResultEvent() { return result_event_; }
    wxListBox* GetList() const { return list_; }
    wxCheckBox* GetDontAsk() const { return dont_ask_; }
    const dialogs::DiscoveryList& Peers() const { return peers_; }

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;

  private:
    void OnMessage(controls::WindowMessageEvent& m);
    void OnYes();

    DiscoveryServices services_;
    CLiveEvent result_event_{nullptr, "CPeerDiscoveryDlg::m_pEvSvrMsg"};
    std::shared_ptr<controls::WxWindowTarget> target_;
    dialogs::DiscoveryList peers_;
    std::vector<std::string> early_;  // announced before the window existed
    wxListBox* list_ = nullptr;
    wxCheckBox* dont_ask_ = nullptr;
};
