// The account family's entries of the dialogs' launcher.
#include <wx/textdlg.h>

#include "dialogs/launcher.h"

namespace dialogs {

bool CDialogLauncher::PromptPassword(wxWindow* parent, const std::string& user, std::string* password) {
    wxPasswordEntryDialog dlg(parent, wxString::Format("Enter the password of %s:", wxString::FromUTF8(user)),
                              "Tarvo");
    if (dlg.ShowModal() != wxID_OK) return false;
    *password = dlg.GetValue().utf8_string();
    return true;
}

}  // namespace dialogs
