/*
 * Lets the user pick which stored profile to start, and connects that dialog to the rule that
 * decides when picking is needed. ChooseUserProfile wraps the parent, the store and the ending
 * check in a ProfileChoiceUi, and the rule calls back through it to show the chooser or create an
 * account. In the chooser, BuildTemplate has to make the controls before OnInitDialog fills the
 * list. OnOK keeps the picked id in selected_, from where RunChooser copies it out once the modal
 * loop is over.
 */
#include "dialogs/account/account_mgmt_dlg.h"

#include <wx/checkbox.h>
#include <wx/clntdata.h>
#include <wx/listbox.h>
#include <wx/stattext.h>

#include "controls/live_button.h"
#include "controls/resource_images.h"
#include "controls/static_link.h"
#include "dialogs/account/account_create_dlgs.h"

namespace {

constexpr int kAccountMgmtBanner = 14177;
constexpr int kAccountMgmtProductIcon = 100;

}  // namespace

CAccountMgmtDlg::CAccountMgmtDlg(wxWindow* parent, const dialogs::ProfileStore& store)
    : CTarvoDlg(IDD_ACCOUNT_MGMT, parent, 6176, kAccountMgmtBanner), store_(store) {
    SetTemplate(230, 146, "Tarvo");
    // The event is not skipped, so wxWidgets' own handling of IDOK does not run after this and
    // OnOK alone decides whether the dialog closes.
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, IDOK);
}

void CAccountMgmtDlg::BuildTemplate() {
    wxRect r = DluRect(7, 7, 216, 10);
    new wxStaticText(this, wxID_ANY, "The following Tarvo usernames are available on this computer.  ",
                     r.GetPosition(), r.GetSize());
    r = DluRect(7, 20, 216, 66);
    list_ = new wxListBox(this, IDC_ACCOUNT_LIST, r.GetPosition(), r.GetSize(), 0, nullptr, wxLB_SINGLE | wxLB_SORT);
    list_->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { OnOK(); });
    r = DluRect(7, 91, 216, 10);
    always_ = new wxCheckBox(this, IDC_ACCOUNT_ALWAYS, "&Always sign in with the selected account", r.GetPosition(),
                             r.GetSize());
    r = DluRect(7, 106, 216, 10);
    link_ = new CStaticLink(this, IDC_ACCOUNT_NEW, "Create a new account or sign in with a different account",
                            r.GetPosition(), r.GetSize());
    // The callback captures nothing and finds its dialog from the link's top-level window;
    // EndModal is valid only while a modal loop runs, hence the IsModal test.
    link_->SetClickCallback(
        [](CStaticLink* link, std::intptr_t) {
            if (auto* dlg = dynamic_cast<wxDialog*>(wxGetTopLevelParent(link)); dlg && dlg->IsModal())
                dlg->EndModal(dialogs::kChooserCreateAccount);
        },
        0);
    r = DluRect(112, 125, 56, 14);
    (new CDlgButton(this, IDOK, "&Start Tarvo", r.GetPosition(), r.GetSize()))->SetDefault();
    r = DluRect(173, 125, 50, 14);
    new CDlgButton(this, IDCANCEL, "&Cancel", r.GetPosition(), r.GetSize());
}

bool CAccountMgmtDlg::OnInitDialog() {
    const bool result = CTarvoDlg::OnInitDialog();
    FillProfileList();
    wxIcon icon;
    icon.CopyFromBitmap(LoadResourceIcon(kAccountMgmtProductIcon, 32));
    SetIcon(icon);
    list_->SetFocus();
    return result;
}

void CAccountMgmtDlg::FillProfileList() {
    list_->Clear();
    for (const std::string& id : store_.EnumUserProfiles()) {
        std::string user, screen;
        // A profile without both names never finished its account: nothing to show for it.
        if (!store_.ReadProfileNames(id, &user, &screen)) continue;
        // The id travels with its line as client data, which the list box owns and deletes.
        // Positions can't stand in for it: lines are sorted and some profiles skipped, so if "zoe
        // (Z)" is added before "amy (A)", amy still ends up at index 0.
        list_->Append(wxString::FromUTF8(user + " (" + screen + ")"), new wxStringClientData(wxString::FromUTF8(id)));
    }
    if (list_->GetCount() > 0) list_->SetSelection(0);
}

void CAccountMgmtDlg::OnOK() {
    const int at = list_->GetSelection();
    if (at == wxNOT_FOUND) return;
    auto* data = static_cast<wxStringClientData*>(list_->GetClientObject(static_cast<unsigned>(at)));
    if (!data) return;
    selected_ = data->GetData().utf8_string();
    store_.SetDefaultUser(always_->GetValue() ? selected_ : std::string());
    EndModal(IDOK);
}

// Overwrites *id even when nothing was chosen, leaving it empty.
bool CAccountMgmtDlg::GetSelectedProfile(std::string* id) const {
    *id = selected_;
    return !selected_.empty();
}

namespace dialogs {

namespace {

class ProfileChoiceUi : public IProfileChoiceUi {
  public:
    ProfileChoiceUi(wxWindow* parent, const ProfileStore& store, std::function<bool()> ending)
        : parent_(parent), store_(store), ending_(std::move(ending)) {}
    bool CreateNewAccount(std::string* profile_id, bool giving_up_ends_program) override {
        // The qualification is needed: a plain CreateNewAccount would find this member, which
        // hides the free function.
        return dialogs::CreateNewAccount(store_, profile_id, DefaultAccountNetwork(), ending_,
                                         giving_up_ends_program);
    }
    int RunChooser(std::string* profile_id) override {
        // Asked anew before each chooser is built; an empty function means there is nothing to
        // ask.
        if (ending_ && ending_()) return IDCANCEL;
        CAccountMgmtDlg dlg(parent_, store_);
        const int result = LoopResult(dlg.DoModal());
        if (result == IDOK) dlg.GetSelectedProfile(profile_id);
        return result;
    }

  private:
    wxWindow* parent_;
    const ProfileStore& store_;
    std::function<bool()> ending_;
};

}  // namespace

bool ChooseUserProfile(wxWindow* parent, const ProfileStore& store, bool force, std::string* profile_id,
                       std::function<bool()> ending) {
    ProfileChoiceUi ui(parent, store, std::move(ending));
    // Not a recursion: the argument types pick the overload that takes the profile ids and a ui.
    // That ui is a local, so it serves only for the length of this call.
    return ChooseUserProfile(store.EnumUserProfiles(), store.DefaultUser(), force, ui, profile_id);
}

}  // namespace dialogs
