// CWatchedDlgLogic: what the watched-folders dialog does, without a window. The dialog
// lists the folders to watch and three choices for the albums made from them (private,
// offline, adult content); OK rewrites the whole watched list, makes an album for each
// folder that has none, rescans and watches the folders again. Cancel is simply not
// calling Apply: nothing is written before it.
//
// A folder that cannot be watched (no such folder, or its row or album cannot be made) does
// not vanish silently: Apply names every such entry in its outcome, and the rest of the
// list is stored.
//
// The side effects outside the database come through WatchedDlgServices, so that tests and
// the window each give their own (the window gives the real ones).
//
// Threading: the UI thread (it waits for the database, briefly); the rescan's completion
// callback runs on the watched-folder thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pictures {

struct WatchedDlgServices {
    // Makes an empty album of that name (the album helpers' CreateAlbum): name, description,
    // type map, private, offline, adult.
    std::function<bool(const std::string& name, const std::string& description, const std::string& type_map,
                       bool private_album, bool offline, bool adult)>
        create_album;
    // The three settings (AlbumScanPrivate, AlbumScanOffline, AlbumScanAdult) in the user's store.
    std::function<bool(const std::string& name, std::uint32_t* value)> get_setting;
    std::function<void(const std::string& name, std::uint32_t value)> set_setting;
    // Folder notifications off before the list is rewritten, on again afterwards.
    std::function<void()> deregister_notifications;
    std::function<void()> register_notifications;
    // Queues a rescan of the watched list; the callback gets the count of new or changed files.
    std::function<bool(std::function<void(int count)> done)> rescan;
    // Tells the contacts that the albums changed.
    std::function<void()> broadcast_album_update;
    // Whether a path names a folder that is there (the real file system by default).
    std::function<bool(const std::string& path)> is_folder;
};

class CWatchedDlgLogic {
  public:
    explicit CWatchedDlgLogic(WatchedDlgServices services);

    // OnInitDialog: the watched folders from the database (by path GUID), and the three
    // choices from the settings (keep private on, the others off, when unset).
    bool Load();

    // The list box's entries and the check boxes: the window reads and edits them.
    std::vector<std::string> folders;
    bool keep_private = true;
    bool leave_offline = false;
    bool adult_content = false;

    struct Outcome {
        bool stored = false;               // the list was rewritten
        bool folder_added = false;         // at least one entry was stored
        std::vector<std::string> failed;   // the entries that could not be watched, as given
    };
    // OnOK: the settings, then the list, then the rescan and the notifications.
    Outcome Apply();

    // The one message that names the failing entries ("" when there are none).
    static std::string FailureMessage(const std::vector<std::string>& failed);

    // A WatchPath row for the folder, then its album; false when either fails.
    bool AddWatchedFolder(const std::string& folder_guid);
    // The album named after the folder: reused when one of that name exists, else made
    // with the three choices.
    bool CreateAlbumForFolder(const std::string& folder_guid);

  private:
    WatchedDlgServices services_;
};

}  // namespace pictures
