// CGuidCache: a text-to-text map used for sets and lookups of GUIDs kept in memory (the
// folder of each path GUID, the blocked contacts, GUID sets filled by database functions).
// It may exist without its map (before Init, after Free): every operation then finds
// nothing and stores nothing. Keys compare exactly (letter case matters).
//
// CImageTypeMap: which picture categories an album, a file or a contact's interests cover,
// one character per category ("1" applies, "0" does not), stored as text in the AI_AlbumIm,
// FI_TypeMap and CB_TypeMap columns and the setting "LastImageTypeMap".
//
// Threading: CGuidCache locks internally; any thread may call any operation. CImageTypeMap
// is a plain value.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class CGuidCache {
public:
    CGuidCache() = default;
    virtual ~CGuidCache();
    CGuidCache(const CGuidCache&) = delete;
    CGuidCache& operator=(const CGuidCache&) = delete;

    // Creates the (empty) map; true on success, also when it already exists.
    bool Init();
    // True and the value when `key` is present.
    bool Lookup(const std::string& key, std::string* value) const;
    // Stores `value` under `key`, replacing an earlier one; false only without a map.
    bool Set(const std::string& key, const std::string& value);
    // False when the key was absent or there is no map.
    bool Remove(const std::string& key);
    void RemoveAll();
    int GetCount() const;
    // Every key, in no particular order (none without a map).
    void GetKeys(std::vector<std::string>* out) const;
    // Removes every entry and the map itself.
    void Free();

private:
    mutable std::mutex mutex_;  // guards map_
    std::unique_ptr<std::unordered_map<std::string, std::string>> map_;
};

class CImageBaseMap {
public:
    virtual ~CImageBaseMap() = default;
    std::string GetMap() const { return map; }

    int categories = 0;  // number of categories in use
    std::string map;     // replaced by users with a stored text; single positions set directly
};

class CImageTypeMap : public CImageBaseMap {
public:
    static constexpr int kCategoryCount = 4;  // people, places, events, things
    static constexpr std::size_t kMapLength = 30;

    CImageTypeMap();

    // True when the character at `position` is "1"; false for anything else and beyond the text.
    bool IsFlagSet(int position) const;
    // Whether the two maps have "1" at the same position among the categories in use (0 to 3).
    bool SharesCategory(const CImageBaseMap& other) const;
    // The string-table id of the name shown for a category position, or 0.
    static int CategoryNameId(int position);
};
