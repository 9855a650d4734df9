/*
 * Builds the search controls, restores the ticks and wires the events to Start, Clear or
 * UpdateControls. The controls themselves hold the state: UpdateControls derives what is enabled
 * from the text, the radio choice, the setting and the online status, and Start reads them back to
 * call the start function. Index i means the same content type in the combo, the tick array and
 * the string ids, so their order must stay in step.
 */
#include "dialogs/options/search_form_dlg.h"

#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "controls/lists/check_combo.h"
#include "controls/live_button.h"
#include "controls/resource_images.h"
#include "controls/theme.h"
#include "core/live_option.h"
#include "core/string_table.h"
#include "dialogs/model/options/search_form_rules.h"
#include "services/online_status.h"

CSimpleSearchForm::CSimpleSearchForm(wxWindow* parent, int id, mainwnd::IDialogLauncher::SearchStart start)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL), start_(std::move(start)) {
    const CTheme& theme = GetTheme();
    SetBackgroundColour(theme.GetWxColor(12));
    auto* title = new wxStaticText(this, wxID_ANY, "Search:");
    title->SetFont(title->GetFont().Bold());
    auto* prompt = new wxStaticText(this, wxID_ANY, "File or description contains:");
    text_ = new wxTextCtrl(this, IDC_SEARCH_TEXT, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
    auto* types_prompt = new wxStaticText(this, wxID_ANY, "Picture content matches:");
    types_ = new CCheckComboBox(this, IDC_SEARCH_TYPES);
    for (int i = 0; i < dialogs::kSearchTypeCount; ++i) types_->AddStringResource(dialogs::kFirstSearchTypeStringId + i);
    types_->SetNoneText(wxString::FromUTF8(LoadTarvoString(dialogs::kAnythingStringId)));
    // wxRB_GROUP opens the group that the next radio button joins, so setting either one clears
    // the other; UpdateControls and Clear rely on that.
    own_ = new wxRadioButton(this, IDC_SEARCH_OWN, "&My albums", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    public_ = new wxRadioButton(this, IDC_SEARCH_PUBLIC, "Ta&rvo public albums");
    start_button_ = new CDlgButton(this, IDC_SEARCH_START, "&Start Search!");
    clear_button_ = new CDlgButton(this, IDC_SEARCH_CLEAR, "&Clear");
    for (auto [button, icon_id] : {std::pair{start_button_, 6137}, std::pair{clear_button_, 14004}}) {
        bool found = false;
        const wxBitmap icon = LoadResourceIcon(icon_id, 16, &found);
        if (found) button->SetBitmap(icon);
        button->SetOwner(this);
    }
    start_button_->SetDefault();

    const wxSize button_size = ConvertDialogToPixels(wxSize(70, 14));
    start_button_->SetMinSize(button_size);
    clear_button_->SetMinSize(ConvertDialogToPixels(wxSize(50, 14)));
    types_->SetMinSize(wxSize(ConvertDialogToPixels(wxSize(110, 0)).x, -1));

    auto* rows = new wxBoxSizer(wxVERTICAL);
    rows->Add(title, 0, wxLEFT | wxTOP, 6);
    auto* grid = new wxFlexGridSizer(2, 6, 6);
    grid->AddGrowableCol(1);
    grid->Add(prompt, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(text_, 1, wxEXPAND);
    grid->Add(types_prompt, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(types_, 0, wxALIGN_CENTER_VERTICAL);
    rows->Add(grid, 0, wxEXPAND | wxALL, 6);
    auto* line = new wxBoxSizer(wxHORIZONTAL);
    line->Add(own_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 12);
    line->Add(public_, 0, wxALIGN_CENTER_VERTICAL);
    line->AddStretchSpacer();
    line->Add(clear_button_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    line->Add(start_button_, 0, wxALIGN_CENTER_VERTICAL);
    rows->Add(line, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 6);
    SetSizer(rows);

    std::string stored;
    g_userOptions.GetString("LastSearchImageTypeMap", &stored);
    const auto ticks = dialogs::TicksFromTypeMap(stored);
    for (int i = 0; i < dialogs::kSearchTypeCount; ++i) types_->SetItemData(i, ticks[i] ? 1 : 0);
    // This is only the first choice: the UpdateControls call below moves it to the own albums when
    // the setting rules the public ones out.
    public_->SetValue(true);

    start_button_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Start(); });
    clear_button_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Clear(); });
    // Enter arrives here only because the text control has wxTE_PROCESS_ENTER; it bypasses the
    // button, so Start tests the button's state itself.
    text_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { Start(); });
    text_->Bind(wxEVT_TEXT, [this](wxCommandEvent& e) {
        UpdateControls();
        e.Skip();
    });
    own_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { UpdateControls(); });
    public_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { UpdateControls(); });
    // The form never closes itself: Escape goes nowhere.
    Bind(wxEVT_CHAR_HOOK, [](wxKeyEvent& e) {
        // Other keys must be skipped on, or the hook would swallow them before the text control
        // saw them.
        if (e.GetKeyCode() != WXK_ESCAPE) e.Skip();
    });
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent&) { text_->SetFocus(); });
    UpdateControls();
}

bool CSimpleSearchForm::PublicSearchEnabled() const {
    // The 1 stands unless GetInt writes another value; any nonzero value counts as enabled.
    std::uint32_t enabled = 1;
    g_userOptions.GetInt("PublicSearchEnabled", &enabled);
    return enabled != 0;
}

void CSimpleSearchForm::UpdateControls() {
    const dialogs::SearchChoice choice = dialogs::ApplySearchChoice(PublicSearchEnabled(), public_->GetValue());
    public_->Enable(choice.public_enabled);
    // This has to come before the start rule reads public_: with the setting at 0, the text "cat"
    // and the user offline, the choice moves to the own albums, public_ reads false and the
    // sign-in no longer matters. SetValue sends no radio event, so the method does not call itself
    // again.
    if (!choice.public_enabled) own_->SetValue(true);
    start_button_->Enable(
        dialogs::SearchStartEnabled(text_->GetValue().utf8_string(), public_->GetValue(), IsOnline()));
}

bool CSimpleSearchForm::Start() {
    // The online status may have changed since the last control event, so the rules are applied
    // again before the button's state is read.
    UpdateControls();
    if (!start_button_->IsEnabled()) return false;
    std::array<bool, dialogs::kSearchTypeCount> ticks{};
    for (int i = 0; i < dialogs::kSearchTypeCount; ++i) ticks[i] = types_->GetItemData(i) != 0;
    if (start_) start_(own_->GetValue(), text_->GetValue().utf8_string(), dialogs::TypeMapForSearch(ticks));
    return true;
}

void CSimpleSearchForm::Clear() {
    // ChangeValue sends no wxEVT_TEXT, so the start button is brought up to date by the
    // UpdateControls call at the end.
    text_->ChangeValue(wxString());
    for (int i = 0; i < dialogs::kSearchTypeCount; ++i) types_->SetItemData(i, 0);
    if (PublicSearchEnabled()) {
        public_->SetValue(true);
    } else {
        own_->SetValue(true);
    }
    UpdateControls();
}
