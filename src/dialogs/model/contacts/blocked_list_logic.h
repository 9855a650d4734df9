// The rules of the ignored-contacts list without its window: the rows (name and date of each
// ignored member, read afresh on every reload), removing the selected rows one by one and
// clearing the whole list. A row leaves the list only when its member is still ignored and
// the database deleted it; rows whose removal failed stay (and stay selected).
//
// Threading: UI thread (the database calls wait for the database thread). Ownership: plain
// values.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace dialogs::contacts {

struct BlockedRow {
    std::string user_guid;
    // The contact's display name; for a member the user keeps no row for (a stranger ignored
    // from his chat or his invitation), the name recorded when he was ignored; else
    // "(Unknown Contact)".
    std::string name;
    std::string date;  // local date and time it was ignored ("" when unknown)
};

struct BlockedListServices {
    // Every ignored member (GUID, user name, UTC stamp); false when the table could not be read.
    struct Stored {
        std::string user_guid, user_name, stamp;
    };
    std::function<bool(std::vector<Stored>* out)> fetch;
    std::function<bool(const std::string& user_guid)> is_blocked;
    std::function<bool(const std::string& user_guid)> remove;
    std::function<bool()> remove_all;
    // The contact's display name; "" for a member without a row.
    std::function<std::string(const std::string& user_guid)> name_of;
    std::function<std::string(const std::string& stamp)> local_date;
};
BlockedListServices DefaultBlockedListServices();

class CBlockedListLogic {
  public:
    explicit CBlockedListLogic(BlockedListServices services = DefaultBlockedListServices());

    // Reads the list again; false (rows kept) when it could not be read.
    bool Reload();
    const std::vector<BlockedRow>& Rows() const { return rows_; }

    struct Removal {
        std::vector<std::size_t> removed;  // indices before the removal, ascending
        long select = -1;                  // the row to select afterwards (-1: none)
    };
    // Removes the rows at `selected` that the database lets go.
    Removal RemoveSelected(const std::vector<std::size_t>& selected);
    // Empties the table and the list (no question asked), then reloads. False when the
    // table could not be emptied (the list is reloaded all the same).
    bool ClearAll();

  private:
    BlockedListServices services_;
    std::vector<BlockedRow> rows_;
};

}  // namespace dialogs::contacts
