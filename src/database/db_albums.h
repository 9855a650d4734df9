// Albums and album membership: an album is one AlbumInfo row; its pictures are AlbToFile
// rows linking the album's GUID to file GUIDs. The commands read and write album rows and
// links, fill a collection with one CLiveAlbumObject per album of an owner or with one
// CLiveThumbObject per picture of an album; the composite functions build on them.
//
// Listing an album's pictures also tidies the album: links to "<UNKNOWN>" are dropped from
// every album, a local picture whose file changed gets its record refreshed, and a local
// picture whose file is gone from its folder loses its records and links. A picture whose
// folder cannot be reached right now (an unmounted disk, a network share that is away) is
// left out of the listing and keeps its records. The changed flag tells the caller that
// the database was modified by the listing.
//
// The DB functions follow the call pattern of db_dispatch.h (variant in brackets); W and C
// functions report whether their command did its work, N functions whether it was queued.
//
// Threading: DB functions from any thread but the database thread. Collections are filled
// on the database thread; their lock and notices carry the change to the views.
// Ownership: rows, caches and lists stay the caller's and must outlive the wait; a command
// holds a reference of the collection it fills or tells (core/live_collection.h); the
// objects added belong to the collection.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/live_cmd.h"
#include "core/live_collection.h"
#include "core/string_list.h"
#include "database/db_read_cmd.h"
#include "database/db_tables.h"
#include "database/guid_cache.h"
#include "database/row_columns.h"

class CBaseCollection;
class CLiveCollection;
class CLiveObject;

// The file GUID of a dead link.
inline constexpr char kUnknownFileGuid[] = "<UNKNOWN>";

// Album types "0001" and "1001" (local albums); false for a null row.
bool IsLocalAlbum(const CT_AlbumInfo* row);
// Album types "0002" (public) and "0003" (private shared album).
bool IsSharedAlbum(const CT_AlbumInfo* row);
// A shared album that is not offline (AI_Offline other than "0001").
bool IsOnlineSharedAlbum(const CT_AlbumInfo* row);

// What the user chooses for a new album; the rest of its row is what every new album has.
struct NewAlbum {
    std::string name;
    std::string description;
    std::string image_types;
    bool is_private = false;
    bool offline = false;
    bool adult = false;
};
// A new album of the user: its owner and the album.
struct NewAlbumRow {
    std::string user;     // LocalClientGUID
    std::string machine;  // MachineGUID
    NewAlbum album;
};
// Fills `row` as that album, local, with a new id and stamped now.
void FillNewAlbumRow(const NewAlbumRow& album, CT_AlbumInfo* row);

// Every album of an owner (user and machine GUIDs) into the collection.
class CFetchAlbumsCmd : public CLiveCmd {
  public:
    CFetchAlbumsCmd(std::string user, std::string machine, CBaseCollection* collection)
        : user_(std::move(user)), machine_(std::move(machine)), collection_(collection) {}
    int Execute() override;

  private:
    std::string user_;
    std::string machine_;
    CollectionRef<CBaseCollection> collection_;
};

class CAddAlbumInfoCmd : public CLiveCmd {
  public:
    explicit CAddAlbumInfoCmd(const CT_AlbumInfo* row) : row_(row) {}
    int Execute() override;

  private:
    const CT_AlbumInfo* row_;
};

// Writes every column but the key back to the rows of the album GUID.
class CUpdateAlbumInfoCmd : public CLiveCmd {
  public:
    explicit CUpdateAlbumInfoCmd(const CT_AlbumInfo* row) : row_(row) {}
    int Execute() override;

  private:
    const CT_AlbumInfo* row_;
};

// Deletes the album's rows and then its links (its stored thumbnail stays).
class CDeleteAlbumCmd : public CLiveCmd {
  public:
    explicit CDeleteAlbumCmd(std::string album) : album_(std::move(album)) {}
    int Execute() override;

  private:
    std::string album_;
};

// Deletes a contact's album that is gone (or no longer shown to the user), and with it every
// picture of that album that no other album lists and that is not the user's own: its
// record, FindAlike signature and thumbnail.
class CDeleteRemoteAlbumCmd : public CLiveCmd {
  public:
    explicit CDeleteRemoteAlbumCmd(std::string album) : album_(std::move(album)) {}
    int Execute() override;

  private:
    std::string album_;
};

// Of the given picture GUIDs, those whose stored record is not a contact's picture of that
// owner on that machine: a picture of the user's own, or another member's. The ids go to
// `held`, upper-case.
class CFindFilesHeldElsewhereCmd : public CLiveCmd {
  public:
    CFindFilesHeldElsewhereCmd(std::vector<std::string> files, std::string owner, std::string machine,
                               std::vector<std::string>* held)
        : files_(std::move(files)), owner_(std::move(owner)), machine_(std::move(machine)), held_(held) {}
    int Execute() override;

  private:
    std::vector<std::string> files_;
    std::string owner_;
    std::string machine_;
    std::vector<std::string>* held_;
};

// Removes pictures from a contact's album, and with them each one that no album lists any more
// and that is not the user's own (its record, FindAlike signature and thumbnail).
class CRemoveFilesFromRemoteAlbumCmd : public CLiveCmd {
  public:
    CRemoveFilesFromRemoteAlbumCmd(std::string album, std::vector<std::string> files)
        : album_(std::move(album)), files_(std::move(files)) {}
    int Execute() override;

  private:
    std::string album_;
    std::vector<std::string> files_;
};

// A contact's album kept under an id of its own (its AI_AlbumI1 holds the id he lists it by):
// the album of `owner` listed by `listed`.
class CGetListedRemoteAlbumCmd : public CLiveCmd {
  public:
    CGetListedRemoteAlbumCmd(std::string owner, std::string listed, CT_AlbumInfo* row)
        : owner_(std::move(owner)), listed_(std::move(listed)), row_(row) {}
    int Execute() override;

  private:
    std::string owner_;
    std::string listed_;
    CT_AlbumInfo* row_;
};

// The pictures `owner` lists by ids another record held first (ListedFile rows): the id he lists
// each by, in upper case, to the id it is kept under.
class CFetchListedFilesCmd : public CDBReadCmd {
  public:
    CFetchListedFilesCmd(std::string owner, std::map<std::string, std::string>* kept_under)
        : owner_(std::move(owner)), kept_under_(kept_under) {}
    int Execute() override;

  private:
    std::string owner_;
    std::map<std::string, std::string>* kept_under_;
};

// The id the picture `owner` lists by `listed` is kept under ("" when none of its own).
class CGetKeptFileCmd : public CDBReadCmd {
  public:
    CGetKeptFileCmd(std::string owner, std::string listed, std::string* kept)
        : owner_(std::move(owner)), listed_(std::move(listed)), kept_(kept) {}
    int Execute() override;

  private:
    std::string owner_;
    std::string listed_;
    std::string* kept_;
};

// Records that `owner` lists the picture kept under each first id by the second.
class CAddListedFilesCmd : public CLiveCmd {
  public:
    CAddListedFilesCmd(std::string owner, std::vector<std::pair<std::string, std::string>> kept_listed)
        : owner_(std::move(owner)), kept_listed_(std::move(kept_listed)) {}
    int Execute() override;

  private:
    std::string owner_;
    std::vector<std::pair<std::string, std::string>> kept_listed_;
};

// For each of `files` kept under an id of its own for `owner`, the id he lists it by (upper
// case), keyed by the file as given.
class CListedIdsOfFilesCmd : public CDBReadCmd {
  public:
    CListedIdsOfFilesCmd(std::string owner, std::vector<std::string> files,
                         std::map<std::string, std::string>* listed)
        : owner_(std::move(owner)), files_(std::move(files)), listed_(listed) {}
    int Execute() override;

  private:
    std::string owner_;
    std::vector<std::string> files_;
    std::map<std::string, std::string>* listed_;
};

class CGetAlbumInfoFromAlbumGuidCmd : public CLiveCmd {
  public:
    CGetAlbumInfoFromAlbumGuidCmd(std::string album, CT_AlbumInfo* row)
        : album_(std::move(album)), row_(row) {}
    int Execute() override;

  private:
    std::string album_;
    CT_AlbumInfo* row_;
};

class CGetNamedAlbumInfoCmd : public CLiveCmd {
  public:
    CGetNamedAlbumInfoCmd(std::string name, CT_AlbumInfo* row) : name_(std::move(name)), row_(row) {}
    int Execute() override;

  private:
    std::string name_;
    CT_AlbumInfo* row_;
};

// The folder `path_guid`'s album among the user's own albums of that name (not a contact's:
// types "0009", "0010"; names may repeat): the one that holds a picture of the folder, else the
// first that holds no picture, or whose pictures come from a folder `named_alike` says takes
// the same name (it is given each folder's path; without it none does). Another album renamed
// to the folder's name, holding only other pictures, is not the folder's: none is found
// (AI_AlbumGU left empty), as when the user has no album of that name.
class CGetFolderAlbumInfoCmd : public CLiveCmd {
  public:
    CGetFolderAlbumInfoCmd(std::string name, std::string path_guid, CT_AlbumInfo* row,
                           std::function<bool(const std::string& folder)> named_alike = {})
        : name_(std::move(name)),
          path_guid_(std::move(path_guid)),
          row_(row),
          named_alike_(std::move(named_alike)) {}
    int Execute() override;

  private:
    std::string name_;
    std::string path_guid_;
    CT_AlbumInfo* row_;
    std::function<bool(const std::string& folder)> named_alike_;
};

// Links a file to an album; a link that exists is refused by the unique index.
class CAddFileToAlbumCmd : public CLiveCmd {
  public:
    CAddFileToAlbumCmd(std::string file, std::string album)
        : file_(std::move(file)), album_(std::move(album)) {}
    int Execute() override;

  private:
    std::string file_;
    std::string album_;
};

class CIsFileInAlbumCmd : public CDBReadCmd {
  public:
    CIsFileInAlbumCmd(std::string album, std::string file, CT_AlbumToFiles* row)
        : album_(std::move(album)), file_(std::move(file)), row_(row) {}
    int Execute() override;

  private:
    std::string album_;
    std::string file_;
    CT_AlbumToFiles* row_;
};

// The files of an album into one of three targets: a collection (one CLiveThumbObject per
// picture, added with the collection's notices held back and followed by a reset), a GUID
// cache (the file GUIDs as keys) or a GUID list (at most `limit` GUIDs, in the order the
// links are read; -1 for no limit).
class CFetchFilesInAlbumCmd : public CLiveCmd {
  public:
    CFetchFilesInAlbumCmd(std::string album, CBaseCollection* collection, int* changed)
        : album_(std::move(album)), collection_(collection), changed_(changed) {}
    CFetchFilesInAlbumCmd(std::string album, CGuidCache* cache, int* changed)
        : album_(std::move(album)), cache_(cache), changed_(changed) {}
    CFetchFilesInAlbumCmd(std::string album, CGuidList* list, std::int32_t limit, int* changed)
        : album_(std::move(album)), list_(list), limit_(limit), changed_(changed) {}
    int Execute() override;

  private:
    void SetChanged() {
        if (changed_) *changed_ = 1;
    }
    int AddPictures(const std::vector<std::string>& guids);

    std::string album_;
    CollectionRef<CBaseCollection> collection_;
    CGuidCache* cache_ = nullptr;
    CGuidList* list_ = nullptr;
    std::int32_t limit_ = -1;
    int* changed_;
};

// One slice of an album's links: at most `limit` of them whose file GUID comes after `after`
// (every one when it is empty), in file-GUID order, letter case aside. The file GUIDs go to
// `out` (dead links left out); `last` gets the last file GUID read, dead links included, and
// `read` how many links were read.
class CFetchFileGuidSliceCmd : public CDBReadCmd {
  public:
    CFetchFileGuidSliceCmd(std::string album, std::string after, std::size_t limit,
                           std::vector<std::string>* out, std::string* last, std::size_t* read)
        : album_(std::move(album)),
          after_(std::move(after)),
          limit_(limit),
          out_(out),
          last_(last),
          read_(read) {}
    int Execute() override;

  private:
    std::string album_;
    std::string after_;
    std::size_t limit_;
    std::vector<std::string>* out_;
    std::string* last_;
    std::size_t* read_;
};

// The FileInfo row of the album's first link.
class CGetFirstFileInAlbumCmd : public CLiveCmd {
  public:
    CGetFirstFileInAlbumCmd(std::string album, CT_FileInfo* row) : album_(std::move(album)), row_(row) {}
    int Execute() override;

  private:
    std::string album_;
    CT_FileInfo* row_;
};

// The GUIDs of the albums linking a file, as cache keys (empty values).
class CFetchAlbumsWithFileCmd : public CDBReadCmd {
  public:
    CFetchAlbumsWithFileCmd(std::string file, CGuidCache* cache) : file_(std::move(file)), cache_(cache) {}
    int Execute() override;

  private:
    std::string file_;
    CGuidCache* cache_;
};

// A picture a mass update stores: its live object (a container object carrying a FileInfo
// row) and the columns of that row its change made, which are all a record stored already
// gets (a record not stored yet is added whole); without them, every column.
struct MassFileUpdate {
    CLiveObject* object = nullptr;
    std::optional<RowColumns> columns;
};

// Updates or adds the record of each live file object, then links each to the album.
class CMassAlbumUpdateCmd : public CLiveCmd {
  public:
    CMassAlbumUpdateCmd(std::vector<MassFileUpdate> files, std::string album, CBaseCollection* collection)
        : files_(std::move(files)), album_(std::move(album)), collection_(collection) {}
    int Execute() override;

  private:
    std::vector<MassFileUpdate> files_;
    std::string album_;
    CollectionRef<CBaseCollection> collection_;
};

// [N] false for a null collection or a refused post.
bool DBFetchAlbums(const std::string& user, const std::string& machine, CBaseCollection* collection);
// [N] false for a null row or a refused post.
bool DBAddAlbumInfo(const CT_AlbumInfo* row);
bool DBUpdateAlbumInfo(const CT_AlbumInfo* row);
// [W] The one way one of the user's albums changes. When `albums` (the albums collection)
// holds the album, `edit` gets a fresh copy of its row under the collection's lock; the
// columns it changed are queued for storing there (so the stores keep the order of the
// changes) and the copy is put in the album's place in a new object
// (CLiveCollection::ChangeRecord: announced with `hint`; whoever reads the old object keeps it
// as it was). An album the collection does not hold (or with no collection) is read, edited
// and its changed columns stored in one database step (DBChangeRow). Only the columns the
// edit changed are ever written: a column another writer stored meanwhile is never put back.
// `edit` answers whether it changed anything (no: nothing stored or announced, and true is
// answered); it waits for nothing (it runs under the collection's lock, or inside the
// database's command). The store is waited for, so never on the database thread. `changed`
// gets the row as it stands afterwards. `writes`: columns of a held album stored as the edit
// leaves them even where the held row had that value already, and even when the edit answers
// false (nothing is announced then): for a change the stored row may have moved on from
// without the held row (a touch). False for an unknown album or a store that failed (the held
// row keeps the change).
bool DBChangeAlbum(CLiveCollection* albums, const std::string& album,
                   const std::function<bool(CT_AlbumInfo&)>& edit, std::intptr_t hint,
                   CT_AlbumInfo* changed = nullptr, const RowColumns& writes = RowColumns());
// [W] DBChangeAlbum for an album `albums` holds; nothing is done (false, `held` false) when it
// holds none.
bool DBChangeHeldAlbum(CLiveCollection* albums, const std::string& album,
                       const std::function<bool(CT_AlbumInfo&)>& edit, std::intptr_t hint,
                       CT_AlbumInfo* changed = nullptr, bool* held = nullptr,
                       const RowColumns& writes = RowColumns());
// [W] Stamps the album now (AI_AlbumLa) as DBChangeAlbum changes it; false as there.
bool DBStampAlbum(CLiveCollection* albums, const std::string& album, std::intptr_t hint);
// [W] true when the album's rows and links were deleted.
bool DBDeleteAlbum(const std::string& album);
// [W] CDeleteRemoteAlbumCmd: true when the album's rows and links were deleted.
bool DBDeleteRemoteAlbum(const std::string& album);
// [N] false for an empty GUID, a null row or a refused post. Wait, then compare the row's
// AI_AlbumGU with the GUID: an empty or different one means there is no such album.
bool DBGetAlbumInfoFromAlbumGuid(const std::string& album, CT_AlbumInfo* row);
// [N] the album `owner` lists by an id another record held first, kept under an id of its own
// (AI_AlbumI1 is the listed id, in upper case); AI_AlbumGU stays empty when he has none.
bool DBGetListedRemoteAlbum(const std::string& owner, const std::string& listed, CT_AlbumInfo* row);
// [W] the pictures `owner` lists by ids another record held first: the id he lists each by (upper
// case) to the id the user keeps it under (CFetchListedFilesCmd).
bool DBFetchListedFiles(const std::string& owner, std::map<std::string, std::string>* kept_under);
// [W] records that `owner` lists the picture kept under each pair's first id by its second.
bool DBAddListedFiles(const std::string& owner,
                      const std::vector<std::pair<std::string, std::string>>& kept_listed);
// [W] the id the user keeps the picture `owner` lists by `listed` under: `listed` itself unless it
// is kept under an id of its own (also when the lookup fails).
std::string DBKeptFileId(const std::string& owner, const std::string& listed);
// [W] the ids `owner` lists `files` by, in their order: a file kept under an id of its own gives
// the id he lists it by, any other file itself (also when the lookup fails).
std::vector<std::string> DBListedFileIds(const std::string& owner, const std::vector<std::string>& files);
// [N] the first album of that name.
bool DBGetNamedAlbumInfo(const std::string& name, CT_AlbumInfo* row);
// [N] the folder's album of that name (CGetFolderAlbumInfoCmd); `named_alike` runs on the
// database thread.
bool DBGetFolderAlbumInfo(const std::string& name, const std::string& path_guid, CT_AlbumInfo* row,
                          std::function<bool(const std::string& folder)> named_alike = {});
// [N]
bool DBAddFileToAlbum(const std::string& album, const std::string& file);
// [W] whether the album links the file (GUIDs compared without regard to case).
bool DBIsFileInAlbum(const std::string& album, const std::string& file);
// [N] the album's pictures into the collection; `changed` (may be null) becomes 1 when the
// listing modified the database.
bool DBFetchFilesInAlbum(const std::string& album, CBaseCollection* collection, int* changed);
bool DBFetchAlbumFiles(const std::string& album, CBaseCollection* collection);
// [N] at most `limit` file GUIDs of the album (callers pass small limits).
bool DBFetchFileGuidsInAlbum(const std::string& album, CGuidList* list, std::int32_t limit);
// [N] the album's file GUIDs as cache keys.
bool DBFetchFileGuidsInAlbumToCache(const std::string& album, CGuidCache* cache);
// Links read per database command by DBFetchFileGuidsInAlbumInSlices.
inline constexpr std::size_t kAlbumLinkSlice = 5000;
// [W] every file GUID of the album (dead links left out), in file-GUID order (letter case
// aside), read `slice` links per database command: a command queued meanwhile waits for one
// slice, not for the whole of a large album. Links added or removed while it reads may or may
// not be listed. False when a slice failed (`out` then holds the GUIDs read before it).
bool DBFetchFileGuidsInAlbumInSlices(const std::string& album, std::vector<std::string>* out,
                                     std::size_t slice = kAlbumLinkSlice);
// [N]
bool DBGetFirstFileInAlbum(const std::string& album, CT_FileInfo* row);
// [C] the GUIDs of the albums that hold the file, as cache keys.
bool DBFetchAlbumsWithFile(const std::string& file, CGuidCache* cache);
// [W] CRemoveFilesFromRemoteAlbumCmd in slices; true when every slice did its work.
bool DBRemoveFilesFromRemoteAlbum(const std::string& album, const std::vector<std::string>& files);
// [W] CFindFilesHeldElsewhereCmd, asked in slices so that other reads are served between
// them; false for a null list or a refused post.
bool DBFindFilesHeldElsewhere(const std::vector<std::string>& files, const std::string& owner,
                              const std::string& machine, std::vector<std::string>* held);
// [W] Every column of each object's row is written.
void DBMassAlbumUpdate(const std::vector<CLiveObject*>& objects, const std::string& album,
                       CBaseCollection* collection);
// [W] Each record stored already gets the columns given with its object. The caller holds a
// reference of each object until this returns.
void DBMassAlbumUpdate(std::vector<MassFileUpdate> files, const std::string& album, CBaseCollection* collection);
// [N] links every entry of the collection that carries a FileInfo row to the album; false
// for a null collection or at the first refused post (no further links are posted).
bool DBAddFilesToAlbum(const std::string& album, CLiveCollection* collection);
// Adds the album row, waits, then links the collection's pictures (not waited for). False
// for a null argument, when the album row cannot be added, or when a link is refused.
bool DBAddAlbumWithFiles(const CT_AlbumInfo* row, CLiveCollection* collection);
// [W] Updates the album row and links the collection's pictures (the links are not waited
// for). False for a null argument, when the row cannot be stored, or when a link is refused;
// what it had queued by then has run when it answers false, so a caller that tries again
// never overtakes it.
bool DBUpdateAlbumWithFiles(const CT_AlbumInfo* row, CLiveCollection* collection);
// Marks the album changed now (AI_AlbumLa: the album held in `albums` when it holds it, see
// DBChangeAlbum) and removes the file from the album.
void DBRemoveFileFromAlbumAndTouch(const CT_FileInfo* file, const std::string& album,
                                   CBaseCollection* albums);
// Removes the file from every album that holds it (each album touched, the one held in
// `albums` when it holds it, and its stored card thumbnail dropped) and its entry from the
// collection.
void DBRemoveFileFromAllAlbums(const CT_FileInfo* file, CBaseCollection* collection,
                               CBaseCollection* albums = nullptr);
