/*
 * Runs the dialogs that make a new account or sign in with an existing one, and adapts them to the
 * account-creation loop, which calls them through AccountCreationUi and reads their modal results.
 * The registration form and the name chooser work locally. The progress and sign-in dialogs share
 * a base that must first subscribe its window, then start the directory fetch; the fetch's end
 * comes back as a window message that triggers the request, and the service's answer arrives as
 * another that ends the dialog or shows an error. A relay object carries the fetch's calls between
 * threads and may outlive the dialog that started it.
 */
#include "dialogs/account/account_create_dlgs.h"

#include <wx/bmpbuttn.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <atomic>

#include "controls/dialog/message_boxes.h"
#include "controls/live_button.h"
#include "controls/resource_images.h"
#include "controls/static_link.h"
#include "controls/theme.h"
#include "controls/wx_window_target.h"
#include "core/arg_list.h"
#include "core/live_option.h"
#include "core/log_window.h"
#include "core/string_table.h"
#include "dialogs/account/auto_update_dlg.h"
#include "dialogs/account/doc_viewers.h"
#include "messages/srvmsg.h"
#include "platform/ui_dispatch.h"
#include "services/net_sends.h"
#include "services/server/server_config.h"

namespace {

constexpr int kAccountCreateBanner = 14177;
constexpr int kAccountCreateProductIcon = 100;
constexpr int kWelcomeFont = 14;
constexpr int kPrivacyLink = 3;
constexpr int kAccountCreateLostPasswordLink = 5;
// These three numbers share the switch in CAccountNetworkDlg::OnMessage, so they must stay
// distinct from one another.
constexpr unsigned kAccountCreateServerAnswer = 1025;  // WM_USER+1
constexpr unsigned kStopForUpdate = 1035;  // WM_USER+11
constexpr unsigned kDirectoryDone = 1036;  // WM_USER+12

// A missing string becomes empty text, since building a std::string from a null pointer is
// undefined.
std::string Str(int id) {
    const char* text = LoadTarvoString(id);
    return text ? text : "";
}

std::string Text(const wxTextCtrl* edit) { return edit->GetValue().utf8_string(); }

// Link callback whose `result`, given to SetClickCallback, becomes the modal result of the dialog
// holding the link. EndModal is valid only for a dialog shown modally, hence the check; otherwise
// the click does nothing.
void EndWith(CStaticLink* link, std::intptr_t result) {
    if (auto* dlg = dynamic_cast<wxDialog*>(wxGetTopLevelParent(link)); dlg && dlg->IsModal()) {
        dlg->EndModal(static_cast<int>(result));
    }
}

void SetBigIcon(wxDialog* dlg) {
    wxIcon icon;
    icon.CopyFromBitmap(LoadResourceIcon(kAccountCreateProductIcon, 32));
    dlg->SetIcon(icon);
}

// The label is made right before its edit because the tab order follows creation order, and a
// label's mnemonic (the & letter) leads to the control after it. Both controls belong to the
// dialog, which deletes them.
wxTextCtrl* AddLabelledEdit(CTarvoDlg* dlg, const wxRect& label, const wxRect& edit, const wxString& text, int id,
                            long style = 0) {
    new wxStaticText(dlg, wxID_ANY, text, label.GetPosition(), label.GetSize());
    return new wxTextCtrl(dlg, id, wxString(), edit.GetPosition(), edit.GetSize(), style);
}

// The directory fetch's questions, handed from its worker to the dialog. The network core
// owns the connector that calls it and may call it after the dialog is gone: the relay keeps
// itself alive until the fetch is over and reaches the dialog only through weak holds.
class DirectoryRelay : public services::IUpdateQuestion {
  public:
    using Ask = std::function<int(bool required, const std::string& url)>;

    // The only way to make a relay. It stores a shared pointer to itself in self_, so the relay
    // survives after the caller's pointer is gone, even though the network core gets only a raw
    // pointer. PostDirectoryDone breaks that cycle, so each fetch must end with a call to it.
    static std::shared_ptr<DirectoryRelay> Make(std::shared_ptr<platform::IWindowTarget> target,
                                                std::weak_ptr<Ask> ask) {
        // make_shared cannot reach the private constructor, hence the plain new.
        auto relay = std::shared_ptr<DirectoryRelay>(new DirectoryRelay(std::move(target), std::move(ask)));
        relay->self_ = relay;
        return relay;
    }

    // Carries the question to the UI thread and returns the dialog's answer, or 0 when the dialog
    // is gone. The lambda writes to a local by reference, so this relies on RunOnUiThread
    // returning only after the lambda has run. The weak pointer is locked inside the lambda, on
    // the thread that also destroys the dialog, so the dialog cannot vanish between the check and
    // the call.
    int AskUpdate(bool required, const std::string& url) override {
        int answer = 0;
        platform::RunOnUiThread([&] {
            if (auto ask = ask_.lock()) answer = (*ask)(required, url);
        });
        return answer;
    }
    void PostStopForUpdate() override { target_->Post(kStopForUpdate, 0, 0); }
    void PostDirectoryDone() override {
        // Only the first call posts and releases. The exchange is atomic because calls may come
        // from the worker as well as from StartDirectoryPhase, and a second message would send the
        // request twice.
        if (finished_.exchange(true)) return;
        target_->Post(kDirectoryDone, 0, 0);
        auto last_hold = std::move(self_);  // may delete this on return
    }

  private:
    DirectoryRelay(std::shared_ptr<platform::IWindowTarget> target, std::weak_ptr<Ask> ask)
        : target_(std::move(target)), ask_(std::move(ask)) {}

    std::shared_ptr<platform::IWindowTarget> target_;
    std::weak_ptr<Ask> ask_;
    // The relay's hold on itself: set by Make, emptied by PostDirectoryDone.
    std::shared_ptr<DirectoryRelay> self_;
    std::atomic<bool> finished_{false};
};

}  // namespace

// Binds the three hooks to the program's real network calls. Callers can pass an AccountNetwork of
// their own instead, and the dialogs also cope with hooks left empty.
AccountNetwork DefaultAccountNetwork() {
    AccountNetwork net;
    // No user's settings are open while an account is made: the directory's settings reach
    // the profile at its first sign-in.
    net.register_directory = [](services::IUpdateQuestion* question) {
        return services::RegisterNetworkDirectoryHandler(question, nullptr, services::ServerConfigHost());
    };
    net.send = [](srvmsg::Message* request, CLiveEvent* event) { return SendServerRequestAsync(request, event); };
    net.offer_update = [](wxWindow* parent, const std::string& url, bool required) {
        return OfferAutoUpdate(parent, url, true, required);
    };
    return net;
}

// ---- CGuestRegisterDlg

CGuestRegisterDlg::CGuestRegisterDlg(const dialogs::UserProfileRecord& record, CLiveOption* global)
    : CTarvoDlg(IDD_GUEST_REGISTER, nullptr, 8114, kAccountCreateBanner), record_(record), global_(global) {
    SetTemplate(262, 204, "Tarvo Network");
    // IDOK takes the same path as the Create button, so neither command leaves the form without
    // validation.
    for (int id : {IDOK, IDC_REG_CREATE}) {
        Bind(
            wxEVT_BUTTON, [this](wxCommandEvent&) { OnCreate(); }, id);
    }
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { PlayMovie(6212, 6166); }, IDC_REG_MOVIE_HOW);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { PlayMovie(6211, 6209); }, IDC_REG_MOVIE_BENEFITS);
}

// Places the controls in dialog units. The five edit rows start at 35 and step by 17, so the last
// one starts at 103 and ends at 116, just above the pictures at 123; a sixth row would run into
// them.
void CGuestRegisterDlg::BuildTemplate() {
    wxRect r = DluRect(7, 5, 248, 26);
    welcome_ = new wxStaticText(this, IDC_REG_WELCOME, wxString(), r.GetPosition(), r.GetSize(), wxST_NO_AUTORESIZE);
    const struct {
        int id;
        const char* label;
        long style;
    } edits[] = {{IDC_REG_USERNAME, "&Username:", 0},
                 {IDC_REG_SCREEN_NAME, "&Screen name:", 0},
                 {IDC_REG_PASSWORD, "P&assword:", wxTE_PASSWORD},
                 {IDC_REG_CONFIRM, "&Confirm Password:", wxTE_PASSWORD},
                 {IDC_REG_EMAIL, "&Email (optional):", 0}};
    int y = 35;
    for (const auto& e : edits) {
        AddLabelledEdit(this, DluRect(7, y + 2, 72, 9), DluRect(82, y, 173, 13), e.label, e.id, e.style);
        y += 17;
    }
    r = DluRect(7, 123, 120, 40);
    new wxBitmapButton(this, IDC_REG_MOVIE_HOW, LoadResourceBitmap(14153, 96, 64), r.GetPosition(), r.GetSize());
    r = DluRect(135, 123, 120, 40);
    new wxBitmapButton(this, IDC_REG_MOVIE_BENEFITS, LoadResourceBitmap(14157, 96, 64), r.GetPosition(),
                       r.GetSize());
    r = DluRect(7, 168, 150, 10);
    auto* existing = new CStaticLink(this, IDC_REG_EXISTING, "Sign-in with an existing Tarvo account",
                                     r.GetPosition(), r.GetSize());
    // This result passes through LoopResult unchanged to the loop. As it is not IDOK,
    // RunRegisterForm leaves the caller's record alone and what was typed here is dropped.
    existing->SetClickCallback(EndWith, dialogs::kFormSignInExisting);
    r = DluRect(7, 184, 120, 10);
    auto* privacy = new CStaticLink(this, IDC_REG_PRIVACY, "Email and privacy policy", r.GetPosition(), r.GetSize());
    privacy->SetClickCallback(
        [](CStaticLink* link, std::intptr_t) {
            CRichReadDlg doc(6275, wxGetTopLevelParent(link));
            doc.SetPageId(kPolicyPageId);
            doc.SetMoreInfoURL(GetWebLinkURL(kPrivacyLink));
            doc.DoModal();
        },
        0);
    r = DluRect(145, 182, 110, 14);
    (new CDlgButton(this, IDC_REG_CREATE, "Create a new &Tarvo Account", r.GetPosition(), r.GetSize()))->SetDefault();
}

// Fills the form from the record it was given and composes the welcome text. BuildTemplate must
// have run before the lines that use the edits and welcome_, which are not checked for null. The
// password fields stay empty even if the record holds a password.
bool CGuestRegisterDlg::OnInitDialog() {
    const bool result = CTarvoDlg::OnInitDialog();
    SetBigIcon(this);
    // ChangeValue, unlike SetValue, sends no text event, so filling the form does not look like
    // typing.
    GetEdit(IDC_REG_USERNAME)->ChangeValue(wxString::FromUTF8(record_.username));
    GetEdit(IDC_REG_EMAIL)->ChangeValue(wxString::FromUTF8(record_.email_address));
    GetEdit(IDC_REG_SCREEN_NAME)->ChangeValue(wxString::FromUTF8(record_.screen_name));
    std::string inviter, alias;
    // Without an options object both names stay empty, and the welcome without an inviter is used.
    if (global_) {
        global_->GetString("InviteSenderUsername", &inviter);
        global_->GetString("InviteSenderAlias", &alias);
    }
    std::string welcome;
    if (inviter.empty()) {
        welcome = Str(14161);
    } else {
        // The inviter's name is the only part of the text that is not ours; no format string
        // sees it.
        std::string format = Str(14163);
        // Only the first %s is replaced, and at + 2 skips its two characters. With the format "Hi
        // %s!", inviter "ann" and alias "Annie", at is 3 and the text becomes "Hi ann (Annie)!". A
        // format without %s is shown as it is, without the name.
        const std::size_t at = format.find("%s");
        std::string name = inviter;
        if (!alias.empty()) name += " (" + alias + ")";
        welcome = at == std::string::npos ? format : format.substr(0, at) + name + format.substr(at + 2);
    }
    // Sized by its template rectangle: the text wraps to it rather than growing the control.
    const int width = welcome_->GetSize().GetWidth();
    // The order matters: Wrap breaks the label that is set at that moment, measured in the current
    // font, so both must be in place before it.
    welcome_->SetFont(GetTheme().GetFont(kWelcomeFont));
    welcome_->SetLabel(wxString::FromUTF8(welcome));
    welcome_->Wrap(width);
    GetEdit(IDC_REG_USERNAME)->SetFocus();
    return result;
}

// Null when no control has the id or the control is not a text edit. The form's own calls use the
// result unchecked, so they must pass ids from the edits table in BuildTemplate.
wxTextCtrl* CGuestRegisterDlg::GetEdit(int id) const { return dynamic_cast<wxTextCtrl*>(GetDlgItem(id)); }

// Collects the fields and validates them; a nonzero result is the string id of the error, and the
// form then stays open with record_ untouched. ValidateRegistration takes the input by pointer and
// may normalize it, so record_ is filled from the input after the call, not from the edits again.
// The client id is not set here.
void CGuestRegisterDlg::OnCreate() {
    dialogs::RegistrationInput input;
    input.username = Text(GetEdit(IDC_REG_USERNAME));
    input.screen_name = Text(GetEdit(IDC_REG_SCREEN_NAME));
    input.password = Text(GetEdit(IDC_REG_PASSWORD));
    input.confirmation = Text(GetEdit(IDC_REG_CONFIRM));
    input.email_address = Text(GetEdit(IDC_REG_EMAIL));
    if (const int message = dialogs::ValidateRegistration(&input); message != 0) {
        ShowErrorBox(message);
        return;
    }
    record_.username = input.username;
    record_.screen_name = input.screen_name;
    record_.password = input.password;
    record_.email_address = input.email_address;
    EndModal(IDOK);
}

void CGuestRegisterDlg::PlayMovie(int url_string_id, int caption_string_id) {
    CFlashHostDlg movie(Str(url_string_id), kProductNameStringId, caption_string_id, this);
    movie.DoModal();
}

// ---- CAccountNetworkDlg

struct CAccountNetworkDlg::Sink {
    // The callback captures the dialog's `this`, so it must not outlive the dialog. The dialog's
    // sink_ is its lasting owner, while the relay holds it only weakly.
    DirectoryRelay::Ask ask;
};

// Derived constructors pass their own event label. The event is not tied to the window yet:
// Subscribe does that once the dialog is being initialized.
CAccountNetworkDlg::CAccountNetworkDlg(int template_id, int caption_string_id, const char* event_label,
                                       AccountNetwork network)
    : CTarvoDlg(template_id, nullptr, caption_string_id, kAccountCreateBanner),
      network_(std::move(network)),
      result_event_(nullptr, event_label) {
    Bind(controls::EVT_WINDOW_MESSAGE, &CAccountNetworkDlg::OnMessage, this);
}

CAccountNetworkDlg::~CAccountNetworkDlg() {
    // Dropping the sink expires the relay's weak pointer, so a question that arrives from now on
    // is answered with 0 instead of reaching a destroyed dialog.
    sink_.reset();
    // target_ is null if the dialog was never initialized, and then there is no subscription to
    // undo.
    if (target_) result_event_.UnsubscribeWindow(target_.get(), kAccountCreateServerAnswer);
}

// Must run before StartDirectoryPhase, which hands target_ to the relay; the relay posts through
// it without a null check. Both dialogs call this once, from OnInitDialog.
void CAccountNetworkDlg::Subscribe() {
    target_ = controls::WxWindowTarget::Create(this);
    result_event_.SubscribeWindow(target_, kAccountCreateServerAnswer, 0);
}

// Does nothing until BuildTemplate of the derived dialog has set status_. The text is wrapped
// first and escaped afterwards, so widths are measured on what the user sees: "A&B" is measured as
// such, then set as "A&&B" so that the & shows instead of marking a mnemonic.
void CAccountNetworkDlg::SetStatus(const std::string& text) {
    if (!status_) return;
    // An error may run to several lines (the server and the cause): wrapped to the control.
    const wxString wrapped = WrapToWidth(wxString::FromUTF8(text), status_->GetSize().x,
                                         [this](const wxString& line) { return status_->GetTextExtent(line).x; });
    status_->SetLabel(wxControl::EscapeMnemonics(wrapped));
}

// Starts one fetch, and may run again on the same dialog when the user retries the sign-in. That
// is why stopped_ is cleared and a new sink replaces the old one, which also cuts off questions
// from an earlier fetch.
void CAccountNetworkDlg::StartDirectoryPhase() {
    stopped_ = false;
    sink_ = std::make_shared<Sink>();
    sink_->ask = [this](bool required, const std::string& url) {
        return network_.offer_update ? network_.offer_update(this, url, required) : 0;
    };
    // Aliasing constructor: the pointer leads to the callback but shares the count of the whole
    // Sink. The relay's weak pointer therefore expires when sink_ is reset and this local is gone.
    auto ask = std::shared_ptr<DirectoryRelay::Ask>(sink_, &sink_->ask);
    auto relay = DirectoryRelay::Make(target_, ask);
    // An absent hook counts as a failed fetch. The local `relay` keeps the object alive through
    // the failure call below, even after that call has dropped the relay's own hold.
    const int result = network_.register_directory ? network_.register_directory(relay.get()) : -1;
    // Without a directory the request goes to the server address already configured.
    if (result != 0) relay->PostDirectoryDone();
}

// Returns false when there is no send hook or it refuses. With no hook, release() is not evaluated
// and the unique_ptr frees the request; otherwise ownership passes to the hook.
bool CAccountNetworkDlg::Send(std::unique_ptr<srvmsg::Message> request) {
    return network_.send && network_.send(request.release(), &result_event_);
}

// Receives the relay's posts and the service's answer on the UI thread, and drives the steps after
// the fetch has started.
void CAccountNetworkDlg::OnMessage(controls::WindowMessageEvent& m) {
    switch (m.GetMessage()) {
        case kDirectoryDone:
            // Once stopped (or ended) nothing more is sent: the fetch's end comes after a stop.
            if (!stopped_ && IsModal()) SendRequest();
            return;
        case kStopForUpdate:
            // The installer runs, or a required update was declined: no account now.
            stopped_ = true;
            // IDOK here comes without a client id, as OnAnswer is what stores one. Callers must
            // look at the id, not just at IDOK, to know that an account exists.
            if (IsModal()) EndModal(IDOK);
            return;
        case kAccountCreateServerAnswer: {
            // The message carries only a key to the argument list; a list that can no longer be
            // popped is ignored. Slot 0 holds the result code and slot 2 the address of the reply.
            // OnAnswer is called while `list` is still held and should not keep the reply pointer.
            ArgListRef list(result_event_.PopArgList(static_cast<int>(m.GetLParam())));
            if (!list) return;
            const int result = static_cast<int>((*list)[0]);
            const auto* reply = reinterpret_cast<const srvmsg::Message*>((*list)[2]);
            OnAnswer(result, reply);
            return;
        }
        default:
            m.Skip();
    }
}

// ---- CCreateAccountProgressDlg

CCreateAccountProgressDlg::CCreateAccountProgressDlg(dialogs::UserProfileRecord* record, AccountNetwork network)
    : CAccountNetworkDlg(IDD_CREATE_PROGRESS, 8347, "CCreateAccountProgressDlg::m_pEvServerResult",
                         std::move(network)),
      record_(record) {
    // record_ is the caller's own record, not a copy, so it must outlive the dialog; OnAnswer
    // writes the new client id straight into it.
    SetTemplate(200, 44, "Tarvo Membership");
}

void CCreateAccountProgressDlg::BuildTemplate() {
    wxRect r = DluRect(7, 7, 186, 10);
    status_ = new wxStaticText(this, IDC_ACCOUNT_STATUS, wxString(), r.GetPosition(), r.GetSize(), wxST_NO_AUTORESIZE);
    r = DluRect(143, 24, 50, 14);
    new CDlgButton(this, IDCANCEL, "&Cancel", r.GetPosition(), r.GetSize());
}

// Needs no input from the user: the fetch starts as soon as the dialog is set up, and SendRequest
// follows when it is over.
bool CCreateAccountProgressDlg::OnInitDialog() {
    const bool result = CTarvoDlg::OnInitDialog();
    Subscribe();
    SetStatus(Str(8103));
    StartDirectoryPhase();
    return result;
}

// Called by OnMessage when the fetch ends, whether it succeeded or not. A refused request is final
// here: the error is shown and the dialog closes as cancelled.
void CCreateAccountProgressDlg::SendRequest() {
    SetStatus(Str(8349));
    if (!Send(dialogs::MakeCreateAccountRequest(*record_))) {
        SetStatus("");
        ShowErrorBoxText(dialogs::ConnectErrorText());
        // Checked after the error box, because the dialog may have been ended from outside while
        // the box was open.
        if (IsModal()) EndModal(IDCANCEL);
    }
}

// Each outcome closes the dialog with its own result: IDOK once the client id is stored,
// kCreateNameTaken with the suggestions kept for GetSuggestions, or IDCANCEL after the error has
// been shown.
void CCreateAccountProgressDlg::OnAnswer(int result, const srvmsg::Message* reply) {
    const dialogs::CreateAccountOutcome outcome = dialogs::ReadCreateAccountReply(result, reply);
    switch (outcome.kind) {
        case dialogs::CreateAccountOutcome::kCreated:
            record_->client_guid = outcome.client_guid;
            if (IsModal()) EndModal(IDOK);
            return;
        case dialogs::CreateAccountOutcome::kNameTaken:
            suggestions_ = outcome.suggestions;
            if (IsModal()) EndModal(dialogs::kCreateNameTaken);
            return;
        case dialogs::CreateAccountOutcome::kFailed:
            SetStatus("");
            ShowErrorBoxText(outcome.error_text);
            if (IsModal()) EndModal(IDCANCEL);
            return;
    }
}

// ---- CSuggestNameDlg

CSuggestNameDlg::CSuggestNameDlg(const std::vector<std::string>& suggestions)
    : CTarvoDlg(IDD_SUGGEST_NAME, nullptr, 8353, kAccountCreateBanner), suggestions_(suggestions) {
    // radios_ and kSuggestRadioIds have five places, and the last radio made is for the user's own
    // name, which leaves four for suggestions. Without this cut BuildTemplate would write past
    // both arrays.
    if (suggestions_.size() > 4) suggestions_.resize(4);
    SetTemplate(220, 126, "Tarvo");
}

void CSuggestNameDlg::BuildTemplate() {
    wxRect r = DluRect(7, 7, 206, 26);
    auto* text = new wxStaticText(this, wxID_ANY,
                                  "This account name already exists. You may choose from one of the following "
                                  "available names or you may type in a new name. ",
                                  r.GetPosition(), r.GetSize());
    text->Wrap(r.width);
    // Only the radios that show something are made: the suggestions and the one for a
    // name of the user's own.
    const std::size_t count = suggestions_.size() + 1;
    for (std::size_t i = 0; i < count; ++i) {
        // With all five radios the last one starts at 38 + 4 * 13 = 90 and ends at 100, just above
        // the buttons at 106.
        r = DluRect(14, 38 + static_cast<int>(i) * 13, 199, 10);
        const std::string label = i < suggestions_.size() ? suggestions_[i] : Str(8351);
        // Only the first radio carries wxRB_GROUP; the ones after it join its group, so that one
        // choice excludes the others.
        radios_[i] = new wxRadioButton(this, kSuggestRadioIds[i], wxString::FromUTF8(label), r.GetPosition(),
                                       r.GetSize(), i == 0 ? wxRB_GROUP : 0);
        radios_[i]->Bind(wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) { Choose(static_cast<int>(i)); });
    }
    r = DluRect(106, 106, 50, 14);
    (new CDlgButton(this, IDOK, "&OK", r.GetPosition(), r.GetSize()))->SetDefault();
    r = DluRect(163, 106, 50, 14);
    new CDlgButton(this, IDCANCEL, "&Cancel", r.GetPosition(), r.GetSize());
}

bool CSuggestNameDlg::OnInitDialog() {
    const bool result = CTarvoDlg::OnInitDialog();
    radios_[0]->SetValue(true);
    radios_[0]->SetFocus();
    // SetValue sends no radio event, so the first choice must be recorded by hand. Without this,
    // pressing OK at once would return an empty name although a suggestion is selected.
    Choose(0);
    return result;
}

// The index after the last suggestion means a name of the user's own and gives an empty string.
// With two suggestions, Choose(1) stores the second and Choose(2) stores "". With none, radio 0 is
// already the own-name choice.
void CSuggestNameDlg::Choose(int i) {
    chosen_ = i < static_cast<int>(suggestions_.size()) ? suggestions_[static_cast<std::size_t>(i)] : std::string();
}

// ---- CSignInExistingDlg

CSignInExistingDlg::CSignInExistingDlg(AccountNetwork network)
    : CAccountNetworkDlg(IDD_SIGN_IN_EXISTING, 6202, "CSignInExistingDlg::m_pEvServerResult", std::move(network)) {
    SetTemplate(226, 136, "Tarvo");
    for (int id : {IDOK, IDC_EXISTING_SIGN_IN}) {
        Bind(
            wxEVT_BUTTON, [this](wxCommandEvent&) { OnSignIn(); }, id);
    }
}

void CSignInExistingDlg::BuildTemplate() {
    wxRect r = DluRect(7, 5, 212, 18);
    auto* text = new wxStaticText(this, wxID_ANY,
                                  "Enter your Tarvo username and password and click the Sign in button.",
                                  r.GetPosition(), r.GetSize());
    text->Wrap(r.width);
    user_ = AddLabelledEdit(this, DluRect(7, 28, 50, 9), DluRect(60, 26, 159, 13), "&Username:", IDC_REG_USERNAME);
    password_ = AddLabelledEdit(this, DluRect(7, 45, 50, 9), DluRect(60, 43, 159, 13), "&Password:",
                                IDC_REG_PASSWORD, wxTE_PASSWORD);
    r = DluRect(60, 59, 159, 10);
    auto* lost = new CStaticLink(this, IDC_EXISTING_LOST_PASSWORD, "Click here to retrieve a lost password",
                                 r.GetPosition(), r.GetSize());
    lost->SetClickCallback(OpenWebLinkOnClick, kAccountCreateLostPasswordLink);
    // Room for an error of up to four lines.
    r = DluRect(7, 74, 212, 36);
    status_ = new wxStaticText(this, IDC_ACCOUNT_STATUS, wxString(), r.GetPosition(), r.GetSize(), wxST_NO_AUTORESIZE);
    r = DluRect(114, 116, 50, 14);
    (new CDlgButton(this, IDC_EXISTING_SIGN_IN, "&Sign In", r.GetPosition(), r.GetSize()))->SetDefault();
    r = DluRect(169, 116, 50, 14);
    new CDlgButton(this, IDCANCEL, "Cancel", r.GetPosition(), r.GetSize());
}

// Subscribes once for the dialog's life; the fetch waits for OnSignIn, which may start it several
// times.
bool CSignInExistingDlg::OnInitDialog() {
    const bool result = CTarvoDlg::OnInitDialog();
    Subscribe();
    SetBigIcon(this);
    user_->SetFocus();
    return result;
}

// The enabled state of the user edit doubles as the busy flag that OnSignIn tests, so the three
// controls must be switched together.
void CSignInExistingDlg::SetInputEnabled(bool enable) {
    SetControlEnabled(IDC_EXISTING_SIGN_IN, enable);
    user_->Enable(enable);
    password_->Enable(enable);
}

void CSignInExistingDlg::OnSignIn() {
    if (!user_->IsEnabled()) return;  // a check is on its way
    const std::string user = Text(user_);
    const std::string password = Text(password_);
    if (const int message = dialogs::ValidateExistingSignIn(user, password); message != 0) {
        ShowErrorBox(message);
        return;
    }
    // Kept because the request is built only later, when the fetch ends, and because the record
    // must hold the very name and password that were checked.
    typed_user_ = user;
    typed_password_ = password;
    SetInputEnabled(false);
    SetStatus(Str(8103));
    StartDirectoryPhase();
}

void CSignInExistingDlg::SendRequest() {
    SetStatus(Str(6206));
    // A refused send is handled as a failed answer, so the error text and the unlocking of the
    // fields stay in one place.
    if (!Send(dialogs::MakeValidateAccountRequest(typed_user_, typed_password_))) OnAnswer(-1, nullptr);
}

// On success, builds a fresh record with only the client id, name and password; its other fields
// keep their defaults. On failure the dialog stays open for another try, unlike the progress
// dialog.
void CSignInExistingDlg::OnAnswer(int result, const srvmsg::Message* reply) {
    std::string guid, error;
    if (dialogs::ReadValidateAccountReply(result, reply, &guid, &error)) {
        record_ = dialogs::UserProfileRecord();
        record_.client_guid = guid;
        record_.username = typed_user_;
        record_.password = typed_password_;
        if (IsModal()) EndModal(IDOK);
        return;
    }
    SetStatus(error);
    // Must come before SetFocus, as a disabled control cannot take the focus.
    SetInputEnabled(true);
    user_->SetFocus();
    user_->SelectAll();
}

// ---- the loop

namespace dialogs {

namespace {

// The loop's view of the dialogs. Each Run method returns IDCANCEL without showing anything once
// the program is ending; otherwise it runs one modal dialog on the stack and returns its result
// through LoopResult. The store and network are held by reference and must outlive this object.
class AccountCreationUi : public IAccountCreationUi {
  public:
    AccountCreationUi(const ProfileStore& store, const AccountNetwork& network, std::function<bool()> ending,
                      bool closing_ends_program)
        : store_(store), network_(network), ending_(std::move(ending)), closing_ends_program_(closing_ends_program) {
        // The names registered here must match those that CGuestRegisterDlg::OnInitDialog reads.
        // If the options cannot be opened, the form gets null and shows the welcome without an
        // inviter.
        if (global_.Open(store_.root())) {
            global_.Register("InviteSenderUsername", "Global", CLiveOption::kTypeString);
            global_.Register("InviteSenderAlias", "Global", CLiveOption::kTypeString);
        }
    }
    int RunRegisterForm(UserProfileRecord* record) override {
        if (Ending()) return IDCANCEL;
        CGuestRegisterDlg form(*record, global_.IsOpen() ? &global_ : nullptr);
        if (closing_ends_program_) {
            // Closing the form is the end of the program here: the user is told and may go
            // back. A question ended from outside (the program's own end) lets it close.
            form.confirm_close = [this, &form] {
                if (Ending()) return true;
                CYesNoDlg question(EndWithoutAccountQuestion(), &form);
                return question.DoModal() != IDNO;
            };
        }
        const int result = LoopResult(form.DoModal());
        // The caller's record changes only on IDOK, so a cancelled form leaves the earlier values
        // in place.
        if (result == IDOK) *record = form.GetRecord();
        return result;
    }
    int RunSignInExisting(UserProfileRecord* record) override {
        if (Ending()) return IDCANCEL;
        CSignInExistingDlg dlg(network_);
        const int result = LoopResult(dlg.DoModal());
        if (result == IDOK) *record = dlg.GetRecord();
        return result;
    }
    int RunCreateProgress(UserProfileRecord* record, std::vector<std::string>* suggestions) override {
        if (Ending()) return IDCANCEL;
        CCreateAccountProgressDlg dlg(record, network_);
        // The suggestions are copied out after any result and replace the caller's list; they are
        // empty unless the name was taken.
        const int result = LoopResult(dlg.DoModal());
        *suggestions = dlg.GetSuggestions();
        return result;
    }
    int RunSuggestName(const std::vector<std::string>& suggestions, std::string* chosen) override {
        if (Ending()) return IDCANCEL;
        CSuggestNameDlg dlg(suggestions);
        // The chosen name is copied out even after a cancel, when it still holds the selected
        // radio's name, so the result must be checked first.
        const int result = LoopResult(dlg.DoModal());
        *chosen = dlg.GetChosenName();
        return result;
    }
    bool WriteUserProfile(const UserProfileRecord& record) override { return store_.WriteUserProfile(record); }
    void ShowError(const std::string& text) override { ShowErrorBoxText(text); }

  private:
    // Without a callback the program never counts as ending.
    bool Ending() const { return ending_ && ending_(); }

    const ProfileStore& store_;
    const AccountNetwork& network_;
    std::function<bool()> ending_;
    bool closing_ends_program_;
    CLiveOption global_;
};

}  // namespace

// wxID_CANCEL (5101) and the Windows IDCANCEL (2) are different numbers; the rest pass through,
// including the dialogs' own results such as kCreateNameTaken.
int LoopResult(int result) { return result == wxID_CANCEL ? IDCANCEL : result; }

std::string EndWithoutAccountQuestion() {
    return "Tarvo cannot start without an account, so closing this form ends Tarvo.\n\nEnd Tarvo now?";
}

bool CreateNewAccount(const ProfileStore& store, std::string* profile_id, const AccountNetwork& network,
                      std::function<bool()> ending, bool closing_ends_program) {
    AccountCreationUi ui(store, network, std::move(ending), closing_ends_program);
    // The cast names the interface to select the overload that runs the loop, not this function.
    // `ui` lives on the stack for the whole loop.
    return CreateNewAccount(static_cast<IAccountCreationUi&>(ui), profile_id);
}

}  // namespace dialogs
