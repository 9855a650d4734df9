// CLiveDB: the database of one user profile. It knows the profile's database folder (one
// SQLite file, "tarvo.db", per folder), registers the tables, creates what is missing and
// the index set, holds the one connection every statement runs on, and offers the row
// operations the database commands use.
//
// Two process-wide instances exist from program start: g_LiveDB (the current layout, used
// for everything) and g_LiveDB10 (the previous version's layout, opened only while an old
// database is converted). OpenDatabase opens a profile's database on g_LiveDB.
//
// Threading: the connection is guarded by one lock that every row operation, every
// statement call and the thumbnail store take for the length of each call, so any thread
// may use the row operations. Inside a ReadScope the calling thread's row operations and
// statements run on a read connection of their own instead (read_connections.h). Open/Connect/Disconnect/Reset are called while no database
// command runs (before the database dispatcher starts, after it stops); they too take the
// lock. The registry and the folder are set up before other threads use the object.
// Ownership: the object owns its connection, its scratch rows and its folder cache; rows
// passed to the row operations stay the caller's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "database/db_tables.h"
#include "database/guid_cache.h"
#include "database/sql_statement.h"

namespace database {
class DBConnection;
class ReadConnections;

// Why a profile database could not be opened, for a message that names the file and the
// cause instead of a guess.
struct DatabaseOpenError {
    enum Cause {
        kNone,
        kInUse,      // another program holds a write lock on it past the busy time-out
        kReadOnly,   // the file (or, for a new one, its folder) cannot be written
        kDamaged,    // not a database, or a damaged one
        kCannotOpen  // anything else (the engine's words are in `detail`)
    };
    Cause cause = kNone;
    std::string path;    // the database file
    std::string detail;  // the engine's own words, for the log
};
// The text shown to the user for `error`: the cause, then the file on a line of its own.
std::string DescribeDatabaseOpenError(const DatabaseOpenError& error);

// How long every connection to a profile database waits for another program's write lock
// before giving up; short, so that nothing stalls the start or the shutdown for long.
int BusyTimeoutMs();
// Tests: a shorter wait, and (as root, where permissions do not bite) an open that finds the
// file read-only as the engine would find a file it may not write. Not for use while open.
void TEST_SetBusyTimeoutMs(int ms);
void TEST_OpenReadOnly(bool read_only);
}  // namespace database

class CLiveDB {
public:
    static constexpr int kMaxTables = 100;
    static constexpr const char* kDatabaseFileName = "tarvo.db";

    CLiveDB();
    virtual ~CLiveDB();
    CLiveDB(const CLiveDB&) = delete;
    CLiveDB& operator=(const CLiveDB&) = delete;

    // Registry count 0, no folder, not connected; then RegisterTables and the folder cache.
    // 1 when both succeed.
    int Init();
    int GetInitResult() const { return init_result_; }
    // 0 for a null row or when 100 rows are registered; else appends and returns 1.
    int RegisterTable(CDBTable* row);
    // The 22 registry entries in order (InBox twice); 0 as soon as one fails.
    virtual int RegisterTables();
    int GetTableCount() const { return table_count_; }
    CDBTable* GetTable(int index) const;

    void SetDatabaseFolder(const std::string& folder) { folder_ = folder; }
    std::string GetDatabaseFolder() const { return folder_; }
    // The folder, a "/" unless it ends with one, then `file_name`.
    std::string MakeDataPath(const std::string& file_name) const;
    // True when MakeDataPath(file_name) names an existing entry that is not a directory.
    bool FileExists(const std::string& file_name) const;
    std::string GetDatabasePath() const { return MakeDataPath(kDatabaseFileName); }
    // The DSN-less connection text naming the SQLite 3 driver and the database file. The
    // path travels as a file: URI with every special character escaped, so no folder name
    // can add or change connection attributes.
    static std::string MakeConnectionText(const std::string& database_path);

    // Connects with a connection text (disconnecting first when connected); true on success.
    bool ConnectDriver(const std::string& connection_text);
    // ConnectDriver on the folder's database file, then the journal settings (WAL).
    bool Connect();
    int Open() { return Connect() ? 1 : 0; }
    bool IsConnected() const;
    // Runs a statement without values (schema, pragmas); true on success.
    bool ExecSQL(const std::string& sql);
    // Runs the row's CREATE TABLE text; 0 when the text is empty or fails.
    int CreateTable(CDBTable* row);
    // Whether the database holds the row's table.
    bool TableExists(const CDBTable* row);
    // 0 for a null row; 1 when the table exists; else CreateTable.
    int EnsureTableFile(CDBTable* row);
    // EnsureTableFile for every registry entry (and its own index statement, when it has
    // one); 0 at the first table that cannot be made.
    int CreateMissingTables();
    // Runs the index statements in order, ignoring each result; always 1.
    int CreateIndexes();
    // Connect, create what is missing and the indexes, disconnect; the result of the creation.
    int CreateDatabase();
    // Disconnects (the thumbnail store untouched), empties the registry and the folder.
    void Reset();
    // Closes the thumbnail store and, when connected, the connection.
    void Disconnect();

    // Maintenance on the folder's database file (whether or not connected): PackTables
    // compacts the file and rebuilds every table's indexes, ReindexTables rebuilds the
    // indexes. `progress` (may be empty) is told (current entry, number of entries) before
    // each registry entry. 1 when every entry was processed; they stop at the first failure.
    using Progress = std::function<void(int current, int count)>;
    int PackTables(const Progress& progress);
    int ReindexTables(const Progress& progress);

    // Row operations: one statement each, on the shared connection (see CSQLStatement).
    int InsertRow(const CDBTable* row);
    int UpdateRow(const CDBTable* row, const CDBField* key, const std::string& key_value);
    // Writes only `columns` of the row (row_columns.h): what other writers put in the others
    // stays. 1 also when there is no column to write.
    int UpdateColumns(const CDBTable* row, const RowColumns& columns, const CDBField* key,
                      const std::string& key_value);
    int GetRow(CDBTable* row, const CDBField* key, const std::string& key_value);
    int GetRow2(CDBTable* row, const CDBField* column1, const CDBField* column2, const std::string& value1,
                const std::string& value2);
    // A null column deletes nothing and returns 0.
    int DeleteRows(const CDBTable* row, const CDBField* column, const std::string& value);
    int DeleteRows2(const CDBTable* row, const CDBField* column1, const CDBField* column2, const std::string& value1,
                    const std::string& value2);
    // Empties the row's table.
    int DeleteAllRows(const CDBTable* row);
    // The count, -1 on failure.
    int CountRows(const CDBTable* row, const CDBField* column, const std::string& value);
    int CountRows3(const CDBTable* row, const CDBField* const columns[3], const std::string values[3]);
    int CountRows4(const CDBTable* row, const CDBField* const columns[4], const std::string values[4]);
    int WriteBlob(const void* data, std::size_t length, const CDBTable* row, const CMemoField* memo,
                  const CDBField* key, const std::string& key_value);
    int ReadBlob(const CDBTable* row, const CMemoField* memo, const CDBField* key, const std::string& key_value,
                 std::vector<std::uint8_t>* out);
    // A statement for queries that fetch several rows; the caller runs and destroys it.
    std::unique_ptr<CSQLStatement> NewStatement();

    // While it lives, the row operations and statements that the calling thread runs on `db`
    // use a read connection of its own (which refuses to write) instead of the shared one.
    // ok() is false, and nothing is rerouted, when the database is not open or no read
    // connection is free.
    class ReadScope {
      public:
        explicit ReadScope(CLiveDB* db);
        ~ReadScope();
        ReadScope(const ReadScope&) = delete;
        ReadScope& operator=(const ReadScope&) = delete;
        bool ok() const { return connection_ != nullptr; }

      private:
        CLiveDB* db_;
        database::DBConnection* connection_ = nullptr;
    };

    // Path GUID -> folder path of that LocalPath row.
    CGuidCache& FolderCache() { return folder_cache_; }
    // The folder of a path GUID (a picture's FI_PathGUI) with a trailing "/": from the
    // folder cache, else read through the database queue and cached. The read waits for
    // the queue, so on the database thread only the cache answers. 1 with the folder,
    // else 0. (Defined with the file records, db_files.cpp.)
    int GetFolderOfFile(const std::string& path_guid, std::string* folder);
    // Stores the folder of a path GUID, replacing an earlier one; 0 only without a map.
    int SetFolderOfFile(const std::string& path_guid, const std::string& folder);
    // The connection and its lock (for the thumbnail store and the database thread).
    database::DBConnection* Connection() const { return connection_.get(); }
    // Whether the folder's database file can be opened and written now: not damaged, not
    // read-only, and not held by another program past the busy time-out. Makes the file
    // when it is missing. kNone when it can.
    database::DatabaseOpenError CheckDatabaseFile() const;
    // Why the last OpenDatabase on this object failed (cause kNone after a success).
    const database::DatabaseOpenError& LastOpenError() const { return open_error_; }
    void SetOpenError(database::DatabaseOpenError error) { open_error_ = std::move(error); }

private:
    int RunOnTables(const Progress& progress, bool pack);
    // The connection the calling thread's statements run on: its read connection inside a
    // ReadScope on this object, else the shared one.
    database::DBConnection* StatementConnection() const;

    CT_AlbumToFiles album_to_files_;
    CT_AlbumInfo album_info_;
    CT_ContactBaseInfo contact_base_info_;
    CT_BlockedContacts blocked_contacts_;
    CT_FindAlikeSignatures find_alike_;
    CT_FileInfo file_info_;
    CT_FileGUIDToThumbnail file_to_thumbnail_;
    CT_GroupToContainedContacts group_to_contacts_;
    CT_DistributionGroupList groups_;
    CT_IgnoredLocaLFolderList ignored_folders_;
    CT_LocalFiles local_files_;
    CT_LocalPaths local_paths_;
    CT_TrafficQueueAndProgress traffic_;
    CT_WatchedLocalFolderList watched_folders_;
    CT_ProcessedActionList processed_actions_;
    CT_Email email_;
    CT_Msg messages_;
    CT_InviteBatch invite_batches_;
    CT_InviteRecord invite_records_;
    CT_Activity activity_;
    CT_InBox inbox_;
    CT_ListedFiles listed_files_;

    int table_count_ = 0;
    std::array<CDBTable*, kMaxTables> tables_{};
    int init_result_ = 0;
    std::string folder_;
    CGuidCache folder_cache_;
    std::unique_ptr<database::DBConnection> connection_;
    std::unique_ptr<database::ReadConnections> readers_;
    database::DatabaseOpenError open_error_;
};

// The previous version's database: its contact table has the old layout.
class CLiveDB_10 : public CLiveDB {
public:
    CLiveDB_10() = default;
    // Registers only the old contact row (registration in the base constructor does not
    // reach this override, so the registry holds the current 22 entries).
    int RegisterTables() override;
    // Whether the folder holds a database file with the old contact table's name.
    bool OldContactTableExists() const;
    CT_ContactBaseInfo_10& OldContacts() { return old_contacts_; }

private:
    CT_ContactBaseInfo_10 old_contacts_;
};

extern CLiveDB g_LiveDB;
extern CLiveDB_10 g_LiveDB10;

// Opens the profile database in `folder` on g_LiveDB: checks that the file can be opened and
// written, creates what is missing, opens the working connection and, when asked, the direct
// thumbnail store. 1 on success, else 0 with the reason in g_LiveDB.LastOpenError() (nothing
// is shown; the caller reports it).
int OpenDatabase(const std::string& folder, bool with_thumb_store);
// Opens an old database in `folder` on g_LiveDB10 (nothing is created). 1 when the folder
// holds one and the connection is made.
int OpenOldDatabase(const std::string& folder);
