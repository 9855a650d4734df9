/*
 * Builds a modal settings dialog from a layout of categories and pages, moves values between the
 * settings store and the controls, and runs follow-up work once the user accepts. Values go from
 * the store through a page's binding table into its controls when the page is created, and return
 * the same way at OK, after the pages were checked. During that check the pages note in the
 * dialog's shared changes record what differs. ShowOptionsDialog snapshots the settings first,
 * then hands snapshot, store and changes to ApplyOptionsAfterOk. A flag marks the state where the
 * book holds a page but the user picked none.
 */
#include "dialogs/options/options_dlg.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/datectrl.h>
#include <wx/dateevt.h>
#include <wx/radiobut.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/treebook.h>
#include <wx/treectrl.h>

#include "controls/dialog/message_boxes.h"
#include "controls/live_button.h"
#include "core/live_event.h"
#include "core/live_option.h"
#include "core/log_window.h"
#include "core/string_table.h"
#include "dialogs/options/profile_update_dlg.h"
#include "platform/autostart.h"
#include "platform/xdg.h"
#include "services/online_status.h"
#include "services/server/server_config.h"
#include "controls/gui_helpers.h"

namespace {

constexpr int kOptionsBanner = 14177;
constexpr int kTreeWidthDlu = 120;
constexpr int kPageWidthDlu = 350;
constexpr int kPageHeightDlu = 250;

// A category's own page: its description.
class COptCatDescPage : public COptionPage {
  public:
    COptCatDescPage(wxWindow* parent, COptionsDlg* owner, const dialogs::OptionsPageInfo& info, CLiveOption& store,
                    int description_id)
        : COptionPage(parent, owner, info, store), description_id_(description_id) {}

  protected:
    void BuildControls() override {
        // Wrap takes pixels while Place takes dialog units, so the label is placed first and its
        // resulting pixel width is read back for the wrap.
        auto* text = new wxStaticText(this, dialogs::kCtlDescription, wxString::FromUTF8(LoadTarvoString(description_id_)));
        Place(text, 7, 7, kPageWidthDlu - 14, 40);
        text->Wrap(text->GetSize().x);
    }

  private:
    int description_id_;
};

// A month outside 1 to 12 or a day outside 1 to 31 gives an invalid wxDateTime, which WriteControl
// passes to the picker as "no date". wxDateTime counts months from 0, so wMonth 3 becomes month 2,
// March.
wxDateTime ToWx(const core::SystemTime& date) {
    if (date.wMonth < 1 || date.wMonth > 12 || date.wDay < 1 || date.wDay > 31) return wxDateTime();
    return wxDateTime(static_cast<wxDateTime::wxDateTime_t>(date.wDay), static_cast<wxDateTime::Month>(date.wMonth - 1),
                      static_cast<int>(date.wYear));
}

// Needs a valid date; ReadControl checks that before calling. The month goes back to counting from
// 1, and the weekday counts from Sunday as 0. The fields not assigned here keep their defaults.
core::SystemTime FromWx(const wxDateTime& when) {
    core::SystemTime date;
    date.wYear = static_cast<std::uint16_t>(when.GetYear());
    date.wMonth = static_cast<std::uint16_t>(when.GetMonth() + 1);
    date.wDay = static_cast<std::uint16_t>(when.GetDay());
    date.wDayOfWeek = static_cast<std::uint16_t>(when.GetWeekDay());
    return date;
}

}  // namespace

// --- COptionPage -------------------------------------------------------------------------

COptionPage::COptionPage(wxWindow* parent, COptionsDlg* owner, const dialogs::OptionsPageInfo& info,
                         CLiveOption& store)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL),
      owner_(owner),
      flag_(info.flag),
      caption_(info.caption),
      table_(info.rows, store) {}

// Kept apart from the constructor because BuildControls, Prepare and AfterLoad are virtual, and a
// call from the base constructor would not reach the derived page. The controls have to exist
// before the loop, which looks each one up by its id.
void COptionPage::Create() {
    if (created_) return;
    created_ = true;
    BuildControls();
    Prepare();
    for (const dialogs::OptionBinding& row : table_.Rows()) {
        // A row without a control is logged and passed over, and the other rows still load.
        // CheckBindings and SaveBindings skip the same row, so its setting is not written from
        // here.
        if (!Control(row.control)) {
            LogPrintf("Options: page \"%s\" has no control %d.\n", caption_.c_str(), row.control);
            continue;
        }
        dialogs::ControlValue value;
        // The shape carries the combo's values and the radio count that AddCombo and AddRadioGroup
        // registered, so a list registered after this point would come too late for the load.
        table_.Load(row, ShapeOf(row), &value);
        WriteControl(row, value);
    }
    // Setting a check box or a choice from code sends no event, so anything that depends on the
    // loaded values, such as which controls are enabled, is brought into line here.
    AfterLoad();
}

void COptionPage::Place(wxWindow* window, int x, int y, int w, int h) {
    const wxPoint at = ConvertDialogToPixels(wxPoint(x, y));
    const wxSize size = ConvertDialogToPixels(wxSize(w, h));
    window->SetSize(at.x, at.y, size.x, size.y);
}

wxWindow* COptionPage::Label(const wxString& text, int x, int y, int w, int h) {
    auto* label = new wxStaticText(this, wxID_ANY, text);
    Place(label, x, y, w, h);
    return label;
}

// Keeps two lists in step: entry i of the choice shows a label, and entry i of combo_items_ holds
// its value. With the pairs 5|A and 2|B, picking B gives index 1, which stands for the value 2.
// The choice must stay without a sorting style, or the indexes would part.
void COptionPage::AddCombo(int id, int string_id, int x, int y, int w) {
    auto* choice = new wxChoice(this, id);
    std::vector<std::uint32_t>& data = combo_items_[id];
    for (const auto& [value, label] : dialogs::ComboItems(string_id)) {
        choice->Append(wxString::FromUTF8(label));
        data.push_back(value);
    }
    Place(choice, x, y, w, 14);
}

// The vector's order defines the index that ReadControl and WriteControl use. A table row reaches
// the group only through the first radio's id. An empty group is ignored, as front() needs an
// element.
void COptionPage::AddRadioGroup(const std::vector<wxRadioButton*>& radios) {
    if (!radios.empty()) radio_groups_[radios.front()->GetId()] = radios;
}

// Looks at direct children only, so a control nested inside another window is not found. Answers
// null when no child has the id.
wxWindow* COptionPage::Control(int id) const {
    for (wxWindow* child : GetChildren()) {
        if (child->GetId() == id) return child;
    }
    return nullptr;
}

dialogs::ControlShape COptionPage::ShapeOf(const dialogs::OptionBinding& row) const {
    dialogs::ControlShape shape;
    if (auto it = combo_items_.find(row.control); it != combo_items_.end()) shape.items = it->second;
    if (auto it = radio_groups_.find(row.control); it != radio_groups_.end())
        shape.radios = static_cast<int>(it->second.size());
    return shape;
}

// Reads what the control holds now, not what is stored. A missing control or one of another type
// fails the cast and leaves the default value.
dialogs::ControlValue COptionPage::ReadControl(const dialogs::OptionBinding& row) const {
    dialogs::ControlValue value;
    wxWindow* control = Control(row.control);
    switch (row.kind) {
        case dialogs::kBindEdit:
            if (auto* edit = dynamic_cast<wxTextCtrl*>(control)) value.text = edit->GetValue().utf8_string();
            break;
        case dialogs::kBindCheck:
            if (auto* box = dynamic_cast<wxCheckBox*>(control)) value.checked = box->GetValue();
            break;
        // With nothing selected the index becomes wxNOT_FOUND, which is -1.
        case dialogs::kBindCombo:
            if (auto* choice = dynamic_cast<wxChoice*>(control)) value.index = choice->GetSelection();
            break;
        case dialogs::kBindRadio:
            if (auto it = radio_groups_.find(row.control); it != radio_groups_.end()) {
                for (std::size_t i = 0; i < it->second.size(); ++i) {
                    if (it->second[i]->GetValue()) {
                        value.index = static_cast<int>(i);
                        break;
                    }
                }
            }
            break;
        // A picker without a date leaves value.date unset, and WriteControl turns an unset date
        // back into an empty picker.
        case dialogs::kBindDate:
            if (auto* picker = dynamic_cast<wxDatePickerCtrl*>(control)) {
                const wxDateTime when = picker->GetValue();
                if (when.IsValid()) value.date = FromWx(when);
            }
            break;
        default:
            break;
    }
    return value;
}

// The reverse of ReadControl: a missing or differently typed control is passed over silently.
void COptionPage::WriteControl(const dialogs::OptionBinding& row, const dialogs::ControlValue& value) {
    wxWindow* control = Control(row.control);
    switch (row.kind) {
        case dialogs::kBindEdit:
            // SetValue, not ChangeValue: a spin beside the edit follows its text.
            if (auto* edit = dynamic_cast<wxTextCtrl*>(control)) edit->SetValue(wxString::FromUTF8(value.text));
            break;
        case dialogs::kBindCheck:
            if (auto* box = dynamic_cast<wxCheckBox*>(control)) box->SetValue(value.checked);
            break;
        case dialogs::kBindCombo:
            if (auto* choice = dynamic_cast<wxChoice*>(control)) choice->SetSelection(value.index);
            break;
        // Each radio is told whether it is the chosen one: index 1 in a group of two writes false
        // to the first and true to the second.
        case dialogs::kBindRadio:
            if (auto it = radio_groups_.find(row.control); it != radio_groups_.end()) {
                for (std::size_t i = 0; i < it->second.size(); ++i)
                    it->second[i]->SetValue(static_cast<int>(i) == value.index);
            }
            break;
        case dialogs::kBindDate:
            if (auto* picker = dynamic_cast<wxDatePickerCtrl*>(control))
                picker->SetValue(value.date ? ToWx(*value.date) : wxDateTime());
            break;
        default:
            break;
    }
}

// Stops at the first failing row, so the user sees one message at a time. The focus moves after
// the message box has closed, to the control that needs correcting.
bool COptionPage::CheckBindings(bool show) {
    for (const dialogs::OptionBinding& row : table_.Rows()) {
        if (!Control(row.control)) continue;
        const dialogs::BindingVerdict verdict = table_.Check(row, ReadControl(row));
        if (verdict.ok()) continue;
        if (show) {
            ShowErrorBoxText(verdict.message);
            if (wxWindow* control = Control(row.control)) control->SetFocus();
        }
        return false;
    }
    return true;
}

// Does no checking of its own: OnOK calls it only after CheckBindings and Validate have passed on
// all pages. It reads the controls again at that moment.
void COptionPage::SaveBindings() {
    for (const dialogs::OptionBinding& row : table_.Rows()) {
        if (Control(row.control)) table_.Save(row, ShapeOf(row), ReadControl(row));
    }
}

// Compares the control with the store, so it is of use only before SaveBindings has written the
// same value. An unbound id or a missing control counts as unchanged.
bool COptionPage::IsBindingChanged(int control, bool exact) {
    const dialogs::OptionBinding* row = table_.Find(control);
    if (!row || !Control(control)) return false;
    return table_.IsChanged(*row, ShapeOf(*row), ReadControl(*row), exact);
}

// --- COptionsDlg -------------------------------------------------------------------------

COptionsDlg::COptionsDlg(wxWindow* parent, unsigned mask, unsigned first_page, CLiveOption& store)
    : CTarvoDlg(IDD_OPTIONS, parent, dialogs::kOptionsCaptionStringId, kOptionsBanner),
      mask_(mask),
      first_page_(first_page),
      store_(store) {
    // In dialog units this is 120 + 350 + 14 = 484 wide and 250 + 34 = 284 high. The 14 gives a
    // margin of 7 on either side, and the buttons end at 250 + 16 + 14 = 280.
    SetTemplate(kTreeWidthDlu + kPageWidthDlu + 14, kPageHeightDlu + 34, "Options");
}

void COptionsDlg::BuildTemplate() {
    book_ = new wxTreebook(this, IDC_OPTIONS_TREE);
    const wxRect area = DluRect(7, 7, kTreeWidthDlu + kPageWidthDlu, kPageHeightDlu);
    book_->SetSize(area);
    const wxRect line = DluRect(7, kPageHeightDlu + 11, kTreeWidthDlu + kPageWidthDlu, 1);
    new wxStaticLine(this, wxID_ANY, line.GetPosition(), wxSize(line.width, 2));
    // The right edge is 120 + 350 + 7 = 477, so OK spans 373 to 423 and Cancel 427 to 477, with a
    // gap of 4.
    const int right = kTreeWidthDlu + kPageWidthDlu + 7;
    auto* ok = new CDlgButton(this, IDOK, "&OK");
    ok->SetSize(DluRect(right - 104, kPageHeightDlu + 16, 50, 14));
    ok->SetDefault();
    auto* cancel = new CDlgButton(this, IDCANCEL, "&Cancel");
    cancel->SetSize(DluRect(right - 50, kPageHeightDlu + 16, 50, 14));
    // The handler does not skip the event, so it goes no further than this and closing is left to
    // OnOK, which may refuse.
    ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });

    for (const dialogs::OptionsCategory& category : dialogs::OptionsLayout(mask_)) {
        const dialogs::OptionsPageInfo info;  // no table
        // Description pages are not put in pages_, so OnOK neither checks nor saves them.
        auto* description = new COptCatDescPage(book_, this, info, store_, category.description_id);
        description->Create();
        // Taken before AddPage, so it is the index the category is about to get. Pages are
        // numbered in one flat sequence: a first category with three pages takes 0 to 3, and the
        // next category gets 4.
        const int category_index = static_cast<int>(book_->GetPageCount());
        book_->AddPage(description, wxString::FromUTF8(LoadTarvoString(category.name_id)), false);
        for (unsigned flag : category.pages) {
            // No page is made for a flag that MakeOptionPage does not know, and the category
            // simply goes without it.
            COptionPage* page = MakeOptionPage(book_, this, flag, store_);
            if (!page) continue;
            page->Create();
            book_->AddSubPage(page, wxString::FromUTF8(page->Caption()), false);
            pages_.push_back(page);
        }
        book_->ExpandNode(category_index, true);
    }
    if (wxTreeCtrl* tree = book_->GetTreeCtrl()) {
        // The category roots stand out from their pages.
        wxTreeItemIdValue cookie;
        for (wxTreeItemId item = tree->GetFirstChild(tree->GetRootItem(), cookie); item.IsOk();
             item = tree->GetNextChild(tree->GetRootItem(), cookie))
            tree->SetItemBold(item, true);
        tree->SetMinSize(wxSize(ConvertDialogToPixels(wxSize(kTreeWidthDlu, 0)).x, -1));
    }
    // While nothing is selected the book still holds its first page (hidden): picking any
    // item shows what the book then holds.
    book_->GetTreeCtrl()->Bind(wxEVT_TREE_SEL_CHANGED, [this](wxTreeEvent& e) {
        // Lets the book's own handler see the event too; without it the page would not follow the
        // tree.
        e.Skip();
        if (!nothing_selected_ || !e.GetItem().IsOk()) return;
        nothing_selected_ = false;
        // Deferred until the book has dealt with the selection, so GetCurrentPage gives the page
        // picked. Picking the page the book already holds causes no page change, and this call is
        // then what makes it visible.
        CallAfter([this] {
            if (wxWindow* page = book_->GetCurrentPage()) page->Show();
        });
    });
    // Bound after the pages are added, so page changes while the book is being filled do not run
    // the checks.
    book_->Bind(wxEVT_TREEBOOK_PAGE_CHANGING, &COptionsDlg::OnChanging, this);
    book_->Bind(wxEVT_TREEBOOK_PAGE_CHANGED, &COptionsDlg::OnChanged, this);
}

bool COptionsDlg::OnInitDialog() {
    if (!CTarvoDlg::OnInitDialog()) return false;
    // The tree's width is known only now that it holds its items.
    book_->GetTreeCtrl()->InvalidateBestSize();
    book_->SendSizeEvent();
    // The requested page is settled against the mask; a result that matches no created page leads
    // to the branch where nothing is selected.
    const unsigned first = dialogs::FirstOptionsPage(first_page_, mask_);
    if (COptionPage* page = FindPage(first)) {
        SelectPage(page);
        // SelectPage sends no page events, so the entering check that OnChanged would run is
        // called by hand.
        page->Validate(1);
    } else if (book_->GetPageCount() > 0) {
        // Nothing named: no page shows until the user picks one.
        nothing_selected_ = true;
        // The flag is set before the tree is cleared. Should clearing raise a selection event
        // without a valid item, the tree handler ignores it and the flag stays.
        if (wxWindow* shown = book_->GetCurrentPage()) shown->Hide();
        if (wxTreeCtrl* tree = book_->GetTreeCtrl()) tree->UnselectAll();
    }
    book_->GetTreeCtrl()->SetFocus();
    return true;
}

// Flag 0 matches nothing, even if a page should carry it.
COptionPage* COptionsDlg::FindPage(unsigned flag) const {
    for (COptionPage* page : pages_) {
        if (flag && page->Flag() == flag) return page;
    }
    return nullptr;
}

// The flag is asked first because the book reports a current page even while that page is hidden.
wxWindow* COptionsDlg::GetShownPage() const {
    if (nothing_selected_) return nullptr;
    return book_->GetCurrentPage();
}

// A position in pages_ is not a book index, since the category pages take indexes as well: the
// first entry of pages_ is at least at index 1.
int COptionsDlg::IndexOf(wxWindow* page) const {
    for (std::size_t i = 0; i < book_->GetPageCount(); ++i) {
        if (book_->GetPage(i) == page) return static_cast<int>(i);
    }
    return wxNOT_FOUND;
}

// Does nothing for a page the book does not hold. Show is needed because OnInitDialog may have
// hidden this page.
void COptionsDlg::SelectPage(COptionPage* page) {
    const int index = IndexOf(page);
    if (index == wxNOT_FOUND) return;
    nothing_selected_ = false;
    book_->ChangeSelection(index);  // no check: the caller decided
    page->Show();
}

void COptionsDlg::OnChanging(wxBookCtrlEvent& event) {
    if (nothing_selected_) {
        nothing_selected_ = false;
        return;  // the hidden page was never shown: nothing to check
    }
    // The table's checks come first, and Validate runs only if they pass, so one attempt to leave
    // does not bring up both kinds of message.
    auto* old_page = dynamic_cast<COptionPage*>(book_->GetCurrentPage());
    if (old_page && (!old_page->CheckBindings(true) || !old_page->Validate(0))) event.Veto();
}

void COptionsDlg::OnChanged(wxBookCtrlEvent& event) {
    // The selection in the event is the new page's index; the page is made visible before its
    // entering check runs.
    if (auto* page = dynamic_cast<COptionPage*>(book_->GetPage(event.GetSelection()))) {
        page->Show();
        page->Validate(1);
    }
}

void COptionsDlg::OnOK() {
    // Recomputed at each OK; the picture flag is set by the page's buttons at once.
    changes_.identity = false;
    changes_.profile = false;
    changes_.new_password.clear();
    // Pages the user did not open are checked too. The first failure brings its page forward and
    // returns before anything is saved.
    for (COptionPage* page : pages_) {
        if (!page->CheckBindings(true) || !page->Validate(-1)) {
            SelectPage(page);
            return;
        }
    }
    // A second loop, for two reasons: a late failure must not leave earlier pages stored, and
    // Validate(-1) finds changes by comparing controls with the store, which would show none after
    // saving.
    for (COptionPage* page : pages_) page->SaveBindings();
    if (IsModal()) EndModal(IDOK);
}

// --- ShowOptionsDialog -------------------------------------------------------------------

int ShowOptionsDialog(wxWindow* parent, unsigned first_page, unsigned mask) {
    CLiveOption& store = g_userOptions;
    // Read before the dialog opens, because the store is overwritten at OK and some page buttons
    // write to it at once.
    const dialogs::OptionsBefore before = dialogs::ReadOptionsBefore(store);
    dialogs::OptionsChanges changes;
    {
        // The block ends the dialog's life before the follow-up steps start, so the changes are
        // copied out first.
        COptionsDlg dlg(parent, mask, first_page, store);
        if (dlg.DoModal() != IDOK) return 2;
        changes = dlg.Changes();
    }
    // ApplyOptionsAfterOk acts on the program through these callbacks, which are called while this
    // function is still running.
    dialogs::OptionsAfterHost host;
    host.is_online = [] { return IsOnline(); };
    host.broadcast_album_info = [] { services::BroadcastGetAlbumInfoList(); };
    // A failure is logged only and not reported back to the caller.
    host.set_autostart = [](bool on) {
        std::string err;
        if (!platform::SetAutostart(on, platform::ProgramPath(), &err))
            LogPrintf("Options: the autostart entry could not be %s: %s\n", on ? "written" : "removed", err.c_str());
    };
    // Reports two results, since the identity can be accepted although a different part of the
    // update failed. True needs both IDOK and no error.
    host.run_update = [parent](const dialogs::OptionsChanges& c, bool* identity_accepted) {
        CProfileUpdateDlg update(parent, c.identity, c.profile, c.picture, c.new_password);
        const int result = update.DoModal();
        *identity_accepted = update.GetProgress().IdentityAccepted();
        return result == IDOK && !update.HasError();
    };
    host.show_error = [](int string_id) { ShowErrorBox(string_id); };
    host.profile_changed = [] {
        services::BroadcastProfileChangeNotify();
        // The event may not be registered, in which case only the broadcast goes out.
        if (CLiveEvent* event = GetLiveEventRegistry()->Find("MY_PROFILE_CHANGE")) event->FireEmpty();
    };
    dialogs::ApplyOptionsAfterOk(store, before, changes, host);
    return 1;
}
