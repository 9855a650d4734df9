// The one door from the main window to the dialogs. The main window opens every dialog through
// this interface; the dialogs library implements it and the application registers that
// implementation when the frame is made (SetDialogLauncher), so nothing here includes a dialog
// header.
//
// Each entry takes the dialog's arguments and answers its result (and what the caller reads
// back from it). An entry that no dialog implements yet answers as if the user cancelled and
// writes "not available yet" to the program log, so a command never acts on a question nobody
// was asked.
//
// Threading: user-interface thread only. Ownership: the registered launcher is not owned and
// must outlive its registration.
#pragma once

#include <string>

class wxWindow;

namespace mainwnd {

class IDialogLauncher {
  public:
    virtual ~IDialogLauncher() = default;

    // The password prompt of a sign-in without a stored password; true with the password on OK.
    virtual bool PromptPassword(wxWindow* parent, const std::string& user, std::string* password);
    // The watched-folders dialog ("Add Watched Folders...").
    virtual void OpenWatchedFolders(wxWindow* parent);
    // The sign-out progress dialog (tells the contacts and the service, waits for their
    // answers); false when there is none, so the caller signs out by itself.
    virtual bool SignOut(wxWindow* parent);
    // The update offer of a sign-in (`required`: the running version may no longer sign in);
    // true when the update was started.
    virtual bool OfferAutoUpdate(wxWindow* parent, const std::string& url, bool required);

  protected:
    // Logs that `dialog` has no window yet; every default entry calls it.
    static void NotAvailable(const char* dialog);
};

// Registers `launcher` (null: back to the stand-in whose entries all answer "cancelled").
void SetDialogLauncher(IDialogLauncher* launcher);
// The registered launcher, or the stand-in. Never null.
IDialogLauncher& DialogLauncher();

}  // namespace mainwnd
