/*
 * Wraps a search form in a themed strip and starts searches from it. The form comes from the
 * dialog launcher, or is built here when the launcher returns none; both lead to StartSearch,
 * which hands the results to the receiver or shows the error. The members text_ and own_albums_
 * are set only with the form built here, so code outside it must test them first. After Toggle the
 * owner has to lay itself out again by WantedHeight.
 */
#include "mainwnd/panes/search_pane.h"

#include <wx/dcbuffer.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "controls/live_button.h"
#include "controls/painters.h"
#include "controls/resource_images.h"
#include "controls/theme.h"
#include "core/string_table.h"
#include "mainwnd/dialog_launcher.h"
#include "pictures/searches.h"
#include "services/online_status.h"
#include "services/service_dialogs.h"

namespace {

constexpr int kStartButtonId = 4033;
constexpr int kFormHeightDlu = 94;
// Nothing ticked: "any content" over the type map's 30 characters.
const std::string kAnyContent(30, '0');

}  // namespace

// An id outside 0 to 32766 is replaced by wxID_ANY: 4033 would be kept, 40000 would not.
CSearchPane::CSearchPane(wxWindow* parent, wxWindowID id)
    : wxPanel(parent, id >= 0 && id < 32767 ? id : wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL) {
    // wxAutoBufferedPaintDC needs this style; the background is not erased, so OnPaint has to
    // cover the whole area.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    form_ = mainwnd::DialogLauncher().CreateSearchForm(
        this, wxID_ANY, [this](bool own, const std::string& text, const std::string& types) { StartSearch(own, text, types); });
    if (!form_) {
        form_ = MakeOwnForm();
        own_form_ = true;
    }
    // The strip's rules: 4 px at the sides, the form, 6 px below it.
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(form_, 1, wxEXPAND | wxLEFT | wxRIGHT, 4);
    sizer->AddSpacer(6);
    SetSizer(sizer);
    Bind(wxEVT_PAINT, &CSearchPane::OnPaint, this);
    // Matches the initial hidden_ of true, which Toggle flips from.
    Hide();
}

wxWindow* CSearchPane::MakeOwnForm() {
    auto* form = new wxPanel(this, wxID_ANY);
    const CTheme& theme = GetTheme();
    form->SetBackgroundColour(theme.GetWxColor(12));
    auto* label = new wxStaticText(form, wxID_ANY, "Search:");
    label->SetFont(label->GetFont().Bold());
    auto* prompt = new wxStaticText(form, wxID_ANY, "File or description contains:");
    text_ = new wxTextCtrl(form, 4071, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
    own_albums_ = new wxRadioButton(form, 4137, "&My albums", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    auto* network = new wxRadioButton(form, 4138, "Ta&rvo public albums");
    // Without this the first button of the group, the user's own albums, would be the one chosen.
    network->SetValue(true);
    auto* start = new CDlgButton(form, kStartButtonId, "&Start Search!");
    bool found = false;
    const wxBitmap icon = LoadResourceIcon(6137, 16, &found);
    if (found) start->SetBitmap(icon);
    start->SetOwner(form);

    auto* rows = new wxBoxSizer(wxVERTICAL);
    rows->Add(label, 0, wxLEFT | wxTOP, 6);
    auto* line = new wxBoxSizer(wxHORIZONTAL);
    line->Add(prompt, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    line->Add(text_, 1, wxALIGN_CENTER_VERTICAL);
    rows->Add(line, 0, wxEXPAND | wxALL, 6);
    auto* choice = new wxBoxSizer(wxHORIZONTAL);
    choice->Add(own_albums_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 12);
    choice->Add(network, 0, wxALIGN_CENTER_VERTICAL);
    choice->AddStretchSpacer();
    choice->Add(start, 0, wxALIGN_CENTER_VERTICAL);
    rows->Add(choice, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 6);
    form->SetSizer(rows);

    // The button and the Enter key share this path. The form offers no content types, so the type
    // map is the same each time.
    auto run = [this] { StartSearch(own_albums_->GetValue(), text_->GetValue().utf8_string(), kAnyContent); };
    start->Bind(wxEVT_BUTTON, [run](wxCommandEvent&) { run(); });
    text_->Bind(wxEVT_TEXT_ENTER, [run](wxCommandEvent&) { run(); });
    auto update = [this, start](wxCommandEvent& e) {
        // A network search needs the user signed in; blanks are no words.
        const wxString words = text_->GetValue().Strip(wxString::both);
        // Three blanks leave the button off. The word "cat" turns it on for the user's own albums,
        // but for the public albums only while online.
        start->Enable(!words.empty() && (own_albums_->GetValue() || IsOnline()));
        e.Skip();
    };
    text_->Bind(wxEVT_TEXT, update);
    own_albums_->Bind(wxEVT_RADIOBUTTON, update);
    network->Bind(wxEVT_RADIOBUTTON, update);
    // The field is still empty, and no event has yet run update to say so.
    start->Enable(false);
    return form;
}

int CSearchPane::WantedHeight() const {
    if (hidden_) return 0;
    // Dialog units follow the form's font, so the height is worked out on each call: with
    // characters 16 px high, 94 units are 94 * 16 / 8 = 188 px.
    return form_->ConvertDialogToPixels(wxSize(0, kFormHeightDlu)).y;
}

bool CSearchPane::Toggle() {
    hidden_ = !hidden_;
    Show(!hidden_);
    if (!hidden_) {
        if (text_) {
            text_->SetFocus();
        } else {
            form_->SetFocus();
        }
    }
    return !hidden_;
}

bool CSearchPane::StartSearch(bool own_albums, const std::string& text, const std::string& type_map) {
    std::string error;
    CBaseCollection* results = pictures::StartSearch(own_albums, text, type_map, &error);
    if (!results) {
        services::ServiceDialogs().ShowError(error);
        return false;
    }
    // The search counts as started even when no receiver is set to show its results.
    if (results_receiver_) results_receiver_(results, text);
    return true;
}

void CSearchPane::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const CTheme& theme = GetTheme();
    const wxRect client = GetClientRect();
    CGradientFill fill;
    fill.Set(client, theme.GetWxColor(1), theme.GetWxColor(2), true);
    fill.Draw(dc, client);
    if (!form_) return;
    // The form's area, framed, 4 px short of the bottom.
    const wxRect area(0, form_->GetPosition().y, client.width, client.height - form_->GetPosition().y - 4);
    // With a strip 200 px high and the form at y 0, the form ends at 194 because of the 6 px
    // spacer, and the frame at 196, so its lower edge shows below the form.
    dc.SetPen(theme.GetPen(3));
    dc.SetBrush(theme.GetBrush(12));
    dc.DrawRectangle(area);
}
