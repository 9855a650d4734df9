// The dialogs behind the main window's launcher: every entry of the launcher is answered by a
// dialog of this library. The entries are defined in a few <family>/*_launch.cpp files, one per
// group of dialogs, so each group adds its own without touching the others'.
//
// Threading: UI thread only. Ownership: the application owns it and registers it while a frame
// exists (mainwnd::SetDialogLauncher).
#pragma once

#include "mainwnd/dialog_launcher.h"

namespace dialogs {

class CDialogLauncher : public mainwnd::IDialogLauncher {
  public:
    // --- profiles, sign-in, updates, sign-out, notices (account/account_launch.cpp); picture
    //     properties and comments (pictures/properties_launch.cpp) -------------------------
    bool PromptPassword(wxWindow* parent, const std::string& user, std::string* password) override;
    int RunSignIn(wxWindow* parent) override;
    bool SignOut(wxWindow* parent) override;
    bool OfferAutoUpdate(wxWindow* parent, const std::string& url, bool required) override;
    bool ShowPictureProperties(wxWindow* parent, const std::vector<std::string>& file_guids, bool remote,
                               const CT_FileInfo* row, bool* changed) override;
    bool AskComment(wxWindow* parent, const CT_FileInfo& file, const CT_ContactBaseInfo& owner,
                    std::string* text) override;
    void ShowSuppressibleNotice(wxWindow* parent, int message_id, const std::string& setting) override;

    // --- address books, e-mail pickers, ignored list, groups (contacts/books_launch.cpp);
    //     album management (albums/manage_launch.cpp) ------------------------------------
    void ManageGroups(wxWindow* parent) override;
    bool OpenGroupManager(wxWindow* parent, const std::string& group_id) override;
    void ManageBlocked(wxWindow* parent) override;
    void ManageAlbums(wxWindow* parent) override;

    // --- finding members, profiles, discovery (contacts/contacts_launch.cpp); the traffic
    //     monitor (sharing/traffic_launch.cpp) -------------------------------------------
    void AddContact(wxWindow* parent) override;
    void ShowContactProfile(wxWindow* parent, const std::string& contact_id, const std::string& user_name,
                            const std::string& alias) override;
    void ShowChatContactProfile(wxWindow* parent, const std::string& user_guid, const std::string& username,
                                const std::string& alias) override;
    bool PeerDiscovery(wxWindow* parent, mainwnd::LocalPeerList* peers) override;
    void TrafficMonitor(wxWindow* parent) override;

    // --- options, profile update, search form (options/options_launch.cpp) -----------------
    bool Options(wxWindow* parent, int first_page) override;
    bool ProfileOptions(wxWindow* parent) override;
    void ShowProfileOptions(wxWindow* parent) override;
    wxWindow* CreateSearchForm(wxWindow* parent, int id, SearchStart start) override;

    // --- album picker, album form, folder browse, viewer, picture pickers
    //     (albums/albums_launch.cpp) ----------------------------------------------------
    void OpenWatchedFolders(wxWindow* parent) override;
    bool PickAlbum(wxWindow* parent, const AlbumPick& how, std::string* album_guid) override;
    bool PickChatAlbum(wxWindow* parent, bool include_private, std::string* album_guid) override;
    bool AddIndividualAlbum(wxWindow* parent) override;
    void AddAlbumIndividually(wxWindow* parent, const std::string& caption, const std::string& text) override;
    bool EditAlbumProperties(wxWindow* parent, CT_AlbumInfo* album, const std::string& caption,
                             const std::string& prompt) override;
    bool AddAlbums(wxWindow* parent) override;
    bool BrowseForFolder(wxWindow* parent, bool allow_new_folder, std::string* folder) override;
    void ShowPictureViewer(wxWindow* parent, const std::string& file_guid) override;
    void ShowPictureViewerForList(wxWindow* parent, const std::vector<std::string>& file_guids) override;
    bool PickPictureFile(wxWindow* parent, bool several, std::string* folder, std::string* path) override;
    bool PickChatPicture(wxWindow* parent, bool include_private, std::string* album_guid,
                         std::string* file_guid) override;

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
    void InviteHistory(wxWindow* parent) override;
    void AlbumHistory(wxWindow* parent) override;
    void PictureHistory(wxWindow* parent) override;
    void ManageSubscribers(wxWindow* parent) override;

    // --- quick share, share, inbox (sharing/sharing_launch.cpp) ----------------------------
    void OpenQuickShare(wxWindow* parent) override;
    bool QuickShareAlbumWithContact(wxWindow* parent, const std::string& album_id,
                                    const std::string& contact_id) override;
    bool QuickShareAlbumWithGroup(wxWindow* parent, const std::string& album_id,
                                  const std::string& group_id) override;
    void OpenInbox(wxWindow* parent) override;
};

}  // namespace dialogs
