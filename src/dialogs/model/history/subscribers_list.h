// The rules of the private-access dialog without a window: which contacts are listed (those
// the user gave private access, CB_MeToThe "0002"), each with its display name and its GUID,
// and what revoking one comes to.
//
// An entry keeps the contact's GUID, not its place in the contact collection, so a contact
// added or removed while the dialog is open does not make another entry point at the wrong
// contact.
//
// Threading: any thread (the contacts are read under their lock). Ownership: plain values.
#pragma once

#include <functional>
#include <string>
#include <vector>

class CBaseCollection;

namespace dialogs::history {

struct SubscriberEntry {
    std::string name;
    std::string guid;
};

// The contacts of `contacts` (in collection order) that have private access.
std::vector<SubscriberEntry> ListSubscribers(CBaseCollection* contacts);

enum class RevokeOutcome {
    kRevoked,  // the access is withdrawn
    kGone,     // the contact is no longer there or no longer has the access: nothing to do
    kFailed,   // the contact still has the access
};
// Revokes through `revoke` (services::RevokePrivateAccess by default) and tells what came of
// it by reading the contact again.
RevokeOutcome RevokeSubscriber(const std::string& guid,
                               const std::function<bool(const std::string&)>& revoke = nullptr);

}  // namespace dialogs::history
