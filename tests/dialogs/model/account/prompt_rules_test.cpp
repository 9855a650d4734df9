/*
 * Checks password comparison, the silencing of notices and the inbox signal settings against a
 * CLiveOption store that the fixture fills anew for each test. A PasswordCheck is built either
 * from the stored password or from plain text, and checking against it gives 0 for a match, 17020
 * for a wrong existing password and 17021 for a confirmation that differs. The notice and signal
 * tests write through one helper and read back through another, so both sides must agree on a
 * setting's name and on which value means on.
 */
#include "dialogs/model/account/prompt_rules.h"

#include <gtest/gtest.h>

#include "core/live_option.h"
#include "core/settings_table.h"

namespace prompt_rules_test {

class PromptRules : public ::testing::Test {
  protected:
    void SetUp() override {
        store_.RegisterString("ShowAdultPassword", "Images", "", false);
        for (const char* name : {"InboxSignalInvite", "InboxSignalContact", "InboxSignalComments"}) {
            store_.RegisterInt(name, "Application", 1, false);
        }
        // Starts at 0 while the other three signals start at 1, so a read that mixed up invite and
        // album would fail the first two signal expectations.
        store_.RegisterInt("InboxSignalAlbum", "Application", 0, false);
    }
    CLiveOption store_;
};

// The stored hash and a plain expected text must refuse the same near misses.
TEST_F(PromptRules, PasswordIsComparedWholeAndCaseSensitive) {
    // 42 characters with mixed case and spaces, so cuts to 6 and 41 characters, one more digit or
    // a changed first letter are all near misses.
    const std::string password = "Secret pass 123456789012345678901234567890";
    ASSERT_TRUE(settings::SetShowAdultPassword(store_, password));
    struct Case {
        std::string typed;
        bool accepted;
    } cases[] = {
        {password, true},
        {"", false},
        {password.substr(0, 6), false},                // only its beginning
        {password.substr(0, password.size() - 1), false},
        {password + "0", false},                       // goes on beyond it
        {"secret pass 123456789012345678901234567890", false},  // letter case
        {" " + password, false},                       // nothing trimmed
    };
    // The first check takes its expectation from store_, so it must be built after the password
    // has been stored.
    const dialogs::PasswordCheck checks[] = {dialogs::AdultPasswordCheck(store_),
                                             dialogs::ExactPasswordCheck(password)};
    for (const auto& check : checks) {
        for (const Case& c : cases) {
            EXPECT_EQ(dialogs::CheckEnteredPassword(check, c.typed), c.accepted ? 0 : 17020) << "[" << c.typed << "]";
        }
    }
}

TEST_F(PromptRules, SetPasswordChecksExistingFirstThenConfirmation) {
    const auto current = dialogs::ExactPasswordCheck("old");
    struct Case {
        const char* existing;
        const char* new_password;
        const char* confirmation;
        int want;
    } cases[] = {
        {"old", "new", "new", 0},
        {"Old", "new", "new", 17020},
        {"wrong", "new", "other", 17020},  // the existing password is judged first
        {"old", "new", "New", 17021},
        {"old", "", "", 0},  // clears the password
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dialogs::CheckNewPassword(current, c.existing, c.new_password, c.confirmation), c.want)
            << c.existing << "/" << c.new_password << "/" << c.confirmation;
    }
    // No password set: only an empty existing-password edit is the current one.
    const auto none = dialogs::AdultPasswordCheck(store_);
    // This test never stores a password, so store_ has only what SetUp registered. The pair a/a
    // agrees, which leaves the existing password as the only thing judged.
    EXPECT_EQ(dialogs::CheckNewPassword(none, "", "a", "a"), 0);
}

TEST_F(PromptRules, NoticeShownUntilSilencedEvenWhenNeverDeclared) {
    store_.RegisterInt("ShowDownloadHelper", "Application", 1, false);
    EXPECT_TRUE(dialogs::ShouldShowNotice(store_, "ShowDownloadHelper"));
    store_.SetInt("ShowDownloadHelper", 0);
    EXPECT_FALSE(dialogs::ShouldShowNotice(store_, "ShowDownloadHelper"));

    // A setting nobody stored or declared is shown, and silencing it sticks.
    EXPECT_TRUE(dialogs::ShouldShowNotice(store_, "NeverStored"));
    dialogs::SilenceNotice(store_, "NeverStored");
    EXPECT_FALSE(dialogs::ShouldShowNotice(store_, "NeverStored"));
    // Passing false takes the silence back, so the argument means "do not show again" and not
    // "show".
    dialogs::StoreWarningChoice(store_, "NeverStored", false);
    EXPECT_TRUE(dialogs::ShouldShowNotice(store_, "NeverStored"));
}

TEST_F(PromptRules, InboxSignalsLeaveTheAlbumSettingAlone) {
    EXPECT_TRUE(dialogs::IsInboxSignalInviteOn(&store_));
    EXPECT_FALSE(dialogs::IsInboxSignalAlbumOn(&store_));
    // 7 counts as on but is neither 0 nor 1, so rewriting the setting as a plain on/off value
    // would show up in the raw read at the end.
    store_.SetInt("InboxSignalAlbum", 7);
    // Only the middle value is true and it belongs to contact; invite and comments, registered as
    // 1, must both be turned off.
    dialogs::StoreInboxSignals(store_, {false, true, false});
    EXPECT_FALSE(dialogs::IsInboxSignalInviteOn(&store_));
    EXPECT_TRUE(dialogs::IsInboxSignalContactOn(&store_));
    EXPECT_FALSE(dialogs::IsInboxSignalCommentsOn(&store_));
    EXPECT_TRUE(dialogs::IsInboxSignalAlbumOn(&store_));
    std::uint32_t album = 0;
    ASSERT_TRUE(store_.GetInt("InboxSignalAlbum", &album));
    EXPECT_EQ(album, 7u);
}

}  // namespace prompt_rules_test
