// The one door from the main window to the dialogs. The main window opens every dialog through
// this interface; the dialogs library implements it and the application registers that
// implementation when the frame is made (SetDialogLauncher), so nothing here includes a dialog
// header.
//
// Each entry takes the dialog's arguments and answers its result (and what the caller reads
// back from it). While no launcher is registered (before the first frame, in tests) the
// stand-in's entries answer as if the user cancelled and say so in the program log, so a
// command never acts on a question nobody was asked.
//
// Threading: user-interface thread only. Ownership: the registered launcher is not owned and
// must outlive its registration.
#pragma once

#include <functional>
#include <string>
#include <vector>

class CT_AlbumInfo;
class CT_ContactBaseInfo;
class CT_FileInfo;
class wxWindow;

namespace mainwnd {

class LocalPeerList;

class IDialogLauncher {
  public:
    virtual ~IDialogLauncher() = default;

    // The password prompt of a sign-in without a stored password; true with the password on OK.
    virtual bool PromptPassword(wxWindow* parent, const std::string& user, std::string* password);
    // The watched-folders dialog ("Add Watched Folders...").
    virtual void OpenWatchedFolders(wxWindow* parent);
    // The search form of the workspace's search strip, made as a child of `parent` with `id`;
    // it calls `start` (own albums or the network, the text, the content type map) when the
    // user starts a search. Null when there is no form (the strip then offers its own).
    using SearchStart = std::function<void(bool own_albums, const std::string& text, const std::string& type_map)>;
    virtual wxWindow* CreateSearchForm(wxWindow* parent, int id, SearchStart start);
    // A notice (the string-table text `message_id`) the user may turn off: shown while the
    // integer setting `setting` is not 0.
    virtual void ShowSuppressibleNotice(wxWindow* parent, int message_id, const std::string& setting);

    // The picture properties of `file_guids` (the remote form for contacts' pictures; `row` the
    // shown record of a search result or of the browser's picture, may be null). True on OK,
    // with `changed` set when the dialog changed a record.
    virtual bool ShowPictureProperties(wxWindow* parent, const std::vector<std::string>& file_guids, bool remote,
                                       const CT_FileInfo* row, bool* changed);
    // Copies (or moves, `move`) pictures to an album (`to_folder` false) or a disk folder; true
    // when it was done.
    virtual bool CopyPictures(wxWindow* parent, const std::vector<std::string>& file_guids, bool move,
                              bool to_folder);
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

    // The picture chooser that adds pictures to the album `album_guid`, with its caption,
    // prompt and the texts of its two buttons; it starts browsing at `*folder` and leaves the
    // folder it ended in there. True on OK.
    struct AddPicturesTexts {
        std::string caption, prompt, finish, cancel;
    };
    virtual bool AddPicturesToAlbum(wxWindow* parent, const std::string& album_guid, const AddPicturesTexts& texts,
                                    std::string* folder);
    // The album form in its properties mode, editing `album` itself (a CT_AlbumInfo row) with
    // its caption and prompt. True on OK.
    virtual bool EditAlbumProperties(wxWindow* parent, CT_AlbumInfo* album, const std::string& caption,
                                     const std::string& prompt);

    // --- the main frame's commands -------------------------------------------------------
    // Each answers true when the dialog ended with OK.
    virtual bool AddAlbums(wxWindow* parent);           // individual, scanned or watched albums
    virtual bool AddIndividualAlbum(wxWindow* parent);  // one album, then its pictures
    // The folder scan into albums, on `folder` when one is given. False when it could not be
    // shown at all (the caller then says so).
    virtual bool InstantAlbumBuilder(wxWindow* parent, const std::string& folder);
    virtual void ManageAlbums(wxWindow* parent);
    virtual void AddContact(wxWindow* parent);
    virtual void ManageSubscribers(wxWindow* parent);  // private access
    virtual void ManageGroups(wxWindow* parent);
    virtual void ManageBlocked(wxWindow* parent);      // ignored contacts
    virtual void OpenInbox(wxWindow* parent);
    virtual void InviteHistory(wxWindow* parent);
    virtual void AlbumHistory(wxWindow* parent);
    virtual void PictureHistory(wxWindow* parent);
    virtual void TrafficMonitor(wxWindow* parent);
    // The options: every page, `first_page` shown first.
    virtual bool Options(wxWindow* parent, int first_page);
    // The options limited to the user's profile pages.
    virtual bool ProfileOptions(wxWindow* parent);
    // The users found on the local network, while `peers` may still grow (its listener is
    // the dialog's while it runs); true when the user chose to add them.
    virtual bool PeerDiscovery(wxWindow* parent, LocalPeerList* peers);
    // The sign-out progress dialog (tells the contacts and the service, waits for their
    // answers); false when there is none, so the caller signs out by itself.
    virtual bool SignOut(wxWindow* parent);
    // The update offer of a sign-in (`required`: the running version may no longer sign in);
    // true when the update was started.
    virtual bool OfferAutoUpdate(wxWindow* parent, const std::string& url, bool required);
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

    // --- pickers the dialogs open for each other ------------------------------------------
    // The album picker (one of the user's shared albums, up to eight previews): offline albums
    // with `include_offline`, private ones with `include_private`, the "New..." button with
    // `offer_new`; preset to *album_guid, which gets the album previewed last whatever the
    // answer. True on OK.
    struct AlbumPick {
        bool include_offline = false;
        bool include_private = true;
        bool offer_new = false;
    };
    virtual bool PickAlbum(wxWindow* parent, const AlbumPick& how, std::string* album_guid);
    // A picture file from disk, starting in *folder (left at the folder it ended in); true with
    // the chosen file's whole path on OK.
    virtual bool PickPictureFile(wxWindow* parent, bool several, std::string* folder, std::string* path);
    // A folder on disk (the New Folder button with `allow_new_folder`), starting at *folder;
    // true with the chosen folder on OK.
    virtual bool BrowseForFolder(wxWindow* parent, bool allow_new_folder, std::string* folder);
    // The picture viewer on the user's picture `file_guid`; nothing opens when it has no file.
    virtual void ShowPictureViewer(wxWindow* parent, const std::string& file_guid);

    // --- what the sharing helpers ask for (services::IServiceDialogs) ----------------------
    // The new-album form with its caption and text, then its pictures; returns when it closed.
    virtual void AddAlbumIndividually(wxWindow* parent, const std::string& caption, const std::string& text);
    // The folder scan into albums with its caption and text; returns when it closed.
    virtual void RunInstantAlbumBuilder(wxWindow* parent, const std::string& caption, const std::string& text);
    // The quick share dialog for the current selection.
    virtual void OpenQuickShare(wxWindow* parent);
    // The comment on a contact's picture; true with the text when the user sent one.
    virtual bool AskComment(wxWindow* parent, const CT_FileInfo& file, const CT_ContactBaseInfo& owner,
                            std::string* text);

    // --- added by the dialogs issues (new entries at the end) -------------------------------
    // The sign-in dialog of the current profile (its password and automatic sign-in):
    // 1 (sign in now), 200 (create or add another account: switch user), 2 (cancelled), or
    // kNoSignInDialog when there is none (the caller then asks for the password itself).
    static constexpr int kNoSignInDialog = -1;
    virtual int RunSignIn(wxWindow* parent);
    // The picture viewer on a list of the user's pictures, the first shown first, with
    // buttons to move through them (the picture chooser's View).
    virtual void ShowPictureViewerForList(wxWindow* parent, const std::vector<std::string>& file_guids);
    // The picture chooser in its new-album mode (the album form's "Choose..."): the album is
    // made of the chosen pictures on Finish. `form` (may be null) is hidden then. Starts
    // browsing at `*folder` and leaves the folder it ended in there; true with the new album's
    // GUID on OK, false after "Back".
    struct NewAlbumChoice {
        std::string name, description, type_map;
        bool is_private = false, offline = false, adult = false;
    };
    virtual bool ChoosePicturesForNewAlbum(wxWindow* parent, wxWindow* form, const NewAlbumChoice& album,
                                           std::string* folder, std::string* album_guid);

  protected:
    // Logs that no dialog answered `dialog`; every default entry calls it.
    static void NotAvailable(const char* dialog);
};

// Registers `launcher` (null: back to the stand-in whose entries all answer "cancelled").
void SetDialogLauncher(IDialogLauncher* launcher);
// The registered launcher, or the stand-in. Never null.
IDialogLauncher& DialogLauncher();

}  // namespace mainwnd
