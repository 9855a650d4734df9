#include "app/profiles.h"

#include <gtest/gtest.h>

#include "app/tarvo_app.h"
#include "core/live_option.h"
#include "platform/registry.h"
#include "support/test_support.h"

namespace {

const std::string kA = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
const std::string kB = "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB";

void StoreProfile(const std::string& id, const std::string& user_name = "") {
    CLiveOption store;
    ASSERT_TRUE(store.Open(CTarvoApp::GetUserKeyPath(id)));
    store.Register("Username", "Profile", CLiveOption::kTypeString);
    store.SetString("Username", user_name.empty() ? "someone" : user_name);
    store.Flush();
}

void SetDefaultUser(const std::string& id) {
    CLiveOption global;
    ASSERT_TRUE(global.Open(CTarvoApp::GetGlobalKeyPath()));
    global.Register("DefaultUser", "Global", CLiveOption::kTypeString);
    global.SetString("DefaultUser", id);
    global.Flush();
}

}  // namespace

TEST(Profiles, ANewLocalProfileWhenThereIsNone) {
    testsupport::ScopedHome home;
    std::string id;
    ASSERT_TRUE(ChooseStoredProfile(false, &id, [](const auto&) { return -1; }));
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(StoredProfileIds(), std::vector<std::string>{id}) << "the new profile is stored at once";
}

TEST(Profiles, TheDefaultUserTheOnlyOneOrTheUsersChoice) {
    testsupport::ScopedHome home;
    StoreProfile(kA, "anna");
    int asked = 0;
    auto ask_second = [&](const std::vector<std::string>& ids) {
        ++asked;
        return ids.size() == 2 ? 1 : -1;
    };
    std::string id;
    ASSERT_TRUE(ChooseStoredProfile(true, &id, ask_second));
    EXPECT_EQ(id, kA) << "the only one";
    EXPECT_EQ(ProfileLabel(kA), "anna");

    StoreProfile(kB);
    SetDefaultUser("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
    ASSERT_TRUE(ChooseStoredProfile(false, &id, ask_second));
    EXPECT_EQ(id, kB) << "DefaultUser in any letter case";
    EXPECT_EQ(asked, 0);

    ASSERT_TRUE(ChooseStoredProfile(true, &id, ask_second));
    EXPECT_EQ(asked, 1) << "forced: the user chooses";
    EXPECT_FALSE(ChooseStoredProfile(true, &id, [](const auto&) { return -1; })) << "cancelled";
}
