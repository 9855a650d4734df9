// The rules of the two e-mail pickers without their windows.
//
// The working map owns every entry until the picker ends: imported addresses keyed by the
// address, saved ones (the program's own "Email" table) and newly created ones by their GUID,
// typed ones by the address (a typed address the map already holds reuses that entry). Rows
// of both lists point into it, so an entry outlives its row: a deleted saved address that is
// already a recipient stays one.
//
// The full picker lists saved entries first, then the others, each kind by name without
// regard to case; its recipients are unique by address without regard to case; OK hands them
// back keyed by the saved GUID when there is one, else by the address. The simple picker lists
// the imported entries by name and hands back the chosen ones keyed by address.
//
// Saved addresses are read and written through EmailPickerServices (the database by
// default): a failed add or update changes nothing, a failed delete keeps the row.
//
// Threading: UI thread (the database calls wait for the database thread; the address books
// are read elsewhere and handed back on the UI thread). Ownership: the logic owns the entries;
// the services are copied in.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controls/model/email_records.h"
#include "services/album_records.h"

namespace dialogs::contacts {

struct PickerEntry {
    std::string name;
    std::string guid;  // of the saved row; empty for imported and typed addresses
    std::string email;
    std::string nickname;
    bool saved() const { return !guid.empty(); }
};

struct SavedAddress {
    std::string guid, name, email;
};

// What reading the address books found: `found` when the import found entries.
using BooksReady = std::function<void(bool found, services::AddressBookMap books)>;

struct EmailPickerServices {
    // Reads the address books the user named and calls `ready` on the UI thread with what they
    // hold, later (the program's: ImportAddressBook over the stored file list, read off the UI
    // thread by ProgramAddressBookLoader, see address_book_loader.h).
    std::function<void(BooksReady ready)> load_books;
    std::function<bool(std::vector<SavedAddress>* out)> fetch_saved;
    // Adds a row under a new GUID (into `guid`); true on success.
    std::function<bool(const std::string& name, const std::string& email, std::string* guid)> add_saved;
    std::function<bool(const std::string& name, const std::string& email, const std::string& guid)> update_saved;
    std::function<bool(const std::string& guid)> delete_saved;
};
EmailPickerServices DefaultEmailPickerServices();

// Saved first, then by name without regard to case (the address breaks ties).
bool PickerListBefore(const PickerEntry& a, const PickerEntry& b);
// Edit and Delete apply only when something is selected and every selected entry is saved.
bool CanEditSelection(const std::vector<const PickerEntry*>& selected);
// After deleting rows: the row before the last one deleted (the first row when it was the
// first), -1 when the list is now empty.
long RowAfterDelete(long last_deleted, long remaining);

class CEmailPickerLogic {
  public:
    explicit CEmailPickerLogic(EmailPickerServices services = DefaultEmailPickerServices());
    CEmailPickerLogic(const CEmailPickerLogic&) = delete;
    CEmailPickerLogic& operator=(const CEmailPickerLogic&) = delete;

    // The saved addresses (the database; a short wait for its thread).
    void LoadSaved();
    // Asks for the address books; once their entries are in, `loaded` runs (on the UI thread)
    // with whether the import found entries. A later request, or the end of the logic, drops
    // the answer to an earlier one.
    void LoadBooks(std::function<void(bool found)> loaded);
    bool LoadingBooks() const { return loading_ != 0; }
    // Every entry the address list shows, in its order (the simple picker: imported only).
    std::vector<PickerEntry*> ListEntries() const;

    // A typed address: the entry keyed by it (a new one with only the address when unknown).
    PickerEntry* Typed(const std::string& email);
    // A new saved address; null when the database refused it.
    PickerEntry* CreateSaved(const std::string& name, const std::string& email);
    // Rewrites a saved entry when the database took the change; false leaves it as it was.
    bool UpdateSaved(PickerEntry* entry, const std::string& name, const std::string& email);
    // Deletes a saved entry's row; false (and nothing done) for an unsaved entry or a failure.
    bool DeleteSaved(PickerEntry* entry);

    // Recipients: false when one with the same address (any case) is already listed.
    bool AddRecipient(PickerEntry* entry);
    void RemoveRecipient(std::size_t index);
    const std::vector<PickerEntry*>& Recipients() const { return recipients_; }

    // The full picker's answer: the recipients keyed by saved GUID, else by address.
    controls::EmailChoices RecipientChoices() const;
    // The simple picker's answer: the given entries keyed by address.
    static controls::EmailChoices AddressChoices(const std::vector<const PickerEntry*>& chosen);

    std::size_t EntryCount() const { return entries_.size(); }

  private:
    PickerEntry* Put(const std::string& key, PickerEntry entry);

    EmailPickerServices services_;
    std::map<std::string, std::unique_ptr<PickerEntry>> entries_;
    std::vector<PickerEntry*> deleted_;  // saved entries whose rows were deleted: listed no more
    std::vector<PickerEntry*> recipients_;
    // The request whose answer is awaited (0: none); answers to older ones are dropped.
    int loading_ = 0;
    int last_request_ = 0;
    // Gone with the logic: an answer that comes after it is dropped.
    std::shared_ptr<CEmailPickerLogic*> self_ = std::make_shared<CEmailPickerLogic*>(this);
};

}  // namespace dialogs::contacts
