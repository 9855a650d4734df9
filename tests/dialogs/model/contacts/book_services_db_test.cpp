// The pickers' and the group manager's default services over a real database: what the
// dialogs rely on when nothing stands in for the tables.
#include <gtest/gtest.h>

#include "database/db_library_test_support.h"
#include "dialogs/model/contacts/email_picker_logic.h"
#include "dialogs/model/contacts/group_manager_logic.h"

namespace book_services_db_test {

using BookServicesDb = dbtest::LibraryTest;

// The id returned by the add is the key for the update and the delete. One row after the update
// shows that it changed the record and did not add a second.
TEST_F(BookServicesDb, SavedAddressesRoundTrip) {
    dialogs::contacts::EmailPickerServices s = dialogs::contacts::DefaultEmailPickerServices();
    std::string guid;
    ASSERT_TRUE(s.add_saved("Ann", "ann@example.com", &guid));
    ASSERT_FALSE(guid.empty());
    ASSERT_TRUE(s.update_saved("Ann B", "annb@example.com", guid));
    std::vector<dialogs::contacts::SavedAddress> saved;
    ASSERT_TRUE(s.fetch_saved(&saved));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].guid, guid);
    EXPECT_EQ(saved[0].name, "Ann B");
    EXPECT_EQ(saved[0].email, "annb@example.com");
    ASSERT_TRUE(s.delete_saved(guid));
    // Emptied first, so the check holds whether the fetch replaces the list or appends to it.
    saved.clear();
    ASSERT_TRUE(s.fetch_saved(&saved));
    EXPECT_TRUE(saved.empty());
}

// The add fills in the whole group, id included. Only the name is changed before the update, so
// the description "kin" must come through the rewrite of the record unharmed.
TEST_F(BookServicesDb, GroupsRoundTrip) {
    dialogs::contacts::GroupServices s = dialogs::contacts::DefaultGroupServices();
    dialogs::contacts::GroupInfo group;
    ASSERT_TRUE(s.add_group("Family", "kin", &group));
    ASSERT_FALSE(group.guid.empty());
    group.name = "Kin";
    ASSERT_TRUE(s.update_group(group));
    std::vector<dialogs::contacts::GroupInfo> groups;
    ASSERT_TRUE(s.fetch_groups(&groups));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].guid, group.guid);
    EXPECT_EQ(groups[0].name, "Kin");
    EXPECT_EQ(groups[0].description, "kin");
    // Nobody to add: the contact is not known.
    EXPECT_FALSE(s.add_member(group, "0123456789ABCDEF0123456789ABCDEF"));
    ASSERT_TRUE(s.delete_group(group));
    // The list still holds the group from the first fetch, which must not be mistaken for a row
    // left in the table.
    groups.clear();
    ASSERT_TRUE(s.fetch_groups(&groups));
    EXPECT_TRUE(groups.empty());
}

}  // namespace book_services_db_test
