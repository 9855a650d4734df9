// The rules of the contact-group manager and its group form without their windows.
//
// The manager lists every group by name, the contacts that may be grouped (those that count
// the user as an active contact, in collection order) and the members of the selected group
// that are still contacts. A contact is added to a group once; a membership is removed, a
// group created, renamed or deleted only when the database did it, so the manager never
// lists a group or member the database lacks (and keeps one it could not delete). Every
// stored change rebuilds the contact pane's groups at once.
//
// Threading: UI thread (the database calls wait for the database thread). Ownership: plain
// values; the services are copied in.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace dialogs::contacts {

struct GroupInfo {
    std::string guid, name, description;
};
struct GroupContact {
    std::string guid, name;
};

struct GroupServices {
    std::function<bool(std::vector<GroupInfo>* out)> fetch_groups;
    // Inserts a new group; its new GUID into `out` (with the texts). True on success.
    std::function<bool(const std::string& name, const std::string& description, GroupInfo* out)> add_group;
    std::function<bool(const GroupInfo& group)> update_group;
    // Deletes the group and its memberships.
    std::function<bool(const GroupInfo& group)> delete_group;
    // The user GUIDs of the group's memberships.
    std::function<bool(const std::string& group_guid, std::vector<std::string>* out)> fetch_members;
    std::function<bool(const GroupInfo& group, const std::string& user_guid)> add_member;
    std::function<bool(const GroupInfo& group, const std::string& user_guid)> remove_member;
    // The contacts that may be grouped, in collection order.
    std::function<std::vector<GroupContact>()> groupable_contacts;
    // Shows the change in the contact pane (when there is one).
    std::function<void()> rebuild_pane;
};
GroupServices DefaultGroupServices();

inline constexpr std::size_t kGroupNameMax = 40;
inline constexpr std::size_t kGroupDescriptionMax = 60;

class CGroupManagerLogic {
  public:
    explicit CGroupManagerLogic(GroupServices services = DefaultGroupServices());

    // Reads the groups and contacts; selects the preset group, else the first (-1: none).
    void Load(const std::string& preset_guid);
    const std::vector<GroupInfo>& Groups() const { return groups_; }
    const std::vector<GroupContact>& Contacts() const { return contacts_; }
    long SelectedGroup() const { return selected_; }
    // Selects a group and reads its members (the known contacts among them, by name).
    void SelectGroup(long index);
    const std::vector<GroupContact>& Members() const { return members_; }

    // False (nothing changed) without a group, for a member already listed, or on failure.
    bool AddMember(const GroupContact& contact);
    // The row to select afterwards (-1: none); -2 when nothing was removed.
    long RemoveMember(std::size_t index);

    // Lists a group the form stored and selects it; its index.
    long Created(const GroupInfo& group);
    // Shows the stored new texts of the group at `index`; its index after sorting.
    long Renamed(long index, const GroupInfo& group);
    // Deletes the group at `index`: true when the database did (the list then selects the
    // group before it, or empties the members when none is left).
    bool DeleteGroup(long index);

    GroupServices& Services() { return services_; }

  private:
    long SortAndFind(const std::string& guid);

    GroupServices services_;
    std::vector<GroupInfo> groups_;
    std::vector<GroupContact> contacts_;
    std::vector<GroupContact> members_;
    long selected_ = -1;
};

// The group form's OK: stores a new group (`row` gets its GUID) or the new texts of `row`.
// Texts are cut to their limits; an empty name stores nothing. False when nothing was
// stored (`row` is then as it was); on success the contact pane is rebuilt.
bool SaveGroupForm(GroupServices& services, bool edit, const std::string& name, const std::string& description,
                   GroupInfo* row);

}  // namespace dialogs::contacts
