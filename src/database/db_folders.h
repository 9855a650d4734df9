// Watched and ignored folders: the folders the watched-folder scanner keeps in step with
// the picture library (WatchPath rows) and the folders the user excluded (IgnoredPa rows),
// each named by its path GUID (see db_files.h). Saving the watched list replaces it as a
// whole: DBDeleteAllWatched, then one DBAddOneWatched per folder.
//
// The DB functions follow the call pattern of db_dispatch.h and all wait; each reports
// whether its command did its work.
//
// Threading: from any thread but the database thread. The caches are filled on the
// database thread and read by the caller after the function returns.
// Ownership: the caches stay the caller's.
#pragma once

#include <string>

#include "core/cache_string_to_ptr.h"
#include "core/live_cmd.h"
#include "database/db_read_cmd.h"
#include "database/db_tables.h"
#include "database/guid_cache.h"

// Path GUID -> WatchPath row (owned).
class CCacheWatched : public CCacheStringToPtr<CT_WatchedLocalFolderList> {};

// Every WatchPath row into the cache by WF_Watched (a later row of a GUID replaces an
// earlier one).
class CGetAllWatchedCmd : public CDBReadCmd {
  public:
    explicit CGetAllWatchedCmd(CCacheWatched* cache) : cache_(cache) {}
    int Execute() override;

  private:
    CCacheWatched* cache_;
};

class CAddOneWatchedCmd : public CLiveCmd {
  public:
    CAddOneWatchedCmd(std::string folder, std::string date_time, std::string reason)
        : folder_(std::move(folder)), date_time_(std::move(date_time)), reason_(std::move(reason)) {}
    int Execute() override;

  private:
    std::string folder_;
    std::string date_time_;
    std::string reason_;
};

// Every IF_FolderG into the cache, as key and value.
class CDBGetAllIgnoredCmd : public CDBReadCmd {
  public:
    explicit CDBGetAllIgnoredCmd(CGuidCache* cache) : cache_(cache) {}
    int Execute() override;

  private:
    CGuidCache* cache_;
};

// Adds the folder unless it is ignored already.
class CAddOneIgnoredCmd : public CLiveCmd {
  public:
    explicit CAddOneIgnoredCmd(std::string folder) : folder_(std::move(folder)) {}
    int Execute() override;

  private:
    std::string folder_;
};

// False for a null cache, or when the rows cannot all be read (those read stay).
bool DBGetAllWatched(CCacheWatched* cache);
// A WatchPath row (reason code, e.g. "0001", and time stamp of adding); false for an empty
// folder GUID or a failed insert.
bool DBAddOneWatched(const std::string& folder, const std::string& reason, const std::string& date_time);
// Empties WatchPath.
bool DBDeleteAllWatched();
bool DBGetAllIgnored(CGuidCache* cache);
// True when the folder is ignored afterwards (also when it was already).
bool DBAddOneIgnored(const std::string& folder);
// Empties IgnoredPa (the ignored-folders dialog replaces its list this way).
bool DBDeleteAllIgnoredFolders();
