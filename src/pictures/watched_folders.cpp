#include "pictures/watched_folders.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <climits>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/global_collections.h"
#include "core/guid_key.h"
#include "core/identity.h"
#include "core/live_collection.h"
#include "core/live_object.h"
#include "core/live_option.h"
#include "core/log_window.h"
#include "core/string_table.h"
#include "core/time_format.h"
#include "database/db_albums.h"
#include "database/db_dispatch.h"
#include "database/db_files.h"
#include "database/db_folders.h"
#include "database/db_generic_cmds.h"
#include "database/db_tables.h"
#include "database/picture_services.h"
#include "pictures/folder_watcher.h"
#include "pictures/picture_info.h"
#include "pictures/scan_renditions.h"
#include "pictures/sized_decoder.h"
#include "platform/ascii.h"

namespace pictures {


namespace {

// --- environment -------------------------------------------------------------------------

std::mutex g_env_mutex;  // guards g_env
WatchedFolderEnvironment g_env;

bool DefaultDefaults(WatchedFolderEnvironment::AlbumDefaults* d) {
    std::uint32_t value = 0;
    if (g_userOptions.GetInt("AlbumScanPrivate", &value)) d->private_album = value != 0;
    if (g_userOptions.GetInt("AlbumScanOffline", &value)) d->offline = value != 0;
    if (g_userOptions.GetInt("AlbumScanAdult", &value)) d->adult = value != 0;
    return ReadMachineAndLocalClientGuid(&d->machine, &d->local_client) && !d->machine.empty() &&
           !d->local_client.empty();
}

WatchedFolderEnvironment Environment() {
    std::lock_guard<std::mutex> lock(g_env_mutex);
    WatchedFolderEnvironment env = g_env;
    if (!env.read_defaults) env.read_defaults = DefaultDefaults;
    if (!env.albums) env.albums = [] { return g_pAlbumCollection; };
    return env;
}

// --- the watcher's state -----------------------------------------------------------------

std::mutex g_changes_mutex;         // guards g_changed_albums
std::set<std::string> g_changed_albums;  // see TakeWatchedAlbumChanges

void NoteAlbumChange(const std::string& album_guid) {
    std::lock_guard<std::mutex> lock(g_changes_mutex);
    g_changed_albums.insert(album_guid);
}

std::mutex g_watch_mutex;  // guards g_watcher, g_view_collection and g_last_registration
FolderWatcher g_watcher;
CBaseCollection* g_view_collection = nullptr;
// What the last registration gave, for watching again after the watched list changed.
struct Registration {
    CBaseCollection* collection = nullptr;
    std::function<void()> changed;
};
Registration g_last_registration;

// --- paths -------------------------------------------------------------------------------

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool HasFileNamePart(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash != std::string::npos && slash + 1 < path.size();
}

// The watched folders' paths, each with a trailing "/".
std::vector<std::pair<std::string, std::string>> WatchedFolders() {
    std::vector<std::pair<std::string, std::string>> out;  // path GUID, path
    CCacheWatched cache;
    if (!DBGetAllWatched(&cache)) return out;
    for (const auto& [key, row] : cache) {
        const std::string guid = row ? row->WF_Watched.Value() : std::string();
        std::string path;
        if (guid.empty() || !DBGetPathnameFromGuid(guid, &path) || path.empty()) continue;
        if (path.back() != '/') path += '/';
        out.emplace_back(guid, path);
    }
    return out;
}

bool IsWatchedFolder(const std::string& folder) {
    for (const auto& [guid, path] : WatchedFolders())
        if (path == folder) return true;
    return false;
}

// --- records -----------------------------------------------------------------------------

std::int32_t FileSizeColumn(off_t size) {
    return size > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(size);  // the column holds 32 bits
}

void FillScannerDefaults(CT_FileInfo* row) {
    row->FI_Content.SetValue("0001");
    row->FI_Categor.SetValue(LoadTarvoString(8124));
    row->FI_TypeMap.SetValue("000000");
    row->FI_IsLocal.value = 1;
    row->FI_Rotate.value = 0;
    row->FI_Descrip.SetValue("");
    row->FI_OwnComm.SetValue("");
    row->FI_OwnRate.value = 0;
    row->FP_Currenc.SetValue("0000");
    row->FP_CurrDec.value = 0;
    row->FP_Price.value = 0;
    row->FP_RightsF.SetValue("0000");
}

bool CreateWatchedAlbum(const std::string& name, CT_AlbumInfo* album) {
    WatchedFolderEnvironment::AlbumDefaults d;
    if (!Environment().read_defaults(&d)) return false;
    return CreateFolderAlbum(name, d.private_album, d.offline, d.adult, album);
}

// The folder's album: of the folder's name, the one that holds its pictures already, else one
// still empty or filled by another folder of that name; another album renamed to that name is
// not the folder's.
bool FindOrCreateAlbum(const std::string& name, const std::string& path_guid, CT_AlbumInfo* album) {
    auto named_alike = [name](const std::string& folder) {
        return platform::EqualsNoCase(AlbumNameOfFolder(folder), name);
    };
    if (!DBGetFolderAlbumInfo(name, path_guid, album, named_alike) || !DBWaitForQueue()) return false;
    if (!album->AI_AlbumGU.Value().empty()) return true;
    return CreateWatchedAlbum(name, album);
}

void TouchAlbum(CT_AlbumInfo* album) {
    const std::string guid = album->AI_AlbumGU.Value();
    if (guid.empty()) return;
    NoteAlbumChange(guid);
    const std::string now = GetCurrentTimestamp();
    // The album held in the albums collection changes in a new row put in its place (the peer
    // server and the views read the old one meanwhile), and the two columns of the touch are
    // stored, never the rest of a row read before, which would undo a rename or a sharing
    // change made meanwhile. They are stored all the same when the held row has them already:
    // the stored row may have moved on without it.
    CT_AlbumInfo shape;
    const RowColumns touch(shape, {&shape.AI_AlbumLa, &shape.AI_ReadSta});
    DBChangeAlbum(
        Environment().albums(), guid,
        [&](CT_AlbumInfo& row) {
            // Files arriving one after another touch their album many times a second: the views
            // hear of it only when what they show of the album changes.
            const bool touched = row.AI_AlbumLa.Value() != now || row.AI_ReadSta.Value() != "0001";
            row.AI_AlbumLa.SetValue(now);
            row.AI_ReadSta.SetValue("0001");
            return touched;
        },
        1, album, touch);
}

enum class Recorded { kFailed, kUnchanged, kLinked, kWritten };

// The most of a file buffer the scan keeps between pictures.
constexpr std::size_t kKeptFileBuffer = 32u << 20;

// Records one picture file and links it to its folder's album (`album` receives that
// album's row).
Recorded RecordFile(const std::string& path, int type, CT_AlbumInfo* album) {
    const std::string name = AlbumNameForFolder(path);
    struct stat st {};
    if (name.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Recorded::kFailed;
    // UTC, as every other reader of FI_Date writes it: a local time would make every file
    // look changed at each scan.
    const std::string date = FormatTimestamp(static_cast<std::int64_t>(st.st_mtime));
    const std::int32_t size = FileSizeColumn(st.st_size);

    std::string path_guid, file_guid;
    if (!DBGetFileGuidFromPath(path, &path_guid, &file_guid) || file_guid.empty()) return Recorded::kFailed;
    CT_FileInfo row;
    if (!DBGetFileInfoAndWait(file_guid, &row)) return Recorded::kFailed;
    const bool is_new = row.FI_OwnCGui.Value().empty() || row.FI_FileGUI.Value().empty();
    const bool unchanged = !is_new && row.FI_Size.value == size && row.FI_Date.Value() == date;
    // The record as read: of a known picture only what the scan changed is stored, so that
    // what another writer stores meanwhile (the user's description, say) stays.
    CT_FileInfo as_read;
    if (!is_new && !unchanged) row.CopyTo(&as_read);

    int width = 0, height = 0, depth = 0;
    // With renditions to make the file is read once: its header, its MD5 and both renditions
    // come from the same bytes. Without, the header and the MD5 read what they need.
    // The scan's one thread keeps its file buffer from picture to picture: a new one each
    // time was cleared and had every page of a photograph faulted in afresh. A very large one
    // is let go.
    thread_local std::vector<std::uint8_t> bytes;
    struct LetGoLarge {
        ~LetGoLarge() {
            if (bytes.capacity() > kKeptFileBuffer) std::vector<std::uint8_t>().swap(bytes);
        }
    } let_go_large;
    std::size_t length = 0;
    bool read = false;
    WatchedFolderEnvironment env;
    ScanRenditions made;
    bool made_renditions = false;
    CT_FileGUIDToThumbnail thumb_record;
    if (!unchanged) {
        env = Environment();
        read = env.make_renditions && ReadFileInto(path, &bytes, &length, nullptr);
        std::string exif_date;
        const bool info = read ? ReadPictureInfoAndExifDateOf(bytes.data(), length, &exif_date, &width,
                                                              &height, &depth)
                               : ReadPictureInfoAndExifDate(0, 0, path, &exif_date, &width, &height, &depth);
        if (!info) {
            LogPrintf("Watched folders: %s is not a readable picture; skipped\n", path.c_str());
            return Recorded::kFailed;
        }
    }
    if (!FindOrCreateAlbum(name, path_guid, album)) return Recorded::kFailed;

    if (!unchanged) {
        WatchedFolderEnvironment::AlbumDefaults owners;
        if (!env.read_defaults(&owners)) return Recorded::kFailed;
        // The user's own words and choices about a picture survive an edit of its file.
        const std::string description = row.FI_Descrip.Value();
        const std::string comment = row.FI_OwnComm.Value();
        const std::int32_t rating = row.FI_OwnRate.value;
        const std::int32_t rotation = row.FI_Rotate.value;
        row.FI_FileGUI.SetValue(file_guid);
        row.FI_PathGUI.SetValue(path_guid);
        row.FI_OwnCGui.SetValue(owners.local_client);
        row.FI_OwnMGui.SetValue(owners.machine);
        row.FI_Name.SetValue(path.substr(path.rfind('/') + 1));
        row.FI_Size.value = size;
        row.FI_Date.SetValue(date);
        row.FI_Type.SetValue(ImageTypeToCode(type));
        row.FI_ResX.value = width;
        row.FI_ResY.value = height;
        row.FI_ColorDe.value = depth;
        database::PictureServices services = database::GetPictureServices();
        std::string md5;
        const bool hashed = read && services.md5_of_data && services.md5_of_data(bytes.data(), length, &md5);
        if (!hashed && (!services.md5_of_file || !services.md5_of_file(path, &md5))) md5.clear();
        row.FI_MD5.SetValue(md5);
        FillScannerDefaults(&row);
        if (!is_new) {
            row.FI_Descrip.SetValue(description);
            row.FI_OwnComm.SetValue(comment);
            row.FI_OwnRate.value = rating;
            row.FI_Rotate.value = rotation;
            // Renditions of the old content must not be shown for the new one.
            if (services.image_cache) services.image_cache->RemoveKey(file_guid);
            DBDeleteThumbnail(file_guid);
        }
        // The renditions are made before anything is written: the record, the renditions and
        // the album link then go to the database together, in one batch and one wait.
        made_renditions =
            read && (env.make_signatures ? MakeThumbnailAndSignature(bytes.data(), length, &made)
                                         : MakeScanThumbnail(bytes.data(), length, &made));
    }
    const std::string album_guid = album->AI_AlbumGU.Value();
    const bool linked = DBIsFileInAlbum(album_guid, file_guid);
    bool posted = true;
    if (!unchanged) {
        // The LocalFile row was made with the GUID; only the record is written here.
        auto* update = new CUpdateOrAddFileCmd(&row, nullptr, 0);
        if (!is_new) update->WriteOnly(RowColumns::Changed(as_read, row));
        posted = g_DBDispatch.Post(update);
        if (posted && made_renditions) PostScanRenditions(made, row, &thumb_record);
    }
    if (!linked) posted = posted && DBAddFileToAlbum(album_guid, file_guid);
    // One wait for all of them (`row`, `made` and `thumb_record` are read until it returns);
    // it fails when any of them could not be stored.
    const bool wrote = !unchanged || !linked;
    if (wrote && (!DBWaitForQueue() || !posted)) return Recorded::kFailed;
    if (made_renditions) CacheScanThumbnail(std::move(made), file_guid);
    if (!unchanged) return Recorded::kWritten;
    return linked ? Recorded::kUnchanged : Recorded::kLinked;
}

bool AddWatchedFile(const std::string& path) {
    int type = 0;
    if (!GetImageTypeFromExtension(path, &type)) return false;
    CT_AlbumInfo album;
    const Recorded r = RecordFile(path, type, &album);
    if (r == Recorded::kFailed) return false;
    if (r != Recorded::kUnchanged) TouchAlbum(&album);
    return true;
}

// The record of a known file (no identifiers are made for an unknown one).
bool KnownRecord(const std::string& path, CT_FileInfo* row) {
    std::string path_guid, file_guid;
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return false;
    if (!DBGetFolderGuidOfPath(path, &path_guid) || path_guid.empty()) return false;
    if (!DBGetFileGuidIfKnown(path_guid, path.substr(slash + 1), &file_guid) || file_guid.empty()) return false;
    return DBGetFileInfoAndWait(file_guid, row) && !row->FI_FileGUI.Value().empty();
}

// True when the file's record exists and the file is gone.
bool RemoveWatchedFile(const std::string& path, CT_FileInfo* row) {
    if (!KnownRecord(path, row)) return false;
    int changed = 0;
    LocalFileState state = LocalFileState::kCurrent;
    if (RefreshFileInfoIfChanged(row, &changed, &state)) return false;
    return state == LocalFileState::kGone;
}

// Removes a file that went from every album and deletes its records.
void ForgetGoneFile(const CT_FileInfo& row, CBaseCollection* collection) {
    NoteAlbumChange(std::string());
    DBRemoveFileFromAllAlbums(&row, collection, Environment().albums());
    DeleteFileAndLinks(row);
}

int ScanFolder(const std::string& folder, int* count) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        LogPrintf("Watched folders: cannot read %s\n", folder.c_str());
        return 0;
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    CT_AlbumInfo album;
    bool touch = false;
    for (const std::string& name : names) {
        const std::string path = folder + name;
        int type = 0;
        if (!GetImageTypeFromExtension(path, &type)) continue;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;  // subfolders are not scanned
        CT_AlbumInfo used;
        const Recorded r = RecordFile(path, type, &used);
        if (r == Recorded::kWritten && count) ++*count;
        if (r == Recorded::kWritten || r == Recorded::kLinked) {
            used.CopyTo(&album);
            touch = true;
        }
    }
    // One touch for the folder's album, not one per file.
    if (touch) TouchAlbum(&album);
    return 1;
}

void ScanWatchedFolderNow(const std::string& folder, int* count) { ScanFolder(folder, count); }

}  // namespace

bool CreateFolderAlbum(const std::string& name, bool private_album, bool offline, bool adult,
                       CT_AlbumInfo* album) {
    if (name.empty() || !album) return false;
    const WatchedFolderEnvironment env = Environment();
    WatchedFolderEnvironment::AlbumDefaults d;
    if (!env.read_defaults(&d)) return false;
    FillNewAlbumRow({d.local_client, d.machine, name, "", LoadTarvoString(8125), private_album, offline, adult},
                    album);
    if (!DBAddAlbumInfo(album) || !DBWaitForQueue()) return false;
    CT_AlbumInfo check;
    if (!DBGetAlbumInfoFromAlbumGuid(album->AI_AlbumGU.Value(), &check) || !DBWaitForQueue() ||
        check.AI_AlbumGU.Value().empty())
        return false;
    if (CBaseCollection* albums = env.albums()) {
        auto* object = new CLiveAlbumObject(GuidKey::FromText(album->AI_AlbumGU.Value()));
        auto* copy = new CT_AlbumInfo;
        album->CopyTo(copy);
        object->SetData(copy);
        if (albums->AddObjectIfAbsent(object) <= 0) delete object;
    }
    return true;
}

void SetWatchedFolderEnvironment(WatchedFolderEnvironment environment) {
    std::lock_guard<std::mutex> lock(g_env_mutex);
    g_env = std::move(environment);
}

// --- the dispatcher ------------------------------------------------------------------------

WFDispatch& GetWFDispatch() {
    static WFDispatch dispatch;
    return dispatch;
}

bool StartWatchedFolderDispatch() { return GetWFDispatch().Start(); }
bool FlushWatchedFolderQueue() { return GetWFDispatch().Flush(); }
void StopWatchedFolderDispatch() { GetWFDispatch().Stop(); }

// --- commands ------------------------------------------------------------------------------

CWFScanCmd::CWFScanCmd(std::uint32_t kind, std::string path, std::string new_path, CBaseCollection* collection,
                       std::function<void(int)> done)
    : kind_(kind), path_(std::move(path)), new_path_(std::move(new_path)), collection_(collection),
      done_(std::move(done)) {}

int CWFScanCmd::Execute() {
    int result = 0;
    bool folder_changed = false;
    CT_FileInfo gone;
    bool file_gone = false;
    try {
        int type = 0;
        switch (kind_) {
            case kWFFileCreated:
                if (HasFileNamePart(path_)) result = AddWatchedFile(path_) ? 1 : 0;
                break;
            case kWFFileDeleted:
                if (HasFileNamePart(path_)) result = file_gone = RemoveWatchedFile(path_, &gone);
                break;
            case kWFFileUpdated: {
                CT_FileInfo row;
                if (!HasFileNamePart(path_) || !GetImageTypeFromExtension(path_, &type) || !KnownRecord(path_, &row))
                    break;
                int changed = 0;
                LocalFileState state = LocalFileState::kCurrent;
                if (RefreshFileInfoIfChanged(&row, &changed, &state)) {
                    result = AddWatchedFile(path_) ? 1 : 0;
                } else if (state == LocalFileState::kGone) {
                    row.CopyTo(&gone);
                    file_gone = true;
                }
                break;
            }
            case kWFFileRenamed: {
                if (!HasFileNamePart(path_) || !HasFileNamePart(new_path_)) break;
                const std::string old_folder = FolderOf(path_);
                const std::string new_folder = FolderOf(new_path_);
                const bool old_watched = IsWatchedFolder(old_folder);
                const bool new_watched = IsWatchedFolder(new_folder);
                const bool added = new_watched && AddWatchedFile(new_path_);
                if (old_watched) file_gone = RemoveWatchedFile(path_, &gone);
                result = added || file_gone ? 1 : 0;
                break;
            }
            case kWFFolderUpdated: {
                std::string folder = path_;
                if (!folder.empty() && folder.back() != '/') folder += '/';
                if (IsWatchedFolder(folder)) folder_changed = true, result = 1;
                if (folder_changed) ScanWatchedFolderNow(folder, nullptr);
                break;
            }
            default:
                break;
        }
        if (file_gone) ForgetGoneFile(gone, collection_.get());
    } catch (const std::exception& e) {
        LogPrintf("Watched folders: scanning %s failed: %s\n", path_.c_str(), e.what());
        result = 0;
    }
    if (done_) done_(result);
    return 1;
}

int CWFFullScanCmd::Execute() {
    int count = 0;
    try {
        for (const std::string& guid : folder_guids_) {
            std::string path;
            if (guid.empty() || !DBGetPathnameFromGuid(guid, &path) || path.empty()) continue;
            if (path.back() != '/') path += '/';
            ScanFolder(path, &count);
        }
    } catch (const std::exception& e) {
        LogPrintf("Watched folders: the full scan failed: %s\n", e.what());
    }
    if (done_) done_(count);
    return 1;
}

bool PostWatchedFolderChange(std::uint32_t kind, const std::string& path, const std::string& new_path,
                             CBaseCollection* collection, std::function<void(int)> done) {
    return GetWFDispatch().Post(new CWFScanCmd(kind, path, new_path, collection, std::move(done)));
}

bool PostWatchedFolderFullScan(std::vector<std::string> folder_guids, std::function<void(int)> done) {
    return GetWFDispatch().Post(new CWFFullScanCmd(std::move(folder_guids), std::move(done)));
}

bool RescanWatchedFolders(std::function<void(int)> done) {
    std::vector<std::string> guids;
    for (const auto& [guid, path] : WatchedFolders()) guids.push_back(guid);
    return PostWatchedFolderFullScan(std::move(guids), std::move(done));
}

std::set<std::string> TakeWatchedAlbumChanges() {
    std::lock_guard<std::mutex> lock(g_changes_mutex);
    std::set<std::string> changes;
    changes.swap(g_changed_albums);
    return changes;
}

bool RegisterWatchedFolderNotifications(CBaseCollection* collection, std::vector<std::string>* failed,
                                        std::function<void()> changed) {
    std::vector<std::string> paths;
    for (const auto& [guid, path] : WatchedFolders()) paths.push_back(path);
    std::lock_guard<std::mutex> lock(g_watch_mutex);
    g_watcher.Stop();
    g_view_collection = collection;
    g_last_registration = {collection, changed};
    if (paths.empty()) return true;
    // Each scan that changed a record ends with the follow-up (the caller gathers a burst).
    auto follow_up = [changed](int result) {
        if (result != 0 && changed) changed();
    };
    return g_watcher.Watch(
        paths,
        [collection, follow_up](const FolderChange& change) {
            switch (change.kind) {
                case FolderChange::kAdded:
                    PostWatchedFolderChange(kWFFileCreated, change.path, {}, collection, follow_up);
                    break;
                case FolderChange::kDeleted:
                    PostWatchedFolderChange(kWFFileDeleted, change.path, {}, collection, follow_up);
                    break;
                case FolderChange::kUpdated:
                    PostWatchedFolderChange(kWFFileUpdated, change.path, {}, collection, follow_up);
                    break;
                case FolderChange::kRenamed:
                    PostWatchedFolderChange(kWFFileRenamed, change.path, change.new_path, collection, follow_up);
                    break;
                case FolderChange::kOverflow:
                    // Events were lost: only a full look at every folder can tell what changed.
                    RescanWatchedFolders(follow_up);
                    break;
            }
        },
        failed);
}

bool WatchWatchedFoldersAgain(std::vector<std::string>* failed) {
    Registration last;
    {
        std::lock_guard<std::mutex> lock(g_watch_mutex);
        last = g_last_registration;
    }
    return RegisterWatchedFolderNotifications(last.collection, failed, last.changed);
}

void DeregisterWatchedFolderNotifications() {
    std::lock_guard<std::mutex> lock(g_watch_mutex);
    g_watcher.Stop();
    g_view_collection = nullptr;
}

std::string AlbumNameOfFolder(const std::string& folder_path) {
    std::string folder = folder_path;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.empty()) return std::string();
    if (folder == "/") return "/";
    const std::size_t slash = folder.rfind('/');
    return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

std::string AlbumNameForFolder(const std::string& file_path) {
    const std::string folder = FolderOf(file_path);
    return folder.empty() ? std::string() : AlbumNameOfFolder(folder);
}

}  // namespace pictures
