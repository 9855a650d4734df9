/*
 * Puts the sharing helpers' questions and requests on screen and hands the user's answer back to
 * the caller. The dialogs built here live on the stack over the current frame, run modally, and
 * have their result turned into a bool or a choice number. Other requests are passed on to the
 * frame, the album pane or the dialog launcher. The class keeps no state: frame and pane are
 * looked up on each call.
 */
#include "dialogs/service_dialogs.h"

#include "controls/dialog/message_boxes.h"
#include "dialogs/account/prompts.h"
#include "dialogs/account/sign_in_dlg.h"
#include "mainwnd/dialog_launcher.h"
#include "mainwnd/frame/frame_accessors.h"
#include "mainwnd/frame/tarvo_frame.h"
#include "mainwnd/panes/album_pane.h"

namespace dialogs {

namespace {

// The yes/no warning over a text the caller already has (the helpers load their own strings).
class CTextYesNoWarnDlg : public CYesNoWarnDlg {
  public:
    CTextYesNoWarnDlg(const std::string& text, const std::string& option, wxWindow* parent)
        : CYesNoWarnDlg(0, option.c_str(), parent) {
        // The base gets string id 0, so the question is set here, after the base constructor and
        // before DoModal shows it.
        question_ = text;
    }
};

wxWindow* Frame() { return GetTarvoFrame(); }

}  // namespace

bool CServiceDialogs::AskYesNoWarning(const std::string& text, const std::string& option) {
    CTextYesNoWarnDlg dlg(text, option, Frame());
    return dlg.DoModal() == IDYES;
}

bool CServiceDialogs::ConfirmSignIn() {
    CConfirmLoginDlg dlg(Frame());
    return dlg.DoModal() == IDOK;
}

void CServiceDialogs::StartSignIn(bool interactive) {
    if (CTarvoFrame* frame = GetTarvoFrame()) frame->Login(interactive);
}

void CServiceDialogs::ShowError(const std::string& text) { ShowErrorBoxText(text); }

int CServiceDialogs::SuggestAdd() {
    CSuggestAddDlg dlg(Frame());
    dlg.DoModal();
    // The answer is the choice kept in the dialog; the modal result is not looked at.
    return dlg.GetChoice();
}

void CServiceDialogs::AddAlbumIndividually(const std::string& caption, const std::string& text) {
    mainwnd::DialogLauncher().AddAlbumIndividually(Frame(), caption, text);
}

void CServiceDialogs::RunInstantAlbumBuilder(const std::string& caption, const std::string& text) {
    mainwnd::DialogLauncher().RunInstantAlbumBuilder(Frame(), caption, text);
}

void CServiceDialogs::SortAlbumRoots() {
    if (CAlbumPane* pane = GetAlbumPane()) pane->SortAlbumRoots();
}

void CServiceDialogs::ShowSelectedAlbumAgain() {
    if (CAlbumPane* pane = GetAlbumPane()) pane->RefreshSelectedAlbum();
}

void CServiceDialogs::OpenQuickShare() { mainwnd::DialogLauncher().OpenQuickShare(Frame()); }

bool CServiceDialogs::AskComment(const CT_FileInfo& file, const CT_ContactBaseInfo& owner, std::string* text) {
    return mainwnd::DialogLauncher().AskComment(Frame(), file, owner, text);
}

}  // namespace dialogs
