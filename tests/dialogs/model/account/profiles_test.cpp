/*
 * Covers which profile is started and how profiles are stored. The choice tests give
 * ChooseUserProfile a list of ids, a default user and a force flag, and a scripted UI plays
 * account creation and the chooser while counting the calls. The store test writes through
 * ProfileStore into a temporary home with a fake secret store, then reads back through the store
 * and from the raw settings file.
 */
#include "dialogs/model/account/profiles.h"

#include <gtest/gtest.h>

#include <map>

#include "core/secret_vaults.h"
#include "platform/registry.h"
#include "platform/secret_store.h"
#include "support/test_support.h"

namespace profiles_test {

const char kRoot[] = "Software\\Qarn\\Tarvo\\1.5";
// 32 characters long, the length a name must have to count as a profile.
const std::string kA = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
const std::string kB = "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB";

// Answers account creation and the chooser from scripts, and counts what was asked.
struct ScriptedChoice : dialogs::IProfileChoiceUi {
    std::vector<bool> creations;               // each creation's outcome
    std::vector<std::pair<int, std::string>> chooser;  // each chooser's result and id
    // Both a count for the checks and the index of the next scripted answer.
    int created = 0, chosen = 0;
    std::vector<bool> ends_program;  // what each creation was told of a failure's outcome
    bool CreateNewAccount(std::string* id, bool giving_up_ends_program) override {
        ends_program.push_back(giving_up_ends_program);
        // Creations beyond the script fail, and a failure leaves the caller's id untouched.
        const bool ok = created < static_cast<int>(creations.size()) && creations[created];
        ++created;
        if (ok) *id = "NEW0000000000000000000000000000N";
        return ok;
    }
    int RunChooser(std::string* id) override {
        // Running out of script counts as a cancel, so a chooser loop always comes to an end.
        if (chosen >= static_cast<int>(chooser.size())) return 2;
        const auto& [result, pick] = chooser[chosen++];
        *id = pick;
        return result;
    }
};

// The rule over the number of profiles, the force flag and DefaultUser.
TEST(ProfileChoice, WhoIsStartedWithoutAsking) {
    struct Case {
        const char* what;
        std::vector<std::string> ids;
        std::string default_user;
        // Set when the user is switching profiles; a profile that would start by itself is then
        // not taken.
        bool force;
        std::string expected;  // "" when the user is asked (creation or chooser)
        int creations, choosers;
    } cases[] = {
        {"no profile: account creation", {}, "", false, "NEW0000000000000000000000000000N", 1, 0},
        {"one profile, no DefaultUser", {kA}, "", false, kA, 0, 0},
        {"one profile, switching: account creation", {kA}, "", true, "NEW0000000000000000000000000000N", 1, 0},
        {"DefaultUser names one", {kA, kB}, kB, false, kB, 0, 0},
        {"DefaultUser in another letter case", {kA, kB}, "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", false, kB, 0, 0},
        {"switching ignores DefaultUser", {kA, kB}, kB, true, kA, 0, 1},
        {"a stale DefaultUser is ignored", {kA, kB}, "CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC", false, kA, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedChoice ui;
        ui.creations = {true};
        // The chooser would always pick kA, so a result of kB can only have come from DefaultUser.
        ui.chooser = {{1, kA}};
        std::string id;
        ASSERT_TRUE(dialogs::ChooseUserProfile(c.ids, c.default_user, c.force, ui, &id));
        EXPECT_EQ(id, c.expected);
        EXPECT_EQ(ui.created, c.creations);
        EXPECT_EQ(ui.chosen, c.choosers);
    }
}

// Result 101 is the chooser's link to account creation, 2 ends the choice, and an unknown result
// such as 7 just shows the chooser again.
TEST(ProfileChoice, TheChoosersLinkCancelAndOtherResults) {
    const std::vector<std::string> two = {kA, kB};
    {
        SCOPED_TRACE("a cancelled creation from the link brings the chooser back; its cancel ends");
        ScriptedChoice ui;
        ui.creations = {false};
        // The link leads to a creation that fails, 7 is passed over and 2 ends it: three choosers
        // and one creation.
        ui.chooser = {{101, ""}, {7, ""}, {2, ""}};
        std::string id;
        EXPECT_FALSE(dialogs::ChooseUserProfile(two, "", false, ui, &id));
        EXPECT_EQ(ui.created, 1);
        EXPECT_EQ(ui.chosen, 3);
        EXPECT_EQ(ui.ends_program, std::vector<bool>{false}) << "giving up there only brings the chooser back";
    }
    {
        SCOPED_TRACE("a creation from the link starts the new profile");
        ScriptedChoice ui;
        ui.creations = {true};
        ui.chooser = {{101, ""}};
        std::string id;
        EXPECT_TRUE(dialogs::ChooseUserProfile(two, "", true, ui, &id));
        EXPECT_EQ(id, "NEW0000000000000000000000000000N");
    }
    {
        SCOPED_TRACE("no profile, or switching from the only one, and a cancelled creation: nothing starts");
        // The force flag is !ids.empty(), so the empty list runs unforced and the single profile
        // runs as a switch. No creation is scripted, so each attempt fails, and there is no
        // chooser to go back to.
        for (const auto& ids : {std::vector<std::string>{}, std::vector<std::string>{kA}}) {
            ScriptedChoice ui;
            std::string id;
            EXPECT_FALSE(dialogs::ChooseUserProfile(ids, "", !ids.empty(), ui, &id));
            EXPECT_EQ(ui.ends_program, std::vector<bool>{true}) << "the form must say that closing it ends Tarvo";
        }
    }
}

// Only 32-character names are profiles; the written profile reads back and its password
// stays out of the settings file while a secret store runs.
TEST(ProfileStore, ListsWritesAndKeepsThePasswordInTheSecretStore) {
    testsupport::ScopedHome home;
    // Declared before the store, which gets a pointer to it, so it is destroyed after the store.
    testsupport::FakeSecretStore secrets;
    dialogs::ProfileStore store(kRoot, &secrets);
    EXPECT_TRUE(store.EnumUserProfiles().empty()) << "no settings at all";
    // One character too short and one too long. Both become real keys under the root, and the
    // listing further down must still hold only the written profile.
    for (const std::string& name : {std::string(31, 'C'), std::string(33, 'D')}) {
        platform::RegKey key;
        ASSERT_TRUE(platform::RegKey::Open(platform::RegRoot::kCurrentUser, std::string(kRoot) + "\\" + name, true,
                                           &key));
    }
    dialogs::UserProfileRecord record;
    // Given in lower case; the store lists the profile and files its password under the upper-case
    // id.
    record.client_guid = "0123456789abcdef0123456789abcdef";
    record.username = "anna";
    record.password = "Secret-1";
    record.screen_name = "";
    record.email_address = "anna@example.org";
    ASSERT_TRUE(store.WriteUserProfile(record));
    EXPECT_EQ(store.EnumUserProfiles(), std::vector<std::string>{"0123456789ABCDEF0123456789ABCDEF"});

    // Starts as "x", so the empty value below proves that the read really stored something.
    std::string user, screen = "x";
    ASSERT_TRUE(store.ReadProfileNames("0123456789ABCDEF0123456789ABCDEF", &user, &screen))
        << "an empty screen name is present";
    EXPECT_EQ(user, "anna");
    EXPECT_EQ(screen, "");
    EXPECT_EQ(secrets.kept["0123456789ABCDEF0123456789ABCDEF"], "Secret-1");
    const std::string file = testsupport::ReadFile(
        platform::RegistryFileFor(platform::RegRoot::kCurrentUser, store.ProfileKeyPath(record.client_guid)));
    // Finding the address shows that this is the right file and that it was written; without that,
    // the missing password below would prove nothing.
    EXPECT_NE(file.find("anna@example.org"), std::string::npos) << file;
    EXPECT_EQ(file.find("Secret-1"), std::string::npos) << "the password went into the settings file";

    store.SetDefaultUser("0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(store.DefaultUser(), "0123456789ABCDEF0123456789ABCDEF");
    // An empty name takes the default away again, and reading it then gives an empty string.
    store.SetDefaultUser("");
    EXPECT_EQ(store.DefaultUser(), "");

    // A record without password, screen name or email address can still be written.
    dialogs::UserProfileRecord half;
    half.client_guid = kA;
    half.username = "bert";
    ASSERT_TRUE(store.WriteUserProfile(half));
    platform::RegKey section;
    // Creates the Profile section directly, with no values in it, so the key exists but the names
    // do not; reading them must then fail.
    ASSERT_TRUE(platform::RegKey::Open(platform::RegRoot::kCurrentUser, store.ProfileKeyPath(kB) + "\\Profile", true,
                                       &section));
    EXPECT_FALSE(store.ReadProfileNames(kB, &user, &screen)) << "a profile without names";
}

}  // namespace profiles_test
