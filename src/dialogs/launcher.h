// The dialogs behind the main window's launcher: every entry a dialog of this library answers
// is overridden here, the others keep the launcher's "not available yet" answer. The entries
// are defined in a few <family>/*_launch.cpp files, one per group of dialogs, so each group
// adds its own without touching the others'.
//
// Threading: UI thread only. Ownership: the application owns it and registers it while a frame
// exists (mainwnd::SetDialogLauncher).
#pragma once

#include "mainwnd/dialog_launcher.h"

namespace dialogs {

class CDialogLauncher : public mainwnd::IDialogLauncher {
  public:
    // --- profiles, sign-in, updates, sign-out (account/account_launch.cpp); picture
    //     properties and comments (pictures/properties_launch.cpp) -------------------------
    bool PromptPassword(wxWindow* parent, const std::string& user, std::string* password) override;

    // --- address books, e-mail pickers, ignored list, groups (contacts/books_launch.cpp);
    //     album management (albums/manage_launch.cpp) ------------------------------------

    // --- finding members, profiles, discovery (contacts/contacts_launch.cpp); the traffic
    //     monitor (sharing/traffic_launch.cpp) -------------------------------------------

    // --- options, profile update, search form (options/options_launch.cpp) -----------------

    // --- album picker, album form, folder browse, viewer, picture pickers
    //     (albums/albums_launch.cpp) ----------------------------------------------------
    void OpenWatchedFolders(wxWindow* parent) override;

    // --- picture chooser, folder scan, copy and move (pictures/pictures_launch.cpp) --------
    bool InstantAlbumBuilder(wxWindow* parent, const std::string& folder) override;
    void RunInstantAlbumBuilder(wxWindow* parent, const std::string& caption, const std::string& text) override;
    bool CopyPictures(wxWindow* parent, const std::vector<std::string>& file_guids, bool move,
                      bool to_folder) override;
    bool AddPicturesToAlbum(wxWindow* parent, const std::string& album_guid, const AddPicturesTexts& texts,
                            std::string* folder) override;
    bool ChoosePicturesForNewAlbum(wxWindow* parent, wxWindow* form, const NewAlbumChoice& album, std::string* folder,
                                   std::string* album_guid) override;

    // --- histories and subscribers (history/history_launch.cpp) ----------------------------

    // --- quick share, share, inbox (sharing/sharing_launch.cpp) ----------------------------
};

}  // namespace dialogs
