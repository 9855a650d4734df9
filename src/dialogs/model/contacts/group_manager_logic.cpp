/*
 * Keeps the lists behind the contact-group manager: the groups, the contacts that may be put in
 * one, and the members of the selected group. Load fills groups and contacts and then calls
 * SelectGroup, which needs both because it resolves stored member GUIDs against the contacts.
 * Adding or removing a member and deleting a group call the service first and change the list only
 * on success. Creating and editing are split: SaveGroupForm stores the texts, and Created or
 * Renamed then puts the result into the sorted list.
 */
#include "dialogs/model/contacts/group_manager_logic.h"

#include <algorithm>

#include "core/cache_string_to_ptr.h"
#include "core/global_collections.h"
#include "core/live_collection.h"
#include "core/live_object.h"
#include "database/db_contacts.h"
#include "database/db_groups.h"
#include "database/db_tables.h"
#include "dialogs/model/contacts/address_book_text.h"
#include "services/contacts.h"

namespace dialogs::contacts {
namespace {

void ToRow(const GroupInfo& g, CT_DistributionGroupList* row) {
    row->GD_GroupGU.SetValue(g.guid);
    row->GD_GroupNa.SetValue(g.name);
    row->GD_GroupDe.SetValue(g.description);
}

bool NameBefore(const std::string& a, const std::string& b) {
    // Names that differ only in letter case are ordered by their exact bytes, so their order does
    // not depend on how they arrived: "Team" comes before "team".
    const std::string la = AsciiLower(a), lb = AsciiLower(b);
    return la != lb ? la < lb : a < b;
}

// A utf-8 text cut to at most `max` characters.
std::string CutChars(const std::string& text, std::size_t max) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut below
        // can only fall at the start of one.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        // The count is compared before it is raised, so this is met at character max + 1. With max
        // 2, "aéb" has its third character at byte 3, and the first three bytes, "aé", are kept. A
        // text of exactly `max` characters runs through uncut.
        if (chars++ == max) return text.substr(0, i);
    }
    return text;
}

}  // namespace

GroupServices DefaultGroupServices() {
    GroupServices s;
    s.fetch_groups = [](std::vector<GroupInfo>* out) {
        CCacheStringToPtr<CT_DistributionGroupList> cache;
        if (!DBFetchGroups(&cache)) return false;
        for (const auto& [guid, row] : cache)
            out->push_back({row->GD_GroupGU.GetValue(), row->GD_GroupNa.GetValue(), row->GD_GroupDe.GetValue()});
        return true;
    };
    s.add_group = [](const std::string& name, const std::string& description, GroupInfo* out) {
        CT_DistributionGroupList row;
        if (!DBAddGroup(name, description, &row)) return false;
        *out = {row.GD_GroupGU.GetValue(), row.GD_GroupNa.GetValue(), row.GD_GroupDe.GetValue()};
        return true;
    };
    s.update_group = [](const GroupInfo& g) {
        CT_DistributionGroupList row;
        ToRow(g, &row);
        return DBUpdateGroup(&row) != 0;
    };
    s.delete_group = [](const GroupInfo& g) {
        CT_DistributionGroupList row;
        ToRow(g, &row);
        return DBDeleteGroup(&row) != 0;
    };
    s.fetch_members = [](const std::string& group_guid, std::vector<std::string>* out) {
        CCacheStringToPtr<CT_GroupToContainedContacts> cache;
        if (!DBFetchContainedContacts(group_guid, &cache)) return false;
        for (const auto& [key, row] : cache) out->push_back(row->GC_UserGUI.GetValue());
        return true;
    };
    s.add_member = [](const GroupInfo& g, const std::string& user_guid) {
        CT_ContactBaseInfo contact;
        // The contact's row is read first because DBAddGroupContact takes the whole row; when it
        // cannot be read, no membership is added.
        if (!::ReadContact(user_guid, &contact)) return false;
        CT_DistributionGroupList row;
        ToRow(g, &row);
        return DBAddGroupContact(&contact, &row) != 0;
    };
    s.remove_member = [](const GroupInfo& g, const std::string& user_guid) {
        CT_GroupToContainedContacts row;
        row.GC_GroupGU.SetValue(g.guid);
        row.GC_UserGUI.SetValue(user_guid);
        // Both columns are named, so an empty one can never widen the delete.
        if (g.guid.empty() || user_guid.empty()) return false;
        return DBDeleteContainedContacts(&row) != 0;
    };
    s.groupable_contacts = [] {
        std::vector<GroupContact> out;
        // Without a collection the list is empty, and an index whose object cannot be fetched is
        // passed over.
        if (!g_pContactCollection) return out;
        std::vector<int> indexes;
        g_pContactCollection->GetIndexes(&indexes);
        for (const int index : indexes) {
            CLiveObject* object = nullptr;
            if (!g_pContactCollection->GetAt(index, &object) || !object) continue;
            CLiveObjectPtr<CLiveObject> hold(object);
            ::ReadContactRow(object, [&](const CT_ContactBaseInfo& row) {
                if (::IsThemToMeActive(&row)) out.push_back({row.CB_UserGUI.GetValue(), GetContactDisplayName(&row)});
            });
        }
        return out;
    };
    s.rebuild_pane = [] {};
    return s;
}

CGroupManagerLogic::CGroupManagerLogic(GroupServices services) : services_(std::move(services)) {}

long CGroupManagerLogic::SortAndFind(const std::string& guid) {
    std::stable_sort(groups_.begin(), groups_.end(),
                     [](const GroupInfo& a, const GroupInfo& b) { return NameBefore(a.name, b.name); });
    for (std::size_t i = 0; i < groups_.size(); ++i)
        if (groups_[i].guid == guid) return static_cast<long>(i);
    return -1;
}

void CGroupManagerLogic::Load(const std::string& preset_guid) {
    groups_.clear();
    if (services_.fetch_groups) services_.fetch_groups(&groups_);
    contacts_ = services_.groupable_contacts ? services_.groupable_contacts() : std::vector<GroupContact>{};
    std::stable_sort(contacts_.begin(), contacts_.end(),
                     [](const GroupContact& a, const GroupContact& b) { return NameBefore(a.name, b.name); });
    long preset = preset_guid.empty() ? -1 : SortAndFind(preset_guid);
    if (preset < 0) {
        // Called for the sort alone, which has not happened yet when no preset was given; the
        // result is ignored.
        SortAndFind("");
        preset = groups_.empty() ? -1 : 0;
    }
    SelectGroup(preset);
}

void CGroupManagerLogic::SelectGroup(long index) {
    // Emptied before the index is checked, so selecting nothing or an index out of range leaves no
    // members of the previous group on show.
    members_.clear();
    selected_ = index >= 0 && static_cast<std::size_t>(index) < groups_.size() ? index : -1;
    if (selected_ < 0 || !services_.fetch_members) return;
    std::vector<std::string> guids;
    services_.fetch_members(groups_[selected_].guid, &guids);
    // Memberships of members who are no longer contacts stay stored but are not shown.
    for (const std::string& g : guids) {
        const auto it = std::find_if(contacts_.begin(), contacts_.end(), [&](const GroupContact& c) {
            return AsciiLower(c.guid) == AsciiLower(g);
        });
        if (it != contacts_.end()) members_.push_back(*it);
    }
    std::stable_sort(members_.begin(), members_.end(),
                     [](const GroupContact& a, const GroupContact& b) { return NameBefore(a.name, b.name); });
}

bool CGroupManagerLogic::AddMember(const GroupContact& contact) {
    if (selected_ < 0 || contact.guid.empty()) return false;
    for (const GroupContact& m : members_)
        if (AsciiLower(m.guid) == AsciiLower(contact.guid)) return false;
    if (!services_.add_member || !services_.add_member(groups_[selected_], contact.guid)) return false;
    members_.push_back(contact);
    std::stable_sort(members_.begin(), members_.end(),
                     [](const GroupContact& a, const GroupContact& b) { return NameBefore(a.name, b.name); });
    if (services_.rebuild_pane) services_.rebuild_pane();
    return true;
}

long CGroupManagerLogic::RemoveMember(std::size_t index) {
    if (selected_ < 0 || index >= members_.size()) return -2;
    if (!services_.remove_member || !services_.remove_member(groups_[selected_], members_[index].guid)) return -2;
    members_.erase(members_.begin() + static_cast<long>(index));
    if (services_.rebuild_pane) services_.rebuild_pane();
    // The row above the removed one is chosen: removing row 3 gives 2, and removing row 0 gives 0,
    // the member that moved up. The separate -1 and -2 let the caller tell an emptied list from a
    // refusal.
    if (members_.empty()) return -1;
    return index == 0 ? 0 : static_cast<long>(index) - 1;
}

long CGroupManagerLogic::Created(const GroupInfo& group) {
    groups_.push_back(group);
    const long index = SortAndFind(group.guid);
    SelectGroup(index);
    return index;
}

// An index outside the list returns -1 and changes nothing. Otherwise the texts are replaced and
// the list is sorted again, so the returned index can differ from the one passed in: in A, B, C,
// giving the first group the name D yields 2. No service is called here; SaveGroupForm is what
// stores the texts.
long CGroupManagerLogic::Renamed(long index, const GroupInfo& group) {
    if (index < 0 || static_cast<std::size_t>(index) >= groups_.size()) return -1;
    const bool was_selected = index == selected_;
    groups_[index] = group;
    const long now = SortAndFind(group.guid);
    if (was_selected) selected_ = now;
    return now;
}

bool CGroupManagerLogic::DeleteGroup(long index) {
    if (index < 0 || static_cast<std::size_t>(index) >= groups_.size()) return false;
    if (!services_.delete_group || !services_.delete_group(groups_[index])) return false;
    groups_.erase(groups_.begin() + index);
    if (services_.rebuild_pane) services_.rebuild_pane();
    // The group above is selected: deleting index 2 selects 1, and deleting index 0 selects the
    // one that moved up to 0. SelectGroup also reads that group's members.
    SelectGroup(groups_.empty() ? -1 : std::max(0L, index - 1));
    return true;
}

bool SaveGroupForm(GroupServices& services, bool edit, const std::string& name, const std::string& description,
                   GroupInfo* row) {
    if (!row || name.empty()) return false;
    // The limits count characters, not bytes: a name of 41 characters is stored without its last
    // one.
    const std::string n = CutChars(name, kGroupNameMax), d = CutChars(description, kGroupDescriptionMax);
    if (edit) {
        // The change is made on a copy, so a refused update leaves `row` as it was. The copy also
        // carries the GUID that names the group to the update.
        GroupInfo changed = *row;
        changed.name = n;
        changed.description = d;
        if (!services.update_group || !services.update_group(changed)) return false;
        *row = changed;
    } else {
        GroupInfo added;
        if (!services.add_group || !services.add_group(n, d, &added)) return false;
        *row = added;
    }
    if (services.rebuild_pane) services.rebuild_pane();
    return true;
}

}  // namespace dialogs::contacts
