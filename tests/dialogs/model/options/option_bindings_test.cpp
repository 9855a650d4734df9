// The options dialog's binding engine and page rules against an in-memory settings store.
#include "dialogs/model/options/option_bindings.h"

#include <gtest/gtest.h>

#include "core/live_option.h"
#include "dialogs/model/options/option_pages.h"
#include "dialogs/model/options/profile_update.h"
#include "dialogs/model/options/search_form_rules.h"
#include "messages/srvmsg.h"
#include "messages/srvmsg_network.h"
#include "platform/ascii.h"
#include "test_support.h"

namespace option_bindings_test {

using namespace dialogs;

// Gives each test a fresh settings store in store_ with known starting values, so a test may
// overwrite settings without touching the next one. The tests depend on these values: the name
// "alice", the password "old-secret", an away time of 5 and gender 2.
class OptionBindings : public ::testing::Test {
  protected:
    void SetUp() override {
        store_.RegisterString("ScreenName", "Profile", "alice", false);
        store_.RegisterString("EmailAddress", "Profile", "a@example.org", false);
        store_.RegisterString("Password", "Profile", "old-secret", false);
        store_.RegisterInt("AutoAwayTime", "Application", 5, false);
        store_.Register("HTTPPort", "Network", CLiveOption::kTypeDword);  // never chosen
        store_.RegisterInt("ChatAvailability", "Profile", 0, false);
        store_.RegisterInt("UserGender", "Profile", 2, false);
        store_.RegisterInt("SetAutoAway", "Application", 1, false);
        store_.Register("UserBirthday", "Profile", CLiveOption::kTypeBinary);
        const core::SystemTime zero{};
        // A birthday that was never entered is stored as an all-zero date, not as a missing value.
        store_.SetBinary("UserBirthday", &zero, sizeof zero);
        store_.RegisterInt("UserBirthdaySet", "Profile", 0, false);
        store_.RegisterInt("ShowAdultContent", "Images", 0, false);
        store_.RegisterInt("StartWithWindows", "Application", 1, false);
    }
    std::uint32_t Int(const char* name) {
        // A start value that no test expects, so a failed read cannot pass for a stored 0.
        std::uint32_t v = 12345;
        store_.GetInt(name, &v);
        return v;
    }
    CLiveOption store_;
};

TEST_F(OptionBindings, ChecksCountCharactersAndReadRanges) {
    // A row gives the setting's name, the kind of control, the control's id and the check with its
    // two numbers: the greatest length, or the lowest and highest value.
    OptionBindingTable table({{"ScreenName", kBindEdit, 11005, kCheckLength, 40, 0},
                              {"AutoAwayTime", kBindEdit, 11004, kCheckRange, 1, 120},
                              {"HTTPPort", kBindEdit, 11006, kCheckRange, 1, 65000}},
                             store_);
    std::string umlauts;
    // The limit counts characters and not bytes, so these 80 bytes pass a limit of 40, while one
    // more "x" makes 41 and fails.
    for (int i = 0; i < 40; ++i) umlauts += "\xC3\xA4";  // 40 characters, 80 bytes
    // An expected 0 means the text is accepted. An empty text passes for the port but not for the
    // away time, though both ranges start at 1. "12abc" passes because the leading 12 is read.
    struct Case {
        int control;
        std::string text;
        int expected;
    } cases[] = {
        {11005, std::string(41, 'a'), kMaxLengthStringId}, {11005, std::string(40, 'a'), 0}, {11005, umlauts, 0},
        {11005, umlauts + "x", kMaxLengthStringId},        {11004, "0", kRangeStringId},   {11004, "121", kRangeStringId},
        {11004, "-5", kRangeStringId},                     {11004, "", kRangeStringId},    {11004, "120", 0},
        {11004, "1", 0},                                   {11004, "12abc", 0},            {11006, "", 0},
        {11006, "0", kRangeStringId},                      {11006, "65000", 0},
    };
    for (const Case& c : cases) {
        ControlValue value;
        value.text = c.text;
        // Find gives a pointer that is used unchecked here, so the control id must be in the
        // table.
        const BindingVerdict verdict = table.Check(*table.Find(c.control), value);
        EXPECT_EQ(verdict.string_id, c.expected) << c.control << " '" << c.text << "'";
    }
    ControlValue long_alias;
    long_alias.text = std::string(41, 'a');
    // The message carries the numbers of the row, not a fixed text.
    EXPECT_EQ(table.Check(*table.Find(11005), long_alias).message, "The maximum length of this field is 40.");
    ControlValue zero;
    zero.text = "0";
    EXPECT_EQ(table.Check(*table.Find(11004), zero).message, "This field must be in the range of 1 to 120.");
}

TEST_F(OptionBindings, LoadsAndSavesEachKind) {
    // The list holds the item data by index, so a stored 2 loads as index 1, and index 2 is saved
    // as 1. The second member is the number of radio buttons, two in radios.
    const ControlShape gender{{0, 2, 1}, 0};  // sorted by label: Female 1, Male 2 ... as item data
    const ControlShape radios{{}, 2};
    OptionBindingTable table({{"AutoAwayTime", kBindEdit, 11004, kCheckRange, 1, 120},
                              {"HTTPPort", kBindEdit, 11005, kCheckRange, 1, 65000},
                              {"UserGender", kBindCombo, 11018, kCheckNone, 0, 0},
                              {"ChatAvailability", kBindRadio, 11012, kCheckNone, 0, 0},
                              {"SetAutoAway", kBindCheck, 11038, kCheckNone, 0, 0},
                              {nullptr, kBindEnd, 0, 0, 0, 0},
                              {"ScreenName", kBindEdit, 11099, kCheckNone, 0, 0}},
                             store_);
    // Seven rows go in. The one with the null name ends the table, so the ScreenName row behind it
    // is dropped.
    EXPECT_EQ(table.Rows().size(), 5u);  // the table ends at its end row
    ControlValue v;
    EXPECT_TRUE(table.Load(*table.Find(11004), {}, &v));
    EXPECT_EQ(v.text, "5");
    // False says that no value is stored; the text left over from the load before is cleared.
    EXPECT_FALSE(table.Load(*table.Find(11005), {}, &v));  // no port yet: an empty edit
    EXPECT_EQ(v.text, "");
    // Storing the empty edit would turn a port never chosen into a stored value.
    table.Save(*table.Find(11005), {}, v);  // and left empty it is not stored
    std::uint32_t port = 0;
    EXPECT_FALSE(store_.GetInt("HTTPPort", &port));
    v.text = "8080";
    table.Save(*table.Find(11005), {}, v);
    EXPECT_EQ(Int("HTTPPort"), 8080u);

    EXPECT_TRUE(table.Load(*table.Find(11018), gender, &v));
    EXPECT_EQ(v.index, 1);
    // No item has the data 7. The combo falls back to index 0, and the false result tells the
    // caller that this is not the stored value.
    store_.SetInt("UserGender", 7);  // not listed: the first item, reported
    EXPECT_FALSE(table.Load(*table.Find(11018), gender, &v));
    EXPECT_EQ(v.index, 0);
    v.index = 2;
    table.Save(*table.Find(11018), gender, v);
    EXPECT_EQ(Int("UserGender"), 1u);

    ControlValue none;  // no radio checked stores the last one
    table.Save(*table.Find(11012), radios, none);
    // With two buttons the last one has index 1, and this index is the stored value.
    EXPECT_EQ(Int("ChatAvailability"), 1u);
    EXPECT_TRUE(table.Load(*table.Find(11012), radios, &v));
    EXPECT_EQ(v.index, 1);

    v.checked = false;
    table.Save(*table.Find(11038), {}, v);
    EXPECT_EQ(Int("SetAutoAway"), 0u);
}

TEST_F(OptionBindings, ChangeIsExactOrIgnoresCase) {
    OptionBindingTable table({{"ScreenName", kBindEdit, 11005, kCheckLength, 40, 0},
                              {"AutoAwayTime", kBindEdit, 11004, kCheckRange, 1, 120},
                              {"UserGender", kBindCombo, 11018, kCheckNone, 0, 0}},
                             store_);
    ControlValue v;
    v.text = "ALICE";
    // The last argument asks for an exact comparison: "ALICE" differs from "alice" with it and not
    // without it.
    EXPECT_TRUE(table.IsChanged(*table.Find(11005), {}, v, true));
    EXPECT_FALSE(table.IsChanged(*table.Find(11005), {}, v, false));
    v.text = "alice";
    EXPECT_FALSE(table.IsChanged(*table.Find(11005), {}, v, true));
    v.text = "5";
    EXPECT_FALSE(table.IsChanged(*table.Find(11004), {}, v, true));
    v.index = 0;
    // Index 0 has the data 0, and the store holds 2.
    EXPECT_TRUE(table.IsChanged(*table.Find(11018), {{0, 1, 2}, 0}, v, true));
    // The list has no item for the stored 2, so the combo could not show it. Index 0 is then a
    // fallback and no choice by the user, and it must not count as a change.
    EXPECT_FALSE(table.IsChanged(*table.Find(11018), {{0, 1}, 0}, v, true));  // stored value not listed
}

TEST_F(OptionBindings, BirthdayNeverEnteredStaysZeroAndAnEnteredOneIsMarkedSet) {
    OptionBindingTable table({{"UserBirthday", kBindDate, 11019, kCheckNone, 0, 0}}, store_);
    const OptionBinding& row = table.Rows()[0];
    // Taken once, before the first save; both ApplyOptionsAfterOk calls below get this same state.
    const OptionsBefore before = ReadOptionsBefore(store_);
    ControlValue v;
    // The all-zero date loads as no date at all, and saving no date leaves UserBirthdaySet at 0.
    EXPECT_FALSE(table.Load(row, {}, &v));
    EXPECT_FALSE(v.date.has_value());
    EXPECT_FALSE(table.IsChanged(row, {}, v, true));
    table.Save(row, {}, v);
    // The host has no callbacks set, so applying the options must also work without them.
    ApplyOptionsAfterOk(store_, before, {}, {});
    EXPECT_EQ(Int("UserBirthdaySet"), 0u);

    core::SystemTime date;
    date.wYear = 1980;
    date.wMonth = 6;
    date.wDay = 15;
    v.date = date;
    EXPECT_TRUE(table.IsChanged(row, {}, v, true));
    table.Save(row, {}, v);
    ApplyOptionsAfterOk(store_, before, {}, {});
    // Now that a real date is stored, applying the options sets the mark, although the changes
    // passed in are empty.
    EXPECT_EQ(Int("UserBirthdaySet"), 1u);
    ControlValue back;
    EXPECT_TRUE(table.Load(row, {}, &back));
    EXPECT_EQ(back.date->wYear, 1980);
    EXPECT_EQ(back.date->wDay, 15);
}

TEST(OptionsLayout, MasksChooseCategoriesAndPages) {
    // The argument is a mask of pages. These three pages belong to one category, so a single entry
    // comes back.
    const auto profile = OptionsLayout(kProfileOptionsPages);
    ASSERT_EQ(profile.size(), 1u);
    EXPECT_EQ(profile[0].name_id, 17010);
    EXPECT_EQ(profile[0].pages, (std::vector<unsigned>{kPageMoreAboutMe, kPagePhysicalAddress, kPageElectronicAddress}));
    // The first argument is the wanted page or category and the second the mask of what is shown.
    EXPECT_EQ(FirstOptionsPage(kPageMoreAboutMe, kProfileOptionsPages), kPageMoreAboutMe);
    const auto pictures = OptionsLayout(kPagePicturesCategory);
    ASSERT_EQ(pictures.size(), 1u);
    // A category can be listed without pages of its own, and then there is no first page: the
    // result is 0.
    EXPECT_TRUE(pictures[0].pages.empty());
    EXPECT_EQ(FirstOptionsPage(kPagePicturesCategory, kPagePicturesCategory), 0u);
    // The identity page is not in the profile mask, so 0 comes back and not some other page.
    EXPECT_EQ(FirstOptionsPage(kPageIdentity, kProfileOptionsPages), 0u);
    EXPECT_EQ(OptionsLayout(kAllOptionsPages).size(), 5u);
}

TEST(OptionsLayout, ValueLabelLists) {
    // The parts are value and label in turn. "x" is no number, so its pair is dropped, and the
    // final 4 has no label. That leaves the values 0, 1 and 3.
    const auto items = ParseValueLabelList("0|No Minimum|1|256 Colors|x|bad|3|16.7 Million Colors|4");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1], (std::pair<std::uint32_t, std::string>{1, "256 Colors"}));
    EXPECT_EQ(items[2].first, 3u);
    EXPECT_TRUE(ParseValueLabelList("").empty());
    // The item with value 0 ends up at index 2, so a combo's index must not be taken for its
    // value.
    const auto gender = ComboItems(17004);  // sorted by label
    ASSERT_EQ(gender.size(), 3u);
    EXPECT_EQ(gender[0].second, "Female");
    EXPECT_EQ(gender[2].first, 0u);
}

TEST_F(OptionBindings, IdentityRules) {
    struct Case {
        // The texts are alias, e-mail address, old password, new password and its repetition.
        IdentityInput input;
        // 0 accepts the input; 17020 stands for a wrong old password and 17021 for a repetition
        // that differs, here just by the case of one letter. Entering the stored password as the
        // new one changes nothing and needs no old password. An accepted new password sets both
        // flags, a new alias the first alone.
        int string_id;
        bool changed, password;
    } cases[] = {
        {{"alice", "a@example.org", "", "", ""}, 0, false, false},
        {{"Alice", "a@example.org", "", "", ""}, 0, true, false},                         // alias only
        {{"alice", "a@example.org", "", "old-secret", "old-secret"}, 0, false, false},    // same as stored
        {{"alice", "a@example.org", "wrong", "new-secret", "new-secret"}, 17020, false, false},
        {{"alice", "a@example.org", "old-secret", "new-secret", "new-Secret"}, 17021, false, false},
        {{"alice", "a@example.org", "old-secret", "new-secret", "new-secret"}, 0, true, true},
    };
    for (const Case& c : cases) {
        const IdentityVerdict v = CheckIdentity(store_, c.input);
        EXPECT_EQ(v.string_id, c.string_id) << c.input.alias << "/" << c.input.new_password;
        EXPECT_EQ(v.identity_changed, c.changed) << c.input.alias << "/" << c.input.new_password;
        EXPECT_EQ(v.password_change, c.password) << c.input.alias << "/" << c.input.new_password;
    }
}

TEST_F(OptionBindings, AfterOkTheNewPasswordIsKeptOnlyWhenTheServiceTookIt) {
    for (bool accepted : {false, true}) {
        // Both passes use one store, so the password left by the pass before has to be put back.
        store_.SetString("Password", "old-secret");
        std::vector<std::string> calls;
        OptionsAfterHost host;
        host.is_online = [] { return true; };
        // The result says whether the update succeeded; identity_accepted says whether the service
        // took the new identity. Here both agree.
        host.run_update = [&](const OptionsChanges& changes, bool* identity_accepted) {
            calls.push_back("update " + changes.new_password);
            *identity_accepted = accepted;
            return accepted;
        };
        host.show_error = [&](int id) { calls.push_back("error " + std::to_string(id)); };
        host.profile_changed = [&] { calls.push_back("changed"); };
        OptionsChanges changes;
        changes.identity = true;
        changes.new_password = "new-secret";
        ApplyOptionsAfterOk(store_, ReadOptionsBefore(store_), changes, host);
        std::string password;
        store_.GetString("Password", &password);
        // The new password must not be stored ahead of the answer: after a refusal the stored one
        // would no longer match the one the service knows.
        EXPECT_EQ(password, accepted ? "new-secret" : "old-secret");
        // The error is shown before profile_changed, which runs after a refusal too.
        const std::vector<std::string> expected =
            accepted ? std::vector<std::string>{"update new-secret", "changed"}
                     : std::vector<std::string>{"update new-secret", "error 17023", "changed"};
        EXPECT_EQ(calls, expected);
    }
}

TEST_F(OptionBindings, AfterOkOfflineSendsNothingButKeepsAutostartAndBroadcast) {
    // Must be read before the two settings change, because their old values are what
    // ApplyOptionsAfterOk compares with.
    const OptionsBefore before = ReadOptionsBefore(store_);
    store_.SetInt("StartWithWindows", 0);
    store_.SetInt("ShowAdultContent", 1);
    std::vector<std::string> calls;
    OptionsAfterHost host;
    host.is_online = [] { return false; };
    host.broadcast_album_info = [&] { calls.push_back("albums"); };
    host.set_autostart = [&](bool on) { calls.push_back(on ? "autostart on" : "autostart off"); };
    host.run_update = [&](const OptionsChanges&, bool*) {
        calls.push_back("update");
        return true;
    };
    OptionsChanges changes;
    // Both would call for an update when online. Offline, run_update is not called and no error is
    // shown.
    changes.identity = changes.profile = true;
    ApplyOptionsAfterOk(store_, before, changes, host);
    // Autostart went from 1 to 0 and the adult content setting from 0 to 1, so both calls follow,
    // the album broadcast first.
    EXPECT_EQ(calls, (std::vector<std::string>{"albums", "autostart off"}));
}

// What OK stored reaches the profile's settings file at once, online or not: the new screen
// name is what the file holds before any sign-out or restart.
TEST(OptionsAfterOk, TheStoredSettingsReachTheProfilesFile) {
    testsupport::ScopedHome home;
    const std::string id = "0123456789ABCDEF0123456789ABCDEF";
    // Both passes use the same id. The second starts from the file the first left, so the name is
    // set back to "alice" before the check.
    for (bool online : {false, true}) {
        CLiveOption store;
        ASSERT_TRUE(store.Open("Software\\Qarn\\Tarvo\\1.5\\" + id));
        store.RegisterString("ScreenName", "Profile", "", true);
        store.SetString("ScreenName", "alice");
        store.Flush();
        // The file name is the id in small letters.
        const std::string file = home.config() + "/Qarn/Tarvo/1.5/" + platform::AsciiLower(id) + ".reg";
        // Proves that the path is right and the old name is in the file, so that the check at the
        // end can show a change.
        ASSERT_NE(testsupport::ReadFile(file).find("\"alice\""), std::string::npos);

        const OptionsBefore before = ReadOptionsBefore(store);
        const std::string renamed = online ? "Alice Online" : "Alice Offline";
        store.SetString("ScreenName", renamed);  // the Identity page's OK
        OptionsChanges changes;
        changes.identity = true;
        OptionsAfterHost host;
        host.is_online = [online] { return online; };
        host.run_update = [](const OptionsChanges&, bool* accepted) {
            *accepted = false;  // the service refused it, or never answered
            return false;
        };
        ApplyOptionsAfterOk(store, before, changes, host);
        // The test does not flush after setting the new name, so the write has to come from
        // ApplyOptionsAfterOk, also when the update was refused.
        EXPECT_NE(testsupport::ReadFile(file).find("\"" + renamed + "\""), std::string::npos)
            << testsupport::ReadFile(file);
        // Closed before the next pass opens the same key with a new store.
        store.Close();
    }
}

TEST_F(OptionBindings, IdentityRequestCarriesTheNewPasswordOnlyWhenGiven) {
    store_.RegisterInt("ConnectionSpeed", "Network", 3, false);
    auto plain = BuildIdentityUpdate(store_, "");
    ASSERT_TRUE(plain->request && plain->request->UpdateNetworkIdentity);
    // Without a new password the request carries the stored one, not an empty text.
    EXPECT_EQ(plain->request->UpdateNetworkIdentity->Password, "old-secret");
    EXPECT_EQ(plain->request->UpdateNetworkIdentity->Alias, "alice");
    // The stored number 3 is sent as four digits.
    EXPECT_EQ(plain->request->UpdateNetworkIdentity->Speed, "0003");
    EXPECT_EQ(BuildIdentityUpdate(store_, "new-secret")->request->UpdateNetworkIdentity->Password, "new-secret");
}

// Each flag adds one step, and OnAnswer gives true with the answer that completes the last one. A
// failed answer still counts as a step, so the remaining ones are waited for. The error stays
// remembered after a later success, and so does the accepted identity from the first answer.
TEST(ProfileUpdateProgress, CountsStepsAndRemembersFailures) {
    ProfileUpdateProgress all(true, true, true);
    EXPECT_EQ(all.steps(), 3);
    EXPECT_FALSE(all.OnAnswer(true, true));
    EXPECT_FALSE(all.OnAnswer(false));
    EXPECT_TRUE(all.OnAnswer(true));
    EXPECT_TRUE(all.HasError());
    EXPECT_TRUE(all.IdentityAccepted());
    ProfileUpdateProgress none(false, false, false);
    EXPECT_FALSE(none.Done());  // nothing to wait for: only Cancel ends it
}

TEST(SearchFormRules, StartAndChoice) {
    // The arguments are the search words, whether the search is public, and whether the user is
    // signed in. An empty text is refused even when signed in.
    EXPECT_FALSE(SearchStartEnabled("", false, true));
    EXPECT_TRUE(SearchStartEnabled("   ", false, false));  // blanks are words
    EXPECT_FALSE(SearchStartEnabled("cat", true, false));   // public needs the sign-in
    EXPECT_TRUE(SearchStartEnabled("cat", true, true));
    EXPECT_TRUE(SearchStartEnabled("cat", false, false));
    // With the first argument false, the public choice is cleared as well as disabled, although
    // the second asked for it. A choice left checked could not be undone by the user.
    const SearchChoice off = ApplySearchChoice(false, true);
    EXPECT_FALSE(off.public_enabled);
    EXPECT_FALSE(off.public_checked);
    EXPECT_TRUE(ApplySearchChoice(true, true).public_checked);

    // The character at each position sets the tick with the same index; a map that is too short
    // leaves the rest unticked.
    const auto ticks = TicksFromTypeMap("0101");
    EXPECT_EQ(ticks, (std::array<bool, 4>{false, true, false, true}));
    EXPECT_EQ(TicksFromTypeMap("1"), (std::array<bool, 4>{true, false, false, false}));
    // The four ticks fill the first four characters, and 26 zeros bring the map to its full 30.
    const std::string map = TypeMapForSearch({true, false, false, true});
    EXPECT_EQ(map.size(), 30u);
    EXPECT_EQ(map, "1001" + std::string(26, '0'));
}

}  // namespace option_bindings_test
