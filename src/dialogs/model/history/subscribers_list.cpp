/*
 * Lists the contacts that hold private access and withdraws that access from one of them.
 * HasPrivateAccess decides both who is listed and whether a withdrawal worked, so the list and the
 * outcome follow the same rule.
 */
#include "dialogs/model/history/subscribers_list.h"

#include "core/live_collection.h"
#include "core/live_object.h"
#include "database/db_contacts.h"
#include "database/db_tables.h"
#include "services/contacts.h"

namespace dialogs::history {

std::vector<SubscriberEntry> ListSubscribers(CBaseCollection* contacts) {
    std::vector<SubscriberEntry> entries;
    if (!contacts) return entries;
    // Every contact, in the collection's order (its indexes are neither from 0 nor without gaps).
    std::vector<CLiveObject*> objects;
    contacts->GetObjects(&objects);
    for (CLiveObject* object : objects) {
        ReadContactRow(object, [&](const CT_ContactBaseInfo& row) {
            if (HasPrivateAccess(&row)) entries.push_back({GetContactDisplayNameString(&row), row.CB_UserGUI.Value()});
        });
    }
    // Comes after the loop because the rows are read through these pointers.
    ReleaseLiveObjects(objects);
    return entries;
}

RevokeOutcome RevokeSubscriber(const std::string& guid, const std::function<bool(const std::string&)>& revoke) {
    CT_ContactBaseInfo before;
    if (!ReadContact(guid, &before) || !HasPrivateAccess(&before)) return RevokeOutcome::kGone;
    const bool revoked = revoke ? revoke(guid) : RevokePrivateAccess(guid);
    CT_ContactBaseInfo after;
    // A reported success counts only when the contact, read again, has lost the access.
    if (revoked && ReadContact(guid, &after) && !HasPrivateAccess(&after)) return RevokeOutcome::kRevoked;
    // Also reached when `revoke` reported failure: if the access is gone all the same, the outcome
    // is kRevoked, so the stored row decides and not the return value.
    if (!ReadContact(guid, &after)) return RevokeOutcome::kGone;
    return HasPrivateAccess(&after) ? RevokeOutcome::kFailed : RevokeOutcome::kRevoked;
}

}  // namespace dialogs::history
