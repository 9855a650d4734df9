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
    // The inbox dialog.
    virtual void OpenInbox(wxWindow* parent);
    // The contact-groups dialog with `group_id` preselected; true when something changed.
    virtual bool OpenGroupManager(wxWindow* parent, const std::string& group_id);
    // The quick share dialog for the user's album `album_id` with a contact, or with every
    // member of a group, as recipients; true when it shared.
    virtual bool QuickShareAlbumWithContact(wxWindow* parent, const std::string& album_id,
                                            const std::string& contact_id);
    virtual bool QuickShareAlbumWithGroup(wxWindow* parent, const std::string& album_id,
                                          const std::string& group_id);
    // A contact's profile (read only).
    virtual void ShowContactProfile(wxWindow* parent, const std::string& contact_id, const std::string& user_name,
                                    const std::string& alias);

  protected:
    // Logs that `dialog` has no window yet; every default entry calls it.
    static void NotAvailable(const char* dialog);
};

// Registers `launcher` (null: back to the stand-in whose entries all answer "cancelled").
void SetDialogLauncher(IDialogLauncher* launcher);
// The registered launcher, or the stand-in. Never null.
IDialogLauncher& DialogLauncher();

}  // namespace mainwnd
