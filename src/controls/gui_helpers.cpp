#include "controls/gui_helpers.h"

#include <wx/app.h>
#include <wx/msgdlg.h>

#include "core/string_table.h"
#include "core/text_helpers.h"

namespace {
constexpr int kIdProgramName = 5148;
constexpr int kIdInvalidEmail = 8205;
}  // namespace

bool PumpMessages(wxWindow* window) {
    if (wxTheApp) wxTheApp->ProcessPendingEvents();
    return true;
}

void RelayoutClient(wxWindow* window) {
    if (window) window->SendSizeEvent();
}

wxCursor LoadHandCursor() {
    // Made once and shared (a cursor is a counted handle): every header and link of every
    // window made asks for it. Kept to the end of the process on purpose (it must not be freed
    // after the toolkit is down). UI thread only.
    static const wxCursor* hand = new wxCursor(wxCURSOR_HAND);
    return *hand;
}

void ShowInvalidEmailMessage(wxWindow* parent) {
    wxMessageBox(wxString::FromUTF8(LoadTarvoString(kIdInvalidEmail)),
                 wxString::FromUTF8(LoadTarvoString(kIdProgramName)), wxOK | wxICON_ERROR, parent);
}

bool CheckEmailAddress(const std::string& text, wxWindow* parent) {
    if (IsValidEmailAddress(text)) return true;
    ShowInvalidEmailMessage(parent);
    return false;
}
