/*
 * Checks how chosen address entries are copied into a map: entries without a record are skipped,
 * the copies lose their guid, and the flag decides between all entries and just one.
 */
#include "controls/model/email_records.h"

#include <gtest/gtest.h>

#include <string>

namespace controls {
namespace {

// The guid is filled so that its clearing in the copy can be seen.
EmailAddressRecord Rec(const std::string& name) { return {name, "guid-" + name, name + "@example.org", "x"}; }

TEST(EmailRecords, CopiesTheChosenEntries) {
    EmailChoices chosen{{"c", Rec("carol")}, {"a", Rec("ann")}, {"b", Rec("bob")}, {"n", std::nullopt}};
    EmailAddressMap many;
    // Four keys are chosen but "n" holds no record, hence 3.
    EXPECT_EQ(CopyChosenAddresses(chosen, true, &many), 3);
    ASSERT_EQ(many.size(), 3u);
    for (const auto& [key, rec] : many) {
        EXPECT_TRUE(rec.guid.empty()) << key;
        EXPECT_EQ(rec.email, rec.name + "@example.org");
    }

    EmailAddressMap one;
    EXPECT_EQ(CopyChosenAddresses(chosen, false, &one), 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one.begin()->first, "a");  // the first in key order

    // A key already present takes the new record; long texts are kept whole.
    EmailAddressMap filled{{"a", Rec("old")}};
    const std::string long_name(600, 'n');
    EXPECT_EQ(CopyChosenAddresses({{"a", EmailAddressRecord{long_name, "g", "e", ""}}}, true, &filled), 1);
    EXPECT_EQ(filled.at("a").name, long_name);
    EXPECT_TRUE(filled.at("a").guid.empty());
}

}  // namespace
}  // namespace controls
