/*
 * Moves the dialog's state between the database, the settings store and the public members that
 * the window edits. Load fills the members; Apply writes them out, clearing the watched table and
 * adding it back one folder at a time through AddWatchedFolder, which goes on to
 * CreateAlbumForFolder. Album creation reads the three choices at the moment it runs, so they must
 * be set before Apply. Since Apply stores just what `folders` holds, Load has to come first for
 * earlier entries to be kept.
 */
#include "pictures/watched_dlg_logic.h"

#include <sys/stat.h>

#include <memory>

#include "core/time_format.h"
#include "database/db_albums.h"
#include "database/db_dispatch.h"
#include "database/db_files.h"
#include "database/db_folders.h"
#include "database/db_tables.h"
#include "pictures/watched_folders.h"

namespace pictures {
namespace {

// stat follows symbolic links, so a link to a directory counts as a folder.
bool RealFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

CWatchedDlgLogic::CWatchedDlgLogic(WatchedDlgServices services) : services_(std::move(services)) {
    // Apply calls is_folder without testing it, unlike the other services, so it must be set here.
    if (!services_.is_folder) services_.is_folder = RealFolder;
}

bool CWatchedDlgLogic::Load() {
    folders.clear();
    CCacheWatched cache;
    const bool ok = DBGetAllWatched(&cache);
    for (const auto& [key, row] : cache) {
        std::string path;
        // A row whose GUID gives no path is skipped without changing the result, which reports the
        // table read alone.
        if (row && DBGetPathnameFromGuid(row->WF_Watched.Value(), &path) && !path.empty()) folders.push_back(path);
    }
    std::uint32_t value = 0;
    if (services_.get_setting) {
        // A setting that cannot be read leaves the member's present value.
        if (services_.get_setting("AlbumScanPrivate", &value)) keep_private = value != 0;
        if (services_.get_setting("AlbumScanOffline", &value)) leave_offline = value != 0;
        if (services_.get_setting("AlbumScanAdult", &value)) adult_content = value != 0;
    }
    return ok;
}

bool CWatchedDlgLogic::CreateAlbumForFolder(const std::string& folder_guid) {
    std::string path;
    if (!DBGetPathnameFromGuid(folder_guid, &path) || path.empty()) return false;
    const std::string name = AlbumNameOfFolder(path);
    if (name.empty()) return false;
    CT_AlbumInfo existing;
    if (!DBGetNamedAlbumInfo(name, &existing) || !DBWaitForQueue()) return false;
    // An album already there keeps its own flags; the three choices go to new albums only.
    if (!existing.AI_AlbumGU.Value().empty()) return true;
    return services_.create_album && services_.create_album(name, "", "000000", keep_private, leave_offline,
                                                             adult_content);
}

bool CWatchedDlgLogic::AddWatchedFolder(const std::string& folder_guid) {
    if (!DBAddOneWatched(folder_guid, "0001", GetCurrentTimestamp())) return false;
    return CreateAlbumForFolder(folder_guid);
}

CWatchedDlgLogic::Outcome CWatchedDlgLogic::Apply() {
    Outcome outcome;
    if (services_.set_setting) {
        services_.set_setting("AlbumScanPrivate", keep_private ? 1 : 0);
        services_.set_setting("AlbumScanOffline", leave_offline ? 1 : 0);
        services_.set_setting("AlbumScanAdult", adult_content ? 1 : 0);
    }
    // Both ways out from here on must register the notifications again.
    if (services_.deregister_notifications) services_.deregister_notifications();
    if (!DBDeleteAllWatched()) {
        // Nothing was rewritten: every entry is still to be done.
        outcome.failed = folders;
        if (services_.register_notifications) services_.register_notifications();
        return outcome;
    }
    outcome.stored = true;
    for (const std::string& entry : folders) {
        std::string folder = entry;
        if (folder.empty()) continue;
        // "/a/b" and "/a/b/" both become "/a/b/", so either spelling looks up the same GUID.
        if (folder.back() != '/') folder += '/';
        std::string guid;
        if (!services_.is_folder(folder) || !DBGetPathGuid(folder, &guid) || guid.empty() || !AddWatchedFolder(guid)) {
            outcome.failed.push_back(entry);
            continue;
        }
        outcome.folder_added = true;
    }
    if (services_.rescan) {
        const bool added = outcome.folder_added;
        // Copied into the callback, which may run after Apply has returned and `outcome` is gone.
        auto broadcast = services_.broadcast_album_update;
        // A folder whose pictures are all known already changes no file, yet its album is
        // new to the contacts.
        services_.rescan([added, broadcast](int count) {
            if (count == 0 && added && broadcast) broadcast();
        });
    }
    if (services_.register_notifications) services_.register_notifications();
    return outcome;
}

std::string CWatchedDlgLogic::FailureMessage(const std::vector<std::string>& failed) {
    if (failed.empty()) return std::string();
    std::string text = failed.size() == 1 ? "This folder could not be watched:\n"
                                          : "These folders could not be watched:\n";
    // The heading already ends in a newline, so a blank line precedes the first folder.
    for (const std::string& f : failed) text += "\n" + f;
    text += "\n\nCheck that each folder exists and can be read. The other folders are watched.";
    return text;
}

}  // namespace pictures
