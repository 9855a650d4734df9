// The rules of the "select Tarvo contacts" dialog without its window: what each tree item
// stands for (a root, a placeholder, a contact or a contact group, as a tagged value rather
// than a guess from the record's table), which entries can be chosen, and what the dialog
// hands back to its opener.
//
// Threading: UI thread (the sources read the contacts collection and the database).
// Ownership: plain values.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace dialogs::sharing {

// One chosen member or group, as the opener receives it.
struct ShareChoiceRecord {
    std::string name;
    std::string guid;
    bool group = false;
};

struct ShareItemTag {
    enum Kind { kRoot, kPlaceholder, kContact, kGroup };
    Kind kind = kRoot;
    std::string guid;
    std::string name;
    bool online = false;
};

// A contact or a group: something that can be added or removed.
bool CarriesRecord(const ShareItemTag& tag);
// The status icon of an entry: 0 online contact, 1 offline contact, 2 group.
int ShareIconFor(const ShareItemTag& tag);
// Whether `chosen` holds an entry of the same kind with the same GUID (exact comparison).
bool IsChosen(const std::vector<ShareItemTag>& chosen, const ShareItemTag& tag);
// Contacts first, then groups, as the opener's result (equal GUIDs: the last one stays).
std::vector<ShareChoiceRecord> CollectChoices(const std::vector<ShareItemTag>& contacts,
                                              const std::vector<ShareItemTag>& groups);

// Where the dialog's entries come from: the contacts the user sees (CB_ThemToM active) and
// the contact groups; the program's collection and database by default.
struct ShareChoiceSources {
    std::function<std::vector<ShareItemTag>()> contacts;
    std::function<std::vector<ShareItemTag>()> groups;
};
ShareChoiceSources DefaultShareChoiceSources();

}  // namespace dialogs::sharing
