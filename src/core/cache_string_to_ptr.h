// Base of the string-keyed record caches (contacts, groups, inbox items, watched folders,
// history records ...): key text (as a rule a GUID) -> record owned by the cache.
//
// A cache owns every record it holds: DeleteAll and the destructor delete them, and SetAt
// under a key that already holds a record deletes the record it replaces. Pointers handed
// out by Lookup or by iteration stay valid until the record is replaced, removed or the
// cache is emptied. Keys compare exactly (callers store GUIDs upper-cased).
//
// Threading: no lock; a cache is filled on the database thread while its owner waits, and
// read by its owner afterwards.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

template <class T>
class CCacheStringToPtr {
  public:
    using Map = std::map<std::string, std::unique_ptr<T>>;

    CCacheStringToPtr() = default;
    virtual ~CCacheStringToPtr() = default;
    CCacheStringToPtr(const CCacheStringToPtr&) = delete;
    CCacheStringToPtr& operator=(const CCacheStringToPtr&) = delete;

    // Deletes every record and empties the map. Subclasses that keep more state extend it.
    virtual void DeleteAll() { map_.clear(); }

    // Stores `value` under `key`; returns 1 (0 for a null value, which is not stored).
    int SetAt(const std::string& key, std::unique_ptr<T> value) {
        if (!value) return 0;
        map_[key] = std::move(value);
        return 1;
    }
    T* Lookup(const std::string& key) const {
        auto it = map_.find(key);
        return it == map_.end() ? nullptr : it->second.get();
    }
    // Deletes the record under `key`; false when there was none.
    bool RemoveKey(const std::string& key) { return map_.erase(key) > 0; }
    int GetCount() const { return static_cast<int>(map_.size()); }
    bool IsEmpty() const { return map_.empty(); }

    typename Map::const_iterator begin() const { return map_.begin(); }
    typename Map::const_iterator end() const { return map_.end(); }

  private:
    Map map_;
};
