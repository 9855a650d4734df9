/*
 * Builds the dialogs in which a user picks e-mail addresses, plus the small form that edits one
 * name and address. Each list row carries a pointer to a PickerEntry, so handlers go from row to
 * entry through RowEntry, ask the logic to make the change, and touch the row only when it did.
 * BuildTemplate makes the controls, OnInitDialog adds the columns and starts reading the address
 * books, and the callback of that read fills the list. In the larger picker the recipient rows and
 * the logic's recipients must stay in the same order. The caller's choices are written only in
 * OnOK and Finish.
 */
#include "dialogs/contacts/email_pickers.h"

#include <wx/filedlg.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "controls/busy_mark.h"
#include "controls/email_picker.h"
#include "controls/gui_helpers.h"
#include "controls/lists/check_combo.h"
#include "controls/lists/custom_list.h"
#include "controls/live_button.h"
#include "core/string_table.h"
#include "core/text_helpers.h"
#include "dialogs/account/prompts.h"
#include "dialogs/model/contacts/address_book_files.h"

using dialogs::contacts::CEmailPickerLogic;
using dialogs::contacts::PickerEntry;

namespace {

constexpr int kBannerBitmap = 14175;
constexpr int kMissingBooksString = 6317;

// Report list, full-row selection, the columns "Name" and "Email address".
CCustomListCtrl* MakeAddressList(wxWindow* parent, int id, bool several) {
    long style = wxLC_REPORT | wxBORDER_SUNKEN;
    // A report list lets several rows be selected unless this flag is set; the simple picker sets
    // it because it hands back one address.
    if (!several) style |= wxLC_SINGLE_SEL;
    auto* list = new CCustomListCtrl(parent, id, wxDefaultPosition, wxDefaultSize, style);
    return list;
}

// The second column takes what the first leaves, but at least 40 pixels: a client width of 300
// with a name width of 100 gives 199, while a client width of 120 would leave 19 and so gives 40.
void AddColumns(CCustomListCtrl* list, int name_width) {
    list->InsertColumn(0, Wx(LoadTarvoString(8136)), wxLIST_FORMAT_LEFT, name_width);
    list->InsertColumn(1, Wx(LoadTarvoString(8135)), wxLIST_FORMAT_LEFT,
                       std::max(40, list->GetClientSize().x - name_width - 1));
}

// The row borrows the entry: the pointer is kept as item data and read back by RowEntry, so the
// entry must outlive the row and must not be null. Inserting at the current item count puts the
// row last.
long AppendRow(CCustomListCtrl* list, PickerEntry* entry) {
    const long row = list->InsertItem(list->GetItemCount(), Wx(entry->name));
    list->SetItem(row, 1, Wx(entry->email));
    list->SetItemPtrData(row, reinterpret_cast<wxUIntPtr>(entry));
    return row;
}

// Starting from -1 makes the search include row 0. The result is in ascending order, which
// OnRemove and OnDelete rely on when they walk it backwards, and OnEdit and OnRemove when they
// take front() as the topmost row.
std::vector<long> SelectedRows(CCustomListCtrl* list) {
    std::vector<long> rows;
    for (long i = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i != -1;
         i = list->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        rows.push_back(i);
    return rows;
}

// Rows out of range are ignored, so callers may pass -1, or row 0 of an empty list, without a
// check of their own.
void ShowRow(CCustomListCtrl* list, long row) {
    if (row < 0 || row >= list->GetItemCount()) return;
    list->SelectItem(row);
    list->EnsureVisible(row);
}

// The line that says the address books are being read: a busy mark that moves while the read
// runs (the window is never held for it) and its text.
void MakeReadingLine(CTarvoDlg* dlg, const wxRect& line, CBusyMark** mark, wxStaticText** text) {
    *mark = new CBusyMark;
    (*mark)->Create(dlg, wxID_ANY);
    // The mark keeps its best size and is centred in the height of the line: a 16 pixel mark in a
    // 30 pixel line starts 7 pixels down.
    const wxSize size = (*mark)->GetBestSize();
    (*mark)->SetSize(line.x, line.y + (line.height - size.y) / 2, size.x, size.y);
    *text = new wxStaticText(dlg, IDC_EMAIL_READING, "Reading your address books...");
    // The text starts one and a half mark widths in, and its width shrinks by the same amount so
    // that it ends where the line ends: a 16 pixel mark gives a gap of 24.
    const int gap = size.x + size.x / 2;
    (*text)->SetPosition(wxPoint(line.x + gap, line.y + (line.height - (*text)->GetBestSize().y) / 2));
    (*text)->SetSize(line.width - gap, (*text)->GetBestSize().y);
}

// Does nothing until MakeReadingLine has made both controls. The mark is stopped as well as
// hidden, so it does not go on animating unseen.
void ShowReading(CBusyMark* mark, wxStaticText* text, bool reading) {
    if (!mark || !text) return;
    mark->Show(reading);
    text->Show(reading);
    if (reading)
        mark->Play();
    else
        mark->Stop();
}

// "Address books..." shared by both pickers: the chosen files replace the stored list.
bool ChooseAndStoreBooks(wxWindow* parent, const AddressBookChooser& choose,
                         const std::function<void(const std::vector<std::string>&)>& store) {
    std::vector<std::string> files;
    // An empty std::function throws when it is called, so the chooser is tested first. Cancel and
    // an empty choice both end here, which keeps the stored list from being replaced by nothing.
    if (!choose || !choose(parent, &files) || files.empty()) return false;
    if (store) store(files);
    return true;
}

}  // namespace

AddressBookChooser DefaultAddressBookChooser() {
    // The paths are appended to the caller's vector, which is not cleared first, and it is left
    // alone on Cancel. The capital patterns are there because some platforms match file names by
    // case; "All files" reaches any other spelling.
    return [](wxWindow* parent, std::vector<std::string>* files) {
        wxFileDialog dlg(parent, "Choose your address books", wxEmptyString, wxEmptyString,
                         "Address books (*.vcf;*.ldif;*.csv)|*.vcf;*.vcard;*.ldif;*.ldi;*.csv;*.VCF;*.LDIF;*.CSV|"
                         "All files|*",
                         wxFD_OPEN | wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST);
        if (dlg.ShowModal() != wxID_OK) return false;
        wxArrayString paths;
        // With wxFD_MULTIPLE the choice has to be read through GetPaths; GetPath is for a single
        // file.
        dlg.GetPaths(paths);
        for (const wxString& p : paths) files->push_back(Utf8(p));
        return true;
    };
}

// ---- CEditEmailDlg ------------------------------------------------------------------------

CEditEmailDlg::CEditEmailDlg(wxWindow* parent) : CTarvoDlg(IDD_EDIT_EMAIL, parent, 6339, kBannerBitmap) {
    SetTemplate(220, 66, "Email Address");
}

// Call this before DoModal: OnInitDialog copies the two texts into the edits, and a later call
// would not reach them.
void CEditEmailDlg::SetEntry(const std::string& name, const std::string& email) {
    name_ = name;
    email_ = email;
}

// Gives the stored texts, not what the edits hold now. They change only when OnOK accepts the
// input, so after Cancel these are still the texts given to SetEntry. Either pointer may be null.
void CEditEmailDlg::GetEntry(std::string* name, std::string* email) const {
    if (name) *name = name_;
    if (email) *email = email_;
}

void CEditEmailDlg::BuildTemplate() {
    Place(new wxStaticText(this, wxID_ANY, "&Name:"), DluRect(8, 10, 36, 8));
    name_edit_ = Place(new wxTextCtrl(this, IDC_EMAIL_NAME, wxString()), DluRect(46, 8, 166, 13));
    name_edit_->SetMaxLength(40);
    Place(new wxStaticText(this, wxID_ANY, "&Email:"), DluRect(8, 28, 36, 8));
    email_edit_ = Place(new wxTextCtrl(this, IDC_EMAIL_TYPED, wxString()), DluRect(46, 26, 166, 13));
    email_edit_->SetMaxLength(80);
    auto* ok = Place(new CDlgButton(this, IDOK, "&OK"), DluRect(106, 46, 50, 14));
    ok->SetDefault();
    Place(new CDlgButton(this, IDCANCEL, "&Cancel"), DluRect(162, 46, 50, 14));
    // The event is not skipped, so it goes no further than OnOK, which may decide to keep the form
    // open.
    ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });
    // While the user types, OK only asks for some text in the address; whether it is a proper
    // address is checked once, in OnOK.
    email_edit_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
        SetControlEnabled(IDOK, !email_edit_->GetValue().IsEmpty());
    });
}

bool CEditEmailDlg::OnInitDialog() {
    if (!CTarvoDlg::OnInitDialog()) return false;
    // ChangeValue, unlike SetValue, sends no text event, so the handler that enables OK does not
    // run here and the button's first state has to be set by hand below.
    name_edit_->ChangeValue(Wx(name_));
    email_edit_->ChangeValue(Wx(email_));
    SetControlEnabled(IDOK, !email_.empty());
    name_edit_->SetFocus();
    return true;
}

// Both texts are stored only after the address has passed, so a refused input leaves the earlier
// entry whole. An empty name is accepted.
void CEditEmailDlg::OnOK() {
    const std::string name = Utf8(name_edit_->GetValue());
    const std::string email = Utf8(email_edit_->GetValue());
    if (email.empty() || !CheckEmailAddress(email, this)) return;  // stays open
    name_ = name;
    email_ = email;
    // EndModal may only be called on a dialog that is running modally, hence the test; without a
    // modal loop the texts are stored and the window stays.
    if (IsModal()) EndModal(IDOK);
}

// ---- CSelectEmailDlg ----------------------------------------------------------------------

CSelectEmailDlg::CSelectEmailDlg(wxWindow* parent, controls::EmailChoices* result,
                                 dialogs::contacts::EmailPickerServices services)
    : CTarvoDlg(IDD_SELECT_EMAIL, parent, 8240, kBannerBitmap), logic_(std::move(services)), result_(result) {
    SetTemplate(330, 232, "Share");
    // The name and address go in as presets and come back as results. On Cancel neither is
    // written, so the caller's strings keep their values.
    edit_entry = [](wxWindow* owner, std::string* name, std::string* email) {
        CEditEmailDlg dlg(owner);
        dlg.SetEntry(*name, *email);
        if (dlg.DoModal() != IDOK) return false;
        dlg.GetEntry(name, email);
        return true;
    };
    choose_books = DefaultAddressBookChooser();
    store_books = [](const std::vector<std::string>& files) { dialogs::contacts::StoreAddressBookFiles(files); };
}

void CSelectEmailDlg::BuildTemplate() {
    Place(new CGrpBox(this, 4085, "Send email invites to selected addresses"), DluRect(6, 3, 318, 205));
    Place(new wxStaticText(this, wxID_ANY, "T&ype address or select from list below:"), DluRect(14, 16, 226, 8));
    // Without wxTE_PROCESS_ENTER the edit sends no wxEVT_TEXT_ENTER, and the Enter handler bound
    // below would not run.
    typed_ = Place(new wxTextCtrl(this, IDC_EMAIL_TYPED, wxString(), wxDefaultPosition, wxDefaultSize,
                                  wxTE_PROCESS_ENTER),
                   DluRect(14, 27, 226, 13));
    typed_->SetMaxLength(80);
    Place(new CDlgButton(this, IDC_EMAIL_ADD, "&Add"), DluRect(246, 26, 70, 14));
    list_ = Place(MakeAddressList(this, IDC_EMAIL_LIST, true), DluRect(14, 45, 226, 86));
    Place(new CDlgButton(this, IDC_EMAIL_NEW, "&New Contact..."), DluRect(246, 45, 70, 14));
    Place(new CDlgButton(this, IDC_EMAIL_EDIT, "&Edit..."), DluRect(246, 63, 70, 14));
    Place(new CDlgButton(this, IDC_EMAIL_DELETE, "&Delete"), DluRect(246, 81, 70, 14));
    Place(new CDlgButton(this, IDC_EMAIL_BOOKS, "Address &books..."), DluRect(246, 117, 70, 14));
    Place(new CDlgButton(this, IDC_EMAIL_TO, "&To:>"), DluRect(14, 137, 40, 14));
    recipients_ = Place(MakeAddressList(this, IDC_EMAIL_RECIPIENTS, true), DluRect(60, 137, 180, 64));
    Place(new CDlgButton(this, IDC_EMAIL_REMOVE, "&Remove"), DluRect(246, 137, 70, 14));
    auto* ok = Place(new CDlgButton(this, IDOK, "&OK"), DluRect(214, 213, 50, 14));
    ok->SetDefault();
    Place(new CDlgButton(this, IDCANCEL, "&Cancel"), DluRect(270, 213, 50, 14));
    MakeReadingLine(this, DluRect(8, 213, 200, 14), &reading_mark_, &reading_text_);

    // Button events travel up to the parent window, so the handlers are bound on the dialog by
    // control id and no button pointers need to be kept.
    auto on = [this](int id, void (CSelectEmailDlg::*handler)()) {
        Bind(wxEVT_BUTTON, [this, handler](wxCommandEvent&) { (this->*handler)(); }, id);
    };
    on(IDC_EMAIL_ADD, &CSelectEmailDlg::OnAdd);
    on(IDC_EMAIL_NEW, &CSelectEmailDlg::OnNew);
    on(IDC_EMAIL_EDIT, &CSelectEmailDlg::OnEdit);
    on(IDC_EMAIL_DELETE, &CSelectEmailDlg::OnDelete);
    on(IDC_EMAIL_BOOKS, &CSelectEmailDlg::OnBooks);
    on(IDOK, &CSelectEmailDlg::OnOK);
    // OnTo and OnRemove take a row number: -1 means the rows selected now, as for the buttons, and
    // a number from 0 up means just that row, as for an activated one.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnTo(-1); }, IDC_EMAIL_TO);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRemove(-1); }, IDC_EMAIL_REMOVE);
    typed_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { UpdateButtons(); });
    // Enter adds the typed address (or says why it cannot be one); with nothing typed it is
    // the dialog's OK.
    typed_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) {
        if (TypedText().empty()) {
            OnOK();
        } else {
            OnAdd();
        }
    });
    // A change of selection can send several events, one for each row that gains or loses it.
    // CallAfter puts the update off until the current event is done, so UpdateButtons reads the
    // selection the list has settled on.
    for (auto type : {wxEVT_LIST_ITEM_SELECTED, wxEVT_LIST_ITEM_DESELECTED}) {
        list_->Bind(type, [this](wxListEvent& e) {
            e.Skip();
            CallAfter([this] { UpdateButtons(); });
        });
        recipients_->Bind(type, [this](wxListEvent& e) {
            e.Skip();
            CallAfter([this] { UpdateButtons(); });
        });
    }
    list_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) { OnTo(e.GetIndex()); });
    recipients_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) { OnRemove(e.GetIndex()); });
    // The Delete key does what the list's remove button does.
    list_->Bind(wxEVT_LIST_KEY_DOWN, [this](wxListEvent& e) {
        // The key follows the button's state, so a selection that CanEditSelection refuses cannot
        // be deleted from the keyboard either.
        if (e.GetKeyCode() == WXK_DELETE && FindWindow(IDC_EMAIL_DELETE)->IsEnabled())
            OnDelete();
        else
            e.Skip();
    });
    recipients_->Bind(wxEVT_LIST_KEY_DOWN, [this](wxListEvent& e) {
        // No button state is needed here, since OnRemove(-1) returns at once when no row is
        // selected.
        if (e.GetKeyCode() == WXK_DELETE)
            OnRemove(-1);
        else
            e.Skip();
    });
}

bool CSelectEmailDlg::OnInitDialog() {
    if (!CTarvoDlg::OnInitDialog()) return false;
    for (CCustomListCtrl* l : {list_, recipients_}) {
        // Two equal columns that together stay just inside the client width: 301 pixels give 149
        // each, 298 in all.
        const int half = l->GetClientSize().x / 2 - 1;
        l->InsertColumn(0, Wx(LoadTarvoString(8136)), wxLIST_FORMAT_LEFT, half);
        l->InsertColumn(1, Wx(LoadTarvoString(8135)), wxLIST_FORMAT_LEFT, half);
    }
    // The saved addresses are listed before the books are read, so the picker can be used
    // meanwhile. ReadBooks comes last because its answer may arrive at once and needs the columns
    // in place.
    logic_.LoadSaved();
    FillAddressList();
    UpdateButtons();
    ReadBooks();
    return true;
}

void CSelectEmailDlg::ReadBooks() {
    // The reading line is shown before LoadBooks, not after: books that have not changed are
    // delivered at once, and the other order would leave the mark running after the callback had
    // stopped it.
    ShowReading(reading_mark_, reading_text_, true);
    // The result flag is ignored, because the list has the saved addresses to show whether or not
    // a book was found.
    logic_.LoadBooks([this](bool) {
        ShowReading(reading_mark_, reading_text_, false);
        FillAddressList();
        UpdateButtons();
    });
}

// Returns null for a null list or a row out of range, otherwise the pointer AppendRow stored. It
// is static so that the simple picker can use it for its own list.
PickerEntry* CSelectEmailDlg::RowEntry(CCustomListCtrl* list, long row) {
    if (!list || row < 0 || row >= list->GetItemCount()) return nullptr;
    return reinterpret_cast<PickerEntry*>(list->GetItemData(row));
}

void CSelectEmailDlg::FillAddressList() {
    // Filled again when the address books come in: the rows the user chose stay chosen.
    std::vector<PickerEntry*> chosen;
    // Choices are remembered by entry pointer, not by row number, because new addresses can move
    // the rows: an entry at row 2 may come back at row 7. The pointers are only compared, not
    // followed.
    for (long row : SelectedRows(list_)) chosen.push_back(RowEntry(list_, row));
    // Frozen while it is emptied and refilled, so the list is repainted once and not for each row.
    list_->Freeze();
    list_->DeleteAllItems();
    long first_chosen = -1;
    for (PickerEntry* e : logic_.ListEntries()) {
        const long row = AppendRow(list_, e);
        if (std::find(chosen.begin(), chosen.end(), e) == chosen.end()) continue;
        list_->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        if (first_chosen < 0) first_chosen = row;
    }
    list_->Thaw();
    if (first_chosen >= 0)
        list_->EnsureVisible(first_chosen);
    else
        ShowRow(list_, 0);
    // A typed recipient the books know shows their name now.
    for (long r = 0; r < recipients_->GetItemCount(); ++r) {
        if (const PickerEntry* e = RowEntry(recipients_, r)) recipients_->SetItem(r, 0, Wx(e->name));
    }
}

// The new row goes to the end and keeps that place until FillAddressList next lists the entries in
// the logic's order. The old selection is cleared first so that the new row alone is selected.
long CSelectEmailDlg::AppendAddressRow(PickerEntry* entry) {
    const long row = AppendRow(list_, entry);
    list_->DeselectAll();
    ShowRow(list_, row);
    return row;
}

void CSelectEmailDlg::AddAsRecipient(PickerEntry* entry) {
    // The logic decides before a row is made, so a refused address leaves both sides unchanged and
    // row numbers still match recipient positions.
    if (!logic_.AddRecipient(entry)) return;  // that address is listed already
    const long row = AppendRow(recipients_, entry);
    recipients_->DeselectAll();
    ShowRow(recipients_, row);
}

void CSelectEmailDlg::UpdateButtons() {
    std::vector<const PickerEntry*> selected;
    for (long row : SelectedRows(list_)) selected.push_back(RowEntry(list_, row));
    SetControlEnabled(IDC_EMAIL_TO, !selected.empty());
    // The chosen entries, not the row count alone, decide whether Edit and Delete are offered, and
    // both always get the same state.
    const bool editable = dialogs::contacts::CanEditSelection(selected);
    SetControlEnabled(IDC_EMAIL_EDIT, editable);
    SetControlEnabled(IDC_EMAIL_DELETE, editable);
    SetControlEnabled(IDC_EMAIL_REMOVE, recipients_->GetSelectedItemCount() > 0);
    SetControlEnabled(IDC_EMAIL_ADD, IsValidEmailAddress(Utf8(typed_->GetValue())));
}

std::string CSelectEmailDlg::TypedText() const {
    std::string text = Utf8(typed_->GetValue());
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

void CSelectEmailDlg::OnAdd() {
    const std::string email = TypedText();
    if (!CheckEmailAddress(email, this)) return;  // message shown
    // An address that is a recipient already adds no row, yet the edit is still cleared below.
    // Only a refused address stays in the edit, and OnOK relies on that difference.
    AddAsRecipient(logic_.Typed(email));
    typed_->ChangeValue(wxString());
    // ChangeValue sent no text event, so the Add button is brought up to date here.
    UpdateButtons();
}

void CSelectEmailDlg::OnTo(long only_row) {
    const std::vector<long> rows = only_row >= 0 ? std::vector<long>{only_row} : SelectedRows(list_);
    // Each added row takes the selection from the one before, so after several the last one added
    // is selected. The rows in the address list stay where they are.
    for (long row : rows) AddAsRecipient(RowEntry(list_, row));
    UpdateButtons();
}

void CSelectEmailDlg::OnRemove(long only_row) {
    const std::vector<long> rows = only_row >= 0 ? std::vector<long>{only_row} : SelectedRows(recipients_);
    if (rows.empty()) return;
    // From the bottom up, so the indices of the rows still to go stay right; the recipients
    // are kept in row order.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        // With rows 1 and 3 selected, 3 goes first and then 1; the other way round, the old row 3
        // would have become row 2. The row number also serves as the position in the logic, so
        // both deletions belong together.
        recipients_->DeleteItem(*it);
        logic_.RemoveRecipient(static_cast<std::size_t>(*it));
    }
    recipients_->DeselectAll();
    ShowRow(recipients_, dialogs::contacts::RowAfterDelete(rows.front(), recipients_->GetItemCount()));
    UpdateButtons();
}

void CSelectEmailDlg::OnNew() {
    std::string name, email;
    // Cancel and an empty address end here, and nothing is saved.
    if (!edit_entry || !edit_entry(this, &name, &email) || email.empty()) return;
    // A null entry means that nothing was created, so no row is added.
    if (PickerEntry* entry = logic_.CreateSaved(name, email)) AppendAddressRow(entry);
    UpdateButtons();
}

void CSelectEmailDlg::OnEdit() {
    const std::vector<long> rows = SelectedRows(list_);
    if (rows.empty()) return;
    PickerEntry* entry = RowEntry(list_, rows.front());
    // Entries that come from the address books are not saved ones and cannot be edited here.
    if (!entry || !entry->saved()) return;
    // The form works on copies, so Cancel or a refused update leaves the entry as it was.
    std::string name = entry->name, email = entry->email;
    if (!edit_entry || !edit_entry(this, &name, &email)) return;
    // The row shows the new texts only when the database took them.
    if (!logic_.UpdateSaved(entry, name, email)) return;
    list_->SetItem(rows.front(), 0, Wx(entry->name));
    list_->SetItem(rows.front(), 1, Wx(entry->email));
    // A recipient row of the same entry shows the change too.
    for (long r = 0; r < recipients_->GetItemCount(); ++r) {
        // The same entry is recognised by its pointer, so another recipient with an equal name is
        // not renamed.
        if (RowEntry(recipients_, r) != entry) continue;
        recipients_->SetItem(r, 0, Wx(entry->name));
        recipients_->SetItem(r, 1, Wx(entry->email));
    }
}

void CSelectEmailDlg::OnDelete() {
    const std::vector<long> rows = SelectedRows(list_);
    long last_deleted = -1;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        // The row loses its selection whether or not it can be deleted, so entries that stay are
        // not left selected.
        list_->DeselectItem(*it);
        // Only saved rows go, and only when the database deleted them; recipients stay.
        if (logic_.DeleteSaved(RowEntry(list_, *it))) {
            list_->DeleteItem(*it);
            // The walk goes upwards through the list, so this ends as the topmost deleted row:
            // with rows 2 and 5 deleted it is 2. It stays -1 when none went, and then no row is
            // selected afresh.
            last_deleted = *it;
        }
    }
    if (last_deleted >= 0) ShowRow(list_, dialogs::contacts::RowAfterDelete(last_deleted, list_->GetItemCount()));
    UpdateButtons();
}

// The same logic reads the new files, so the recipients chosen so far are kept; the simple picker
// starts a new logic instead.
void CSelectEmailDlg::OnBooks() {
    if (!ChooseAndStoreBooks(this, choose_books, store_books)) return;
    ReadBooks();  // the saved addresses are in the map already
}

void CSelectEmailDlg::OnOK() {
    // An address still in the edit is one the user means to send to: it joins the recipients,
    // or, when it is no address, the dialog says so and stays open.
    if (!TypedText().empty()) {
        const std::size_t before = logic_.Recipients().size();
        OnAdd();
        // Text still in the edit and an unchanged count mean that OnAdd refused the address. A
        // duplicate leaves the count unchanged too, but clears the edit, so the dialog goes on to
        // close.
        if (!TypedText().empty() && logic_.Recipients().size() == before) return;
    }
    if (result_) *result_ = logic_.RecipientChoices();
    if (IsModal()) EndModal(IDOK);
}

// ---- CSimpleSelectEmailDlg ----------------------------------------------------------------

CSimpleSelectEmailDlg::CSimpleSelectEmailDlg(wxWindow* parent, controls::EmailChoices* result,
                                             dialogs::contacts::EmailPickerServices services)
    : CTarvoDlg(IDD_SIMPLE_SELECT_EMAIL, parent, 8240, kBannerBitmap),
      services_(std::move(services)),
      result_(result) {
    SetTemplate(262, 190, "Email Invites");
    choose_books = DefaultAddressBookChooser();
    store_books = [](const std::vector<std::string>& files) { dialogs::contacts::StoreAddressBookFiles(files); };
    show_missing_notice = &CSimpleSelectEmailDlg::ShowDefaultMissingNotice;
}

void CSimpleSelectEmailDlg::ShowDefaultMissingNotice(wxWindow* parent) {
    ShowSuppressibleNotice(kMissingBooksString, "MissingWAB", parent);
}

void CSimpleSelectEmailDlg::BuildTemplate() {
    Place(new CGrpBox(this, 4085, "Email addresses"), DluRect(6, 3, 250, 160));
    auto* text = Place(new wxStaticText(this, wxID_ANY,
                                        "The following email addresses were found on this computer.  Select one "
                                        "and click OK."),
                       DluRect(14, 16, 234, 18));
    // Wrap takes pixels, so DluRect is used just to convert the width of 234 dialog units.
    text->Wrap(DluRect(0, 0, 234, 8).width);
    list_ = Place(MakeAddressList(this, IDC_EMAIL_LIST, false), DluRect(14, 36, 234, 108));
    MakeReadingLine(this, DluRect(14, 146, 234, 12), &reading_mark_, &reading_text_);
    Place(new CDlgButton(this, IDC_EMAIL_BOOKS, "Address &books..."), DluRect(6, 170, 74, 14));
    auto* ok = Place(new CDlgButton(this, IDOK, "&OK"), DluRect(150, 170, 50, 14));
    ok->SetDefault();
    Place(new CDlgButton(this, IDCANCEL, "&Cancel"), DluRect(206, 170, 50, 14));
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Finish(-1); }, IDOK);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            if (!ChooseAndStoreBooks(this, choose_books, store_books)) return;
            // Passing false keeps the notice about missing addresses to the first read; an empty
            // result from files the user has just chosen shows as an empty list.
            ReadBooks(false);
        },
        IDC_EMAIL_BOOKS);
    list_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) { Finish(e.GetIndex()); });
}

bool CSimpleSelectEmailDlg::OnInitDialog() {
    if (!CTarvoDlg::OnInitDialog()) return false;
    const int name_width = DluRect(0, 0, 100, 8).width;
    AddColumns(list_, name_width);
    // The client width is measured again now that both columns are in, and the second column is
    // set to what remains.
    list_->SetColumnWidth(1, std::max(40, list_->GetClientSize().x - name_width - 1));
    ReadBooks(true);
    return true;
}

// Runs when the picker opens and again after each choice of files. services_ is passed without a
// move because every run builds its logic from it.
void CSimpleSelectEmailDlg::ReadBooks(bool first) {
    // A new logic: the entries of the files named before go, and so does a read still under way.
    logic_ = std::make_unique<CEmailPickerLogic>(services_);
    // The old rows point to entries of the logic just replaced, so they must go before RowEntry
    // can hand one out.
    list_->DeleteAllItems();
    ShowReading(reading_mark_, reading_text_, true);
    logic_->LoadBooks([this, first](bool found) {
        ShowReading(reading_mark_, reading_text_, false);
        Fill(found);
        // Said once the picker shows (it stays open, empty, for "Address books...").
        if (first && (!found || logic_->EntryCount() == 0))
            CallAfter([this] {
                if (show_missing_notice) show_missing_notice(this);
            });
    });
}

// Without a successful read the list stays empty. Otherwise the first row is selected, so OK has
// an address to return at once.
void CSimpleSelectEmailDlg::Fill(bool imported) {
    list_->DeleteAllItems();
    if (!imported) return;
    for (PickerEntry* e : logic_->ListEntries()) AppendRow(list_, e);  // by name: none is saved
    ShowRow(list_, 0);
}

// An activated row is passed by number and used whatever the selection is. With -1 and nothing
// selected the picker still closes with OK, and the result is built from an empty list.
void CSimpleSelectEmailDlg::Finish(long only_row) {
    std::vector<const PickerEntry*> chosen;
    const std::vector<long> rows = only_row >= 0 ? std::vector<long>{only_row} : SelectedRows(list_);
    for (long row : rows) chosen.push_back(CSelectEmailDlg::RowEntry(list_, row));
    if (result_) *result_ = CEmailPickerLogic::AddressChoices(chosen);
    if (IsModal()) EndModal(IDOK);
}

void RegisterEmailPickers() {
    // The reader is registered before the choosers, so it is in place by the time a picker can be
    // opened through them.
    dialogs::contacts::RegisterAddressBookReader();
    RegisterEmailChoosers(
        [](wxWindow* owner, controls::EmailChoices* chosen, bool) {
            // Each call runs a new dialog that is destroyed on return together with its entries.
            // The choices are therefore written to the caller's object before the modal loop ends,
            // and true is returned only for OK.
            CSelectEmailDlg dlg(owner, chosen);
            return dlg.DoModal() == IDOK;
        },
        [](wxWindow* owner, controls::EmailChoices* chosen, bool) {
            CSimpleSelectEmailDlg dlg(owner, chosen);
            return dlg.DoModal() == IDOK;
        });
}
