#include "app/gui/about_dlg.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

namespace {

wxStaticText* Banner(wxWindow* parent, const wxString& text) {
    auto* t = new wxStaticText(parent, wxID_ANY, text);
    t->SetFont(t->GetFont().Bold().Larger());
    return t;
}

// The works this build of Tarvo uses, each with the wording its notice asks for.
const char* const kAcknowledgements[] = {
    "wxWidgets, the cross-platform GUI library (wxWindows Library Licence).",
    "The Independent JPEG Group's JPEG software, through libjpeg-turbo. "
    "This software is based in part on the work of the Independent JPEG Group.",
    "libpng, the PNG reference library.",
    "LibTIFF, the TIFF library.",
    "zlib, by Jean-loup Gailly and Mark Adler.",
    "GIFLIB, the GIF library.",
    "Crypto++, the C++ class library of cryptographic schemes.",
    "gSOAP, the SOAP toolkit.",
    "libcurl, the URL transfer library.",
    "OpenSSL, the SSL/TLS toolkit.",
    "Xerces-C++, the XML parser of the Apache Software Foundation.",
    "SQLite, the embedded SQL database, with its ODBC driver and unixODBC.",
    "Boost, the C++ libraries.",
};

}  // namespace

void ShowAcknowledgements(wxWindow* parent) {
    wxDialog dlg(parent, 14053, "Acknowledgements");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(Banner(&dlg, "Acknowledgements"), 0, wxALL, 10);
    sizer->Add(new wxStaticText(&dlg, wxID_ANY, "Tarvo is a trademark of Qarn."), 0, wxLEFT | wxRIGHT, 10);
    sizer->Add(new wxStaticLine(&dlg), 0, wxALL | wxEXPAND, 10);
    auto* intro = new wxStaticText(&dlg, wxID_ANY,
                                   "Tarvo uses code based in part on works produced by the following individuals "
                                   "and groups. Their contribution is gratefully acknowledged:");
    intro->Wrap(460);
    sizer->Add(intro, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
    for (const char* line : kAcknowledgements) {
        auto* t = new wxStaticText(&dlg, wxID_ANY, line);
        t->Wrap(440);
        sizer->Add(t, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
    }
    sizer->Add(new wxButton(&dlg, wxID_OK, "&OK"), 0, wxALIGN_RIGHT | wxALL, 10);
    dlg.SetSizerAndFit(sizer);
    dlg.CentreOnParent();
    dlg.ShowModal();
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
