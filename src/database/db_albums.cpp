/*
 * Stores, finds and deletes albums, the links that place pictures in them, and the ids under which
 * contacts list pictures kept here under another id. The work is in command objects whose Execute
 * reads or writes through g_LiveDB and answers 1 or 0; the DB functions at the end check their
 * arguments, wrap them in a command and hand it over. Those using PostNoWait only queue it, so
 * their result does not tell how it went, while those using RunAndWait answer when it has run.
 * Albums held in a live collection are edited there first, and the changed columns are then
 * stored.
 */
#include "database/db_albums.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/guid_key.h"
#include "core/live_collection.h"
#include "core/live_object.h"
#include "core/time_format.h"
#include "database/db_files.h"
#include "database/db_generic_cmds.h"
#include "database/db_library_support.h"
#include "database/live_db.h"
#include "database/live_thumb_object.h"
#include "database/sql_statement.h"
#include "platform/ascii.h"

using database::NewCmd;
using database::SameGuidText;
using database::library::PostNoWait;
using database::library::RunAndWait;

namespace {

// Whether `file` is stored as a picture of someone other than `owner` on `machine` (the user's
// own when `local`). A record stored before the owner's machine was known carries none.
bool HeldByAnotherOwner(const std::string& file, const std::string& owner, const std::string& machine,
                        int local) {
    CT_FileInfo row;
    // A read can succeed and still leave the row empty when nothing matches, so the id is compared
    // as well.
    if (!g_LiveDB.GetRow(&row, &row.FI_FileGUI, file) || !SameGuidText(row.FI_FileGUI.Value(), file))
        return false;
    // A picture stored as the user's own is never a contact's, and the other way round. When both
    // are local there is only one owner, so nothing more is compared.
    if ((row.FI_IsLocal.value != 0) != (local != 0)) return true;
    if (local != 0) return false;
    // An unknown machine on either side matches any machine, which leaves the decision to the
    // owner's id alone.
    const bool machine_ok =
        row.FI_OwnMGui.Value().empty() || machine.empty() || SameGuidText(row.FI_OwnMGui.Value(), machine);
    return !SameGuidText(row.FI_OwnCGui.Value(), owner) || !machine_ok;
}

bool TypeIs(const CT_AlbumInfo& row, const char* a, const char* b) {
    return row.AI_AlbumTy.Value() == a || row.AI_AlbumTy.Value() == b;
}

// Adds a new object for `key` unless the collection already lists that key (a collection
// holds each key once); the object is deleted when it is not added.
template <class Object>
void AddUnlessListed(CBaseCollection* collection, Object* object) {
    if (collection->AddObjectIfAbsent(object) <= 0) delete object;
}

// Turns a collection's notices off for a scope, then on again (the held-back ones are
// fired then) and announces a reset.
class HeldNotices {
  public:
    explicit HeldNotices(CLiveCollection* collection) : collection_(collection) {
        collection_->SetLive(false);
    }
    // Runs on every way out of the scope, so an early return cannot leave the collection silent.
    ~HeldNotices() {
        collection_->SetLive(true);
        collection_->NotifyReset();
    }
    HeldNotices(const HeldNotices&) = delete;
    HeldNotices& operator=(const HeldNotices&) = delete;

  private:
    // Not owned: the collection must outlive this object.
    CLiveCollection* collection_;
};

}  // namespace

bool IsLocalAlbum(const CT_AlbumInfo* row) {
    return row && TypeIs(*row, "0001", "1001");
}

// The two types FillNewAlbumRow hands out: "0003" for a private album, "0002" otherwise. A null
// row is not shared.
bool IsSharedAlbum(const CT_AlbumInfo* row) {
    return row && TypeIs(*row, "0002", "0003");
}

// Fills the row in memory only; DBAddAlbumInfo or DBAddAlbumWithFiles stores it.
void FillNewAlbumRow(const NewAlbumRow& owned, CT_AlbumInfo* row) {
    const NewAlbum& album = owned.album;
    row->AI_UserGUI.SetValue(owned.user);
    row->AI_Machine.SetValue(owned.machine);
    // Each call makes a new id, so filling a second row from the same input describes another
    // album.
    row->AI_AlbumGU.SetValue(CGuid::Generate().Text());
    row->AI_AlbumTy.SetValue(album.is_private ? "0003" : "0002");
    row->AI_Offline.SetValue(album.offline ? "0001" : "0002");
    row->AI_AlbumRa.SetValue(album.adult ? "9999" : "0001");
    row->AI_AlbumNa.SetValue(album.name);
    row->AI_AlbumDe.SetValue(album.description);
    row->AI_AlbumIm.SetValue(album.image_types);
    // CGetListedRemoteAlbumCmd searches this column for the id a contact lists an album under; an
    // album made here has none.
    row->AI_AlbumI1.SetValue("");
    row->AI_AlbumAc.value = 0;
    // UTC, in the same form DBStampAlbum writes when the album changes later.
    row->AI_AlbumLa.SetValue(GetCurrentTimestamp());
    row->AI_IsLocal.value = 1;
    row->AI_Passwor.SetValue("");
    row->AI_ReadSta.SetValue("0001");
    row->AI_ViewTyp.SetValue("0000");
}

bool IsOnlineSharedAlbum(const CT_AlbumInfo* row) {
    // Any value but "0001" counts as online, an empty one included.
    return row && row->AI_Offline.Value() != "0001" && TypeIs(*row, "0002", "0003");
}

// ---------------------------------------------------------------------------------------
// Commands

int CFetchAlbumsCmd::Execute() {
    if (!collection_ || user_.empty() || machine_.empty()) return 0;
    std::unique_ptr<CSQLStatement> statement = g_LiveDB.NewStatement();
    // Holds no data: it only tells the query which table and columns are meant.
    CT_AlbumInfo scratch;
    if (!statement->SelectWhere2(&scratch, &scratch.AI_UserGUI, &scratch.AI_Machine, user_, machine_))
        return 0;
    for (;;) {
        // Every row gets its own allocation, because the album object takes it over below. Until
        // then the unique_ptr frees it on the failing, ending and skipping paths.
        auto row = std::make_unique<CT_AlbumInfo>();
        bool end = false;
        // Albums added before a failed read stay in the collection.
        if (!statement->FetchRow(row.get(), &end)) return 0;
        if (end) return 1;
        // Without an id there is no key to list the album under.
        if (row->AI_AlbumGU.Value().empty()) continue;
        auto* album = new CLiveAlbumObject(GuidKey::FromText(row->AI_AlbumGU.Value()));
        album->SetData(row.release());
        AddUnlessListed(collection_.get(), album);
    }
}

int CAddAlbumInfoCmd::Execute() {
    return row_ ? g_LiveDB.InsertRow(row_) : 0;
}

int CUpdateAlbumInfoCmd::Execute() {
    // The id selects the row to update, so an empty one is refused.
    if (!row_ || row_->AI_AlbumGU.Value().empty()) return 0;
    return g_LiveDB.UpdateRow(row_, &row_->AI_AlbumGU, row_->AI_AlbumGU.Value());
}

// Removes the album's record and then its links. The records of the pictures themselves stay,
// unlike in CDeleteRemoteAlbumCmd, which also clears away pictures that no album lists any more.
int CDeleteAlbumCmd::Execute() {
    if (album_.empty()) return 0;
    CT_AlbumInfo album;
    if (!g_LiveDB.DeleteRows(&album, &album.AI_AlbumGU, album_)) return 0;
    CT_AlbumToFiles link;
    return g_LiveDB.DeleteRows(&link, &link.AF_AlbumGU, album_);
}

namespace {
// A contact's picture that no album lists any more goes with its record, FindAlike signature
// and thumbnail; a picture of the user's own, or one still listed, stays.
void DropUnlistedRemoteFiles(const std::vector<std::string>& files) {
    CT_AlbumToFiles link;
    for (const std::string& file : files) {
        // Still listed elsewhere (or not countable): kept.
        if (g_LiveDB.CountRows(&link, &link.AF_FileGUI, file) != 0) continue;
        CT_FileInfo row;
        if (!g_LiveDB.GetRow(&row, &row.FI_FileGUI, file) || !SameGuidText(row.FI_FileGUI.Value(), file) ||
            row.FI_IsLocal.value != 0)
            continue;
        // The record is already in hand here, and DeleteFileRows works from it; the thumbnail sits
        // in a table of its own and is deleted separately by the picture's id.
        DeleteFileRows(row);
        CT_FileGUIDToThumbnail thumbnail;
        g_LiveDB.DeleteRows(&thumbnail, &thumbnail.FT_FILEGUI, file);
    }
}
}  // namespace

int CDeleteRemoteAlbumCmd::Execute() {
    if (album_.empty()) return 0;
    // The links are the only place that tells which pictures the album held, so their ids are
    // collected before the links are deleted. The inner block also ends the reading statement
    // before the deletes start.
    std::vector<std::string> files;
    {
        std::unique_ptr<CSQLStatement> statement = g_LiveDB.NewStatement();
        CT_AlbumToFiles link;
        if (!statement || !statement->SelectWhere(&link, &link.AF_AlbumGU, album_)) return 0;
        bool end = false;
        while (statement->FetchRow(&link, &end) && !end) files.push_back(link.AF_FileGUI.Value());
    }
    CT_AlbumInfo album;
    CT_AlbumToFiles link;
    if (!g_LiveDB.DeleteRows(&album, &album.AI_AlbumGU, album_) ||
        !g_LiveDB.DeleteRows(&link, &link.AF_AlbumGU, album_))
        return 0;
    // Must follow the deletion of the links: while this album still listed the pictures, each
    // would count as listed and be kept.
    DropUnlistedRemoteFiles(files);
    return 1;
}

int CRemoveFilesFromRemoteAlbumCmd::Execute() {
    if (album_.empty()) return 0;
    CT_AlbumToFiles link;
    for (const std::string& file : files_) {
        // A failure returns before any picture is dropped; links removed by earlier rounds stay
        // removed.
        if (!g_LiveDB.DeleteRows2(&link, &link.AF_AlbumGU, &link.AF_FileGUI, album_, file)) return 0;
    }
    // Runs once all the links are gone, so a picture is judged by the other albums that list it.
    DropUnlistedRemoteFiles(files_);
    return 1;
}

int CFindFilesHeldElsewhereCmd::Execute() {
    // Ids are added to held_ without clearing it, which lets DBFindFilesHeldElsewhere gather the
    // results of several slices in one vector.
    if (!held_) return 0;
    for (const std::string& file : files_) {
        // The 0 asks on behalf of a contact, so a picture of the user's own counts as held by
        // someone else. Ids go out in upper case whatever the caller's spelling.
        if (HeldByAnotherOwner(file, owner_, machine_, 0)) held_->push_back(platform::AsciiUpper(file));
    }
    return 1;
}

int CGetListedRemoteAlbumCmd::Execute() {
    if (!row_ || owner_.empty() || listed_.empty()) return 0;
    // Searches by the owner and the id the owner lists the album under, not by AI_AlbumGU, the id
    // it is stored under here.
    return g_LiveDB.GetRow2(row_, &row_->AI_UserGUI, &row_->AI_AlbumI1, owner_, listed_);
}

int CFetchListedFilesCmd::Execute() {
    if (!kept_under_ || owner_.empty()) return 0;
    // Builds a map from listed id to stored id. Both are put in upper case, so a caller must look
    // ids up in upper case too. If a listed id occurs twice, the row read later wins.
    std::unique_ptr<CSQLStatement> statement = g_LiveDB.NewStatement();
    CT_ListedFiles row;
    if (!statement || !statement->SelectWhere(&row, &row.LI_OwnCGui, owner_)) return 0;
    for (;;) {
        bool end = false;
        if (!statement->FetchRow(&row, &end)) return 0;
        if (end) return 1;
        (*kept_under_)[platform::AsciiUpper(row.LI_Listed.Value())] =
            platform::AsciiUpper(row.LI_FileGUI.Value());
    }
}

int CAddListedFilesCmd::Execute() {
    if (owner_.empty()) return 0;
    // Many rows a statement: a merge may keep thousands of pictures under ids of their own.
    constexpr std::size_t kRowsPerStatement = 300;  // 900 parameters, below any build's limit
    // Used for its table and column names only.
    const CT_ListedFiles row;
    const std::string head = "INSERT INTO " + row.GetTableName() + " (" + row.LI_FileGUI.Name() + "," +
                             row.LI_OwnCGui.Name() + "," + row.LI_Listed.Name() + ") VALUES ";
    // 700 pairs go out as statements of 300, 300 and 100 rows. An empty list runs no statement and
    // succeeds. When one statement fails, the rows of those before it stay.
    for (std::size_t at = 0; at < kept_listed_.size(); at += kRowsPerStatement) {
        const std::size_t end = std::min(kept_listed_.size(), at + kRowsPerStatement);
        database::SqlText text;
        text.sql = head;
        for (std::size_t i = at; i < end; ++i) {
            text.sql += i == at ? "(?,?,?)" : ",(?,?,?)";
            // The parameters follow the column order in `head`: the stored id, the owner, then the
            // listed id.
            text.params.push_back(database::SqlParam::Text(kept_listed_[i].first));
            text.params.push_back(database::SqlParam::Text(owner_));
            text.params.push_back(database::SqlParam::Text(kept_listed_[i].second));
        }
        std::unique_ptr<CSQLStatement> statement = g_LiveDB.NewStatement();
        if (!statement || !statement->ExecDirect(text)) return 0;
    }
    return 1;
}

int CGetKeptFileCmd::Execute() {
    if (!kept_ || owner_.empty() || listed_.empty()) return 0;
    CT_ListedFiles row;
    // Finding nothing is no failure: *kept_ stays as it was, the answer is still 1, and
    // DBKeptFileId falls back to the listed id.
    if (g_LiveDB.GetRow2(&row, &row.LI_OwnCGui, &row.LI_Listed, owner_, listed_) &&
        SameGuidText(row.LI_Listed.Value(), listed_))
        *kept_ = platform::AsciiUpper(row.LI_FileGUI.Value());
    return 1;
}

int CListedIdsOfFilesCmd::Execute() {
    if (!listed_ || owner_.empty()) return 0;
    // Every picture request asks: a member none of whose pictures has an id of its own (nearly
    // every one) costs one count, not a look-up a picture.
    CT_ListedFiles probe;
    if (g_LiveDB.CountRows(&probe, &probe.LI_OwnCGui, owner_) == 0) return 1;
    for (const std::string& file : files_) {
        CT_ListedFiles row;
        // Pictures without an id of their own get no entry. The key is the id exactly as the
        // caller spelled it, because DBListedFileIds looks it up by the same text.
        if (g_LiveDB.GetRow2(&row, &row.LI_FileGUI, &row.LI_OwnCGui, file, owner_) &&
            SameGuidText(row.LI_FileGUI.Value(), file) && !row.LI_Listed.Value().empty())
            (*listed_)[file] = platform::AsciiUpper(row.LI_Listed.Value());
    }
    return 1;
}

int CGetAlbumInfoFromAlbumGuidCmd::Execute() {
    if (!row_ || album_.empty()) return 0;
    return g_LiveDB.GetRow(row_, &row_->AI_AlbumGU, album_);
}

int CGetNamedAlbumInfoCmd::Execute() {
    return row_ ? g_LiveDB.GetRow(row_, &row_->AI_AlbumNa, name_) : 0;
}

namespace {

// Runs `text` and hands each row read into `row` to `use` (false from `use` ends the read).
// False when the statement failed.
bool ForEachRow(const database::SqlText& text, CDBTable* row, const std::function<bool()>& use) {
    std::unique_ptr<CSQLStatement> statement = g_LiveDB.NewStatement();
    if (!statement || !statement->ExecQuery(text)) return false;
    for (;;) {
        bool end = false;
        if (!statement->FetchRow(row, &end)) return false;
        // Ending early through `use` counts as success, just like reaching the last row. `row` is
        // overwritten by the next fetch, so `use` must copy out what it wants to keep.
        if (end || !use()) return true;
    }
}

// Three gives "?, ?, ?". The caller leaves before this when it has no albums, so the IN list it
// builds is not empty.
std::string Placeholders(std::size_t n) {
    std::string list;
    for (std::size_t i = 0; i < n; ++i) list += i ? ", ?" : "?";
    return list;
}

}  // namespace

// Looks for the album that belongs to a folder in three steps: albums with the folder's name, then
// the one among them that holds a picture of the folder, then one that is empty or filled from a
// folder the callback accepts. An answer of 1 with an empty AI_AlbumGU means the search worked and
// found none; 0 means a read failed.
int CGetFolderAlbumInfoCmd::Execute() {
    if (!row_) return 0;
    row_->AI_AlbumGU.SetValue("");  // none found: the caller makes the album
    // The user's own albums of that name (a contact's album may carry it too).
    std::vector<std::string> named;
    {
        // The block ends this statement before the queries below begin.
        std::unique_ptr<CSQLStatement> statement = g_LiveDB.NewStatement();
        CT_AlbumInfo scratch;
        if (!statement || !statement->SelectWhere(&scratch, &scratch.AI_AlbumNa, name_)) return 0;
        for (;;) {
            bool end = false;
            if (!statement->FetchRow(&scratch, &end)) return 0;
            if (end) break;
            const std::string& type = scratch.AI_AlbumTy.Value();
            if (type != "0009" && type != "0010") named.push_back(scratch.AI_AlbumGU.Value());
        }
    }
    if (named.empty()) return 1;
    CT_AlbumToFiles link;
    CT_FileInfo file;
    // The queries call the link table l and the picture table f, and the column names carry those
    // prefixes because both tables appear in one statement.
    const std::string links = link.GetTableName(), files = file.GetTableName();
    const std::string link_album = "l." + link.AF_AlbumGU.Name(), link_file = "l." + link.AF_FileGUI.Name();
    const std::string file_guid = "f." + file.FI_FileGUI.Name(), file_folder = "f." + file.FI_PathGUI.Name();
    // The one that holds a picture of the folder already, read from the folder's pictures (the
    // first of them is in its album unless the user took it out): names may repeat, and another
    // album renamed to the folder's name is not the folder's.
    if (!path_guid_.empty()) {
        database::SqlText text;
        text.sql = "SELECT l.* FROM " + files + " f CROSS JOIN " + links + " l WHERE " + link_file + " = " +
                   file_guid + " AND " + file_folder + " = ? AND " + link_album + " IN (" +
                   Placeholders(named.size()) + ") LIMIT 1";
        // Parameters fill the question marks in the order of the text: the folder first, then one
        // for each album.
        text.params.push_back(database::SqlParam::Text(path_guid_));
        for (const std::string& album : named) text.params.push_back(database::SqlParam::Text(album));
        std::string held;
        // One row is enough, so the callback copies the album's id and stops the read. `held`
        // stays empty when no album matches.
        if (!ForEachRow(text, &link, [&] {
                held = link.AF_AlbumGU.Value();
                return false;
            }))
            return 0;
        if (!held.empty()) return g_LiveDB.GetRow(row_, &row_->AI_AlbumGU, held);
    }
    // Else one that holds no picture yet (made for the folder, or by hand, and still empty), or
    // whose pictures come from a folder of the same name elsewhere (one name, one album). One
    // that holds only pictures of folders of other names is another album that took the name:
    // the folder gets an album of its own.
    CT_LocalPaths folder;
    // Candidates are tried in the order they were read, and the first that fits is taken.
    for (const std::string& album : named) {
        database::SqlText any;
        // The join with the picture table means that links to pictures without a record do not
        // count: an album with nothing but such links is treated as empty.
        any.sql = "SELECT l.* FROM " + links + " l CROSS JOIN " + files + " f WHERE " + link_album +
                  " = ? AND " + file_guid + " = " + link_file + " LIMIT 1";
        any.params.push_back(database::SqlParam::Text(album));
        bool holds = false;
        if (!ForEachRow(any, &link, [&] {
                holds = true;
                return false;
            }))
            return 0;
        // An empty album fits at once. One with pictures needs the callback's consent, and without
        // a callback it is passed over.
        bool alike = !holds;
        if (holds && named_alike_) {
            database::SqlText folders;
            // The inner query lists the folders of the album's pictures and the outer one reads
            // those folders' names.
            folders.sql = "SELECT * FROM " + folder.GetTableName() + " WHERE " + folder.LP_PathGUI.Name() +
                          " IN (SELECT " + file_folder + " FROM " + links + " l CROSS JOIN " + files +
                          " f WHERE " + link_album + " = ? AND " + file_guid + " = " + link_file + ")";
            folders.params.push_back(database::SqlParam::Text(album));
            if (!ForEachRow(folders, &folder, [&] {
                    // Reading stops at the first folder accepted, so `alike` keeps that true. If
                    // none is accepted, it holds the false of the last one.
                    alike = named_alike_(folder.LP_PathNam.Value());
                    return !alike;
                }))
                return 0;
        }
        if (alike) return g_LiveDB.GetRow(row_, &row_->AI_AlbumGU, album);
    }
    // No candidate fitted: the id cleared at the start is still empty.
    return 1;
}

int CAddFileToAlbumCmd::Execute() {
    if (file_.empty() || album_.empty()) return 0;
    CT_AlbumToFiles link;
    link.AF_AlbumGU.SetValue(album_);
    link.AF_FileGUI.SetValue(file_);
    return g_LiveDB.InsertRow(&link);
}

int CIsFileInAlbumCmd::Execute() {
    if (!row_) return 0;
    // When there is no such link the row may stay as it was passed in, so DBIsFileInAlbum compares
    // the picture's id afterwards.
    return g_LiveDB.GetRow2(row_, &row_->AF_AlbumGU, &row_->AF_FileGUI, album_, file_);
}

// One read of the album's links serves three callers: it fills a list of ids, a cache of ids, or a
// collection of picture objects. For a collection the ids are gathered first and AddPictures does
// the rest, since it may delete records and links and should not do so while this read is open.
int CFetchFilesInAlbumCmd::Execute() {
    // Cleared before the arguments are checked, so the caller's flag has a value even when the
    // command is refused.
    if (changed_) *changed_ = 0;
    if ((!collection_ && !cache_ && !list_) || album_.empty()) return 0;

    std::vector<std::string> guids;
    bool dead_links = false;
    bool read_ok = true;
    {
        std::unique_ptr<CSQLStatement> statement = g_LiveDB.NewStatement();
        CT_AlbumToFiles link;
        if (!statement->SelectWhere(&link, &link.AF_AlbumGU, album_)) return 0;
        int listed = 0;
        for (;;) {
            bool end = false;
            if (!statement->FetchRow(&link, &end)) {
                read_ok = false;
                break;
            }
            if (end) break;
            std::string guid = link.AF_FileGUI.Value();
            // Noted here and deleted after the loop, when the statement reading the same table is
            // gone.
            if (guid == kUnknownFileGuid) {
                dead_links = true;
                continue;
            }
            if (list_) {
                // A negative limit means no limit, and 0 lists nothing. Dead links are skipped
                // before this point and do not use up the limit.
                if (limit_ >= 0 && listed >= limit_) break;
                list_->Add(guid);
                ++listed;
                continue;
            }
            if (cache_ && !cache_->Set(guid, std::string())) {
                read_ok = false;
                break;
            }
            guids.push_back(std::move(guid));
        }
    }
    // Dead links go from every album, once the read of this album's links is over.
    if (dead_links) {
        CT_AlbumToFiles link;
        // Deletes by picture id alone, which is why other albums lose their dead links too.
        g_LiveDB.DeleteRows(&link, &link.AF_FileGUI, kUnknownFileGuid);
        SetChanged();
    }
    // Checked after the clean-up, so dead links already seen are removed even when the read broke
    // off.
    if (!read_ok) return 0;
    if (!collection_) return 1;
    return AddPictures(guids);
}

int CFetchFileGuidSliceCmd::Execute() {
    if (!out_ || !last_ || !read_ || album_.empty()) return 0;
    *read_ = 0;
    std::unique_ptr<CSQLStatement> statement = g_LiveDB.NewStatement();
    CT_AlbumToFiles link;
    if (!statement) return 0;
    database::SqlText text;
    // Sorted ids strictly above after_ make each slice start where the one before it ended. Unlike
    // a row offset, this position does not shift when links are added or removed between two
    // slices.
    text.sql = "SELECT * FROM " + link.GetTableName() + " WHERE " + link.AF_AlbumGU.Name() + " = ? AND " +
               link.AF_FileGUI.Name() + " > ? ORDER BY " + link.AF_FileGUI.Name() + " LIMIT ?";
    text.params.push_back(database::SqlParam::Text(album_));
    text.params.push_back(database::SqlParam::Text(after_));
    text.params.push_back(database::SqlParam::Integer(static_cast<std::int64_t>(limit_)));
    if (!statement->ExecQuery(text)) return 0;
    for (;;) {
        bool end = false;
        if (!statement->FetchRow(&link, &end)) return 0;
        if (end) return 1;
        // Links to the unknown picture are counted and move *last_ on, though they are not handed
        // out. Otherwise a full slice containing one would look short and
        // DBFetchFileGuidsInAlbumInSlices would stop too soon.
        ++*read_;
        *last_ = link.AF_FileGUI.Value();
        if (*last_ != kUnknownFileGuid) out_->push_back(*last_);
    }
}

int CFetchFilesInAlbumCmd::AddPictures(const std::vector<std::string>& guids) {
    // Listeners hear nothing while the pictures go in and get a reset at the end.
    HeldNotices held(collection_.get());
    FolderPresence folders;
    for (const std::string& guid : guids) {
        if (guid.empty()) continue;
        auto row = std::make_unique<CT_FileInfo>();
        // A picture whose record cannot be read is left out; the others still load.
        if (!g_LiveDB.GetRow(row.get(), &row->FI_FileGUI, guid)) continue;
        // A link to a picture without a record has nothing to show.
        if (row->FI_FileGUI.Value().empty()) continue;
        // Only the user's own pictures have a file to compare the record with. A contact's goes in
        // as stored.
        if (row->FI_IsLocal.value != 0) {
            int rewritten = 0;
            // Starts as out of reach, so the record is not deleted unless the check below reports
            // the file as gone.
            LocalFileState state = LocalFileState::kOutOfReach;
            if (!RefreshFileInfoIfChanged(row.get(), &rewritten, &state)) {
                // Only a picture deleted from its folder loses its records; one out of
                // reach for now is only left out, and so is a whole folder of them missing.
                if (state == LocalFileState::kGone && folders.AnyPictureThere(row->FI_PathGUI.Value())) {
                    DeleteFileAndLinks(*row);
                    SetChanged();
                }
                continue;
            }
            // The stored record was brought up to date with the file, which the caller learns
            // through its changed flag.
            if (rewritten) SetChanged();
        }
        auto* item = new CLiveThumbObject(GuidKey::FromText(row->FI_FileGUI.Value()));
        item->SetFileInfo(row.release());
        AddUnlessListed(collection_.get(), item);
    }
    return 1;
}

int CGetFirstFileInAlbumCmd::Execute() {
    if (!row_ || album_.empty()) return 0;
    std::string file;
    {
        // The block ends this statement before the picture's record is read. No order is asked
        // for, so the first picture is whichever link the read returns first.
        std::unique_ptr<CSQLStatement> statement = g_LiveDB.NewStatement();
        CT_AlbumToFiles link;
        bool end = false;
        if (!statement->SelectWhere(&link, &link.AF_AlbumGU, album_) || !statement->FetchRow(&link, &end))
            return 0;
        if (!end) file = link.AF_FileGUI.Value();
    }
    if (file.empty()) return 1;  // an album without pictures has no first one
    return g_LiveDB.GetRow(row_, &row_->FI_FileGUI, file);
}

int CFetchAlbumsWithFileCmd::Execute() {
    if (!cache_ || file_.empty()) return 0;
    std::unique_ptr<CSQLStatement> statement = g_LiveDB.NewStatement();
    CT_AlbumToFiles link;
    if (!statement->SelectWhere(&link, &link.AF_FileGUI, file_)) return 0;
    for (;;) {
        bool end = false;
        if (!statement->FetchRow(&link, &end)) return 0;
        if (end) return 1;
        // The cache serves as a set: album ids are the keys and the values stay empty.
        cache_->Set(link.AF_AlbumGU.Value(), std::string());
    }
}

int CMassAlbumUpdateCmd::Execute() {
    if (!collection_) return 0;
    // Already on the database thread: the commands run here and now, not through the queue.
    // A picture whose stored record is another owner's (stored since the caller looked, by a
    // merge of another member's list) is left alone, and so is its place in the album: the check
    // and the store are one step here.
    std::vector<const CT_FileInfo*> stored;
    for (const MassFileUpdate& file : files_) {
        // Gives null for an object that is not a picture; such objects are skipped.
        const CT_FileInfo* row = database::FileInfoOf(file.object);
        if (!row) continue;
        if (HeldByAnotherOwner(row->FI_FileGUI.Value(), row->FI_OwnCGui.Value(), row->FI_OwnMGui.Value(),
                               row->FI_IsLocal.value))
            continue;
        CUpdateOrAddFileCmd update(file.object, collection_.get(), 0);
        // Without a column list the update is not narrowed to certain columns.
        if (file.columns) update.WriteOnly(*file.columns);
        // Only pictures whose record was stored get a link below, so the album does not come to
        // list one whose store failed. The rows belong to the live objects, which must stay alive
        // until the second loop is done.
        if (update.Execute()) stored.push_back(row);
    }
    for (const CT_FileInfo* row : stored) CAddFileToAlbumCmd(row->FI_FileGUI.Value(), album_).Execute();
    return 1;
}

// ---------------------------------------------------------------------------------------
// DB functions

bool DBFetchAlbums(const std::string& user, const std::string& machine, CBaseCollection* collection) {
    // True means the command was queued. The collection fills later, when the database thread gets
    // to it.
    return collection && PostNoWait(NewCmd<CFetchAlbumsCmd>(user, machine, collection));
}

bool DBAddAlbumInfo(const CT_AlbumInfo* row) {
    return row && PostNoWait(NewCmd<CAddAlbumInfoCmd>(row));
}

bool DBUpdateAlbumInfo(const CT_AlbumInfo* row) {
    return row && PostNoWait(NewCmd<CUpdateAlbumInfoCmd>(row));
}

// Edits the album's row inside the live collection, under its lock, and stores the result. *held
// tells whether the collection has the album at all, so that DBChangeAlbum can turn to the
// database when it does not. The answer is true when the album was held and whatever had to be
// stored was queued and waited for.
bool DBChangeHeldAlbum(CLiveCollection* albums, const std::string& album,
                       const std::function<bool(CT_AlbumInfo&)>& edit, std::intptr_t hint,
                       CT_AlbumInfo* changed, bool* held, const RowColumns& writes) {
    bool ignored = false;
    bool& found = held ? *held : ignored;
    found = false;
    if (!albums || album.empty() || !edit) return false;
    bool queued = false, posted = false;
    albums->ChangeRecord<CT_AlbumInfo>(
        GuidKey::FromText(album),
        [&](CT_AlbumInfo& row) {
            found = true;
            CT_AlbumInfo before;
            // Kept so that the columns the edit touched can be found by comparison afterwards.
            row.CopyTo(&before);
            const bool edited = edit(row);
            if (changed) row.CopyTo(changed);
            // Queued under the lock, the stores keep the order of the changes; each writes the
            // columns its change made, so what another writer stored in the others (without
            // this row) stays.
            RowColumns store = edited ? RowColumns::Changed(before, row) : RowColumns();
            // The caller's columns are stored even when the edit reports no change.
            store.Add(writes);
            if (!store.empty()) {
                queued = true;
                posted = DBUpdateColumns(row, store, &row.AI_AlbumGU);
            }
            return edited;
        },
        hint);
    // The wait comes after ChangeRecord has returned, so it does not happen inside the edit
    // callback. With nothing to store, finding the album is enough.
    return found && (!queued || (DBWaitForQueue() && posted));
}

bool DBChangeAlbum(CLiveCollection* albums, const std::string& album,
                   const std::function<bool(CT_AlbumInfo&)>& edit, std::intptr_t hint,
                   CT_AlbumInfo* changed, const RowColumns& writes) {
    if (album.empty() || !edit) return false;
    bool held = false;
    const bool done = DBChangeHeldAlbum(albums, album, edit, hint, changed, &held, writes);
    // For a held album this answer is final, even a failure; the database path below is only for
    // albums the collection does not have.
    if (held) return done;
    // Read, edited and stored in one step on the database, as the held row is under the lock
    // (and nothing can lag behind the stored row there).
    CT_AlbumInfo row;
    row.AI_AlbumGU.SetValue(album);
    const RowChange outcome = DBChangeRow(&row, &row.AI_AlbumGU, edit);
    // An edit that declines to change the row is not a failure: the call succeeds and `changed`
    // receives the row.
    if (outcome == RowChange::kMissing || outcome == RowChange::kFailed) return false;
    if (changed) row.CopyTo(changed);
    return true;
}

bool DBStampAlbum(CLiveCollection* albums, const std::string& album, std::intptr_t hint) {
    // Taken once, before the edit, so the held row and the stored one get the same time.
    const std::string now = GetCurrentTimestamp();
    return DBChangeAlbum(
        albums, album,
        [&now](CT_AlbumInfo& row) {
            row.AI_AlbumLa.SetValue(now);
            return true;
        },
        hint);
}

bool DBDeleteAlbum(const std::string& album) {
    return !album.empty() && RunAndWait(NewCmd<CDeleteAlbumCmd>(album));
}

bool DBDeleteRemoteAlbum(const std::string& album) {
    return !album.empty() && RunAndWait(NewCmd<CDeleteRemoteAlbumCmd>(album));
}

bool DBGetAlbumInfoFromAlbumGuid(const std::string& album, CT_AlbumInfo* row) {
    // The row is filled later: keep it alive and call DBWaitForQueue before reading it, as
    // DBRemoveFileFromAllAlbums does.
    return row && !album.empty() && PostNoWait(NewCmd<CGetAlbumInfoFromAlbumGuidCmd>(album, row));
}

bool DBGetListedRemoteAlbum(const std::string& owner, const std::string& listed, CT_AlbumInfo* row) {
    return row && !owner.empty() && !listed.empty() &&
           PostNoWait(NewCmd<CGetListedRemoteAlbumCmd>(owner, listed, row));
}

bool DBFetchListedFiles(const std::string& owner, std::map<std::string, std::string>* kept_under) {
    return kept_under && !owner.empty() && RunAndWait(NewCmd<CFetchListedFilesCmd>(owner, kept_under));
}

bool DBAddListedFiles(const std::string& owner,
                      const std::vector<std::pair<std::string, std::string>>& kept_listed) {
    return !owner.empty() &&
           (kept_listed.empty() || RunAndWait(NewCmd<CAddListedFilesCmd>(owner, kept_listed)));
}

std::string DBKeptFileId(const std::string& owner, const std::string& listed) {
    std::string kept;
    if (!owner.empty() && !listed.empty()) RunAndWait(NewCmd<CGetKeptFileCmd>(owner, listed, &kept));
    // A failed look-up ends here as well, so the caller gets the listed id back instead of an
    // empty one.
    return kept.empty() ? listed : kept;
}

std::vector<std::string> DBListedFileIds(const std::string& owner, const std::vector<std::string>& files) {
    std::map<std::string, std::string> listed;
    if (!owner.empty() && !files.empty()) RunAndWait(NewCmd<CListedIdsOfFilesCmd>(owner, files, &listed));
    std::vector<std::string> ids;
    ids.reserve(files.size());
    for (const std::string& file : files) {
        const auto found = listed.find(file);
        // The result has one id for each input, in the same order. A picture without a listed id
        // of its own, or a failed look-up, gives back the input id.
        ids.push_back(found == listed.end() ? file : found->second);
    }
    return ids;
}

bool DBGetNamedAlbumInfo(const std::string& name, CT_AlbumInfo* row) {
    return row && PostNoWait(NewCmd<CGetNamedAlbumInfoCmd>(name, row));
}

bool DBGetFolderAlbumInfo(const std::string& name, const std::string& path_guid, CT_AlbumInfo* row,
                          std::function<bool(const std::string& folder)> named_alike) {
    return row && PostNoWait(NewCmd<CGetFolderAlbumInfoCmd>(name, path_guid, row, std::move(named_alike)));
}

bool DBAddFileToAlbum(const std::string& album, const std::string& file) {
    // The command takes the picture before the album, the reverse of this function and of
    // CIsFileInAlbumCmd.
    return PostNoWait(NewCmd<CAddFileToAlbumCmd>(file, album));
}

bool DBIsFileInAlbum(const std::string& album, const std::string& file) {
    CT_AlbumToFiles link;  // on the stack: the call waits
    if (!RunAndWait(NewCmd<CIsFileInAlbumCmd>(album, file, &link))) return false;
    // With no such link the row's id stays empty, and an empty `file` would match it; hence the
    // first test.
    return !file.empty() && SameGuidText(link.AF_FileGUI.Value(), file);
}

bool DBFetchFilesInAlbum(const std::string& album, CBaseCollection* collection, int* changed) {
    return collection && PostNoWait(NewCmd<CFetchFilesInAlbumCmd>(album, collection, changed));
}

bool DBFetchAlbumFiles(const std::string& album, CBaseCollection* collection) {
    return DBFetchFilesInAlbum(album, collection, nullptr);
}

bool DBFetchFileGuidsInAlbum(const std::string& album, CGuidList* list, std::int32_t limit) {
    return list && PostNoWait(NewCmd<CFetchFilesInAlbumCmd>(album, list, limit, static_cast<int*>(nullptr)));
}

bool DBFetchFileGuidsInAlbumToCache(const std::string& album, CGuidCache* cache) {
    return cache && PostNoWait(NewCmd<CFetchFilesInAlbumCmd>(album, cache, static_cast<int*>(nullptr)));
}

bool DBFetchFileGuidsInAlbumInSlices(const std::string& album, std::vector<std::string>* out,
                                     std::size_t slice) {
    if (!out || album.empty() || slice == 0) return false;
    std::string after;
    for (;;) {
        std::string last;
        std::size_t read = 0;
        // Each slice is a command of its own, so other queued work can run in between. On failure
        // the ids of earlier slices remain in *out.
        if (!RunAndWait(NewCmd<CFetchFileGuidSliceCmd>(album, after, slice, out, &last, &read))) return false;
        // A short slice is the last one. With slices of 500, 1200 links take reads of 500, 500 and
        // 200, while 1000 links need a third read that finds none.
        if (read < slice) return true;
        after = std::move(last);
    }
}

bool DBGetFirstFileInAlbum(const std::string& album, CT_FileInfo* row) {
    return row && PostNoWait(NewCmd<CGetFirstFileInAlbumCmd>(album, row));
}

bool DBFetchAlbumsWithFile(const std::string& file, CGuidCache* cache) {
    return cache && RunAndWait(NewCmd<CFetchAlbumsWithFileCmd>(file, cache));
}

bool DBRemoveFilesFromRemoteAlbum(const std::string& album, const std::vector<std::string>& files) {
    if (album.empty()) return false;
    constexpr std::size_t kSlice = 500;
    // 1200 pictures go as slices of 500, 500 and 200, each a command that is waited for. If one
    // fails, the slices before it stay removed.
    for (std::size_t at = 0; at < files.size(); at += kSlice) {
        const std::size_t end = std::min(files.size(), at + kSlice);
        std::vector<std::string> slice(files.begin() + static_cast<std::ptrdiff_t>(at),
                                       files.begin() + static_cast<std::ptrdiff_t>(end));
        if (!RunAndWait(NewCmd<CRemoveFilesFromRemoteAlbumCmd>(album, std::move(slice)))) return false;
    }
    return true;
}

bool DBFindFilesHeldElsewhere(const std::vector<std::string>& files, const std::string& owner,
                              const std::string& machine, std::vector<std::string>* held) {
    if (!held) return false;
    constexpr std::size_t kSlice = 500;
    for (std::size_t at = 0; at < files.size(); at += kSlice) {
        const std::size_t end = std::min(files.size(), at + kSlice);
        std::vector<std::string> slice(files.begin() + static_cast<std::ptrdiff_t>(at),
                                       files.begin() + static_cast<std::ptrdiff_t>(end));
        // The slices share one output vector, which is not cleared here: ids already in it stay.
        if (!RunAndWait(NewCmd<CFindFilesHeldElsewhereCmd>(std::move(slice), owner, machine, held)))
            return false;
    }
    return true;
}

void DBMassAlbumUpdate(const std::vector<CLiveObject*>& objects, const std::string& album,
                       CBaseCollection* collection) {
    std::vector<MassFileUpdate> files;
    files.reserve(objects.size());
    // No column list: these pictures are stored without a limit on the columns.
    for (CLiveObject* object : objects) files.push_back({object, std::nullopt});
    DBMassAlbumUpdate(std::move(files), album, collection);
}

void DBMassAlbumUpdate(std::vector<MassFileUpdate> files, const std::string& album, CBaseCollection* collection) {
    // Waits for the command, whose second loop still reads the rows of the callers' objects.
    RunAndWait(NewCmd<CMassAlbumUpdateCmd>(std::move(files), album, collection));
}

bool DBAddFilesToAlbum(const std::string& album, CLiveCollection* collection) {
    if (!collection) return false;
    const std::vector<int> ids = collection->GetIdArray();  // the count, then the indexes
    for (std::size_t i = 1; i < ids.size(); ++i) {
        CLiveObject* object = nullptr;
        // The index may no longer be there by now, so a missing object is skipped.
        if (!collection->GetAt(ids[i], &object)) continue;
        const CT_FileInfo* row = database::FileInfoOf(object);
        // An object that is not a picture has nothing to link and counts as done.
        bool posted = !row || PostNoWait(NewCmd<CAddFileToAlbumCmd>(row->FI_FileGUI.Value(), album));
        // GetAt handed out a reference, which is given back before the early return can happen.
        object->Release();
        if (!posted) return false;
    }
    return true;
}

bool DBAddAlbumWithFiles(const CT_AlbumInfo* row, CLiveCollection* collection) {
    if (!row || !collection) return false;
    // The album row must be there before its links mean anything.
    if (!RunAndWait(NewCmd<CAddAlbumInfoCmd>(row))) return false;
    // The album's record is stored by now, but the links are only queued when this returns true.
    return DBAddFilesToAlbum(row->AI_AlbumGU.Value(), collection);
}

bool DBUpdateAlbumWithFiles(const CT_AlbumInfo* row, CLiveCollection* collection) {
    if (!row || !collection) return false;
    if (!RunAndWait(NewCmd<CUpdateAlbumInfoCmd>(row))) return false;
    if (DBAddFilesToAlbum(row->AI_AlbumGU.Value(), collection)) return true;
    // The links posted before the refused one still run: they have when this answers.
    DBWaitForQueue();
    return false;
}

void DBRemoveFileFromAlbumAndTouch(const CT_FileInfo* file, const std::string& album,
                                   CBaseCollection* albums) {
    if (!file || file->FI_FileGUI.Value().empty() || album.empty()) return;
    // The link is removed whether or not the stamp could be written.
    DBStampAlbum(albums, album, 1);
    DBRemoveFileFromAlbum(file->FI_FileGUI.Value(), album);
}

void DBRemoveFileFromAllAlbums(const CT_FileInfo* file, CBaseCollection* collection,
                               CBaseCollection* albums) {
    if (!file) return;
    const std::string guid = file->FI_FileGUI.Value();
    // The ids of all the albums are read before the first link is removed, so the removals do not
    // disturb the search.
    CGuidCache holders;
    holders.Init();
    if (!DBFetchAlbumsWithFile(guid, &holders)) return;
    std::vector<std::string> album_guids;
    holders.GetKeys(&album_guids);
    for (const std::string& album_guid : album_guids) {
        CT_AlbumInfo album;
        // The row lives on this loop's stack, so the queue must be empty before it is read or goes
        // out of scope. An album that cannot be read is skipped and the rest go on.
        if (!DBGetAlbumInfoFromAlbumGuid(album_guid, &album) || !DBWaitForQueue()) continue;
        // The database matches GUIDs whatever their letter case; so does this check.
        if (!SameGuidText(album.AI_AlbumGU.Value(), album_guid)) continue;
        DBRemoveFileFromAlbumAndTouch(file, album.AI_AlbumGU.Value(), albums);
        if (collection) collection->Remove(GuidKey::FromText(guid));
        DBDeleteThumbnail(album_guid);
    }
}
