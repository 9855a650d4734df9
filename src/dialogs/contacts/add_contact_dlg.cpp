/*
 * Runs a member search against the service and lets the user act on a found row. Find checks and
 * sends the request; the answer is posted back to the window and passes through OnMessage to
 * OnAnswer, which fills rows_ and the list, and AddSelected and OpenProfile then work on the
 * record behind the selected row. List items hold raw pointers to the records that rows_ owns.
 * Effects outside the window go through the AddContactServices functions, whose program versions
 * are built here. OnInitDialog has to subscribe the window to result_event_ before a search is
 * sent, or the answer has nowhere to arrive.
 */
#include "dialogs/contacts/add_contact_dlg.h"

#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "controls/dialog/message_boxes.h"
#include "controls/email_picker.h"
#include "controls/lists/check_combo.h"
#include "controls/lists/custom_list.h"
#include "controls/live_button.h"
#include "controls/wx_window_target.h"
#include "core/arg_list.h"
#include "core/identity.h"
#include "core/live_option.h"
#include "core/string_table.h"
#include "core/text_helpers.h"
#include "database/db_groups.h"
#include "database/db_tables.h"
#include "dialogs/model/account/server_error_text.h"
#include "dialogs/model/contacts/add_contact_rules.h"
#include "mainwnd/dialog_launcher.h"
#include "services/contacts.h"
#include "services/net_sends.h"
#include "services/service_hooks.h"
#include "services/view_history.h"

namespace {

// The same number subscribes the window, identifies the message in OnMessage and unsubscribes in
// the destructor; if one of them differed, answers would be skipped or the subscription would stay
// behind.
constexpr unsigned kSearchAnswer = 1025;  // WM_USER+1
constexpr int kAddContactBanner = 14175;

std::string Text(int id) { return LoadTarvoString(id); }

}  // namespace

AddContactServices DefaultAddContactServices() {
    AddContactServices s;
    s.own_guid = [] {
        std::string guid;
        ReadClientGuid(&guid);
        return guid;
    };
    s.is_blocked = [](const std::string& guid) { return IsContactBlocked(guid) != 0; };
    // Without a stored row the result is false and *them_to_me keeps its value. AddSelected passes
    // an empty string, so an unknown member reaches the decision with known false and an empty
    // relation.
    s.find_contact = [](const std::string& guid, std::string* them_to_me) {
        CT_ContactBaseInfo row;
        if (!ReadContact(guid, &row)) return false;
        *them_to_me = row.CB_ThemToM.Value();
        return true;
    };
    s.add_contact = [](const srvmsg::Peer& peer) {
        // A new row gets "0001" the other way ("" counts as that); a known one keeps it.
        return AddOrUpdateContact(peer.GUID, peer.Username, peer.Alias, "", kRelationListed);
    };
    s.send_notice = [](const std::string& guid) { services::SendContactActionNotice(guid); };
    // release() ends the unique_ptr's ownership before the call, so this side does not free the
    // request, whether or not it is taken.
    s.send_request = [](std::unique_ptr<srvmsg::Message> request, CLiveEvent* event) {
        return ::SendServerRequestAsync(request.release(), event);
    };
    s.hand_over = [](ArgList* answer) {
        // The fired copy owns the documents from here on.
        if (CLiveEvent* worker = GetServerResponseEvent()) {
            worker->Fire(*answer);
            delete answer;
        } else {
            answer->Release();
        }
    };
    s.open_profile = [](wxWindow* parent, const srvmsg::Peer& peer) {
        mainwnd::DialogLauncher().ShowContactProfile(parent, peer.GUID, peer.Username, peer.Alias);
    };
    // Takes the first picked record that has an address: from records with no address, A and B it
    // returns A. If none has one, the result is still true with *email unchanged, which is why
    // PickAddress also tests for an empty string.
    s.pick_address = [](wxWindow* parent, std::string* email) {
        controls::EmailAddressMap chosen;
        if (!SelectEmailAddressesSimple(parent, &chosen, false)) return false;
        for (const auto& [key, record] : chosen) {
            if (record.email.empty()) continue;
            *email = record.email;
            return true;
        }
        return true;
    };
    s.get_setting = [](const std::string& name) {
        // Starts at 0 so that a setting GetInt does not fill reads as off.
        std::uint32_t value = 0;
        g_userOptions.GetInt(name, &value);
        return value;
    };
    s.set_setting = [](const std::string& name, std::uint32_t value) { g_userOptions.SetInt(name, value); };
    s.show_error = [](const std::string& text) { ShowErrorBoxText(text); };
    return s;
}

CAddContactCasualDlg::CAddContactCasualDlg(wxWindow* parent, AddContactServices services)
    : CTarvoDlg(IDD_ADD_CONTACT, parent, 6524, kAddContactBanner), services_(std::move(services)) {
    SetTemplate(300, 246, "Contacts");
    Bind(controls::EVT_WINDOW_MESSAGE, &CAddContactCasualDlg::OnMessage, this);
}

CAddContactCasualDlg::~CAddContactCasualDlg() {
    // target_ is created in OnInitDialog, so a dialog that was constructed but never opened has
    // nothing to unsubscribe.
    if (target_) result_event_.UnsubscribeWindow(target_.get(), kSearchAnswer);
    if (list_) list_->DeleteAllItems();
    rows_.clear();
}

void CAddContactCasualDlg::BuildTemplate() {
    // Converts dialog units to pixels. It returns a plain wxWindow*, so controls kept in typed
    // members are assigned first and placed in a second statement.
    auto place = [this](wxWindow* w, int x, int y, int cx, int cy) {
        const wxRect r = DluRect(x, y, cx, cy);
        w->SetPosition(r.GetPosition());
        w->SetSize(r.GetSize());
        return w;
    };
    place(new CGrpBox(this, IDC_ADD_CONTACT_GROUP, "Add new contact"), 6, 3, 288, 218);
    place(new wxStaticText(this, wxID_ANY, "Find Tarvo members and add them to your contact list."), 14, 16,
          272, 9);
    // wxRB_GROUP starts a radio group here and the next radio button joins it, so choosing one
    // clears the other.
    exact_ = new wxRadioButton(this, IDC_ADD_CONTACT_EXACT, "exact e&mail address", wxDefaultPosition,
                               wxDefaultSize, wxRB_GROUP);
    place(exact_, 14, 29, 110, 10);
    by_name_ = new wxRadioButton(this, IDC_ADD_CONTACT_NAME, "Screen &name or bio information");
    place(by_name_, 128, 29, 158, 10);
    online_ = new wxCheckBox(this, IDC_ADD_CONTACT_ONLINE, "Return only members who are currently &online");
    place(online_, 14, 42, 272, 10);
    public_ = new wxCheckBox(this, IDC_ADD_CONTACT_PUBLIC, "Return only members who have p&ublic albums");
    place(public_, 14, 54, 272, 10);
    place(new CDlgButton(this, IDC_ADD_CONTACT_TO, "&To..."), 14, 68, 40, 14);
    text_ = new wxTextCtrl(this, IDC_ADD_CONTACT_TEXT, wxEmptyString);
    place(text_, 58, 68, 178, 14);
    auto* find = new CDlgButton(this, IDC_ADD_CONTACT_FIND, "&Find");
    place(find, 240, 68, 46, 14);
    find->SetDefault();
    status_ = new wxStaticText(this, IDC_ADD_CONTACT_STATUS, wxEmptyString);
    place(status_, 14, 86, 272, 9);
    // Single selection is what lets SelectionMark answer with one row for both Add and Profile.
    list_ = new CCustomListCtrl(this, IDC_ADD_CONTACT_LIST, wxDefaultPosition, wxDefaultSize,
                                wxLC_REPORT | wxLC_SINGLE_SEL);
    place(list_, 14, 97, 272, 100);
    place(new CDlgButton(this, IDC_ADD_CONTACT_ADD, "&Add Selected Contact"), 14, 201, 96, 14);
    place(new CDlgButton(this, IDC_ADD_CONTACT_PROFILE, "&Profile..."), 114, 201, 56, 14);
    place(new CDlgButton(this, IDCANCEL, "&Close"), 238, 226, 56, 14);
    // Kept for the layout's sake; it has no action.
    auto* invite = place(new CDlgButton(this, IDC_ADD_CONTACT_INVITE, "Send email invite..."), 6, 226, 80, 14);
    invite->Hide();
    invite->Disable();

    // One handler serves the dialog's buttons. The cases that return without Skip end the event
    // here; other ids, such as Close, are passed on so that the base dialog can handle them.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
        switch (e.GetId()) {
        case IDC_ADD_CONTACT_FIND: return Find();
        case IDC_ADD_CONTACT_ADD: return AddSelected();
        case IDC_ADD_CONTACT_PROFILE: return OpenProfile();
        case IDC_ADD_CONTACT_TO: return PickAddress();
        default: return e.Skip();
        }
    });
    list_->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { UpdateButtons(); });
    list_->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { UpdateButtons(); });
    // Activating a row, as by a double click, takes the same path as the Add button, with the same
    // decision about members already listed.
    list_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { AddSelected(); });
}

bool CAddContactCasualDlg::OnInitDialog() {
    const bool result = CTarvoDlg::OnInitDialog();
    // The target must exist before it is subscribed, and both must come before the first Find,
    // whose answer is posted to it.
    target_ = controls::WxWindowTarget::Create(this);
    result_event_.SubscribeWindow(target_, kSearchAnswer, 0);
    list_->InsertColumn(0, Text(8106), wxLIST_FORMAT_LEFT, 150);
    // The second column takes what the first leaves, but at least 60 pixels: a client width of 400
    // gives 250, while 180 would leave 30 and so gives 60.
    const int rest = std::max(60, list_->GetClientSize().GetWidth() - 150);
    list_->InsertColumn(1, Text(8104), wxLIST_FORMAT_LEFT, rest);
    // Sets exactly one of the two radio buttons: a stored 0 selects the name search, any other
    // value the exact address.
    const bool exact = services_.get_setting("SearchContactType") != 0;
    exact_->SetValue(exact);
    by_name_->SetValue(!exact);
    online_->SetValue(services_.get_setting("SearchPeerOnline") != 0);
    public_->SetValue(services_.get_setting("SearchPeerPublic") != 0);
    UpdateButtons();
    text_->SetFocus();
    return result;
}

// Gives -1 both when nothing is selected and when the list is not built yet; RowPeer turns that -1
// into null, so callers need only one test.
long CAddContactCasualDlg::SelectionMark() const {
    return list_ ? list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED) : -1;
}

// The pointer is good until ClearRows or the destructor frees the record. A new search does that,
// so do not keep it across Find.
const srvmsg::Peer* CAddContactCasualDlg::RowPeer(long row) const {
    if (!list_ || row < 0 || row >= list_->GetItemCount()) return nullptr;
    return reinterpret_cast<const srvmsg::Peer*>(list_->GetItemData(row));
}

void CAddContactCasualDlg::UpdateButtons() {
    const bool chosen = SelectionMark() != -1;
    SetControlEnabled(IDC_ADD_CONTACT_ADD, chosen);
    SetControlEnabled(IDC_ADD_CONTACT_PROFILE, chosen);
}

// Items go before records: the other way round, a row still listed would point to a freed record.
void CAddContactCasualDlg::ClearRows() {
    list_->DeleteAllItems();
    rows_.clear();
}

// An empty text stops before anything is stored. A search that CheckPeerSearch refuses has already
// stored the three choices, but the previous rows stay on screen, because they are cleared only
// when the request is about to be sent.
void CAddContactCasualDlg::Find() {
    dialogs::PeerSearch search;
    search.text = std::string(text_->GetValue().utf8_str());
    search.exact_email = exact_->GetValue();
    search.online_only = online_->GetValue();
    search.public_only = public_->GetValue();
    if (search.text.empty()) {
        services_.show_error(Text(dialogs::kEmptySearchStringId));
        return;
    }
    // The choices are remembered when a search starts, not when the dialog closes.
    services_.set_setting("SearchContactType", search.exact_email ? 1 : 0);
    services_.set_setting("SearchPeerOnline", search.online_only ? 1 : 0);
    services_.set_setting("SearchPeerPublic", search.public_only ? 1 : 0);
    // Zero means the search may go out; any other value is the string id of the message to show.
    if (const int refused = dialogs::CheckPeerSearch(search)) {
        services_.show_error(Text(refused));
        return;
    }
    ClearRows();
    // Clearing the list took the selection with it, so Add and Profile must be disabled again.
    UpdateButtons();
    text_->Disable();
    status_->SetLabel(Text(dialogs::kSearchingStringId));
    searching_ = true;
    if (!services_.send_request(dialogs::BuildFindPeerRequest(search), &result_event_)) {
        // Not taken: nothing will answer, so the search ends here as a failed exchange.
        searching_ = false;
        text_->Enable();
        status_->SetLabel(wxEmptyString);
        services_.show_error(dialogs::kServerConnectError);
    }
}

void CAddContactCasualDlg::OnMessage(controls::WindowMessageEvent& m) {
    if (m.GetMessage() != kSearchAnswer) return m.Skip();
    // LParam is the key for fetching the posted answer. A null result means there is nothing to
    // process; otherwise OnAnswer takes over the list and must release it or hand it over.
    if (ArgList* answer = result_event_.PopArgList(static_cast<int>(m.GetLParam()))) OnAnswer(answer);
}

void CAddContactCasualDlg::OnAnswer(ArgList* answer) {
    searching_ = false;
    text_->Enable();
    // Slot 0 holds the result code and slot 2 the reply. The reply comes out of the answer list,
    // so it is read before that list is given away below.
    const int result = static_cast<int>((*answer)[0]);
    const auto* reply = reinterpret_cast<const srvmsg::Message*>((*answer)[2]);
    std::string own = services_.own_guid();
    dialogs::PeerSearchAnswer read = dialogs::ReadPeerSearchAnswer(
        result, reply, own, services_.is_blocked,
        [](int code, const srvmsg::Message* message) { return dialogs::GetServerErrorText(code, message); });
    status_->SetLabel(wxString::FromUTF8(read.status));
    // Listed in the first column's order, the user name compared without letter case.
    std::stable_sort(read.rows.begin(), read.rows.end(), [](const srvmsg::Peer& a, const srvmsg::Peer& b) {
        // Names that differ only in case compare equal and keep the order of the answer: Bob,
        // anna, bob becomes anna, Bob, bob.
        return wxString::FromUTF8(a.Username).CmpNoCase(wxString::FromUTF8(b.Username)) < 0;
    });
    for (srvmsg::Peer& peer : read.rows) {
        // Each record has its own heap block, so the address stored in the list item stays good
        // while rows_ grows and moves its pointers.
        rows_.push_back(std::make_unique<srvmsg::Peer>(std::move(peer)));
        const srvmsg::Peer* row = rows_.back().get();
        const long at = list_->InsertItem(list_->GetItemCount(), wxString::FromUTF8(row->Username));
        list_->SetItem(at, 1, wxString::FromUTF8(row->Alias));
        list_->SetItemPtrData(at, reinterpret_cast<wxUIntPtr>(row));
    }
    // Exactly one branch gives up the answer list; neither answer nor reply may be used after it.
    if (read.hand_over && services_.hand_over) {
        services_.hand_over(answer);
    } else {
        answer->Release();
    }
    UpdateButtons();
    // Comes last because a message box holds this method up until it is closed; by then the list,
    // the buttons and the answer are settled.
    if (!read.error.empty()) services_.show_error(read.error);
}

void CAddContactCasualDlg::AddSelected() {
    const srvmsg::Peer* peer = RowPeer(SelectionMark());
    if (!peer) return;
    std::string them_to_me;
    const bool known = services_.find_contact(peer->GUID, &them_to_me);
    switch (dialogs::DecideAddContact(peer->GUID, services_.own_guid(), known, them_to_me)) {
    case dialogs::AddContactStep::kIgnore:
        break;
    case dialogs::AddContactStep::kAlreadyListed:
        status_->SetLabel(Text(dialogs::kAlreadyListedStringId));
        break;
    case dialogs::AddContactStep::kAdd:
        status_->SetLabel(wxEmptyString);
        // The notice depends on the stored row, so a member is not told of an addition that
        // failed.
        if (services_.add_contact(*peer)) services_.send_notice(peer->GUID);
        break;
    }
    UpdateButtons();
}

void CAddContactCasualDlg::OpenProfile() {
    const srvmsg::Peer* peer = RowPeer(SelectionMark());
    if (peer && services_.open_profile) services_.open_profile(this, *peer);
}

void CAddContactCasualDlg::PickAddress() {
    std::string email;
    if (services_.pick_address && services_.pick_address(this, &email) && !email.empty())
        text_->SetValue(wxString::FromUTF8(email));
    // Also when the picker was cancelled: a valid address already typed is searched exactly.
    if (IsValidEmailAddress(std::string(text_->GetValue().utf8_str()))) {
        // The radio buttons are set before Find because Find reads them. It then also stores
        // SearchContactType as 1, so the dialog next opens on the exact search.
        exact_->SetValue(true);
        by_name_->SetValue(false);
        Find();
    }
}
