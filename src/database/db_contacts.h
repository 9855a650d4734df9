// Contact records (table ContctBas, one row per contact, keyed by CB_UserGUI): the DB
// functions that add, update, read, list and delete them, their commands, the listing of
// the previous version's contact table for the conversion of an old database, and the name
// a contact is shown under.
//
// Call patterns: DBAddContactInfo, DBUpdateContactInfo, DBStoreContactInfo, DBGetContactInfo and
// DBFetchContacts only post; the caller calls DBWaitForQueue before it reads the filled row or
// collection (the add and the updates take a copy of the row they are given).
// DBDeleteContact waits. DBFetchOldContacts and a directly run CAddContactInfoCmd work on the
// calling thread (g_LiveDB10 and g_LiveDB), for the conversion that runs before the database
// thread exists.
//
// Threading: the DB functions may be called from any thread; DBDeleteContact not from the
// database thread (it waits). Ownership: rows and caches passed in stay the caller's; a
// command holds a reference of its collection; rows read while listing belong to the live
// objects (or to the cache) they are stored in.
#pragma once

#include <string>

#include "core/cache_string_to_ptr.h"
#include "core/live_cmd.h"
#include "core/live_collection.h"
#include "database/db_tables.h"

// Inserts the row (memo columns left out). Keeps a copy of the row: the caller's row may
// change before the command runs (contacts are stored without holding their lock).
class CAddContactInfoCmd : public CLiveCmd {
  public:
    explicit CAddContactInfoCmd(const CT_ContactBaseInfo* row) : has_row_(row != nullptr) {
        if (row) row->CopyTo(&row_);
    }
    // 0 for a null row or a failed insert, else 1.
    int Execute() override;

  private:
    bool has_row_;
    CT_ContactBaseInfo row_;
};

// Updates the rows whose CB_UserGUI equals the row's (nothing for an empty one). With
// `add_missing` a contact that has no row yet gets one: a member known only for this session
// (the owner of a public search's results) whom the user now lists.
class CUpdateContactInfoCmd : public CLiveCmd {
  public:
    // Keeps a copy of the row, as CAddContactInfoCmd does.
    explicit CUpdateContactInfoCmd(const CT_ContactBaseInfo* row, bool add_missing = false)
        : has_row_(row != nullptr), add_missing_(add_missing) {
        if (row) row->CopyTo(&row_);
    }
    // 1 when the update (or the add) ran.
    int Execute() override;

  private:
    bool has_row_;
    bool add_missing_;
    CT_ContactBaseInfo row_;
};

// Reads the contact with that user GUID into the row; the machine GUID takes no part.
class CGetContactInfoCmd : public CLiveCmd {
  public:
    CGetContactInfoCmd(std::string user_guid, std::string machine_guid, CT_ContactBaseInfo* row)
        : user_guid_(std::move(user_guid)), machine_guid_(std::move(machine_guid)), row_(row) {}
    // 1 when the read succeeded and both relationship codes of the row are set.
    int Execute() override;

  private:
    std::string user_guid_;
    std::string machine_guid_;
    CT_ContactBaseInfo* row_;
};

// Lists every contact into the collection as CLiveContactObjects, announced as one batch.
class CFetchContactsCmd : public CLiveCmd {
  public:
    explicit CFetchContactsCmd(CBaseCollection* collection) : collection_(collection) {}
    // 1 at the end of the rows, 0 on failure.
    int Execute() override;

  private:
    CollectionRef<CBaseCollection> collection_;
};

// Lists every row of the previous version's contact table (g_LiveDB10) into the cache under
// its CB_UserGUI; a later row with the same key replaces (and frees) the earlier one.
class CFetchOldContactsCmd : public CLiveCmd {
  public:
    explicit CFetchOldContactsCmd(CCacheStringToPtr<CT_ContactBaseInfo_10>* cache) : cache_(cache) {}
    // 1 at the end of the rows, 0 on failure.
    int Execute() override;

  private:
    CCacheStringToPtr<CT_ContactBaseInfo_10>* cache_;
};

// Deletes the contact, its inbox items, transfers, group memberships and known albums.
class CDeleteContactCmd : public CLiveCmd {
  public:
    CDeleteContactCmd(std::string user_guid, int* result = nullptr)
        : user_guid_(std::move(user_guid)), result_(result) {}
    // 1 when every delete succeeded; stops at the first that fails.
    int Execute() override;

  private:
    std::string user_guid_;
    int* result_;
};

// Post only. 0 for a null row or a refused post, else 1.
int DBAddContactInfo(const CT_ContactBaseInfo* row);
int DBUpdateContactInfo(const CT_ContactBaseInfo* row);
// Post only. As DBUpdateContactInfo, and adds the row when its contact has none.
int DBStoreContactInfo(const CT_ContactBaseInfo* row);
// Post only. A GUID that has no row leaves the row as it was: the caller compares
// CB_UserGUI after DBWaitForQueue. 0 for a null row or a refused post.
int DBGetContactInfo(const std::string& user_guid, const std::string& machine_guid, CT_ContactBaseInfo* row);
// Post only. 0 for a null collection, a command that cannot be made or a refused post.
int DBFetchContacts(CBaseCollection* collection);
// Runs on the calling thread against g_LiveDB10. 0 for a null cache or a failed listing.
int DBFetchOldContacts(CCacheStringToPtr<CT_ContactBaseInfo_10>* cache);
// Waits. 0 for an empty GUID (nothing is deleted), a failed post or wait, or a failed delete.
int DBDeleteContact(const std::string& user_guid);

// The name a contact is shown under: the local alias, else the alias, else the user name
// (which may be empty); empty for no row.
std::string GetContactDisplayName(const CT_ContactBaseInfo* row);
