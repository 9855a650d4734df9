// Small containers for handing sets of names around.
//
// CFStringList / CGuidList: a growable list of strings (CGuidList holds file GUID texts
// for the dialogs). The list behaves as an array of at least 1000 entries: indices at or
// beyond the count but inside that array read as empty strings. An index outside it is a
// caller's mistake: it reads as an empty string and is reported in the log.
//
// CFilePtrList<Row>: file name -> file row, owning its rows. The row type lives with the
// database (CFilePtrList<CT_FileInfo>); the list only needs it to be deletable. Storing a
// row under a name that already has one deletes the row it replaces.
//
// Threading: none of these locks; one thread uses a list at a time.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CFStringList {
  public:
    // The smallest array size the list answers for.
    static constexpr int kMinArraySize = 1000;

    CFStringList() = default;
    virtual ~CFStringList() = default;

    // Appends; returns 1.
    int Add(const std::string& text);
    int GetCount() const { return static_cast<int>(items_.size()); }
    // The string at `index`; "" for an index in [count, array size) and, with a log line,
    // for an index outside the array (below 0 or at/after max(1000, count)).
    std::string GetAt(int index) const;

  private:
    std::vector<std::string> items_;
};

// The list type used to hand a set of file GUIDs to the dialogs.
class CGuidList : public CFStringList {};

template <class Row>
class CFilePtrList {
  public:
    CFilePtrList() = default;
    virtual ~CFilePtrList() { RemoveAll(); }
    CFilePtrList(const CFilePtrList&) = delete;
    CFilePtrList& operator=(const CFilePtrList&) = delete;

    // Gives the list its map; a list is usable only after Create.
    bool Create() {
        created_ = true;
        return true;
    }
    // Stores `row` under `name`, deleting a different row stored under it before. False
    // (and `row` deleted) without Create or with a null row.
    bool SetAt(const std::string& name, std::unique_ptr<Row> row) {
        if (!created_ || !row) return false;
        map_[name] = std::move(row);
        return true;
    }
    // The row stored under `name` (still owned by the list), or null.
    Row* Lookup(const std::string& name) const {
        auto it = map_.find(name);
        return it == map_.end() ? nullptr : it->second.get();
    }
    // Starts an iteration; false when there is no map or it is empty.
    bool GetStartPosition() {
        if (!created_ || map_.empty()) {
            pos_valid_ = false;
            return false;
        }
        pos_ = map_.begin();
        pos_valid_ = true;
        return true;
    }
    // Fetches the association at the position and advances; false at the end.
    bool GetNext(std::string* name, Row** row) {
        if (!created_ || !pos_valid_ || pos_ == map_.end()) return false;
        auto it = pos_++;
        if (pos_ == map_.end()) pos_valid_ = false;
        if (!it->second) return false;
        if (name) *name = it->first;
        if (row) *row = it->second.get();
        return true;
    }
    // Deletes every row and empties the map (nothing to do before Create).
    void RemoveAll() {
        map_.clear();
        pos_valid_ = false;
    }
    int GetCount() const { return static_cast<int>(map_.size()); }

  private:
    using Map = std::map<std::string, std::unique_ptr<Row>>;
    bool created_ = false;
    Map map_;
    typename Map::iterator pos_{};
    bool pos_valid_ = false;  // pos_ is meaningful only while this is set
};
