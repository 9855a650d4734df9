// Viewing and download history (ShrActive, one row per event, no key): recording the events
// of contacts viewing the user's shared albums and viewing or downloading shared pictures,
// listing per album or picture who looked at it, counting and clearing.
//
// Codes: ACType "0001" a picture (ACOGuid holds a FI_FileGUI), "0009" an album (ACOGuid holds
// an AI_AlbumGU); ACAct "0001" viewed, "0002" downloaded (pictures only). ACDate holds the
// time text the caller passes (GetCurrentTimestamp: "%Y%m%d %H:%M:%S", UTC).
//
// The listings fill caches of the history windows with the three record classes below, keyed
// by the album, picture or contact GUID (upper-cased, so events that spell one GUID in two
// letter cases meet in one record). A record holds the album, picture or contact row, one
// event of it (the last one read) and display members of the windows. Events whose album,
// picture or contact is gone are left out. Listing into a cache that already holds a record
// refreshes that record in place (same object) and sets its display members back to those
// of a new record: the text (a last view date) empty and every number -1, "not computed yet".
//
// Call pattern: every DB function posts one command and waits. Each returns 0 for a missing
// cache, row or record, a refused post or wait, and a statement that failed; the counts
// return -1 instead.
//
// Threading: any thread but the database thread. Ownership: caches, rows and records passed
// in stay the caller's; records made while listing belong to the cache.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/cache_string_to_ptr.h"
#include "core/live_cmd.h"
#include "database/db_read_cmd.h"
#include "database/db_tables.h"

namespace database {
inline constexpr const char* kActivityPicture = "0001";   // ACType
inline constexpr const char* kActivityAlbum = "0009";     // ACType
inline constexpr const char* kActionViewed = "0001";      // ACAct
inline constexpr const char* kActionDownloaded = "0002";  // ACAct
}  // namespace database

// An album in the album history window.
class CViewed_CT_AlbumInfo : public CT_AlbumInfo {
    TARVO_DB_ROW_DECLARE(CViewed_CT_AlbumInfo)
  public:
    CViewed_CT_AlbumInfo() = default;
    // The album columns, the event, the text and the number.
    void MergeFrom(const CViewed_CT_AlbumInfo& other);

    CT_Activity activity;
    std::string display_text;
    std::int32_t display_number = -1;
};

// A picture in the picture history window.
class CViewed_CT_FileInfo : public CT_FileInfo {
    TARVO_DB_ROW_DECLARE(CViewed_CT_FileInfo)
  public:
    CViewed_CT_FileInfo() = default;
    // The file columns, the event, the text and the four numbers.
    void MergeFrom(const CViewed_CT_FileInfo& other);

    CT_Activity activity;
    std::string display_text;
    std::int32_t display_numbers[4] = {-1, -1, -1, -1};
};

// A viewer in both history windows: a contact's row, or for a member the user keeps no contact
// row for (whose views and downloads the totals count as well) a row holding his id and the
// names his inbox items carry, if any (`contact_row` false).
class CViewer_CT_ContactBaseInfo : public CT_ContactBaseInfo {
    TARVO_DB_ROW_DECLARE(CViewer_CT_ContactBaseInfo)
  public:
    CViewer_CT_ContactBaseInfo() = default;
    // The contact columns, the event, the two numbers and the text.
    void MergeFrom(const CViewer_CT_ContactBaseInfo& other);

    std::int32_t display_numbers[2] = {-1, -1};
    std::string display_text;
    CT_Activity activity;
    bool contact_row = true;
};

// The caches the history windows keep their records in (keys upper-cased GUIDs).
class CAlbumViewListPtrs : public CCacheStringToPtr<CViewed_CT_AlbumInfo> {};       // by album GUID
class CFileViewListPtrs : public CCacheStringToPtr<CViewed_CT_FileInfo> {};         // by file GUID
class CViewerListPtrs : public CCacheStringToPtr<CViewer_CT_ContactBaseInfo> {};    // by contact GUID

// Each command reports its outcome through `result` (may be null): 1 when its statements
// ran (or there was nothing to do), 0 when one failed.

// Inserts one event; nothing for an empty type.
class CSetActionCmd : public CLiveCmd {
  public:
    CSetActionCmd(std::string type, std::string date, std::string contact_guid, std::string object_guid,
                  std::string action, int* result = nullptr)
        : type_(std::move(type)),
          date_(std::move(date)),
          contact_guid_(std::move(contact_guid)),
          object_guid_(std::move(object_guid)),
          action_(std::move(action)),
          result_(result) {}
    int Execute() override;

  private:
    std::string type_;
    std::string date_;
    std::string contact_guid_;
    std::string object_guid_;
    std::string action_;
    int* result_;
};

// Every album with album events.
class CFetchViewedAlbumsCmd : public CDBReadCmd {
  public:
    CFetchViewedAlbumsCmd(CCacheStringToPtr<CViewed_CT_AlbumInfo>* cache, int* result = nullptr)
        : cache_(cache), result_(result) {}
    int Execute() override;

  private:
    CCacheStringToPtr<CViewed_CT_AlbumInfo>* cache_;
    int* result_;
};

// Every contact with events on one album.
class CFetchAlbumViewersCmd : public CDBReadCmd {
  public:
    CFetchAlbumViewersCmd(std::string album_guid, CCacheStringToPtr<CViewer_CT_ContactBaseInfo>* cache,
                          int* result = nullptr)
        : album_guid_(std::move(album_guid)), cache_(cache), result_(result) {}
    int Execute() override;

  private:
    std::string album_guid_;
    CCacheStringToPtr<CViewer_CT_ContactBaseInfo>* cache_;
    int* result_;
};

// Every picture with picture events.
class CFetchViewedImagesCmd : public CDBReadCmd {
  public:
    CFetchViewedImagesCmd(CCacheStringToPtr<CViewed_CT_FileInfo>* cache, int* result = nullptr)
        : cache_(cache), result_(result) {}
    int Execute() override;

  private:
    CCacheStringToPtr<CViewed_CT_FileInfo>* cache_;
    int* result_;
};

// Every contact with events on one picture.
class CFetchImageViewersCmd : public CDBReadCmd {
  public:
    CFetchImageViewersCmd(std::string file_guid, CCacheStringToPtr<CViewer_CT_ContactBaseInfo>* cache,
                          int* result = nullptr)
        : file_guid_(std::move(file_guid)), cache_(cache), result_(result) {}
    int Execute() override;

  private:
    std::string file_guid_;
    CCacheStringToPtr<CViewer_CT_ContactBaseInfo>* cache_;
    int* result_;
};

// The facts the picture history shows for each picture with picture events, keyed by the
// upper-cased file GUID: views and downloads (every event), viewers (the distinct members among
// its events, contacts or not: each one the totals count) and the latest view date (the
// greatest date among the event each viewer has read last) -- what DBCountPictureViews,
// DBCountPictureDownloads and DBFetchImageViewersForFile give one picture at a time, for all at
// once.
struct PictureViewFacts {
    int views = 0;
    int downloads = 0;
    int viewers = 0;
    std::string latest;
};
class CFetchPictureViewFactsCmd : public CDBReadCmd {
  public:
    CFetchPictureViewFactsCmd(std::map<std::string, PictureViewFacts>* facts, int* result = nullptr)
        : facts_(facts), result_(result) {}
    int Execute() override;

  private:
    std::map<std::string, PictureViewFacts>* facts_;
    int* result_;
};

// Records one event; an empty type writes nothing and returns 1.
int DBSetAction(const std::string& type, const std::string& date, const std::string& contact_guid,
                const std::string& object_guid, const std::string& action);
// DBSetAction with type "0001": a contact viewed or downloaded a picture.
int DBRecordPictureActivity(const std::string& contact_guid, const std::string& object_guid,
                            const std::string& date, const std::string& action);
// DBSetAction with type "0009": a contact viewed an album.
int DBRecordAlbumActivity(const std::string& contact_guid, const std::string& object_guid,
                          const std::string& date, const std::string& action);

// Every event recorded, of all kinds; -1 when the count failed.
int DBCountActivityRows();

namespace database {
// How many events the history keeps per contact and in all (services/server/sender_rows.h).
struct ActivityShares {
    int per_sender = 0;  // events one contact may hold; his oldest make room first (0: no bound)
    int in_all = 0;      // events all contacts but `own` may hold together (0: no bound)
    int room_step = 1;   // events freed at once when the whole is full (so that a full history
                         // is not searched for its biggest holder at every event)
    std::string own;     // the user's own id: his events are never counted or dropped
};
}  // namespace database
// Records one event as DBSetAction does, first making room within `shares` in the same
// database command: a contact at his share loses his oldest event; when the whole is full, the
// contact who holds the most events (never the user himself) loses his oldest. `dropped` (may be
// null) gets the number of events that made room. 1 when recorded.
int DBRecordActivityWithin(const std::string& type, const std::string& date, const std::string& contact_guid,
                           const std::string& object_guid, const std::string& action,
                           const database::ActivityShares& shares, int* dropped);
// The pictures of the user's largest album (albums whose owner is `own`); -1 when the count
// failed.
int DBCountLargestOwnAlbum(const std::string& own);

int DBFetchViewedAlbums(CCacheStringToPtr<CViewed_CT_AlbumInfo>* cache);
int DBFetchAlbumViewers(const std::string& album_guid, CCacheStringToPtr<CViewer_CT_ContactBaseInfo>* cache);
// With the row's AI_AlbumGU; 0 for a null row.
int DBFetchAlbumViewersForAlbum(const CT_AlbumInfo* album,
                                CCacheStringToPtr<CViewer_CT_ContactBaseInfo>* cache);
int DBFetchViewedImages(CCacheStringToPtr<CViewed_CT_FileInfo>* cache);
int DBFetchImageViewers(const std::string& file_guid, CCacheStringToPtr<CViewer_CT_ContactBaseInfo>* cache);
// With the row's FI_FileGUI; 0 for a null row.
int DBFetchImageViewersForFile(const CT_FileInfo* file, CCacheStringToPtr<CViewer_CT_ContactBaseInfo>* cache);

// Adds the facts of every picture to `facts` (made empty by the caller).
int DBFetchPictureViewFacts(std::map<std::string, PictureViewFacts>* facts);

// Views and downloads of the picture whose GUID is the record's first column (FI_FileGUI of
// a picture record), in all or by one contact (the contact row's CB_UserGUI). -1 when the
// count failed or a record is missing.
int DBCountPictureViews(const CDBTable* record);
int DBCountPictureDownloads(const CDBTable* record);
int DBCountPictureViewsByContact(const CDBTable* record, const CT_ContactBaseInfo* contact);
int DBCountPictureDownloadsByContact(const CDBTable* record, const CT_ContactBaseInfo* contact);

// Deletes the album view events (album downloads and picture events stay).
int DBClearAlbumViewHistory();
// Deletes every picture event, views and downloads (album events stay).
int DBClearPictureHistory();
