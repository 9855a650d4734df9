/*
 * Keeps the working set of addresses behind the e-mail pickers. Entries from the database, the
 * address books and typing all pass through Put into one map, and the recipients and the deleted
 * list hold plain pointers into it. Entries are therefore never erased from the map; a deletion
 * only hides one from ListEntries. Changes to saved addresses go to the service function first,
 * and the entry in memory follows only when that call succeeded.
 */
#include "dialogs/model/contacts/email_picker_logic.h"

#include <algorithm>

#include "core/cache_string_to_ptr.h"
#include "database/db_inbox.h"
#include "database/db_tables.h"
#include "dialogs/model/contacts/address_book_files.h"
#include "dialogs/model/contacts/address_book_loader.h"
#include "dialogs/model/contacts/address_book_text.h"

namespace dialogs::contacts {

EmailPickerServices DefaultEmailPickerServices() {
    EmailPickerServices s;
    s.load_books = [](BooksReady ready) {
        ProgramAddressBookLoader().Load(StoredAddressBookFiles(), [ready = std::move(ready)](CAddressBookLoader::Books b) {
            ready(b.found, std::move(b.entries));
        });
    };
    s.fetch_saved = [](std::vector<SavedAddress>* out) {
        CCacheStringToPtr<CT_Email> cache;
        if (!DBFetchEmails(&cache)) return false;
        for (const auto& [guid, row] : cache)
            out->push_back({row->EM_Guid.GetValue(), row->EM_Name.GetValue(), row->EM_Address.GetValue()});
        return true;
    };
    s.add_saved = [](const std::string& name, const std::string& email, std::string* guid) {
        return DBAddEmail(name, email, guid) != 0;
    };
    s.update_saved = [](const std::string& name, const std::string& email, const std::string& guid) {
        return DBUpdateEmail(name, email, guid) != 0;
    };
    s.delete_saved = [](const std::string& guid) { return DBDeleteEmail(guid) != 0; };
    return s;
}

bool PickerListBefore(const PickerEntry& a, const PickerEntry& b) {
    if (a.saved() != b.saved()) return a.saved();
    const std::string an = AsciiLower(a.name), bn = AsciiLower(b.name);
    if (an != bn) return an < bn;
    return a.email < b.email;
}

bool CanEditSelection(const std::vector<const PickerEntry*>& selected) {
    return !selected.empty() &&
           std::all_of(selected.begin(), selected.end(), [](const PickerEntry* e) { return e && e->saved(); });
}

long RowAfterDelete(long last_deleted, long remaining) {
    // `last_deleted` is the row's index before the deletion. Deleting row 3 of 5 leaves 4, and
    // clamp(2, 0, 3) selects 2; deleting row 0 gives clamp(-1, 0, 3), so 0. Without this early
    // return an empty list would give std::clamp an upper bound below its lower one, which it does
    // not allow.
    if (remaining <= 0) return -1;
    return std::clamp(last_deleted - 1, 0L, remaining - 1);
}

CEmailPickerLogic::CEmailPickerLogic(EmailPickerServices services) : services_(std::move(services)) {}

PickerEntry* CEmailPickerLogic::Put(const std::string& key, PickerEntry entry) {
    auto& slot = entries_[key];
    // A key met again (the same address in two books) takes the later entry's texts; the
    // entry itself stays, so nothing that points to it is left hanging.
    if (slot)
        *slot = std::move(entry);
    else
        slot = std::make_unique<PickerEntry>(std::move(entry));
    return slot.get();
}

void CEmailPickerLogic::LoadSaved() {
    if (!services_.fetch_saved) return;
    std::vector<SavedAddress> saved;
    services_.fetch_saved(&saved);
    // A row without a GUID is skipped, since the GUID is both the map key and what makes saved()
    // true.
    for (const SavedAddress& s : saved)
        if (!s.guid.empty()) Put(s.guid, {s.name, s.guid, s.email, ""});
}

void CEmailPickerLogic::LoadBooks(std::function<void(bool found)> loaded) {
    const int request = ++last_request_;
    // Request numbers start at 1, so 0 can mean that no answer is awaited. Overwriting the number
    // here is what disowns a request still on its way.
    loading_ = request;
    if (!services_.load_books) {
        loading_ = 0;
        if (loaded) loaded(false);
        return;
    }
    // The callback holds only a weak pointer to self_, so it can tell that the logic is gone
    // without touching it; a captured `this` would be left dangling.
    std::weak_ptr<CEmailPickerLogic*> self = self_;
    services_.load_books([self, request, loaded = std::move(loaded)](bool found, services::AddressBookMap books) {
        const auto alive = self.lock();
        if (!alive) return;
        CEmailPickerLogic* logic = *alive;
        if (logic->loading_ != request) return;  // a newer request is on its way
        // Cleared before `loaded` runs, so LoadingBooks() is already false there and `loaded` may
        // start another request.
        logic->loading_ = 0;
        for (auto& [address, e] : books)
            logic->Put(address, {std::move(e.display_name), "", std::move(e.email), std::move(e.nickname)});
        if (loaded) loaded(found);
    });
}

std::vector<PickerEntry*> CEmailPickerLogic::ListEntries() const {
    std::vector<PickerEntry*> out;
    for (const auto& [key, e] : entries_)
        if (std::find(deleted_.begin(), deleted_.end(), e.get()) == deleted_.end()) out.push_back(e.get());
    std::sort(out.begin(), out.end(), [](const PickerEntry* a, const PickerEntry* b) { return PickerListBefore(*a, *b); });
    return out;
}

PickerEntry* CEmailPickerLogic::Typed(const std::string& email) {
    // The lookup is by the exact key, and only imported and typed entries are keyed by address. A
    // saved entry with the same address sits under its GUID and is not found, so a separate
    // unsaved entry is made.
    if (auto it = entries_.find(email); it != entries_.end()) return it->second.get();
    return Put(email, {"", "", email, ""});
}

PickerEntry* CEmailPickerLogic::CreateSaved(const std::string& name, const std::string& email) {
    std::string guid;
    // The service fills `guid`. An empty one counts as a failure, because the entry could be
    // neither keyed nor recognised as saved.
    if (email.empty() || !services_.add_saved || !services_.add_saved(name, email, &guid) || guid.empty())
        return nullptr;
    return Put(guid, {name, guid, email, ""});
}

bool CEmailPickerLogic::UpdateSaved(PickerEntry* entry, const std::string& name, const std::string& email) {
    if (!entry || !entry->saved() || !services_.update_saved) return false;
    if (!services_.update_saved(name, email, entry->guid)) return false;
    entry->name = name;
    entry->email = email;
    return true;
}

bool CEmailPickerLogic::DeleteSaved(PickerEntry* entry) {
    if (!entry || !entry->saved() || !services_.delete_saved) return false;
    if (!services_.delete_saved(entry->guid)) return false;
    // The entry stays in the map because recipients_ may point to it. It keeps its GUID too, so
    // RecipientChoices still keys it by that.
    deleted_.push_back(entry);
    return true;
}

bool CEmailPickerLogic::AddRecipient(PickerEntry* entry) {
    if (!entry) return false;
    const std::string address = AsciiLower(entry->email);
    for (const PickerEntry* r : recipients_)
        if (AsciiLower(r->email) == address) return false;
    recipients_.push_back(entry);
    return true;
}

void CEmailPickerLogic::RemoveRecipient(std::size_t index) {
    if (index < recipients_.size()) recipients_.erase(recipients_.begin() + static_cast<long>(index));
}

controls::EmailChoices CEmailPickerLogic::RecipientChoices() const {
    controls::EmailChoices out;
    for (const PickerEntry* r : recipients_)
        out[r->saved() ? r->guid : r->email] = controls::EmailAddressRecord{r->name, r->guid, r->email, r->nickname};
    return out;
}

controls::EmailChoices CEmailPickerLogic::AddressChoices(const std::vector<const PickerEntry*>& chosen) {
    // The address is the only key, so of two chosen entries with the same address the later
    // replaces the earlier. Null pointers are skipped.
    controls::EmailChoices out;
    for (const PickerEntry* e : chosen)
        if (e) out[e->email] = controls::EmailAddressRecord{e->name, e->guid, e->email, e->nickname};
    return out;
}

}  // namespace dialogs::contacts
