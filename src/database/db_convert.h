// Taking over the previous version's database: its tables were xBase files (".DBF" with
// memo and index files) in the layout folder "01"; this release keeps one SQLite database
// per profile folder. The conversion reads every old table that kept its layout into the new
// database, then turns the old contact table (35 columns) into the current one (30 columns).
//
// Nothing in the old folder is ever written, moved or deleted. A table file that cannot be
// read at all (a damaged header) is reported and skipped; the others are still converted. Of
// a table cut short every whole record is converted and the lost ones are counted; a damaged
// memo empties only its own field (logged). A table
// that already holds rows in the new database is left alone, so running the conversion
// again duplicates nothing.
//
// Threading: runs on one thread (a worker of the conversion dialog) before the database
// dispatcher is started; it uses g_LiveDB directly, as the dispatcher is not yet running.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace database {

// The old layout's files, in the order they are taken over, with the text shown meanwhile.
struct OldDataFile {
    const char* name;
    int text_id;  // string-table id of the progress text
};
extern const OldDataFile g_DataFileTable[];
extern const int g_DataFileCount;

// True when `folder` holds every file of the old layout (the 25 table files and both
// contact files, names compared without regard to letter case).
bool IsOldDataFolderComplete(const std::string& folder);
// True when `folder` already holds this release's database file.
bool IsDataFolderComplete(const std::string& folder);

struct ConvertReport {
    // Each text shown while converting ("Converting albums", ...).
    std::function<void(const std::string& text)> progress;
    // Problems that did not stop the conversion (a table file that could not be read).
    std::vector<std::string> problems;
    // Records of a table that could not be read (cut off the end, or damaged) and so were not
    // taken over; the user is told of them.
    struct UnreadRecords {
        std::string table;  // the old table's name ("CONTCTBAS")
        uint32_t records = 0;
    };
    std::vector<UnreadRecords> unread;
};

// The text telling the user which records were lost ("" when none were).
std::string DescribeUnreadRecords(const ConvertReport& report);

// Converts the old database in `old_folder` into a database in `new_folder`. True when every
// table was converted and at least one contact was taken over; false when the new database
// cannot be made, the contacts cannot be read or there are none, or a table was skipped.
// Records lost from a table that was otherwise read leave the result alone; they are listed
// in `report->unread`.
bool ConvertOldDatabase(const std::string& old_folder, const std::string& new_folder, ConvertReport* report);

}  // namespace database
