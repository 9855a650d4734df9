/*
 * Offers members announced on the local network as contacts once the service has confirmed them.
 * AddPeer sends an identity question for a guid, or queues it in early_ while there is no window
 * to receive the answer. OnMessage settles the answer through peers_.Confirm and appends the
 * confirmed members to the list box, and OnYes adds the listed ones as contacts. List entries
 * carry an index into peers_.listed(), so both must keep referring to the same records.
 */
#include "dialogs/contacts/discovery_dlg.h"

#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/stattext.h>

#include "controls/live_button.h"
#include "controls/wx_window_target.h"
#include "core/arg_list.h"
#include "core/live_option.h"
#include "core/log_window.h"
#include "services/contacts.h"
#include "services/net_sends.h"

namespace {

constexpr unsigned kIdentityAnswer = 1025;  // WM_USER+1
constexpr int kDiscoveryBanner = 14175;

}  // namespace

DiscoveryServices DefaultDiscoveryServices() {
    DiscoveryServices s;
    s.send_request = [](std::unique_ptr<srvmsg::Message> request, CLiveEvent* event) {
        return ::SendServerRequestAsync(request.release(), event);
    };
    s.add_contact = [](const dialogs::DiscoveredPeer& peer) {
        AddContactToList(peer.guid, peer.user_name, peer.screen_name);
    };
    s.set_setting = [](const std::string& name, std::uint32_t value) { g_userOptions.SetInt(name, value); };
    s.log = [](const std::string& line) { LogPrintf("%s\n", line.c_str()); };
    return s;
}

CPeerDiscoveryDlg::CPeerDiscoveryDlg(wxWindow* parent, DiscoveryServices services)
    : CTarvoDlg(IDD_PEER_DISCOVERY, parent, 6316, kDiscoveryBanner), services_(std::move(services)) {
    SetTemplate(222, 152, "Tarvo");
    // It comes unasked, over whatever the user is typing into: a Return meant for another
    // window must not add strangers as contacts. Only a button with the focus answers Return.
    RemoveDefaultButton();
    Bind(controls::EVT_WINDOW_MESSAGE, &CPeerDiscoveryDlg::OnMessage, this);
}

CPeerDiscoveryDlg::~CPeerDiscoveryDlg() {
    if (target_) result_event_.UnsubscribeWindow(target_.get(), kIdentityAnswer);
    // Whatever button closed it.
    if (dont_ask_ && dont_ask_->GetValue()) services_.set_setting("SearchLocalNetwork", 0);
}

void CPeerDiscoveryDlg::BuildTemplate() {
    auto place = [this](wxWindow* w, int x, int y, int cx, int cy) {
        const wxRect r = DluRect(x, y, cx, cy);
        w->SetPosition(r.GetPosition());
        w->SetSize(r.GetSize());
        return w;
    };
    auto* text = new wxStaticText(this, wxID_ANY,
                                  "The following Tarvo users have been found on your network.  Would you like to "
                                  "add them to your contact list?");
    place(text, 8, 7, 206, 18);
    text->Wrap(text->GetSize().GetWidth());
    list_ = new wxListBox(this, IDC_DISCOVERY_LIST, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                          wxLB_SORT | wxLB_SINGLE);
    place(list_, 8, 29, 206, 84);
    dont_ask_ = new wxCheckBox(this, IDC_DISCOVERY_DONT_ASK, "&Don't ask me again");
    place(dont_ask_, 8, 118, 120, 10);
    auto* yes = new CDlgButton(this, IDOK, "&Yes");
    place(yes, 110, 133, 50, 14);
    place(new CDlgButton(this, IDCANCEL, "&No"), 164, 133, 50, 14);
    // The handler does not skip the event, so it ends here and OnYes itself has to close the
    // dialog.
    yes->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnYes(); });
    // Nothing is chosen in it: the list only shows who would be added.
    list_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { list_->SetSelection(wxNOT_FOUND); });
}

bool CPeerDiscoveryDlg::OnInitDialog() {
    const bool result = CTarvoDlg::OnInitDialog();
    // Target and subscription come before the queue is replayed: without a target AddPeer would
    // only queue the guids again, and an answer needs the subscription to reach the window.
    target_ = controls::WxWindowTarget::Create(this);
    result_event_.SubscribeWindow(target_, kIdentityAnswer, 0);
    std::vector<std::string> early;
    // Looping over a swapped-out copy keeps the iteration valid even if AddPeer appends to early_.
    // The names were not queued; AddPeer uses them only in its log line.
    early.swap(early_);
    for (const std::string& guid : early) AddPeer(guid, std::string(), std::string());
    // The focus starts on "No", also once the window shows.
    if (wxWindow* no = FindWindow(IDCANCEL)) {
        no->SetFocus();
        CallAfter([this] {
            if (wxWindow* button = FindWindow(IDCANCEL)) button->SetFocus();
        });
    }
    return result;
}

void CPeerDiscoveryDlg::AddPeer(const std::string& guid, const std::string& user_name,
                                const std::string& screen_name) {
    if (!target_) {
        // The answer needs the window: asked once it exists.
        early_.push_back(guid);
        return;
    }
    if (!peers_.Announce(guid)) return;
    if (!services_.send_request(dialogs::BuildIdentityQuestion(guid), &result_event_)) {
        std::vector<std::string> dropped;
        // A question that was not taken brings no answer message, so the guid is settled here with
        // null identities, the same value OnMessage passes for a failed answer.
        peers_.Confirm({guid}, nullptr, &dropped);
        services_.log("Local discovery: the service could not be asked about " + guid + " (" + screen_name + " / " +
                      user_name + "); not offered.");
    }
}

void CPeerDiscoveryDlg::OnMessage(controls::WindowMessageEvent& m) {
    if (m.GetMessage() != kIdentityAnswer) return m.Skip();
    ArgList* answer = result_event_.PopArgList(static_cast<int>(m.GetLParam()));
    if (!answer) return;
    const int result = static_cast<int>((*answer)[0]);
    // Slot 1 is the question that was sent. The guids are taken from it rather than from the
    // reply, so a failed answer without a reply still tells which ones to drop.
    const auto* question = reinterpret_cast<const srvmsg::Message*>((*answer)[1]);
    const auto* reply = reinterpret_cast<const srvmsg::Message*>((*answer)[2]);
    // Non-null only for result 0 with a complete reply. It points into the reply, so Confirm must
    // use it before the answer is released.
    const srvmsg::GetPeerNetworkIdentityResponse* identities =
        result == 0 && reply && reply->response ? reply->response->GetPeerNetworkIdentityResponse.get() : nullptr;
    std::vector<std::string> dropped;
    const std::vector<dialogs::DiscoveredPeer> added = peers_.Confirm(dialogs::AskedIds(question), identities, &dropped);
    answer->Release();
    for (const std::string& guid : dropped)
        services_.log("Local discovery: " + guid + " is not confirmed by the service (result " +
                      std::to_string(result) + "); not offered.");
    // The new members are the last ones confirmed; each entry keeps its place in that list,
    // which never reorders (the list box sorts its entries, not the records).
    std::size_t record = peers_.listed().size() - added.size();
    // If 5 members are listed after this answer and 2 of them are new, record starts at 3 and the
    // new entries get 3 and 4.
    for (const dialogs::DiscoveredPeer& peer : added) {
        const int at = list_->Append(wxString::FromUTF8(dialogs::DiscoveredPeerText(peer)));
        // The client data is the index itself cast to a pointer, not an address; a null pointer
        // here means record 0, not a missing value.
        list_->SetClientData(at, reinterpret_cast<void*>(static_cast<std::intptr_t>(record++)));
    }
}

void CPeerDiscoveryDlg::OnYes() {
    // Goes through the whole list, not a selection. Entries are in sorted order, so the record is
    // found by the stored index and not by i.
    for (unsigned i = 0; i < list_->GetCount(); ++i) {
        const auto index = reinterpret_cast<std::intptr_t>(list_->GetClientData(i));
        if (index >= 0 && static_cast<std::size_t>(index) < peers_.listed().size())
            services_.add_contact(peers_.listed()[static_cast<std::size_t>(index)]);
    }
    // EndModal is valid only while the dialog runs modally, so a direct call without DoModal just
    // adds the contacts.
    if (IsModal()) EndModal(IDOK);
}
