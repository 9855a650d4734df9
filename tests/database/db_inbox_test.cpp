// Inbox items, e-mail addresses and stored messages through the DB functions, on a real
// database and database thread.
#include "database/db_inbox.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/guid_key.h"
#include "database/db_generic_cmds.h"
#include "db_social_test_support.h"

namespace {

// kItemLower is kItem with its letters in lower case, so a lookup with one for a row stored under
// the other shows that letter case does not matter. kOther differs in its first four characters
// only.
constexpr const char* kItem = "AAAA0000BBBB1111CCCC2222DDDD3333";
constexpr const char* kItemLower = "aaaa0000bbbb1111cccc2222dddd3333";
constexpr const char* kOther = "EEEE0000BBBB1111CCCC2222DDDD3333";

class InboxTest : public dbsocial::SocialDBTest {
  protected:
    // Builds the string from the whole byte vector, length included, so a terminator stored with
    // the text would make the comparisons in the tests fail.
    std::string StoredText(const CT_InBox& row) {
        std::vector<std::uint8_t> bytes;
        DBGetTextBlob(&row, &bytes);
        return std::string(bytes.begin(), bytes.end());
    }
};

TEST_F(InboxTest, ItemsAreAddedWithTheirTextUpdatedReadAndDeleted) {
    CT_InBox item;
    item.INUni.SetValue(kItem);
    item.INType.SetValue("0003");
    item.INAlias.SetValue("Anna's album");
    ASSERT_EQ(1, DBSimpleAdd(&item));
    // The line break, double quotes, dashes, apostrophe and percent sign would each do harm if the
    // text were pasted into an SQL statement or used as a format string; they have to come back
    // unchanged.
    const std::string text = "Look at these\n\"pictures\" -- it's 100% me";
    ASSERT_EQ(1, DBUpdateInboxText(&item, text));
    EXPECT_EQ(text, StoredText(item));
    EXPECT_EQ(std::to_string(text.size()), Query("SELECT LENGTH(INText) FROM InBox"));  // no terminator

    // An empty text updates the columns instead and leaves the text.
    item.INRStat.SetValue("0001");
    ASSERT_EQ(1, DBUpdateInboxText(&item, ""));
    EXPECT_EQ("0001", Query("SELECT INRStat FROM InBox"));
    EXPECT_EQ(text, StoredText(item));
    item.INRStat.SetValue("0002");
    ASSERT_EQ(1, DBUpdateInbox(&item));
    EXPECT_EQ("0002", Query("SELECT INRStat FROM InBox"));

    // A row without INUni changes nothing.
    CT_InBox keyless;
    // The status 0009 is used nowhere else in this test, so a single stray write would show in the
    // count below. Both calls still return 1: a result of 1 does not prove that a row was changed.
    keyless.INRStat.SetValue("0009");
    EXPECT_EQ(1, DBUpdateInbox(&keyless));
    EXPECT_EQ(1, DBUpdateInboxText(&keyless, "lost"));
    EXPECT_EQ(0, Count("InBox WHERE INRStat = '0009'"));

    CT_InBox read;
    ASSERT_EQ(1, DBGetMatchingUniGuid(kItemLower, &read));
    EXPECT_EQ("Anna's album", read.INAlias.Value());
    CT_InBox missing;
    // The alias is set beforehand to show that a lookup without a match leaves the caller's row as
    // it was.
    missing.INAlias.SetValue("kept");
    EXPECT_EQ(0, DBGetMatchingUniGuid(kOther, &missing));
    EXPECT_EQ("kept", missing.INAlias.Value());
    EXPECT_EQ(0, DBGetMatchingUniGuid("", &missing));  // even though the row's INUni is "" too

    // With a second row in the table the listing has to return two entries, and looking one up by
    // its INUni has to give the status last written to that row, 0002.
    CT_InBox other;
    other.INUni.SetValue(kOther);
    ASSERT_EQ(1, DBSimpleAdd(&other));
    CCacheStringToPtr<CT_InBox> cache;
    ASSERT_EQ(1, DBFetchInbox(&cache));
    ASSERT_EQ(2, cache.GetCount());
    EXPECT_EQ("0002", cache.Lookup(kItem)->INRStat.Value());

    // The item is deleted by its key: one of the two rows stays. Null arguments are answered with
    // 0.
    ASSERT_EQ(1, DBDeleteInboxItem(&item));
    EXPECT_EQ(1, Count("InBox"));
    EXPECT_EQ(0, DBDeleteInboxItem(nullptr));
    EXPECT_EQ(0, DBFetchInbox(nullptr));
}

TEST_F(InboxTest, FailedStatementsAreReported) {
    CCacheStringToPtr<CT_InBox> inbox;
    CCacheStringToPtr<CT_Email> emails;
    // An empty table gives 1 with nothing added, a failed statement gives 0, so callers can tell
    // the two apart. The successful fetches have to come before the tables are broken.
    ASSERT_EQ(1, DBFetchInbox(&inbox));  // empty tables: nothing added
    ASSERT_EQ(1, DBFetchEmails(&emails));
    EXPECT_EQ(0, inbox.GetCount());
    BreakTable("InBox");
    BreakTable("Email");
    EXPECT_EQ(0, DBFetchInbox(&inbox));
    EXPECT_EQ(0, DBFetchEmails(&emails));
    CT_InBox item;
    // A row without a key got 1 from DBUpdateInbox in the test above, so the item needs one here
    // for the failure to show.
    item.INUni.SetValue(kItem);
    EXPECT_EQ(0, DBUpdateInbox(&item));
    EXPECT_EQ(0, DBGetMatchingUniGuid(kItem, &item));
}

TEST_F(InboxTest, EmailAddresses) {
    // DBAddEmail makes the GUID itself and hands it back; the later update and delete find their
    // row by it.
    std::string anna_guid;
    ASSERT_EQ(1, DBAddEmail("Anna", "anna@example.org", &anna_guid));
    EXPECT_TRUE(IsGuidText(anna_guid));
    std::string bert_guid;
    ASSERT_EQ(1, DBAddEmail("Bert", "bert@example.org", &bert_guid));

    // Name and address both change while the GUID stays the same. The apostrophe in the name has
    // to survive the update.
    ASSERT_EQ(1, DBUpdateEmail("Anna O'Neill", "anna@example.net", anna_guid));
    CCacheStringToPtr<CT_Email> cache;
    ASSERT_EQ(1, DBFetchEmails(&cache));
    ASSERT_EQ(2, cache.GetCount());
    EXPECT_EQ("Anna O'Neill", cache.Lookup(anna_guid)->EM_Name.Value());
    EXPECT_EQ("anna@example.net", cache.Lookup(anna_guid)->EM_Address.Value());

    ASSERT_EQ(1, DBDeleteEmail(bert_guid));
    EXPECT_EQ(1, Count("Email"));

    // The new GUID comes back even when the insert fails.
    BreakTable("Email");
    std::string failed_guid;
    EXPECT_EQ(0, DBAddEmail("Carl", "carl@example.org", &failed_guid));
    EXPECT_TRUE(IsGuidText(failed_guid));
    EXPECT_NE(anna_guid, failed_guid);
}

TEST_F(InboxTest, StoredMessages) {
    // Both variables start with values the call must replace: with no row, text becomes empty and
    // found becomes 0.
    std::string text = "kept";
    int found = -1;
    // No row: the call succeeds, nothing is found.
    ASSERT_EQ(1, DBGetMsg("0001", &text, &found));
    EXPECT_EQ(0, found);
    EXPECT_EQ("", text);
    EXPECT_EQ(0, DBUpdateMsg("0001", "nowhere to go"));  // there is no row to write into

    ASSERT_EQ(1, DBAddMsg("0001", "Hello,\nhere's the album"));
    EXPECT_EQ("24", Query("SELECT LENGTH(ME_Txt) FROM Msg"));  // 23 characters and the zero
    ASSERT_EQ(1, DBGetMsg("0001", &text, &found));
    EXPECT_EQ(1, found);
    EXPECT_EQ("Hello,\nhere's the album", text);
    // The found argument is optional; null is accepted when the caller wants the text only.
    ASSERT_EQ(1, DBGetMsg("0001", &text, nullptr));
    EXPECT_EQ("Hello,\nhere's the album", text);

    // An empty text is stored as one zero byte and read back empty, found.
    ASSERT_EQ(1, DBUpdateMsg("0001", ""));
    EXPECT_EQ("1", Query("SELECT LENGTH(ME_Txt) FROM Msg"));
    // An empty message and a missing one both read back as an empty text, so found is the only
    // thing that separates them: 1 here, 0 after the delete below.
    ASSERT_EQ(1, DBGetMsg("0001", &text, &found));
    EXPECT_EQ(1, found);
    EXPECT_EQ("", text);

    ASSERT_EQ(1, DBDeleteMsg("0001"));
    ASSERT_EQ(1, DBGetMsg("0001", &text, &found));
    EXPECT_EQ(0, found);
    EXPECT_EQ(0, DBGetMsg("0001", nullptr, &found));

    BreakTable("Msg");
    EXPECT_EQ(0, DBAddMsg("0001", "x"));
    EXPECT_EQ(0, DBGetMsg("0001", &text, &found));
    EXPECT_EQ(0, found);
}

}  // namespace
