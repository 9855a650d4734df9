/*
 * Drives the contact-group and blocked-list logic against in-memory stores. FakeGroups and
 * FakeBlocked hand out structs of callbacks that capture the fake's address, so a test can change
 * rows or switch on a failure between two calls and the logic meets it on the next one. The tests
 * then compare what the logic lists with what the fake still stores. A fake must therefore stay in
 * place and outlive the services made from it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "dialogs/model/contacts/blocked_list_logic.h"
#include "dialogs/model/contacts/group_manager_logic.h"

namespace group_blocked_logic_test {

using dialogs::contacts::BlockedListServices;
using dialogs::contacts::CBlockedListLogic;
using dialogs::contacts::CGroupManagerLogic;
using dialogs::contacts::GroupContact;
using dialogs::contacts::GroupInfo;
using dialogs::contacts::GroupServices;

// Groups and memberships in memory, with switchable failures.
struct FakeGroups {
    // Stored out of name order, so the sorted list differs from the stored one: "clubs" comes to
    // index 0 and "Family" to index 1.
    std::vector<GroupInfo> groups = {{"G-B", "Family", "f"}, {"G-A", "clubs", "c"}};
    std::multimap<std::string, std::string> members = {{"G-B", "U1"}, {"G-B", "U9"}};  // U9 left
    std::vector<GroupContact> contacts = {{"U2", "Zoe"}, {"U1", "ann"}};
    bool fail = false;
    // Counts pane refreshes, which shows that a refused change causes none.
    int rebuilds = 0;
    // Numbers new GUIDs NEW0, NEW1 and so on; it does not go back after a delete, so a GUID is not
    // reused.
    int next = 0;

    GroupServices Services() {
        GroupServices s;
        s.fetch_groups = [this](std::vector<GroupInfo>* out) {
            *out = groups;
            return true;
        };
        s.add_group = [this](const std::string& n, const std::string& d, GroupInfo* out) {
            // The failure returns before out and groups are touched, so the caller's row keeps its
            // empty GUID.
            if (fail) return false;
            *out = {"NEW" + std::to_string(next++), n, d};
            groups.push_back(*out);
            return true;
        };
        s.update_group = [this](const GroupInfo& g) {
            if (fail) return false;
            for (GroupInfo& row : groups)
                if (row.guid == g.guid) row = g;
            // True also when no row has this GUID; nothing is changed then.
            return true;
        };
        s.delete_group = [this](const GroupInfo& g) {
            if (fail) return false;
            std::erase_if(groups, [&](const GroupInfo& row) { return row.guid == g.guid; });
            // The memberships go with their group, as they would otherwise stay behind under a
            // GUID that no group has.
            members.erase(g.guid);
            return true;
        };
        s.fetch_members = [this](const std::string& group, std::vector<std::string>* out) {
            // Appends to out without clearing it, and gives true with nothing added for an unknown
            // group.
            for (auto [it, end] = members.equal_range(group); it != end; ++it) out->push_back(it->second);
            return true;
        };
        s.add_member = [this](const GroupInfo& g, const std::string& user) {
            if (fail) return false;
            // A multimap takes the same pair twice, so refusing a second add is up to the logic
            // under test.
            members.emplace(g.guid, user);
            return true;
        };
        s.remove_member = [this](const GroupInfo& g, const std::string& user) {
            if (fail) return false;
            for (auto [it, end] = members.equal_range(g.guid); it != end; ++it)
                if (it->second == user) {
                    // Erasing invalidates the iterator, so the loop has to stop right here. One
                    // pair goes per call, and a user who is not a member still gives true.
                    members.erase(it);
                    break;
                }
            return true;
        };
        s.groupable_contacts = [this] { return contacts; };
        s.rebuild_pane = [this] { ++rebuilds; };
        return s;
    }
};

// Both overloads keep the order of the list, so comparing their result checks the sorting as well
// as the content.
std::vector<std::string> Names(const std::vector<GroupInfo>& groups) {
    std::vector<std::string> out;
    for (const GroupInfo& g : groups) out.push_back(g.name);
    return out;
}
std::vector<std::string> Names(const std::vector<GroupContact>& contacts) {
    std::vector<std::string> out;
    for (const GroupContact& c : contacts) out.push_back(c.name);
    return out;
}

TEST(GroupManagerLogic, PresetSelectsItsGroupElseTheFirst) {
    FakeGroups db;
    CGroupManagerLogic logic(db.Services());
    logic.Load("G-B");
    // Case is ignored: by plain character codes "Family" would come first, because 'F' is less
    // than 'c'.
    EXPECT_EQ(Names(logic.Groups()), (std::vector<std::string>{"clubs", "Family"}));
    EXPECT_EQ(logic.SelectedGroup(), 1);
    // The member who is no longer a contact is not shown (its row stays stored).
    EXPECT_EQ(Names(logic.Members()), std::vector<std::string>{"ann"});
    EXPECT_EQ(db.members.count("G-B"), 2u);
    // An unknown preset falls back to row 0, "clubs", which has no stored members.
    logic.Load("G-GONE");
    EXPECT_EQ(logic.SelectedGroup(), 0);
    EXPECT_TRUE(logic.Members().empty());
}

TEST(GroupManagerLogic, MembersAddedOnceAndRemovedOnlyWhenStored) {
    FakeGroups db;
    CGroupManagerLogic logic(db.Services());
    logic.Load("G-B");
    EXPECT_FALSE(logic.AddMember({"u1", "ann"}));  // already a member (any case)
    db.fail = true;
    EXPECT_FALSE(logic.AddMember({"U2", "Zoe"}));
    // -2 reports a refusal by the store. Otherwise the result is the row to select next, or -1
    // when no row is left.
    EXPECT_EQ(logic.RemoveMember(0), -2);
    EXPECT_EQ(Names(logic.Members()), std::vector<std::string>{"ann"});
    EXPECT_EQ(db.rebuilds, 0);
    db.fail = false;
    EXPECT_TRUE(logic.AddMember({"U2", "Zoe"}));
    EXPECT_EQ(Names(logic.Members()), (std::vector<std::string>{"ann", "Zoe"}));
    EXPECT_EQ(logic.RemoveMember(1), 0);  // the row before it
    EXPECT_EQ(logic.RemoveMember(0), -1);  // none left
    // One add and two removals; the duplicate and the two refused calls added nothing.
    EXPECT_EQ(db.rebuilds, 3);
}

// A failed add or update stores nothing and lists nothing; a failed delete keeps the group.
TEST(GroupManagerLogic, FormAndDeleteFollowTheDatabase) {
    FakeGroups db;
    GroupServices services = db.Services();
    // The form functions and the logic use callbacks on the same fake. SaveGroupForm stores a row,
    // and Created or Renamed then passes that row on to the logic's list.
    CGroupManagerLogic logic(services);
    logic.Load("");

    GroupInfo row;
    db.fail = true;
    EXPECT_FALSE(dialogs::contacts::SaveGroupForm(services, false, "Work", "w", &row));
    EXPECT_TRUE(row.guid.empty());
    // A copy of "Family" at sorted index 1. The failed update below must leave its name as it was.
    GroupInfo family = logic.Groups()[1];
    EXPECT_FALSE(dialogs::contacts::SaveGroupForm(services, true, "Kin", "", &family));
    EXPECT_EQ(family.name, "Family");
    EXPECT_FALSE(logic.DeleteGroup(1));
    EXPECT_EQ(logic.Groups().size(), 2u);
    EXPECT_EQ(db.rebuilds, 0);

    db.fail = false;
    // The store would accept this one, so the refusal comes from the empty name alone.
    EXPECT_FALSE(dialogs::contacts::SaveGroupForm(services, false, "", "nameless", &row));
    ASSERT_TRUE(dialogs::contacts::SaveGroupForm(services, false, std::string(50, 'W'), "w", &row));
    EXPECT_EQ(row.name.size(), dialogs::contacts::kGroupNameMax);
    // The 50 letters were cut to 40. The name sorts after "clubs" and "Family", so the new group
    // lands at index 2 and becomes the selection.
    EXPECT_EQ(logic.Created(row), 2);
    EXPECT_EQ(logic.SelectedGroup(), 2);
    ASSERT_TRUE(dialogs::contacts::SaveGroupForm(services, true, "Aunts", "", &family));
    // "Family" at index 1 becomes "Aunts", which sorts first; the result is the new index, 0.
    EXPECT_EQ(logic.Renamed(1, family), 0);
    EXPECT_EQ(Names(logic.Groups()), (std::vector<std::string>{"Aunts", "clubs", std::string(40, 'W')}));
    EXPECT_EQ(db.rebuilds, 2);  // each stored change reaches the contact pane at once

    // Deleting row 0 twice removes "Aunts" and then "clubs", which leaves the long name alone at
    // row 0.
    ASSERT_TRUE(logic.DeleteGroup(0));
    ASSERT_TRUE(logic.DeleteGroup(0));
    logic.SelectGroup(0);
    ASSERT_TRUE(logic.DeleteGroup(0));
    EXPECT_EQ(logic.SelectedGroup(), -1);
    EXPECT_TRUE(logic.Members().empty());
}

struct FakeBlocked {
    std::vector<BlockedListServices::Stored> rows;
    // GUIDs whose single removal is refused; remove_all does not look at this set.
    std::set<std::string> undeletable;
    bool read_fails = false;

    BlockedListServices Services() {
        BlockedListServices s;
        s.fetch = [this](std::vector<BlockedListServices::Stored>* out) {
            // Returns before out is written, so a failed read cannot pass for an empty list.
            if (read_fails) return false;
            *out = rows;
            return true;
        };
        s.is_blocked = [this](const std::string& guid) {
            return std::any_of(rows.begin(), rows.end(), [&](const auto& r) { return r.user_guid == guid; });
        };
        s.remove = [this](const std::string& guid) {
            if (undeletable.count(guid)) return false;
            std::erase_if(rows, [&](const auto& r) { return r.user_guid == guid; });
            return true;
        };
        s.remove_all = [this] {
            rows.clear();
            return true;
        };
        s.name_of = [](const std::string& guid) { return guid == "K1" ? std::string("Known") : "(Unknown Contact)"; };
        s.local_date = [](const std::string& stamp) { return "local " + stamp; };
        return s;
    }
};

TEST(BlockedListLogic, RemovesSelectedRowsTheDatabaseLetsGo) {
    FakeBlocked db;
    for (const char* g : {"K0", "K1", "K2", "K3", "K4", "K5"}) db.rows.push_back({g, g, "20260101 10:00:00"});
    db.undeletable = {"K4"};
    CBlockedListLogic logic(db.Services());
    ASSERT_TRUE(logic.Reload());
    EXPECT_EQ(logic.Rows()[1].name, "Known");
    EXPECT_EQ(logic.Rows()[0].name, "(Unknown Contact)");
    EXPECT_EQ(logic.Rows()[0].date, "local 20260101 10:00:00");

    // The cases share one logic object and build on each other: each starts with the rows the one
    // before left. Both selected and removed are indexes from before the call. In the second case
    // the rows are K0, K1, K4, K5; of 2 and 3 just K5 goes, so removed is {3} and row 2 is
    // selected. With nothing removed, select is -1.
    struct Case {
        std::vector<std::size_t> selected;
        std::vector<std::size_t> removed;
        long select;
        std::vector<std::string> left;
    } cases[] = {
        // adjacent rows at once; the row before the last one deleted is selected
        {{2, 3}, {2, 3}, 1, {"K0", "K1", "K4", "K5"}},
        // K4 cannot be deleted: it stays
        {{2, 3}, {3}, 2, {"K0", "K1", "K4"}},
        {{0}, {0}, 0, {"K1", "K4"}},
        {{0, 1}, {0}, 0, {"K4"}},
        {{0}, {}, -1, {"K4"}},
    };
    for (const Case& c : cases) {
        const auto result = logic.RemoveSelected(c.selected);
        EXPECT_EQ(result.removed, c.removed);
        EXPECT_EQ(result.select, c.select);
        std::vector<std::string> left;
        for (const auto& r : logic.Rows()) left.push_back(r.user_guid);
        EXPECT_EQ(left, c.left);
    }
    db.read_fails = true;
    EXPECT_FALSE(logic.Reload());
    EXPECT_EQ(logic.Rows().size(), 1u);  // kept
    db.read_fails = false;
    // K4 goes as well, since the fake's remove_all clears the rows without asking undeletable.
    EXPECT_TRUE(logic.ClearAll());
    EXPECT_TRUE(logic.Rows().empty());
}

}  // namespace group_blocked_logic_test
