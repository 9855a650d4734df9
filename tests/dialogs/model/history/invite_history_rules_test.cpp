// The invitation history's texts, icons, row order and notices without a window.
#include "dialogs/model/history/invite_history_rules.h"

#include <gtest/gtest.h>

#include <memory>

namespace invite_history_rules_test {

using namespace dialogs::history;

// Rows cannot be copied: each case makes its own.
std::shared_ptr<CT_InviteRecord> Invite(const char* type, int sending, int web = 0, int program = 0,
                                        const char* name = "", const char* email = "") {
    // Held by shared_ptr, the record can stand in a case table and also be a temporary: in
    // RecipientText(*Invite(...)) it lives until the full expression ends.
    auto r = std::make_shared<CT_InviteRecord>();
    r->IRType.SetValue(type);
    r->IRStatSE.value = sending;
    r->IRStatWV.value = web;
    r->IRStatPV.value = program;
    r->IRName.SetValue(name);
    r->IREmail.SetValue(email);
    return r;
}

// The linked texts of "0002" and "1002" start with a marker, and the marker differs between the
// two. Passing false drops it, so both read the same. An empty status is treated like "0000", as a
// failed delivery.
TEST(InviteHistoryTexts, BatchStatuses) {
    struct Case {
        const char* status;
        const char* linked;
        const char* plain;
    } cases[] = {
        {"0001", "Publishing invite...", "Publishing invite..."},
        {"0002", ":://View web album", "View web album"},
        {"1002", "//::View web album", "View web album"},
        {"0003", "Web album expired", "Web album expired"},
        {"0000", "Delivery failed", "Delivery failed"},
        {"", "Delivery failed", "Delivery failed"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.linked, BatchStatusText(c.status)) << c.status;
        EXPECT_EQ(c.plain, BatchStatusText(c.status, false)) << c.status;
    }
    // The album opens for just those two of the tested statuses whose text carries the marker.
    EXPECT_TRUE(CanOpenWebAlbum("0002"));
    EXPECT_TRUE(CanOpenWebAlbum("1002"));
    EXPECT_FALSE(CanOpenWebAlbum("0003"));
    EXPECT_FALSE(CanOpenWebAlbum("0001"));
}

// The view counts are looked at first: a record with sending state -1 and 3 web views reads "Web
// views: 3", not failed. Without views the sign of the sending state decides: -1 and -5 are
// failures, 0 is still sending, 1 and 7 are sent. The type "0002" picks the member wording.
TEST(InviteHistoryTexts, InvitationStatusFromSendingStateAndViews) {
    struct Case {
        std::shared_ptr<CT_InviteRecord> invite;
        const char* text;
    } cases[] = {
        {Invite("0002", -1), "Tarvo invite delivery failed"},
        {Invite("0001", -5), "Email delivery failed: check address"},
        {Invite("0002", 0), "Sending Tarvo invite..."},
        {Invite("0001", 0), "Sending email..."},
        {Invite("0002", 1), "Tarvo invite sent"},
        {Invite("0009", 7), "Email invite sent"},  // any type but a member's is e-mail
        // Views replace the sending state.
        {Invite("0001", -1, 3, 0), "Web views: 3"},
        {Invite("0002", 1, 0, 4), "Tarvo views: 4"},
        {Invite("0001", 1, 3, 4), "Web views: 3 / Tarvo views: 4"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, InviteStatusText(*c.invite)) << c.text;
}

TEST(InviteHistoryTexts, RecipientAndIcons) {
    // A member is shown by name even though an address is stored. An e-mail recipient shows the
    // address, with the name in front when there is one.
    EXPECT_EQ("Ann", RecipientText(*Invite("0002", 1, 0, 0, "Ann", "ann@example.org")));
    EXPECT_EQ("bo@example.org", RecipientText(*Invite("0001", 1, 0, 0, "", "bo@example.org")));
    EXPECT_EQ("Bo (bo@example.org)", RecipientText(*Invite("0001", 1, 0, 0, "Bo", "bo@example.org")));
    EXPECT_EQ(kIconMemberOnline, InviteIconOf(*Invite("0002", 1), true));
    EXPECT_EQ(kIconMemberOffline, InviteIconOf(*Invite("0002", 1), false));
    // The online flag chooses between the two member icons; an e-mail invite keeps its own icon
    // even when the flag is true.
    EXPECT_EQ(kIconEmail, InviteIconOf(*Invite("0001", 1), true));
    CT_InviteBatch batch;
    batch.IBIType.SetValue("0001");
    EXPECT_EQ(kIconPrivateBatch, BatchIconOf(batch));
    batch.IBIType.SetValue("0000");
    EXPECT_EQ(kIconBatch, BatchIconOf(batch));
    // The icon constants index this table, so its order has to follow theirs.
    EXPECT_EQ(14144, kInviteIconIds[kIconPlaceholder]);
}

TEST(InviteHistoryOrder, RowsWithChildrenFirstThenLaterOrGreaterWithoutCase) {
    // Having children outweighs the value: the row with children comes first although its date is
    // far earlier.
    EXPECT_LT(CompareInviteRows(true, "20200101", false, "20990101"), 0);
    // A positive result puts the second row first, so the order is descending. These dates run
    // from year to second with fixed widths, so comparing them as text compares them in time.
    EXPECT_GT(CompareInviteRows(true, "20200101 10:00:00", true, "20200102 09:00:00"), 0);
    EXPECT_LT(CompareInviteRows(false, "b", false, "A"), 0);
    EXPECT_EQ(0, CompareInviteRows(false, "abc", false, "ABC"));
}

// The first argument names the kind and the second the row. The date's place depends on the kind:
// index 2 for a view, index 3 for a delivery or a failure. Expiry is the one listed kind that
// clears link. A known name without its arguments is ignored, like an unknown name or an empty
// list.
TEST(InviteHistoryNotices, EachKindNamesItsRowAndArguments) {
    struct Case {
        std::vector<std::string> args;
        InviteNotice::Kind kind;
        const char* guid;
        const char* status;
        bool link;
        const char* date;
    } cases[] = {
        {{"SCA_InvitePublishNotification", "B1", "0002"}, InviteNotice::kBatchStatus, "B1", "0002", true, ""},
        {{"SCA_InviteExpiryNotification", "B1", "0003"}, InviteNotice::kBatchStatus, "B1", "0003", false, ""},
        {{"SCA_InviteDeliveryNotification", "I1", "1", "D3"}, InviteNotice::kInviteChanged, "I1", "", true, "D3"},
        {{"SCA_InviteFailureNotification", "I1", "E", "D3", "x"}, InviteNotice::kInviteChanged, "I1", "", true, "D3"},
        {{"SCA_InviteViewNotification", "I1", "D2"}, InviteNotice::kInviteChanged, "I1", "", true, "D2"},
        {{"SCA_Other", "I1", "D2"}, InviteNotice::kIgnore, "", "", true, ""},
        {{"SCA_InviteViewNotification"}, InviteNotice::kIgnore, "", "", true, ""},
        {{}, InviteNotice::kIgnore, "", "", true, ""},
    };
    for (const Case& c : cases) {
        const InviteNotice n = ReadInviteNotice(c.args);
        // The empty case has no args[0] to read for the failure message.
        const std::string what = c.args.empty() ? "none" : c.args[0];
        EXPECT_EQ(c.kind, n.kind) << what;
        // For an ignored notice just the kind matters; its other columns are not compared.
        if (n.kind == InviteNotice::kIgnore) continue;
        EXPECT_EQ(c.guid, n.guid) << what;
        EXPECT_EQ(c.status, n.status) << what;
        EXPECT_EQ(c.link, n.link) << what;
        EXPECT_EQ(c.date, n.date) << what;
    }
}

}  // namespace invite_history_rules_test
