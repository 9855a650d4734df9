// The questions and dialogs that the sharing helpers need from the windows, behind one
// interface the services own: the dialogs layer registers its implementation at start-up
// (SetServiceDialogs) and the helpers below the GUI line never include a window header.
//
// Until something is registered, a refusing stand-in answers: every question is "no", every
// dialog is cancelled, errors go to the log. That keeps a headless program (and the tests)
// from acting on a question nobody saw.
//
// Threading: every call is made on the user-interface thread (the helpers that use it are UI
// helpers). Worker threads never call it; they post copies to the UI instead.
// Ownership: the registered object is not owned and must outlive its registration.
#pragma once

#include <string>

class CT_ContactBaseInfo;
class CT_FileInfo;

namespace services {

class IServiceDialogs {
  public:
    virtual ~IServiceDialogs() = default;
    // The yes/no warning whose "do not ask again" box turns the user option `option` off;
    // true on Yes.
    virtual bool AskYesNoWarning(const std::string& text, const std::string& option) = 0;
    // The modal sign-in question; true on OK.
    virtual bool ConfirmSignIn() = 0;
    // Starts the main frame's sign-in.
    virtual void StartSignIn(bool interactive) = 0;
    virtual void ShowError(const std::string& text) = 0;
    // "Add individually or instant album builder?": 1 add one album, 2 the builder, else none.
    virtual int SuggestAdd() = 0;
    // The album dialog with its caption and text; returns when it closed.
    virtual void AddAlbumIndividually(const std::string& caption, const std::string& text) = 0;
    // The folder-scan dialog with its caption and text; returns when it closed.
    virtual void RunInstantAlbumBuilder(const std::string& caption, const std::string& text) = 0;
    // The album pane sorts its album roots again (after albums were added).
    virtual void SortAlbumRoots() = 0;
    // The album on the screen is read again (pictures may have been filed into it).
    virtual void ShowSelectedAlbumAgain() = 0;
    // The modal quick-share dialog for the current selection.
    virtual void OpenQuickShare() = 0;
    // The comment dialog for a contact's picture; true with a text when the user sent one.
    virtual bool AskComment(const CT_FileInfo& file, const CT_ContactBaseInfo& owner, std::string* text) = 0;
};

// Registers `dialogs` (null: back to the refusing stand-in).
void SetServiceDialogs(IServiceDialogs* dialogs);
// The registered dialogs, or the refusing stand-in. Never null.
IServiceDialogs& ServiceDialogs();

}  // namespace services
