// Invitation batches and invitations through the DB functions, on a real database and
// database thread.
#include "database/db_invites.h"

#include <gtest/gtest.h>

#include <string>

#include "db_social_test_support.h"

namespace {

// The first two are one GUID in upper and lower case, used to store a batch and to read it back.
// kBatch2 differs in its first eight characters.
constexpr const char* kBatch = "BA7C0000111122223333444455556666";
constexpr const char* kBatchLower = "ba7c0000111122223333444455556666";
constexpr const char* kBatch2 = "BA7C2222111122223333444455556666";

// IRBGUID ties the invitation to its batch and is what DBFetchContainedInvites selects by; IRIGUID
// is the invitation's own key, which DBGetInvite looks up. Columns not set here keep the row's
// defaults.
void FillInvite(CT_InviteRecord* row, const char* batch, const std::string& guid, const char* email) {
    row->IRBGUID.SetValue(batch);
    row->IRIGUID.SetValue(guid);
    row->IREmail.SetValue(email);
}

class InvitesTest : public dbsocial::SocialDBTest {};

TEST_F(InvitesTest, BatchesInvitesAndTheirStatus) {
    CT_InviteBatch batch;
    batch.IBBGUID.SetValue(kBatch);
    batch.IBStatus.SetValue("0001");
    batch.IBAName.SetValue("Summer '09");
    ASSERT_EQ(1, DBAddInviteRow(&batch));
    const std::string invite_guid = "1A000000111122223333444455556666";
    CT_InviteRecord anna;
    FillInvite(&anna, kBatch, invite_guid, "anna@example.org");
    ASSERT_EQ(1, DBAddInviteRow(&anna));

    // The same row objects are changed and written again. Their key fields stay as they were,
    // which is how the updates find the stored rows.
    batch.IBStatus.SetValue("0002");
    ASSERT_EQ(1, DBUpdateBatch(&batch));
    anna.IRStatWV.value = 3;
    ASSERT_EQ(1, DBUpdateInvite(&anna));

    CT_InviteBatch read_batch;
    ASSERT_EQ(1, DBGetBatchInvite(kBatchLower, &read_batch));
    EXPECT_EQ("0002", read_batch.IBStatus.Value());
    EXPECT_EQ("Summer '09", read_batch.IBAName.Value());
    CT_InviteRecord read_invite;
    ASSERT_EQ(1, DBGetInvite(invite_guid, &read_invite));
    EXPECT_EQ(3, read_invite.IRStatWV.value);
    // kBatch2 is not the GUID of an invitation, so the call returns 0 and must not clear the row
    // read just before.
    EXPECT_EQ(0, DBGetInvite(kBatch2, &read_invite));
    EXPECT_EQ(invite_guid, read_invite.IRIGUID.Value());  // left as it was
    CT_InviteRecord empty;
    EXPECT_EQ(0, DBGetInvite("", &empty));

    // Rows without a key are malformed: an update of a keyless row does not touch them.
    CT_InviteBatch keyless_stored;
    // Its IBBGUID is empty, just like that of the updating row below, so an update that simply
    // compared keys would match and rename it.
    keyless_stored.IBAName.SetValue("stray");
    ASSERT_EQ(1, DBAddInviteRow(&keyless_stored));
    CT_InviteBatch keyless;
    keyless.IBAName.SetValue("overwritten");
    // As with inbox items, the keyless update returns 1 although it writes nothing; only the count
    // shows that the row kept its name.
    EXPECT_EQ(1, DBUpdateBatch(&keyless));
    EXPECT_EQ(1, Count("InvBatch WHERE IBAName = 'stray'"));

    EXPECT_EQ(0, DBUpdateBatch(nullptr));
    EXPECT_EQ(0, DBGetBatchInvite(kBatch, nullptr));
}

TEST_F(InvitesTest, BatchMessage) {
    CT_InviteBatch batch;
    batch.IBBGUID.SetValue(kBatch);
    ASSERT_EQ(1, DBAddInviteRow(&batch));
    // The old content must be replaced: a batch without a message gives 1 and an empty string, not
    // an untouched one.
    std::string message = "stale";
    ASSERT_EQ(1, DBGetInviteMsg(&batch, &message));  // none yet
    EXPECT_EQ("", message);

    const std::string text = "Dear all,\nhere are the pictures. Don't share them!";
    ASSERT_EQ(1, DBUpdateBatchMsg(&batch, text));
    // The message is stored with one byte more than its length: 50 characters take 51 bytes. The
    // read further down drops that byte again, since it compares equal to the text.
    EXPECT_EQ(std::to_string(text.size() + 1), Query("SELECT LENGTH(IBMsg) FROM InvBatch"));
    ASSERT_EQ(1, DBUpdateBatchMsg(&batch, ""));  // leaves the stored text
    ASSERT_EQ(1, DBGetInviteMsg(&batch, &message));
    EXPECT_EQ(text, message);

    // Updating and listing the batch leave its message alone.
    batch.IBStatus.SetValue("0003");
    ASSERT_EQ(1, DBUpdateBatch(&batch));
    ASSERT_EQ(1, DBGetInviteMsg(&batch, &message));
    EXPECT_EQ(text, message);

    // No batch has this GUID, so the message has nowhere to go and the call returns 0, unlike the
    // keyless DBUpdateBatch above, which returns 1.
    CT_InviteBatch unknown;
    unknown.IBBGUID.SetValue(kBatch2);
    EXPECT_EQ(0, DBUpdateBatchMsg(&unknown, "no row to hold it"));
    EXPECT_EQ(0, DBGetInviteMsg(&batch, nullptr));
}

TEST_F(InvitesTest, ListingRefreshesCachedRowsInPlace) {
    CT_InviteBatch first;
    first.IBBGUID.SetValue(kBatch);
    first.IBStatus.SetValue("0001");
    ASSERT_EQ(1, DBAddInviteRow(&first));
    CCacheStringToPtr<CT_InviteBatch> batches;
    ASSERT_EQ(1, DBFetchAllBatches(&batches));
    ASSERT_EQ(1, batches.GetCount());
    // This pointer is kept across the next fetch, which must update the cached object and not
    // replace it, or code holding such a pointer would be left with a stale one.
    const CT_InviteBatch* cached = batches.Lookup(kBatch);

    first.IBStatus.SetValue("0004");
    ASSERT_EQ(1, DBUpdateBatch(&first));
    CT_InviteBatch second;
    // The second batch is new to the cache, so the next fetch has to refresh one entry and add
    // another in the same pass.
    second.IBBGUID.SetValue(kBatch2);
    ASSERT_EQ(1, DBAddInviteRow(&second));
    ASSERT_EQ(1, DBFetchAllBatches(&batches));
    ASSERT_EQ(2, batches.GetCount());
    EXPECT_EQ(cached, batches.Lookup(kBatch));  // the same object, refreshed
    EXPECT_EQ("0004", cached->IBStatus.Value());

    // Two invitations belong to kBatch and one to kBatch2, so listing kBatch must give two and
    // leave out 3A. Only the first element spells out std::pair; the list takes its element type
    // from it.
    for (const auto& [batch, guid] : {std::pair{kBatch, "1A"}, {kBatch, "2A"}, {kBatch2, "3A"}}) {
        CT_InviteRecord row;
        FillInvite(&row, batch, guid, "x@example.org");
        ASSERT_EQ(1, DBAddInviteRow(&row));
    }
    CCacheStringToPtr<CT_InviteRecord> invites;
    ASSERT_EQ(1, DBFetchContainedInvites(kBatch, &invites));
    EXPECT_EQ(2, invites.GetCount());
    EXPECT_EQ(nullptr, invites.Lookup("3A"));
    CCacheStringToPtr<CT_InviteRecord> none;
    // A batch GUID that no invitation carries is not an error: the call returns 1 and adds
    // nothing.
    ASSERT_EQ(1, DBFetchContainedInvites("0000EEEE111122223333444455556666", &none));
    EXPECT_EQ(0, none.GetCount());

    // Only the invitation table is broken, so the 0 from DBFetchAllBatches comes from the null
    // cache.
    BreakTable("InvRecord");
    EXPECT_EQ(0, DBFetchContainedInvites(kBatch, &invites));
    EXPECT_EQ(0, DBFetchAllBatches(nullptr));
}

}  // namespace
