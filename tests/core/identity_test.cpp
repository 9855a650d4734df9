/*
 * Checks how the stored ids of client, local client and machine are read from the user options,
 * and how album names are shown. The fixture opens the options and registers the three names
 * before each test, then closes them again. The album test needs none of that state.
 */
#include "core/identity.h"

#include <gtest/gtest.h>

#include "core/live_option.h"
#include "support/test_support.h"

namespace {

class IdentityTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(g_userOptions.Open("Software\\Qarn\\Tarvo\\1.5\\0123456789ABCDEF0123456789ABCDEF"));
        g_userOptions.Register("ClientGUID", "Network", CLiveOption::kTypeString);
        g_userOptions.Register("LocalClientGUID", "Network", CLiveOption::kTypeString);
        g_userOptions.Register("MachineGUID", "Network", CLiveOption::kTypeString);
    }
    void TearDown() override { g_userOptions.Close(); }
    // As a member it is built before SetUp and destroyed after TearDown, so it outlasts the open
    // options.
    testsupport::ScopedHome home_;
};

TEST_F(IdentityTest, NothingStoredReadsFalseAndLeavesTheText) {
    // A marker value shows that a failed read does not touch the caller's string.
    std::string id = "unchanged";
    EXPECT_FALSE(ReadClientGuid(&id));  // before the first sign-in
    EXPECT_EQ(id, "unchanged");
    std::string machine, local;
    EXPECT_FALSE(ReadMachineAndLocalClientGuid(&machine, &local));
}

TEST_F(IdentityTest, EachAccessorReadsItsOption) {
    // The first letter of each value differs, so an accessor that read the wrong option would be
    // caught.
    g_userOptions.SetString("ClientGUID", "C0000000000000000000000000000001");
    g_userOptions.SetString("LocalClientGUID", "L0000000000000000000000000000002");
    std::string client, local, machine;
    ASSERT_TRUE(ReadClientGuid(&client));
    ASSERT_TRUE(ReadLocalClientGuid(&local));
    EXPECT_FALSE(ReadMachineGuid(&machine));
    EXPECT_EQ(client, "C0000000000000000000000000000001");
    EXPECT_EQ(local, "L0000000000000000000000000000002");
    // The pair answers with the second read: a missing machine id does not make it fail.
    std::string m, l;
    EXPECT_TRUE(ReadMachineAndLocalClientGuid(&m, &l));
    EXPECT_EQ(l, local);
    g_userOptions.SetString("MachineGUID", "M0000000000000000000000000000003");
    ASSERT_TRUE(ReadMachineAndLocalClientGuid(&m, &l));
    EXPECT_EQ(m, "M0000000000000000000000000000003");
}

// Only view type "0001" rewrites the name: "2004 - 03" becomes the year, a space and the month's
// name. Month 13, month 00 or no month leaves the year with its trailing space. Other view types
// show the name as it is.
TEST(AlbumDisplayName, DateAlbumsShowYearAndMonth) {
    struct Case {
        const char* view_type;
        const char* name;
        const char* shown;
    } cases[] = {
        {"0001", "2004 - 03", "2004 March"}, {"0001", "2004 - 12", "2004 December"},
        {"0001", "2004 - 13", "2004 "},      {"0001", "2004 - 00", "2004 "},
        {"0001", "2004", "2004 "},           {"0002", "2004 - 03", "2004 - 03"},
        {"", "Holidays", "Holidays"},
    };
    for (const Case& c : cases) EXPECT_EQ(core::AlbumDisplayName(c.view_type, c.name), c.shown) << c.name;
}

}  // namespace
