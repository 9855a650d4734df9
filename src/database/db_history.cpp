#include "database/db_history.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "database/db_dispatch.h"
#include "database/db_generic_cmds.h"
#include "database/db_social_util.h"
#include "database/live_db.h"

using database::kActionDownloaded;
using database::kActionViewed;
using database::kActivityAlbum;
using database::kActivityPicture;
using database::NewCmd;
using database::social::NewRowOf;
using database::social::PostWaitResult;
using database::social::Report;
using database::social::UpperGuid;

TARVO_DB_ROW_IMPLEMENT(CViewed_CT_AlbumInfo);
TARVO_DB_ROW_IMPLEMENT(CViewed_CT_FileInfo);
TARVO_DB_ROW_IMPLEMENT(CViewer_CT_ContactBaseInfo);

void CViewed_CT_AlbumInfo::MergeFrom(const CViewed_CT_AlbumInfo& other) {
    other.CopyTo(this);
    other.activity.CopyTo(&activity);
    display_text = other.display_text;
    display_number = other.display_number;
}

void CViewed_CT_FileInfo::MergeFrom(const CViewed_CT_FileInfo& other) {
    other.CopyTo(this);
    other.activity.CopyTo(&activity);
    display_text = other.display_text;
    for (int i = 0; i < 4; ++i) display_numbers[i] = other.display_numbers[i];
}

void CViewer_CT_ContactBaseInfo::MergeFrom(const CViewer_CT_ContactBaseInfo& other) {
    other.CopyTo(this);
    other.activity.CopyTo(&activity);
    display_numbers[0] = other.display_numbers[0];
    display_numbers[1] = other.display_numbers[1];
    display_text = other.display_text;
    contact_row = other.contact_row;
}

namespace {

// Which event column names the record: the object (album or picture) or the contact.
enum class KeyFrom { kObject, kContact };

// Lists the events of `type` (and, when `object_guid` is given, of that object only) into
// the cache: per event the record of its object or contact, read from that record's table
// by `key_column`, carrying the event. 1 when every event was read and every lookup ran.
// Every row of the record's table whose key column names an object of events of `type`, read
// in one statement, by upper-cased key (the listing of all viewed albums or pictures would
// otherwise look each object up on its own). False when the statement failed.
template <class Record, class KeyColumn>
bool ReadEventObjects(const char* type, KeyColumn key_column, std::map<std::string, std::unique_ptr<Record>>* out) {
    std::unique_ptr<CSQLStatement> statement = g_LiveDB.NewStatement();
    std::unique_ptr<Record> probe = NewRowOf<Record>();
    CT_Activity event;
    if (!statement || !probe) return false;
    database::SqlText text;
    text.sql = "SELECT * FROM " + probe->GetTableName() + " WHERE " + key_column(*probe).Name() + " IN (SELECT " +
               event.ACOGuid.Name() + " FROM " + event.GetTableName() + " WHERE " + event.ACType.Name() + " = ?)";
    text.params.push_back(database::SqlParam::Text(type));
    if (!statement->ExecQuery(text)) return false;
    for (;;) {
        std::unique_ptr<Record> record = NewRowOf<Record>();
        if (!record) return false;
        bool end = false;
        if (!statement->FetchRow(record.get(), &end)) return false;
        if (end) return true;
        std::string key = UpperGuid(key_column(*record).Value());
        (*out)[key] = std::move(record);
    }
}

// A record of an event whose contact keeps no row: only viewers are kept so (the albums and
// pictures of events whose row is gone are not the user's any more).
template <class Record>
bool KeepWithoutRow(Record*, const std::string&) {
    return false;
}
// A member who is no contact, listed because the totals count his events: his id, and the
// names the service gave for him that an inbox item of his carries, when he has one.
bool KeepWithoutRow(CViewer_CT_ContactBaseInfo* viewer, const std::string& id) {
    viewer->CB_UserGUI.SetValue(id);
    viewer->contact_row = false;
    std::unique_ptr<CSQLStatement> lookup = g_LiveDB.NewStatement();
    CT_InBox item;
    if (lookup && lookup->GetRow(&item, &item.INCLGuid, id) && UpperGuid(item.INCLGuid.Value()) == UpperGuid(id)) {
        viewer->CB_Usernam.SetValue(item.INUName.Value());
        viewer->CB_Alias.SetValue(item.INAlias.Value());
    }
    return true;
}

template <class Record, class KeyColumn>
int ListWithJoin(CCacheStringToPtr<Record>* cache, const char* type, const std::string* object_guid,
                 KeyFrom key_from, KeyColumn key_column) {
    if (!cache) return 0;
    std::unique_ptr<CSQLStatement> events = g_LiveDB.NewStatement();
    if (!events) return 0;
    CT_Activity event;
    bool opened = object_guid
                      ? events->SelectWhere2(&event, &event.ACOGuid, &event.ACType, *object_guid, type)
                      : events->SelectWhere(&event, &event.ACType, type);
    if (!opened) return 0;
    bool lookups_ran = true;
    // Rows this listing read already (found) or found gone: a repeat event of the same album,
    // picture or contact needs no second lookup, since the row it would read is the same.
    std::set<std::string> found, gone;
    // Listing every album or picture: their rows are read at once beforehand.
    std::map<std::string, std::unique_ptr<Record>> objects;
    const bool objects_read =
        !object_guid && key_from == KeyFrom::kObject && ReadEventObjects<Record>(type, key_column, &objects);
    for (;;) {
        bool end = false;
        if (!events->FetchRow(&event, &end)) return 0;
        if (end) return lookups_ran ? 1 : 0;
        const std::string& key = key_from == KeyFrom::kObject ? event.ACOGuid.Value() : event.ACCGuid.Value();
        if (key.empty()) continue;
        const std::string cache_key = UpperGuid(key);
        if (gone.count(cache_key)) continue;
        if (found.count(cache_key)) {
            if (Record* cached = cache->Lookup(cache_key)) {
                event.CopyTo(&cached->activity);  // the merge of the same row: only its event is new
                continue;
            }
        }
        std::unique_ptr<Record> record;
        if (objects_read) {
            auto it = objects.find(cache_key);
            if (it == objects.end()) {
                gone.insert(cache_key);
                continue;
            }
            record = std::move(it->second);
            objects.erase(it);
        } else {
            record = NewRowOf<Record>();
            if (!record) return 0;
            // A second statement on the same connection while the events are being read.
            std::unique_ptr<CSQLStatement> lookup = g_LiveDB.NewStatement();
            if (!lookup || !lookup->GetRow(record.get(), &key_column(*record), key)) {
                lookups_ran = false;
                continue;
            }
        }
        // Its album or picture is gone, or its member keeps no contact row.
        if (UpperGuid(key_column(*record).Value()) != cache_key &&
            (key_from != KeyFrom::kContact || !KeepWithoutRow(record.get(), key))) {
            gone.insert(cache_key);
            continue;
        }
        found.insert(cache_key);
        event.CopyTo(&record->activity);
        if (Record* cached = cache->Lookup(cache_key)) {
            cached->MergeFrom(*record);
        } else {
            cache->SetAt(cache_key, std::move(record));
        }
    }
}

const CGUIDField& AlbumKey(const CViewed_CT_AlbumInfo& record) {
    return record.AI_AlbumGU;
}
const CGUIDField& FileKey(const CViewed_CT_FileInfo& record) {
    return record.FI_FileGUI;
}
const CGUIDField& ContactKey(const CViewer_CT_ContactBaseInfo& record) {
    return record.CB_UserGUI;
}

// The text of a record's first column (the GUID of the object the record stands for).
bool FirstColumnText(const CDBTable* record, std::string* out) {
    const CDBField* column = record ? record->GetColumn(0) : nullptr;
    const std::string* text = column ? column->TextSlot() : nullptr;
    if (!text) return false;
    *out = *text;
    return true;
}

int CountPictureEvents(const CDBTable* record, const CT_ContactBaseInfo* contact, bool by_contact,
                       const char* action) {
    std::string guid;
    if (!FirstColumnText(record, &guid)) return -1;
    CT_Activity row;
    if (!by_contact) {
        const CDBField* columns[3] = {&row.ACOGuid, &row.ACType, &row.ACAct};
        const std::string values[3] = {guid, kActivityPicture, action};
        return DBCountDBMatches3(&row, columns, values);
    }
    if (!contact) return -1;
    const CDBField* columns[4] = {&row.ACOGuid, &row.ACCGuid, &row.ACType, &row.ACAct};
    const std::string values[4] = {guid, contact->CB_UserGUI.Value(), kActivityPicture, action};
    return DBCountDBMatches4(&row, columns, values);
}

}  // namespace

int CFetchPictureViewFactsCmd::Execute() {
    if (!facts_) return Report(result_, 0);
    // Every member among a picture's events is a viewer, a contact or not: the totals count them
    // all.
    std::unique_ptr<CSQLStatement> statement = g_LiveDB.NewStatement();
    CT_Activity event;
    if (!statement || !statement->SelectWhere(&event, &event.ACType, kActivityPicture)) return Report(result_, 0);
    // Per picture, each viewer's event read last (the one a viewer record would carry).
    std::map<std::string, std::map<std::string, std::string>> last_dates;
    for (;;) {
        bool end = false;
        if (!statement->FetchRow(&event, &end)) return Report(result_, 0);
        if (end) break;
        const std::string object = UpperGuid(event.ACOGuid.Value());
        PictureViewFacts& f = (*facts_)[object];
        if (event.ACAct.Value() == kActionViewed) ++f.views;
        if (event.ACAct.Value() == kActionDownloaded) ++f.downloads;
        const std::string viewer = UpperGuid(event.ACCGuid.Value());
        if (!viewer.empty()) last_dates[object][viewer] = event.ACDate.Value();
    }
    for (const auto& [object, viewers] : last_dates) {
        PictureViewFacts& f = (*facts_)[object];
        f.viewers = static_cast<int>(viewers.size());
        for (const auto& [viewer, date] : viewers) f.latest = std::max(f.latest, date);
    }
    return Report(result_, 1);
}

int CSetActionCmd::Execute() {
    if (type_.empty()) return Report(result_, 1);  // nothing to record
    CT_Activity row;
    row.ACType.SetValue(type_);
    row.ACDate.SetValue(date_);
    row.ACCGuid.SetValue(contact_guid_);
    row.ACOGuid.SetValue(object_guid_);
    row.ACAct.SetValue(action_);
    return Report(result_, g_LiveDB.InsertRow(&row));
}

int CFetchViewedAlbumsCmd::Execute() {
    return Report(result_, ListWithJoin(cache_, kActivityAlbum, nullptr, KeyFrom::kObject, AlbumKey));
}

int CFetchAlbumViewersCmd::Execute() {
    return Report(result_, ListWithJoin(cache_, kActivityAlbum, &album_guid_, KeyFrom::kContact, ContactKey));
}

int CFetchViewedImagesCmd::Execute() {
    return Report(result_, ListWithJoin(cache_, kActivityPicture, nullptr, KeyFrom::kObject, FileKey));
}

int CFetchImageViewersCmd::Execute() {
    return Report(result_,
                  ListWithJoin(cache_, kActivityPicture, &file_guid_, KeyFrom::kContact, ContactKey));
}

int DBSetAction(const std::string& type, const std::string& date, const std::string& contact_guid,
                const std::string& object_guid, const std::string& action) {
    int result = 0;
    return PostWaitResult(NewCmd<CSetActionCmd>(type, date, contact_guid, object_guid, action, &result),
                          result);
}

int DBCountActivityRows() {
    CT_Activity row;
    database::SqlText text;
    text.sql = "SELECT COUNT (*) FROM " + row.GetTableName();
    return static_cast<int>(database::social::CountByQuery(std::move(text)));
}

namespace {

// Records one event within its shares; on the database thread, so that counting, making room
// and inserting are one step no other database command comes between.
class CRecordActivityWithinCmd : public CLiveCmd {
  public:
    CRecordActivityWithinCmd(const std::string& type, const std::string& date,
                             const std::string& contact_guid, const std::string& object_guid,
                             const std::string& action, database::ActivityShares shares, int* dropped,
                             int* result)
        : shares_(std::move(shares)), dropped_(dropped), result_(result) {
        row_.ACType.SetValue(type);
        row_.ACDate.SetValue(date);
        row_.ACCGuid.SetValue(contact_guid);
        row_.ACOGuid.SetValue(object_guid);
        row_.ACAct.SetValue(action);
    }
    int Execute() override {
        std::unique_ptr<CSQLStatement> statement = g_LiveDB.NewStatement();
        if (!statement) return Report(result_, 0);
        int dropped = 0;
        const std::string sender = row_.ACCGuid.Value();
        if (!sender.empty() && UpperGuid(sender) != UpperGuid(shares_.own)) {
            const std::string table = row_.GetTableName();
            const std::string contact = row_.ACCGuid.Name();
            const std::string date = row_.ACDate.Name();
            database::SqlText count;
            count.sql = "SELECT COUNT (*) FROM " + table + " WHERE " + contact + " = ?";
            count.params.push_back(database::SqlParam::Text(sender));
            const std::int64_t held = statement->QueryText(count);
            if (held < 0) return Report(result_, 0);
            if (shares_.per_sender > 0 && held >= shares_.per_sender) {
                // His own oldest events make room for his new one.
                database::SqlText drop;
                drop.sql = "DELETE FROM " + table + " WHERE rowid IN (SELECT rowid FROM " + table +
                           " WHERE " + contact + " = ? ORDER BY " + date + ", rowid LIMIT ?)";
                drop.params.push_back(database::SqlParam::Text(sender));
                drop.params.push_back(database::SqlParam::Integer(held - shares_.per_sender + 1));
                if (!statement->ExecDirect(drop)) return Report(result_, 0);
                dropped = static_cast<int>(held - shares_.per_sender + 1);
            } else if (shares_.in_all > 0) {
                database::SqlText others;
                others.sql = "SELECT COUNT (*) FROM " + table + " WHERE " + contact + " <> ?";
                others.params.push_back(database::SqlParam::Text(shares_.own));
                const std::int64_t all = statement->QueryText(others);
                if (all < 0) return Report(result_, 0);
                if (all >= shares_.in_all) {
                    // The biggest holder's oldest events go: a flood pays with its own rows. Among
                    // holders of as many, the sender himself, else the one active last.
                    const std::int64_t room = all - shares_.in_all + std::max(1, shares_.room_step);
                    database::SqlText drop;
                    drop.sql = "DELETE FROM " + table + " WHERE rowid IN (SELECT rowid FROM " + table +
                               " WHERE " + contact + " = (SELECT " + contact + " FROM " + table + " WHERE " +
                               contact + " <> ? GROUP BY " + contact + " ORDER BY COUNT (*) DESC, " +
                               contact + " = ? DESC, MAX (" + date + ") DESC LIMIT 1) ORDER BY " + date +
                               ", rowid LIMIT ?)";
                    drop.params.push_back(database::SqlParam::Text(shares_.own));
                    drop.params.push_back(database::SqlParam::Text(sender));
                    drop.params.push_back(database::SqlParam::Integer(room));
                    if (!statement->ExecDirect(drop)) return Report(result_, 0);
                    const std::int64_t left = statement->QueryText(others);
                    dropped = left < 0 ? 0 : static_cast<int>(all - left);
                }
            }
        }
        if (dropped_) *dropped_ = dropped;
        return Report(result_, g_LiveDB.InsertRow(&row_));
    }

  private:
    CT_Activity row_;
    database::ActivityShares shares_;
    int* dropped_;
    int* result_;
};

}  // namespace

int DBRecordActivityWithin(const std::string& type, const std::string& date, const std::string& contact_guid,
                           const std::string& object_guid, const std::string& action,
                           const database::ActivityShares& shares, int* dropped) {
    if (dropped) *dropped = 0;
    if (type.empty()) return 1;
    int result = 0;
    int made = 0;
    const int done = PostWaitResult(NewCmd<CRecordActivityWithinCmd>(type, date, contact_guid, object_guid,
                                                                     action, shares, &made, &result),
                                    result);
    if (dropped) *dropped = made;
    return done;
}

int DBCountLargestOwnAlbum(const std::string& own) {
    CT_AlbumToFiles link;
    CT_AlbumInfo album;
    database::SqlText text;
    text.sql = "SELECT COALESCE (MAX (n), 0) FROM (SELECT COUNT (*) AS n FROM " + link.GetTableName() +
               " WHERE " + link.AF_AlbumGU.Name() + " IN (SELECT " + album.AI_AlbumGU.Name() + " FROM " +
               album.GetTableName() + " WHERE " + album.AI_UserGUI.Name() + " = ?) GROUP BY " +
               link.AF_AlbumGU.Name() + ")";
    text.params.push_back(database::SqlParam::Text(own));
    return static_cast<int>(database::social::CountByQuery(std::move(text)));
}

int DBRecordPictureActivity(const std::string& contact_guid, const std::string& object_guid,
                            const std::string& date, const std::string& action) {
    return DBSetAction(kActivityPicture, date, contact_guid, object_guid, action);
}

int DBRecordAlbumActivity(const std::string& contact_guid, const std::string& object_guid,
                          const std::string& date, const std::string& action) {
    return DBSetAction(kActivityAlbum, date, contact_guid, object_guid, action);
}

int DBFetchViewedAlbums(CCacheStringToPtr<CViewed_CT_AlbumInfo>* cache) {
    if (!cache) return 0;
    int result = 0;
    return PostWaitResult(NewCmd<CFetchViewedAlbumsCmd>(cache, &result), result);
}

int DBFetchAlbumViewers(const std::string& album_guid, CCacheStringToPtr<CViewer_CT_ContactBaseInfo>* cache) {
    if (!cache) return 0;
    int result = 0;
    return PostWaitResult(NewCmd<CFetchAlbumViewersCmd>(album_guid, cache, &result), result);
}

int DBFetchAlbumViewersForAlbum(const CT_AlbumInfo* album,
                                CCacheStringToPtr<CViewer_CT_ContactBaseInfo>* cache) {
    if (!album) return 0;
    return DBFetchAlbumViewers(album->AI_AlbumGU.Value(), cache);
}

int DBFetchViewedImages(CCacheStringToPtr<CViewed_CT_FileInfo>* cache) {
    if (!cache) return 0;
    int result = 0;
    return PostWaitResult(NewCmd<CFetchViewedImagesCmd>(cache, &result), result);
}

int DBFetchImageViewers(const std::string& file_guid, CCacheStringToPtr<CViewer_CT_ContactBaseInfo>* cache) {
    if (!cache) return 0;
    int result = 0;
    return PostWaitResult(NewCmd<CFetchImageViewersCmd>(file_guid, cache, &result), result);
}

int DBFetchImageViewersForFile(const CT_FileInfo* file,
                               CCacheStringToPtr<CViewer_CT_ContactBaseInfo>* cache) {
    if (!file) return 0;
    return DBFetchImageViewers(file->FI_FileGUI.Value(), cache);
}

int DBCountPictureViews(const CDBTable* record) {
    return CountPictureEvents(record, nullptr, false, kActionViewed);
}

int DBCountPictureDownloads(const CDBTable* record) {
    return CountPictureEvents(record, nullptr, false, kActionDownloaded);
}

int DBCountPictureViewsByContact(const CDBTable* record, const CT_ContactBaseInfo* contact) {
    return CountPictureEvents(record, contact, true, kActionViewed);
}

int DBCountPictureDownloadsByContact(const CDBTable* record, const CT_ContactBaseInfo* contact) {
    return CountPictureEvents(record, contact, true, kActionDownloaded);
}

int DBFetchPictureViewFacts(std::map<std::string, PictureViewFacts>* facts) {
    if (!facts) return 0;
    int result = 0;
    return PostWaitResult(NewCmd<CFetchPictureViewFactsCmd>(facts, &result), result);
}

int DBClearAlbumViewHistory() {
    CT_Activity row;
    int result = 0;
    return PostWaitResult(
        NewCmd<CSimpleDelete2Cmd>(&row, &row.ACType, kActivityAlbum, &row.ACAct, kActionViewed, &result),
        result);
}

int DBClearPictureHistory() {
    CT_Activity row;
    int result = 0;
    return PostWaitResult(NewCmd<CSimpleDeleteCmd>(&row, &row.ACType, kActivityPicture, &result), result);
}
