// CFileCacheMgr: the disk cache of renditions, one folder per user profile ("iCache" in
// the user's data folder). A rendition's file name alone says which it is and which
// version of the picture file it was made from:
//   <GUID, 32 upper-case hex><width %05d><height %05d><rotation %03d><date, 14 digits>.JPG
// where the date is the picture's FI_Date ("YYYYMMDD hh:mm:ss") without its separators, so
// a picture that changes on disk gets new names and its old renditions are never read
// again. A rotation that would not fit three characters (-180, -270) is named by the same
// turn clockwise (180, 90). The file holds the rendition's JPEG bytes, nothing else.
//
// Files are written under a temporary name and renamed into place, so a reader never sees
// half a file. Names that do not parse are ignored by the listings (and never purged).
// Identifiers that are not 32 hexadecimal digits are refused: they come from peers.
//
// The folder is bounded: with a limit set (SetLimit, from the user's settings), every
// write that takes the folder's size past it deletes the oldest renditions (by last write)
// until three quarters of the limit are left, so peers asking for ever new sizes cannot
// fill the disk. The size is kept as a running count between listings; deletions made by
// others only make it high, which costs one listing earlier than needed.
//
// Threading: the manager keeps its folder, its limit and that count; any thread may call
// it. Two writers of one name write the same bytes, and the rename makes the last one win
// whole.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "database/picture_services.h"

namespace pictures {

class CFileCacheMgr : public IRenditionFileCache {
  public:
    struct Entry {
        std::string path;
        std::string file_guid;
        int width = 0;
        int height = 0;
        int rotation = 0;
        std::string time;  // FindFiles: the date text of the name; ListAll: the last write, "YYYYMMDDhhmmss"
        std::uint64_t bytes = 0;     // ListAll: the file's size
        std::int64_t written_ns = 0; // ListAll: the last write, for ordering
    };

    // The default bound when the settings name none.
    static constexpr std::uint64_t kDefaultLimitBytes = std::uint64_t{256} << 20;

    // Remembers the folder and makes it (an existing one is fine); true.
    bool SetFolder(const std::string& folder);
    const std::string& GetFolder() const { return folder_; }

    // The file name for a rendition; false for an identifier that is not 32 hex digits.
    static bool MakeName(const std::string& file_guid, int width, int height, int rotation, const std::string& date,
                         std::string* name);
    // Parses a cache file name; false when it is not one (empty date fields included).
    static bool ParseName(const std::string& name, Entry* entry);

    bool MakeFileName(const std::string& file_guid, int width, int height, int rotation, const std::string& date,
                      std::string* path) const;
    bool ReadFile(const std::string& file_guid, int width, int height, int rotation, const std::string& date,
                  std::vector<std::uint8_t>* bytes) const;
    bool WriteFile(const std::string& file_guid, int width, int height, int rotation, const std::string& date,
                   const std::uint8_t* bytes, std::size_t length) const;
    // The renditions of one picture.
    void FindFiles(const std::string& file_guid, std::vector<Entry>* entries) const;
    // Every cached rendition, with its last-write time.
    void ListAll(std::vector<Entry>* entries) const;
    // When more than 100 renditions are cached, deletes the older half by last-write time.
    void Purge() const;

    // The most bytes the folder may hold (0: no bound).
    void SetLimit(std::uint64_t max_bytes);
    std::uint64_t GetLimit() const { return limit_.load(); }
    // Deletes the oldest renditions until at most `keep_bytes` are left; the bytes left.
    std::uint64_t TrimTo(std::uint64_t keep_bytes) const;

    // IRenditionFileCache
    bool FindFiles(const std::string& file_guid, std::vector<std::string>* paths) override;

  private:
    // After a write of `length` bytes: trims when the folder has grown past the limit.
    void Account(std::size_t length) const;

    std::string folder_;
    std::atomic<std::uint64_t> limit_{0};
    mutable std::atomic<std::int64_t> held_{-1};  // bytes in the folder; -1 before the first listing
    mutable std::mutex trim_mutex_;               // one trim at a time
};

// The global manager (null when there is none) and the two calls every other part uses.
CFileCacheMgr* GetFileCacheMgr();
void SetFileCacheMgr(CFileCacheMgr* manager);
bool ReadCachedRendition(const std::string& file_guid, int width, int height, int rotation, const std::string& date,
                         std::vector<std::uint8_t>* bytes);
bool WriteCachedRendition(const std::string& file_guid, int width, int height, int rotation,
                          const std::string& date, const std::uint8_t* bytes, std::size_t length);

}  // namespace pictures
