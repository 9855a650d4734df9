#include "app/gui/about_dlg.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include "dialogs/account/doc_viewers.h"

namespace {

wxStaticText* Banner(wxWindow* parent, const wxString& text) {
    auto* t = new wxStaticText(parent, wxID_ANY, text);
    t->SetFont(t->GetFont().Bold().Larger());
    return t;
}

}  // namespace

// The dialogs' acknowledgements: they list what this build links.
void ShowAcknowledgements(wxWindow* parent) {
    CAckDlg dlg(parent);
    dlg.DoModal();
}

void ShowAboutBox(wxWindow* parent) {
    wxDialog dlg(parent, 5148, "Tarvo");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(Banner(&dlg, "About Tarvo"), 0, wxALL, 10);
    sizer->Add(new wxStaticText(&dlg, 2110, "Tarvo 1.5"), 0, wxLEFT | wxRIGHT, 10);
    sizer->Add(new wxStaticText(&dlg, wxID_ANY, "Share picture albums with your contacts."), 0, wxALL, 10);
    sizer->Add(new wxStaticText(&dlg, wxID_ANY, "Copyright Qarn."), 0, wxLEFT | wxRIGHT, 10);
    // The program's licence (LICENSE) grants rights rather than reserving them.
    auto* licence = new wxStaticText(&dlg, wxID_ANY,
                                     "Tarvo is free software under the GNU General Public License, version 3 or "
                                     "(at your option) any later version. It comes with no warranty.");
    licence->Wrap(360);
    sizer->Add(licence, 0, wxLEFT | wxRIGHT | wxTOP, 10);
    // The link opens the acknowledgements instead of a web page.
    auto* link = new wxHyperlinkCtrl(&dlg, 4047, "Acknowledgements", "about:acknowledgements");
    link->Bind(wxEVT_HYPERLINK, [&dlg](wxHyperlinkEvent&) { ShowAcknowledgements(&dlg); });
    sizer->Add(link, 0, wxALL, 10);
    sizer->Add(new wxButton(&dlg, wxID_OK, "OK"), 0, wxALIGN_RIGHT | wxALL, 10);
    dlg.SetSizerAndFit(sizer);
    dlg.CentreOnParent();
    dlg.ShowModal();
}
