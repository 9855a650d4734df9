/*
 * Maps picture files and folders to database rows and back. The command bodies run SQL through
 * g_LiveDB, the DB functions wrap those commands and queue them, and the direct helpers query on
 * the calling thread. A path becomes a file GUID in two steps: the folder path gives a path GUID,
 * then the name within that folder gives the file GUID; the reverse joins the LocalFile name to
 * its LocalPath folder. A read that matches nothing still succeeds, so an empty key or text is the
 * sign of "not found". A changed FI_Date marks a changed picture, whose stored thumbnail and
 * renditions then have to go.
 */
#include "database/db_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "core/guid_key.h"
#include "core/live_collection.h"
#include "core/paths.h"
#include "core/time_format.h"
#include "database/db_generic_cmds.h"
#include "database/db_library_support.h"
#include "database/live_db.h"
#include "database/live_thumb_object.h"
#include "database/sql_statement.h"
#include "database/picture_services.h"

using database::NewCmd;
using database::library::PostNoWait;
using database::library::RunAndWait;
using database::SameGuidText;

// Has to stay above kPathNameCacheReady: objects of one source file are initialised in the order
// they are defined, so Init then runs on a constructed cache.
CGuidCache g_PathNameCache;

namespace {

// The cache is usable from the start of the program.
[[maybe_unused]] const bool kPathNameCacheReady = g_PathNameCache.Init();

// A folder path and a file name make a full path. Folders are stored with their trailing
// separator; one written without it still names the folder, not a prefix of file names.
std::string JoinFolderAndName(std::string folder, const std::string& name) {
    // Works on the by-value copy, so the caller's text is unchanged. "/pics" with "a.jpg" gives
    // "/pics/a.jpg", not "/picsa.jpg".
    AppendBackslash(&folder);
    return folder + name;
}

// Deletes the rendition files the disk cache holds for a file GUID. Only a real GUID is
// asked for: the cache finds its files by a name pattern built from it.
void DeleteCachedRenditionFiles(IRenditionFileCache* file_cache, const std::string& guid) {
    if (!file_cache || !IsGuidText(guid)) return;
    std::vector<std::string> paths;
    if (!file_cache->FindFiles(guid, &paths)) return;
    // The result of unlink is ignored, so one file that cannot be removed does not keep the
    // others.
    for (const std::string& path : paths) ::unlink(path.c_str());
}

void DeleteStoredThumbnail(const std::string& guid) {
    if (guid.empty()) return;
    // The row carries no data here; it supplies the table and the column the delete matches on.
    // The other deletes in these helpers work the same way.
    CT_FileGUIDToThumbnail thumb;
    g_LiveDB.DeleteRows(&thumb, &thumb.FT_FILEGUI, guid);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The folder cache of the database object

int CLiveDB::GetFolderOfFile(const std::string& path_guid, std::string* folder) {
    if (!folder) return 0;
    // A miss goes on to a DB function that waits for the database thread, so a GUID that may not
    // be cached must not be asked for on that thread.
    if (folder_cache_.Lookup(path_guid, folder)) return 1;
    std::string path;
    if (!DBGetPathnameFromGuid(path_guid, &path)) return 0;
    std::string parent;
    if (!GetParentFolder(path, &parent)) return 0;
    // Stored only after both steps succeeded, so a failed lookup is tried afresh next time.
    folder_cache_.Set(path_guid, parent);
    *folder = parent;
    return 1;
}

// CGetPathGuidCmd hands over each pair it finds or makes, which spares GetFolderOfFile the query
// later.
int CLiveDB::SetFolderOfFile(const std::string& path_guid, const std::string& folder) {
    return folder_cache_.Set(path_guid, folder) ? 1 : 0;
}

// ---------------------------------------------------------------------------------------
// Commands

int CAddFileCmd::Execute() {
    if (!row_) return 0;
    if (add_local_) {
        CT_LocalFiles local;
        local.LF_PathGUI.SetValue(row_->FI_PathGUI.Value());
        local.LF_Filenam.SetValue(row_->FI_Name.Value());
        local.LF_FileGUI.SetValue(row_->FI_FileGUI.Value());
        if (!g_LiveDB.InsertRow(&local)) return 0;
    }
    return g_LiveDB.InsertRow(row_);
}

int CUpdateFileCmd::Execute() {
    // Without a key the WHERE clause would look for records with an empty GUID instead of this
    // one.
    if (!row_ || row_->FI_FileGUI.Value().empty()) return 0;
    return g_LiveDB.UpdateRow(row_, &row_->FI_FileGUI, row_->FI_FileGUI.Value());
}

int CUpdateOrAddFileCmd::Execute() {
    // Each constructor sets one of the two sources and leaves the other null.
    const CT_FileInfo* row = object_ ? database::FileInfoOf(object_) : row_;
    if (!row || row->FI_FileGUI.Value().empty()) return 0;
    const std::string guid = row->FI_FileGUI.Value();

    CT_FileInfo stored;
    // A failed read must not be taken for "not stored": the picture would be added twice.
    if (!CGetFileInfoCmd(guid, &stored).Execute()) return 0;
    // The read leaves `stored` as constructed when nothing matches, so an empty key means there is
    // no record yet. The add runs directly inside this command instead of being queued behind it.
    if (stored.FI_FileGUI.Value().empty()) return CAddFileCmd(row, add_local_).Execute();

    if (columns_) {
        if (!g_LiveDB.UpdateColumns(row, *columns_, &row->FI_FileGUI, guid)) return 0;
    } else if (!CUpdateFileCmd(row).Execute()) {
        return 0;
    }
    // With a column list that lacks FI_Date the stored date was not written, so a differing date
    // in the row does not count as a changed picture.
    const bool dated = !columns_ || columns_->Has(*row, &row->FI_Date);
    // `stored` was read before the update and still holds the old date; reading it afterwards
    // would make the two dates equal.
    if (object_ && collection_ && dated && stored.FI_Date.Value() != row->FI_Date.Value()) {
        // The picture changed: every rendition made of the old one must go.
        const GuidKey key = GuidKey::FromText(guid);
        database::PictureServices services = database::GetPictureServices();
        CLiveObject* found = nullptr;
        // A successful lookup comes with a reference that the Release below gives back, also when
        // the object turns out not to be a thumbnail object.
        if (collection_->Lookup(key, &found)) {
            auto* shown = dynamic_cast<CLiveThumbObject*>(found);
            if (shown && shown->HasRendition()) {
                // The command's object and the collection's object for this GUID can be two
                // different ones, so both drop the old rendition.
                if (auto* mine = dynamic_cast<CLiveThumbObject*>(object_)) mine->SetRendition(nullptr);
                shown->SetRendition(nullptr);
                if (services.image_cache) services.image_cache->RemoveKey(guid);
            }
            found->Release();
        }
        DeleteStoredThumbnail(guid);
        DeleteCachedRenditionFiles(services.file_cache, guid);
        // Sent after the deletions, so whoever reacts to it no longer finds the old thumbnail row
        // or rendition files.
        collection_->NotifyChanged(key, 0);
    }
    return 1;
}

int CGetFileInfoCmd::Execute() {
    if (!row_ || guid_.empty()) return 0;
    return g_LiveDB.GetRow(row_, &row_->FI_FileGUI, guid_);
}

int CFetchAllFilesCmd::Execute() {
    if (!cache_) return 0;
    std::unique_ptr<CSQLStatement> statement = g_LiveDB.NewStatement();
    CT_FileInfo scratch;
    if (!statement->SelectAll(&scratch)) return 0;
    for (;;) {
        // One command reads the whole table: let other threads have the processor.
        std::this_thread::yield();
        // A new row per record, because the cache takes ownership of it; `scratch` only serves the
        // SELECT.
        auto row = std::make_unique<CT_FileInfo>();
        bool end = false;
        if (!statement->FetchRow(row.get(), &end)) return 0;
        // The one successful way out. A failed fetch returns 0 and leaves the rows read so far in
        // the cache.
        if (end) return 1;
        // A copy, since the row is moved away in the same call that uses the GUID as its key.
        const std::string guid = row->FI_FileGUI.Value();
        // A later row with a GUID already in the cache is freed at the end of this pass.
        if (!cache_->Lookup(guid)) cache_->SetAt(guid, std::move(row));
    }
}

int CGetFileGuidCmd::Execute() {
    if (!out_ || path_guid_.empty() || name_.empty()) return 0;
    CT_LocalFiles row;
    // Both columns have to match, as the same file name may occur in many folders.
    if (!g_LiveDB.GetRow2(&row, &row.LF_PathGUI, &row.LF_Filenam, path_guid_, name_)) return 0;
    std::string guid = row.LF_FileGUI.Value();
    // A failed read has already returned, so a new GUID is made only when the table really has no
    // entry for the name.
    if (guid.empty() && create_) {
        std::string fresh = CGuid::Generate().Text();
        CT_LocalFiles added;
        added.LF_PathGUI.SetValue(path_guid_);
        added.LF_Filenam.SetValue(name_);
        added.LF_FileGUI.SetValue(fresh);
        // The caller gets the new GUID only once its row is stored; a failed insert leaves `out_`
        // alone.
        if (!g_LiveDB.InsertRow(&added)) return 0;
        guid = fresh;
    }
    *out_ = guid;
    return 1;
}

int CGetFilenameFromGuidCmd::Execute() {
    if (!out_ || guid_.empty()) return 0;
    CT_LocalFiles file;
    if (!g_LiveDB.GetRow(&file, &file.LF_FileGUI, guid_)) return 0;
    // No matching row, or one that names no folder: an unknown file is a successful read with an
    // empty answer.
    if (file.LF_Filenam.Value().empty() || file.LF_PathGUI.Value().empty()) {
        out_->clear();
        return 1;
    }
    CT_LocalPaths folder;
    // If the folder row is missing its path stays empty and the answer is "" as well; joining
    // anyway would give a path that lacks its folder.
    if (!g_LiveDB.GetRow(&folder, &folder.LP_PathGUI, file.LF_PathGUI.Value())) return 0;
    *out_ = folder.LP_PathNam.Value().empty()
                ? std::string()
                : JoinFolderAndName(folder.LP_PathNam.Value(), file.LF_Filenam.Value());
    return 1;
}

int CGetPathnameFromGuidCmd::Execute() {
    if (!out_ || guid_.empty()) return 0;
    CT_LocalPaths folder;
    if (!g_LiveDB.GetRow(&folder, &folder.LP_PathGUI, guid_)) return 0;
    if (!folder.LP_PathNam.Value().empty()) *out_ = folder.LP_PathNam.Value();
    return 1;
}

int CGetPathGuidCmd::Execute() {
    if (!out_ || path_.empty()) return 0;
    CT_LocalPaths folder;
    if (!g_LiveDB.GetRow(&folder, &folder.LP_PathNam, path_)) return 0;
    std::string guid = folder.LP_PathGUI.Value();
    if (guid.empty()) {
        std::string fresh = CGuid::Generate().Text();
        CT_LocalPaths added;
        added.LP_PathNam.SetValue(path_);
        added.LP_PathGUI.SetValue(fresh);
        if (!g_LiveDB.InsertRow(&added)) return 0;
        guid = fresh;
    }
    *out_ = guid;
    // By now `out_` is set and the row is stored; the command's result is that of filling the
    // folder cache.
    return g_LiveDB.SetFolderOfFile(guid, path_);
}

int CFetchFilesInPathGuidCmd::Execute() {
    if (!list_ || guid_.empty()) return 0;
    list_->Create();
    std::unique_ptr<CSQLStatement> statement = g_LiveDB.NewStatement();
    CT_FileInfo scratch;
    if (!statement->SelectWhere(&scratch, &scratch.FI_PathGUI, guid_)) return 0;
    for (;;) {
        auto row = std::make_unique<CT_FileInfo>();
        bool end = false;
        if (!statement->FetchRow(row.get(), &end)) return 0;
        if (end) return 1;
        const std::string name = row->FI_Name.Value();
        list_->SetAt(name, std::move(row));
    }
}

// ---------------------------------------------------------------------------------------
// DB functions

bool DBAddFile(const CT_FileInfo* row, int add_local) {
    // The command keeps the pointer, not a copy, so a row on the caller's stack must not go out of
    // scope before the queue has been waited for. The same holds for the other functions here that
    // only post.
    return row && PostNoWait(NewCmd<CAddFileCmd>(row, add_local));
}

bool DBUpdateFile(const CT_FileInfo* row) {
    return row && PostNoWait(NewCmd<CUpdateFileCmd>(row));
}

bool DBUpdateOrAddFile(const CT_FileInfo* row) {
    // Without a collection the command skips its rendition clean-up, even when FI_Date changed.
    return row && PostNoWait(NewCmd<CUpdateOrAddFileCmd>(row, static_cast<CBaseCollection*>(nullptr), 1));
}

bool DBGetFileInfo(const std::string& guid, CT_FileInfo* row) {
    return row && PostNoWait(NewCmd<CGetFileInfoCmd>(guid, row));
}

bool DBGetFileInfoAndWait(const std::string& guid, CT_FileInfo* row) {
    return row && RunAndWait(NewCmd<CGetFileInfoCmd>(guid, row));
}

bool DBFetchAllFiles(CCacheFileGuidToInfoPtr* cache) {
    return cache && RunAndWait(NewCmd<CFetchAllFilesCmd>(cache));
}

bool DBGetFileGuid(const std::string& path_guid, const std::string& name, std::string* out, int create) {
    if (!out) return false;
    // Cleared first, so a failed command leaves "" and not a GUID from an earlier call.
    out->clear();
    return RunAndWait(NewCmd<CGetFileGuidCmd>(path_guid, name, out, create));
}

bool DBGetFileGuidIfKnown(const std::string& path_guid, const std::string& name, std::string* out) {
    // The command also succeeds for a name that has no row, so the text decides.
    return DBGetFileGuid(path_guid, name, out, 0) && !out->empty();
}

bool DBGetFilenameFromGuid(const std::string& guid, std::string* out) {
    if (!out) return false;
    out->clear();
    return RunAndWait(NewCmd<CGetFilenameFromGuidCmd>(guid, out)) && !out->empty();
}

bool DBGetPathnameFromGuid(const std::string& guid, std::string* out) {
    if (!out) return false;
    // Needed for the test below: the command does not touch the string when no folder matches, and
    // an old value would pass for an answer.
    out->clear();
    return RunAndWait(NewCmd<CGetPathnameFromGuidCmd>(guid, out)) && !out->empty();
}

bool DBGetPathGuid(const std::string& path, std::string* out) {
    if (!out) return false;
    // Not cleared here: after a failure `out` keeps what it held, so check the result before using
    // it.
    return RunAndWait(NewCmd<CGetPathGuidCmd>(path, out));
}

bool DBGetFolderGuid(const std::string& path, std::string* out) {
    if (path.empty()) return false;
    std::string folder = path;
    // The command compares paths as written; without this "/pics" and "/pics/" would become two
    // folders with two GUIDs.
    AppendBackslash(&folder);
    return DBGetPathGuid(folder, out);
}

bool DBGetFolderGuidOfPath(const std::string& full_path, std::string* out) {
    std::string folder;
    if (!GetParentFolder(full_path, &folder)) return false;
    return DBGetFolderGuid(folder, out);
}

bool DBGetFileGuidFromPath(const std::string& full_path, std::string* path_guid, std::string* file_guid) {
    if (!path_guid || !file_guid) return false;
    path_guid->clear();
    file_guid->clear();
    // The folder comes first because a file GUID is looked up within a path GUID. For a new
    // "/pics/a.jpg" this stores a LocalPath row for "/pics/", and the last step a LocalFile row
    // for "a.jpg"; no FileInfo row is made.
    if (!DBGetFolderGuidOfPath(full_path, path_guid) || path_guid->empty()) return false;
    std::string name;
    if (!GetFileNamePart(full_path, &name)) return false;
    return DBGetFileGuid(*path_guid, name, file_guid, 1) && !file_guid->empty();
}

bool DBFetchFilesInPathGuid(const std::string& guid, CFilePtrList<CT_FileInfo>* list) {
    return list && PostNoWait(NewCmd<CFetchFilesInPathGuidCmd>(guid, list));
}

void DBDeleteFileRecords(const CT_FileInfo* row) {
    if (!row || row->FI_FileGUI.Value().empty()) return;
    const std::string guid = row->FI_FileGUI.Value();
    // Scratch rows on the stack: each delete is waited for.
    CT_FileInfo file;
    RunAndWait(NewCmd<CSimpleDeleteCmd>(&file, &file.FI_FileGUI, guid));
    CT_FindAlikeSignatures alike;
    RunAndWait(NewCmd<CSimpleDeleteCmd>(&alike, &alike.FA_FileGUI, guid));
    CT_LocalFiles local;
    // Each delete is tried whatever the earlier ones returned. ListedFile rows and album links
    // stay; DeleteFileAndLinks covers those.
    RunAndWait(NewCmd<CSimpleDeleteCmd>(&local, &local.LF_FileGUI, guid));
}

// ---------------------------------------------------------------------------------------
// Direct helpers

bool GetLocalPathName(const std::string& path_guid, std::string* folder) {
    if (!folder || path_guid.empty()) return false;
    if (g_PathNameCache.Lookup(path_guid, folder)) return true;
    CT_LocalPaths row;
    if (!g_LiveDB.GetRow(&row, &row.LP_PathGUI, path_guid)) return false;
    // The read succeeds without a match too, so the key that came back is compared with the one
    // asked for.
    if (!SameGuidText(row.LP_PathGUI.Value(), path_guid) || row.LP_PathNam.Value().empty()) return false;
    // Only known folders are cached, so a folder recorded later is found on the next call. A
    // cached path is not checked against the table again.
    g_PathNameCache.Set(path_guid, row.LP_PathNam.Value());
    *folder = row.LP_PathNam.Value();
    return true;
}

bool GetFileFullPath(const CT_FileInfo& row, std::string* path) {
    std::string folder;
    if (!path || !GetLocalPathName(row.FI_PathGUI.Value(), &folder)) return false;
    *path = JoinFolderAndName(folder, row.FI_Name.Value());
    return true;
}

// Deletes directly, for code already on the database thread, where the waiting DBDeleteFileRecords
// must not be called.
void DeleteFileRows(const CT_FileInfo& row) {
    const std::string guid = row.FI_FileGUI.Value();
    if (guid.empty()) return;
    CT_FileInfo file;
    g_LiveDB.DeleteRows(&file, &file.FI_FileGUI, guid);
    CT_FindAlikeSignatures alike;
    g_LiveDB.DeleteRows(&alike, &alike.FA_FileGUI, guid);
    CT_LocalFiles local;
    g_LiveDB.DeleteRows(&local, &local.LF_FileGUI, guid);
    // A contact's picture kept under an id of its own: what he lists it by goes with it.
    CT_ListedFiles listed;
    g_LiveDB.DeleteRows(&listed, &listed.LI_FileGUI, guid);
}

void DeleteFileAlbumLinks(const std::string& file_guid) {
    if (file_guid.empty()) return;
    CT_AlbumToFiles link;
    g_LiveDB.DeleteRows(&link, &link.AF_FileGUI, file_guid);
}

void DeleteFileAndLinks(const CT_FileInfo& row) {
    // Links go first: if the work stops halfway, a record without an album is left, not a link to
    // a record that is gone.
    DeleteFileAlbumLinks(row.FI_FileGUI.Value());
    DeleteFileRows(row);
}

bool FolderPresence::AnyPictureThere(const std::string& path_guid) {
    if (const auto it = known_.find(path_guid); it != known_.end()) return it->second;
    bool there = false;
    std::string folder;
    if (GetLocalPathName(path_guid, &folder)) {
        std::unique_ptr<CSQLStatement> statement = g_LiveDB.NewStatement();
        CT_FileInfo file;
        if (statement && statement->SelectWhere(&file, &file.FI_PathGUI, path_guid)) {
            bool end = false;
            // Stops at the first picture found, so a large folder often costs a single stat. `end`
            // is tested last because the fetch sets it.
            while (!there && statement->FetchRow(&file, &end) && !end) {
                if (file.FI_IsLocal.value == 0 || file.FI_Name.Value().empty()) continue;
                struct stat st {};
                // A directory that bears the picture's name does not count as the picture.
                there = ::stat(JoinFolderAndName(folder, file.FI_Name.Value()).c_str(), &st) == 0 &&
                        S_ISREG(st.st_mode);
            }
        }
    }
    // An unknown folder or a failed query is remembered as false too, the answer that makes its
    // pictures count as away and not as deleted.
    known_[path_guid] = there;
    return there;
}

bool RefreshFileInfoIfChanged(CT_FileInfo* row, int* changed, LocalFileState* state) {
    LocalFileState ignored;
    // Gives the code a target even when the caller passes no state. It starts as kOutOfReach, so
    // an early return never reports a deletion that was not established.
    LocalFileState& where = state ? *state : ignored;
    where = LocalFileState::kOutOfReach;
    if (changed) *changed = 0;
    if (!row) return false;

    std::string folder;
    if (!GetLocalPathName(row->FI_PathGUI.Value(), &folder)) return false;
    const std::string path = JoinFolderAndName(folder, row->FI_Name.Value());
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // Only a file missing from a folder that is there has been deleted. A folder that
        // is missing as a whole may be on a disk or share that is away for now.
        const int error = errno;
        // errno was saved first because this second stat may overwrite it.
        struct stat folder_st {};
        const bool folder_there = ::stat(folder.c_str(), &folder_st) == 0 && S_ISDIR(folder_st.st_mode);
        // These two errors say that the name does not exist. Others, such as a refused permission,
        // leave open whether the file is there.
        if (folder_there && (error == ENOENT || error == ENOTDIR)) where = LocalFileState::kGone;
        return false;
    }
    // Something other than a regular file has taken the name; the state stays kOutOfReach, so the
    // picture is not reported as deleted.
    if (!S_ISREG(st.st_mode)) return false;

    const std::string stamp = FormatTimestamp(static_cast<std::int64_t>(st.st_mtime));
    // Tested for equality, not for being newer: a file replaced by an older copy counts as changed
    // too.
    if (stamp == row->FI_Date.Value()) {
        where = LocalFileState::kCurrent;
        return true;
    }

    const std::string guid = row->FI_FileGUI.Value();
    database::PictureServices services = database::GetPictureServices();
    // Old renditions go before the new date is stored. If the run stops in between, the table
    // still has the old date and the next call starts over.
    if (services.image_cache && !guid.empty()) services.image_cache->RemoveKey(guid);
    DeleteStoredThumbnail(guid);
    DeleteCachedRenditionFiles(services.file_cache, guid);
    if (services.decoder) {
        int width = 0;
        int height = 0;
        int depth = 0;
        // A file that no longer reads as a picture has no size to show.
        if (!services.decoder->ReadPictureInfo(path, &width, &height, &depth)) width = height = depth = 0;
        row->FI_ResX.value = width;
        row->FI_ResY.value = height;
        row->FI_ColorDe.value = depth;
    }
    row->FI_Date.SetValue(stamp);
    // A file of 3,000,000,000 bytes is recorded as 2,147,483,647; a plain cast would typically
    // turn it into a negative size.
    row->FI_Size.value = st.st_size > INT32_MAX
                             ? INT32_MAX
                             : static_cast<std::int32_t>(st.st_size);  // the column holds 32 bits
    std::string md5;
    // With no checksum to be had the column becomes empty, as the old one describes the earlier
    // content.
    if (!services.md5_of_file || !services.md5_of_file(path, &md5)) md5.clear();
    row->FI_MD5.SetValue(md5);
    // Only what the file says: the caller's row may have been read a while ago, and the
    // user's words about the picture may have changed since.
    RowColumns refreshed(*row, {&row->FI_Date, &row->FI_Size, &row->FI_MD5});
    // Without a decoder the row still holds the earlier measurements, so those columns are left
    // out of the update.
    if (services.decoder) refreshed.Add(RowColumns(*row, {&row->FI_ResX, &row->FI_ResY, &row->FI_ColorDe}));
    // A row without a GUID has no key to update by; only the caller's copy is refreshed then.
    if (!guid.empty()) g_LiveDB.UpdateColumns(row, refreshed, &row->FI_FileGUI, guid);
    if (changed) *changed = 1;
    where = LocalFileState::kRefreshed;
    return true;
}
