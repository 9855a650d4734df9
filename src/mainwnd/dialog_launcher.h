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
    // Chat: the picture to invite a contact to, the picker preset to *album_guid (private
    // albums offered with `include_private`); *album_guid gets the album shown last whatever
    // the answer. True with the picked file on OK.
    virtual bool PickChatPicture(wxWindow* parent, bool include_private, std::string* album_guid,
                                 std::string* file_guid);
    // Chat: the album to invite a contact to, preset to *album_guid; true with it on OK.
    virtual bool PickChatAlbum(wxWindow* parent, bool include_private, std::string* album_guid);
    // Chat: the contact's profile, and the options dialog limited to the user's profile pages.
    virtual void ShowChatContactProfile(wxWindow* parent, const std::string& user_guid,
                                        const std::string& username, const std::string& alias);
    virtual void ShowProfileOptions(wxWindow* parent);

  protected:
    // Logs that `dialog` has no window yet; every default entry calls it.
    static void NotAvailable(const char* dialog);
};

// Registers `launcher` (null: back to the stand-in whose entries all answer "cancelled").
void SetDialogLauncher(IDialogLauncher* launcher);
// The registered launcher, or the stand-in. Never null.
IDialogLauncher& DialogLauncher();

}  // namespace mainwnd
