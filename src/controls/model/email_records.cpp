/*
 * Filters a chooser's entries into the caller's map, working on copies so that the chooser's own
 * records keep their GUIDs.
 */
#include "controls/model/email_records.h"

namespace controls {

int CopyChosenAddresses(const EmailChoices& chosen, bool many, EmailAddressMap* out) {
    int copied = 0;
    for (const auto& [key, record] : chosen) {
        if (!record) continue;
        EmailAddressRecord copy = *record;
        copy.guid.clear();
        (*out)[key] = std::move(copy);
        ++copied;
        // Reached only after a copy, so entries skipped above do not use up the single pick.
        if (!many) break;
    }
    return copied;
}

}  // namespace controls
