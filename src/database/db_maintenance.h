// Database maintenance: drop the records of orphaned pictures, compact the database file,
// rebuild its indexes and trim the disk picture cache. The work runs on a worker thread of
// the maintenance dialog while the user is signed out; what it does is reported through the
// hooks, never by touching a window.
//
// Records of a picture whose file is only out of reach for now are kept: a folder none of
// whose recorded pictures is there (missing, or an unplugged disk's empty mount point, a
// network share away) is away, not emptied. Only a file missing beside present siblings
// counts as gone, so a folder the user emptied by hand keeps its records until its albums
// are removed. The picture files themselves are never deleted.
#pragma once

#include <functional>
#include <string>

namespace database {

// The step lines of the progress dialog, by control id.
enum MaintenanceLine {
    kLineOrphans = 12088,
    kLinePack = 12089,
    kLineReindex = 12090,
    kLineReopen = 12091,
    kLineDone = 12092,
    kLineCache = 12093,
};

struct MaintenanceHooks {
    std::function<void(int line)> show_line;                // a step line becomes visible
    std::function<void(int current, int count)> counter;   // "Processing file <current> of <count>"
    // Drains and pauses the database queue and closes the database; false when it cannot.
    std::function<bool()> close_database;
    std::string avatar_guid;   // the user's avatar picture is kept even when in no album
    // Trims the disk picture cache (the picture library's purge, which keeps every file whose
    // name is not one of the cache's own).
    std::function<void()> purge_cache;
};

// The whole task up to, not including, reopening the database. True when every step
// succeeded; false leaves the database closed when it got that far.
bool RunMaintenance(const MaintenanceHooks& hooks);

// The orphan check on its own (through the database queue). False when the file records
// cannot be read.
bool CheckOrphanedFiles(const MaintenanceHooks& hooks);
bool IsFileInAnyAlbum(const std::string& file_guid);

}  // namespace database
