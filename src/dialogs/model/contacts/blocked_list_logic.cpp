/*
 * Keeps the rows of the ignored-contacts list in step with the database, which it reaches through
 * the replaceable functions of BlockedListServices. Reload builds the rows from the stored
 * records, and RemoveSelected and ClearAll delete through the same functions and then adjust or
 * reread the rows. Selections are indexes into the current rows, so they lose their meaning after
 * each of these calls. Most functions may be left empty, and each caller then has a fallback.
 */
#include "dialogs/model/contacts/blocked_list_logic.h"

#include <algorithm>
#include <memory>

#include "core/live_collection.h"
#include "core/live_object.h"
#include "core/string_table.h"
#include "core/text_helpers.h"
#include "core/time_format.h"
#include "database/db_groups.h"
#include "database/db_tables.h"
#include "services/contacts.h"

namespace dialogs::contacts {

namespace {
constexpr int kUnknownContactString = 8311;  // "(Unknown Contact)"
}  // namespace

BlockedListServices DefaultBlockedListServices() {
    BlockedListServices s;
    s.fetch = [](std::vector<BlockedListServices::Stored>* out) {
        std::unique_ptr<CSelfManagedCollection> rows(CSelfManagedCollection::Create("BlockedContactsDialog"));
        if (!DBGetAllBlockedContacts(rows.get())) return false;
        std::vector<int> indexes;
        rows->GetIndexes(&indexes);
        for (const int index : indexes) {
            CLiveObject* object = nullptr;
            if (!rows->GetAt(index, &object) || !object) continue;
            CLiveObjectPtr<CLiveObject> hold(object);
            auto* holder = dynamic_cast<CBlockedContactObject*>(object);
            const CT_BlockedContacts* row = holder ? holder->GetData<CT_BlockedContacts>() : nullptr;
            // An object of another type or without data is passed over; the rest of the list is
            // still delivered.
            if (!row) continue;
            out->push_back({row->CI_UserGUI.GetValue(), row->CI_UserNam.GetValue(), row->CI_DateBlo.GetValue()});
        }
        return true;
    };
    s.is_blocked = [](const std::string& guid) { return IsContactBlocked(guid) != 0; };
    s.remove = [](const std::string& guid) { return DBDeleteBlockedContact(guid) != 0; };
    s.remove_all = [] { return DBDeleteAllBlockedContacts() != 0; };
    s.name_of = [](const std::string& guid) {
        CT_ContactBaseInfo row;
        // The empty string for a contact without a row is what makes Reload turn to the name
        // stored with the ignored record.
        return ReadContact(guid, &row) ? GetContactDisplayNameString(&row) : std::string();
    };
    s.local_date = [](const std::string& stamp) { return FormatStampLocal(stamp); };
    return s;
}

CBlockedListLogic::CBlockedListLogic(BlockedListServices services) : services_(std::move(services)) {}

bool CBlockedListLogic::Reload() {
    std::vector<BlockedListServices::Stored> stored;
    // The fetch fills a local list first, so a failed read returns before rows_ is touched.
    if (!services_.fetch || !services_.fetch(&stored)) return false;
    rows_.clear();
    for (const auto& s : stored) {
        BlockedRow row;
        row.user_guid = s.user_guid;
        std::string name = services_.name_of ? services_.name_of(s.user_guid) : std::string();
        // A stranger has no row, but the ignored row keeps the name he had then.
        if (name.empty()) name = s.user_name;
        // On one line, in its own order: the name may be a stranger's choice.
        row.name = core::DisplayableName(name);
        // Tested on the cleaned name, the one that is shown, so a name with nothing left to
        // display gets the placeholder too.
        if (row.name.empty()) {
            const char* unknown = LoadTarvoString(kUnknownContactString);
            // The literal steps in when the string table gives null or an empty text.
            row.name = unknown && *unknown ? unknown : "(Unknown Contact)";
        }
        row.date = services_.local_date ? services_.local_date(s.stamp) : s.stamp;
        rows_.push_back(std::move(row));
    }
    return true;
}

CBlockedListLogic::Removal CBlockedListLogic::RemoveSelected(const std::vector<std::size_t>& selected) {
    Removal out;
    std::vector<std::size_t> rows = selected;
    std::sort(rows.begin(), rows.end());
    // Without duplicates each member is asked about and deleted once, and sorting makes
    // out.removed ascending, as the erasing and the new selection below need.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (const std::size_t i : rows) {
        if (i >= rows_.size()) continue;
        const std::string& guid = rows_[i].user_guid;
        // A member who is no longer ignored is not reported as removed; his row stays until the
        // next Reload. Without an is_blocked function this check is skipped, whereas without a
        // remove function nothing is deleted.
        if (services_.is_blocked && !services_.is_blocked(guid)) continue;
        if (!services_.remove || !services_.remove(guid)) continue;
        out.removed.push_back(i);
    }
    // Erased from the highest index down, because each erase shifts the rows behind it and would
    // make larger indexes point at the wrong row.
    for (auto it = out.removed.rbegin(); it != out.removed.rend(); ++it) rows_.erase(rows_.begin() + static_cast<long>(*it));
    if (!out.removed.empty() && !rows_.empty()) {
        // The row before the last one deleted, counted among the rows that are left.
        const long last = static_cast<long>(out.removed.back());
        // With rows 1 and 3 of five removed, last is 3 and two rows are left above it, so select
        // becomes 1, the former row 2. Removing row 0 alone gives -1, which the clamp turns into
        // 0, the new first row.
        const long left_above = last - static_cast<long>(out.removed.size() - 1);
        out.select = std::clamp(left_above - 1, 0L, static_cast<long>(rows_.size()) - 1);
    }
    return out;
}

bool CBlockedListLogic::ClearAll() {
    const bool cleared = services_.remove_all && services_.remove_all();
    // Reload keeps the rows when it cannot read, so without this the old ones would stay on show
    // after a failed read.
    rows_.clear();
    Reload();
    return cleared;
}

}  // namespace dialogs::contacts
