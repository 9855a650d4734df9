// File records and local paths: every picture has one FileInfo row keyed by its file GUID;
// a picture on this machine also has a LocalFile row naming it inside a folder, and each
// such folder a LocalPath row giving it a path GUID. Folder paths are kept with a trailing
// "/", and a picture's full path is its folder path followed by its file name. Paths are
// compared as they are written (letter case matters).
//
// The DB functions follow the call pattern of db_dispatch.h (variant in brackets). W and C
// functions report whether the command did its work (a read that finds nothing still
// succeeds; callers compare the key they get back); N functions whether the command was
// queued, and the caller waits with DBWaitForQueue before it reads or frees what it passed.
//
// The direct helpers (GetLocalPathName ... RefreshFileInfoIfChanged) run on the calling
// thread against g_LiveDB: the database thread uses them inside its commands, and the
// watched-folder scanner, the main window and the maintenance worker call them directly.
//
// Threading: DB functions from any thread but the database thread; direct helpers from any
// thread. g_PathNameCache and the folder cache of g_LiveDB lock for themselves.
// Ownership: rows, caches, lists and out-strings stay the caller's (see db_dispatch.h); a
// command holds a reference of the collection it tells.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/cache_string_to_ptr.h"
#include "core/live_cmd.h"
#include "core/live_collection.h"
#include "core/string_list.h"
#include "database/db_read_cmd.h"
#include "database/db_tables.h"
#include "database/guid_cache.h"
#include "database/row_columns.h"

class CBaseCollection;
class CLiveObject;

// File GUID -> FileInfo row (owned), filled by DBFetchAllFiles.
class CCacheFileGuidToInfoPtr : public CCacheStringToPtr<CT_FileInfo> {};

// Path GUID -> folder path, for GetLocalPathName.
extern CGuidCache g_PathNameCache;

// INSERT of the FileInfo row; with the add-local flag, first of its LocalFile row (when
// that fails, the record is not inserted).
class CAddFileCmd : public CLiveCmd {
  public:
    CAddFileCmd(const CT_FileInfo* row, int add_local) : row_(row), add_local_(add_local) {}
    int Execute() override;

  private:
    const CT_FileInfo* row_;
    int add_local_;
};

// UPDATE FileInfo SET every column but the key WHERE FI_FileGUI = the row's.
class CUpdateFileCmd : public CLiveCmd {
  public:
    explicit CUpdateFileCmd(const CT_FileInfo* row) : row_(row) {}
    int Execute() override;

  private:
    const CT_FileInfo* row_;
};

// Updates the stored record of the row's file GUID, or adds it when there is none. Given a
// live object and a collection, a record whose FI_Date changed also loses its stored
// thumbnail and every rendition (cached in memory, on disk, shown by the object and by the
// collection's object of that GUID), and the collection is told the entry changed.
class CUpdateOrAddFileCmd : public CLiveCmd {
  public:
    CUpdateOrAddFileCmd(const CT_FileInfo* row, CBaseCollection* collection, int add_local)
        : row_(row), collection_(collection), add_local_(add_local) {}
    // The row is taken from the object (a container object carrying a FileInfo row) when
    // the command runs.
    CUpdateOrAddFileCmd(CLiveObject* object, CBaseCollection* collection, int add_local)
        : object_(object), collection_(collection), add_local_(add_local) {}
    // A stored record gets only these columns of the row (the ones the caller's change made;
    // row_columns.h), whatever other writers put in the rest; a record not stored yet is
    // still added whole. Without, every column is written.
    void WriteOnly(const RowColumns& columns) { columns_ = columns; }
    int Execute() override;

  private:
    const CT_FileInfo* row_ = nullptr;
    CLiveObject* object_ = nullptr;
    CollectionRef<CBaseCollection> collection_;
    int add_local_;
    std::optional<RowColumns> columns_;
};

// SELECT * FROM FileInfo WHERE FI_FileGUI = guid, the first row into `row` (unchanged when
// none matches).
class CGetFileInfoCmd : public CDBReadCmd {
  public:
    CGetFileInfoCmd(std::string guid, CT_FileInfo* row) : guid_(std::move(guid)), row_(row) {}
    int Execute() override;

  private:
    std::string guid_;
    CT_FileInfo* row_;
};

// Every FileInfo row into the cache by FI_FileGUI (the first row of a GUID is kept).
class CFetchAllFilesCmd : public CDBReadCmd {
  public:
    explicit CFetchAllFilesCmd(CCacheFileGuidToInfoPtr* cache) : cache_(cache) {}
    int Execute() override;

  private:
    CCacheFileGuidToInfoPtr* cache_;
};

// The file GUID of a name in a folder; with the create flag, a new one (and its LocalFile
// row) when the name has none.
class CGetFileGuidCmd : public CDBReadCmd {
  public:
    CGetFileGuidCmd(std::string path_guid, std::string name, std::string* out, int create)
        : path_guid_(std::move(path_guid)), name_(std::move(name)), out_(out), create_(create) {}
    int Execute() override;
    bool ReadsOnly() const override { return !create_; }

  private:
    std::string path_guid_;
    std::string name_;
    std::string* out_;
    int create_;
};

// The full path of a file GUID ("" when the file or its folder is unknown).
class CGetFilenameFromGuidCmd : public CDBReadCmd {
  public:
    CGetFilenameFromGuidCmd(std::string guid, std::string* out) : guid_(std::move(guid)), out_(out) {}
    int Execute() override;

  private:
    std::string guid_;
    std::string* out_;
};

// The folder path of a path GUID (the out string untouched when there is none).
class CGetPathnameFromGuidCmd : public CDBReadCmd {
  public:
    CGetPathnameFromGuidCmd(std::string guid, std::string* out) : guid_(std::move(guid)), out_(out) {}
    int Execute() override;

  private:
    std::string guid_;
    std::string* out_;
};

// The path GUID of a folder path exactly as given, made (with its LocalPath row) when the
// path has none; the pair goes into the folder cache of g_LiveDB.
class CGetPathGuidCmd : public CLiveCmd {
  public:
    CGetPathGuidCmd(std::string path, std::string* out) : path_(std::move(path)), out_(out) {}
    int Execute() override;

  private:
    std::string path_;
    std::string* out_;
};

// Every FileInfo row of a folder into the list, by FI_Name.
class CFetchFilesInPathGuidCmd : public CLiveCmd {
  public:
    CFetchFilesInPathGuidCmd(std::string guid, CFilePtrList<CT_FileInfo>* list)
        : guid_(std::move(guid)), list_(list) {}
    int Execute() override;

  private:
    std::string guid_;
    CFilePtrList<CT_FileInfo>* list_;
};

// [N] false for a null row or a refused post.
bool DBAddFile(const CT_FileInfo* row, int add_local);
bool DBUpdateFile(const CT_FileInfo* row);
// [N] update or add, adding the LocalFile row too.
bool DBUpdateOrAddFile(const CT_FileInfo* row);
// [N] false for a null row or a refused post; wait, then compare FI_FileGUI with the GUID.
bool DBGetFileInfo(const std::string& guid, CT_FileInfo* row);
// [W] the same, waiting.
bool DBGetFileInfoAndWait(const std::string& guid, CT_FileInfo* row);
// [W]
bool DBFetchAllFiles(CCacheFileGuidToInfoPtr* cache);
// [C] `out` holds the GUID ("" when none was found and none made).
bool DBGetFileGuid(const std::string& path_guid, const std::string& name, std::string* out, int create);
// [C] true when a GUID came back.
bool DBGetFileGuidIfKnown(const std::string& path_guid, const std::string& name, std::string* out);
// [C] true when the path is not empty.
bool DBGetFilenameFromGuid(const std::string& guid, std::string* out);
// [C] true when the folder path is not empty.
bool DBGetPathnameFromGuid(const std::string& guid, std::string* out);
// [C] the path GUID of the path exactly as given.
bool DBGetPathGuid(const std::string& path, std::string* out);
// [C] the path GUID of a folder, written with a trailing "/" whether or not it has one.
bool DBGetFolderGuid(const std::string& path, std::string* out);
// [C] the path GUID of a file's folder; false when the path has no folder part.
bool DBGetFolderGuidOfPath(const std::string& full_path, std::string* out);
// [C] the path GUID of the file's folder and the file's GUID, both made when new; true
// when a file GUID came back.
bool DBGetFileGuidFromPath(const std::string& full_path, std::string* path_guid, std::string* file_guid);
// [N]
bool DBFetchFilesInPathGuid(const std::string& guid, CFilePtrList<CT_FileInfo>* list);
// [W after each] deletes the file's FileInfo, FindAlike and LocalFile rows.
void DBDeleteFileRecords(const CT_FileInfo* row);

// --- direct helpers ------------------------------------------------------------------

// The folder path of a path GUID (through g_PathNameCache); false when it is unknown.
bool GetLocalPathName(const std::string& path_guid, std::string* folder);
// The picture's full path; false when its folder is unknown.
bool GetFileFullPath(const CT_FileInfo& row, std::string* path);
// Deletes the FileInfo, FindAlike, LocalFile and ListedFile rows of the row's file GUID.
void DeleteFileRows(const CT_FileInfo& row);
// Deletes every album link of a file GUID.
void DeleteFileAlbumLinks(const std::string& file_guid);
// DeleteFileAlbumLinks, then DeleteFileRows.
void DeleteFileAndLinks(const CT_FileInfo& row);

// Where a local picture's file stands, as RefreshFileInfoIfChanged found it.
enum class LocalFileState {
    kCurrent,     // the record matches the file
    kRefreshed,   // the file changed; the record was brought up to date
    kGone,        // the folder is there but the file is not: the picture was deleted
    kOutOfReach,  // the folder is unknown or cannot be reached now (an unmounted disk,
                  // a network share that is away): the file may come back
};

// Tells, folder by folder, whether any recorded local picture of a folder is on disk. A
// folder none of whose recorded pictures is there is taken as away (an unplugged disk whose
// empty mount point stays), not as emptied: only a file missing beside present siblings has
// been deleted. (So a folder the user emptied by hand keeps its records until its albums go.)
// Each answer is remembered for the object's life, one listing or one maintenance run. Uses
// g_LiveDB directly: for the database thread, or while no database command runs.
class FolderPresence {
public:
    bool AnyPictureThere(const std::string& path_guid);

private:
    std::map<std::string, bool> known_;  // by path GUID
};

// Brings the record up to date with the file on disk when the file's last-write time
// differs from FI_Date: new date, size, resolution, colour depth and MD5; the stored
// thumbnail and every cached rendition of the picture are dropped. False when the file
// cannot be found (`state` tells kGone from kOutOfReach). `changed` (may be null) is 1
// when the record was rewritten.
bool RefreshFileInfoIfChanged(CT_FileInfo* row, int* changed, LocalFileState* state = nullptr);
