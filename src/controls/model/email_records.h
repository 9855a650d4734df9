// The e-mail addresses a chooser hands back: one record per chosen entry, by value, in the
// caller's map under the entry's key. Records are plain strings of any length; a key already
// in the map is overwritten (its old record simply goes away with it).
//
// Threading: none; plain values.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace controls {

struct EmailAddressRecord {
    std::string name;
    std::string guid;  // the row of the address in the database; empty in chooser results
    std::string email;
    std::string extra;
    bool operator==(const EmailAddressRecord&) const = default;
};

// What an address chooser ended with: its entries by key, each with a record or without.
using EmailChoices = std::map<std::string, std::optional<EmailAddressRecord>>;
using EmailAddressMap = std::map<std::string, EmailAddressRecord>;

// Copies the entries that carry a record into `out` (an empty GUID each); with `many` false
// only the first such entry in key order. Returns how many were copied.
int CopyChosenAddresses(const EmailChoices& chosen, bool many, EmailAddressMap* out);

}  // namespace controls
