// What the profile dialog shows of a contact row.
#include "dialogs/model/contacts/profile_dlg_rules.h"

#include <gtest/gtest.h>

#include "database/db_tables.h"

namespace profile_dlg_rules_test {

// The first label is the alias, else the user name, else a fixed text. The second is filled just
// when both names are given and differ, so a lone user name moves up to the first label.
TEST(ProfileDlgRules, NameLabels) {
    struct Case {
        const char *alias, *user, *first, *second;
    } cases[] = {
        {"Anna", "anna77", "Anna", "anna77"},
        {"anna77", "anna77", "anna77", ""},  // the same name once
        {"", "anna77", "anna77", ""},
        {"Anna", "", "Anna", ""},
        {"", "", "Name not currently available", ""},
    };
    for (const Case& c : cases) {
        const dialogs::ProfileNameLabels labels = dialogs::ProfileNames(c.alias, c.user);
        EXPECT_EQ(labels.alias, c.first) << c.alias << "/" << c.user;
        EXPECT_EQ(labels.user, c.second) << c.alias << "/" << c.user;
    }
}

TEST(ProfileDlgRules, RowFieldsGenderAndBirthday) {
    CT_ContactBaseInfo row;
    row.CB_Alias.SetValue("Anna");
    row.CB_Usernam.SetValue("anna77");
    row.CE_FullNam.SetValue("Anna Berg");
    row.CB_Birthda.SetValue("2010-06-01");  // born after 2002: still a date
    row.CB_GenderF.SetValue("3");
    row.CE_City.SetValue("Turku");
    row.CB_LocalA.SetValue("Sis");
    const dialogs::ProfileView v = dialogs::ProfileViewOf(row);
    // The expected text has two blanks between day and year.
    EXPECT_EQ(v.birthday, "June 01  2010");
    EXPECT_EQ(v.gender, "Not Specified");
    EXPECT_EQ(v.full_name, "Anna Berg");
    EXPECT_EQ(v.city, "Turku");
    EXPECT_EQ(v.local_alias, "Sis");

    // A stored "3" is an answer of its own, while an empty code and an unlisted one such as "0009"
    // both read "Unknown".
    const std::pair<const char*, const char*> genders[] = {
        {"1", "Female"}, {"2", "Male"}, {"3", "Not Specified"}, {"", "Unknown"}, {"0009", "Unknown"}};
    for (const auto& [code, text] : genders) EXPECT_EQ(dialogs::ProfileGenderText(code), text) << code;
    // An empty birthday and an unreadable one get different texts: month 13 is no date, so the
    // second gives "No date set".
    EXPECT_EQ(dialogs::ProfileBirthdayText(""), "(Not available)");
    EXPECT_EQ(dialogs::ProfileBirthdayText("1970-13-01"), "No date set");
    // A case-only change of the local alias is a change.
    EXPECT_TRUE(dialogs::LocalAliasChanged("sis", "Sis"));
    EXPECT_FALSE(dialogs::LocalAliasChanged("Sis", "Sis"));
}

}  // namespace profile_dlg_rules_test
