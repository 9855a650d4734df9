// The direct thumbnail store: reads and writes the thumbnail records of table FILETOTHMB
// by file GUID through the SQLite C API on the profile's database file, next to the ODBC
// connection, without SQL texts built per call or statement handles.
//
// Contract: a read returns the FT_THUMBNA bytes of the first FILETOTHMB row whose FT_FILEGUI
// equals the GUID (letter case ignored, as for every GUID column). A write updates the
// other six columns and the bytes of the rows that have that GUID, and inserts one row
// only when none has: storing a thumbnail for a file that has one replaces it.
//
// Threading: every call takes the lock of the connection the store was opened beside (the
// profile database's, see ThumbStoreOpen) for its length, so the store, the database thread
// and any other thread never run on the database at the same time. g_bThumbStoreOpen may be
// read without the lock to choose between this store and the SQL path.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// 1 while the store is open.
extern std::atomic<int> g_bThumbStoreOpen;

namespace database {
class DBConnection;
}

// Opens the store on the database file at `database_path` (which must hold table FILETOTHMB),
// beside `connection`, the ODBC connection on the same file whose lock the store shares from
// here on (not owned; it must outlive every later call), waiting `busy_timeout_ms` for another
// program's write lock as the connection does. 1 when open, else 0.
int ThumbStoreOpen(database::DBConnection* connection, const std::string& database_path, int busy_timeout_ms);
// 1 with the thumbnail bytes in `out` (possibly none: an empty memo); 0 when no row has
// that GUID, the store is closed or the read fails.
int ThumbStoreRead(const std::string& file_guid, std::vector<std::uint8_t>* out);
// Stores the record; 1 on success, 0 when the data is null, the length is not positive,
// the store is closed or the write fails.
int ThumbStoreWrite(const void* data, std::int64_t length, const std::string& file_guid, std::int32_t thumb_width,
                    std::int32_t thumb_height, std::int32_t picture_width, std::int32_t picture_height,
                    const std::string& timestamp, const std::string& md5);
// Closes the store (nothing when closed).
void ThumbStoreClose();
