// The options family's entries of the dialogs' launcher.
#include "dialogs/launcher.h"
#include "dialogs/model/options/option_pages.h"
#include "dialogs/options/options_dlg.h"
#include "dialogs/options/search_form_dlg.h"

namespace dialogs {

// Zero or a negative page opens the Identity page. The answer is true only after OK.
bool CDialogLauncher::Options(wxWindow* parent, int first_page) {
    return ShowOptionsDialog(parent, first_page > 0 ? static_cast<unsigned>(first_page) : kPageIdentity,
                             kAllOptionsPages) == 1;
}

// Opens at More about Me, with the mask narrowed to the profile pages.
bool CDialogLauncher::ProfileOptions(wxWindow* parent) {
    return ShowOptionsDialog(parent, kPageMoreAboutMe, kProfileOptionsPages) == 1;
}

// For callers that do not need to know whether the user pressed OK.
void CDialogLauncher::ShowProfileOptions(wxWindow* parent) { ProfileOptions(parent); }

wxWindow* CDialogLauncher::CreateSearchForm(wxWindow* parent, int id, SearchStart start) {
    return new CSimpleSearchForm(parent, id, std::move(start));
}

}  // namespace dialogs
