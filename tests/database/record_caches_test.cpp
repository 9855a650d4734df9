// The history windows' record caches: each owns its records and frees each once; the view
// records' merge carries every fact; batch and invitation keys are upper-cased GUIDs.
#include <gtest/gtest.h>

#include <memory>

#include "database/db_history.h"
#include "database/db_invites.h"
#include "db_social_test_support.h"

namespace record_caches_test {

int g_deleted = 0;

// An album record that counts its deletions.
struct CountedAlbum : CViewed_CT_AlbumInfo {
    ~CountedAlbum() override { ++g_deleted; }
};

TEST(RecordCaches, EachRecordIsDeletedOnceThroughItsOwnClass) {
    g_deleted = 0;
    {
        CAlbumViewListPtrs cache;
        cache.DeleteAll();  // empty: nothing to do
        EXPECT_EQ(0, g_deleted);
        for (const char* key : {"A", "B", "C"}) cache.SetAt(key, std::make_unique<CountedAlbum>());
        cache.SetAt("B", std::make_unique<CountedAlbum>());  // the record it replaces goes
        EXPECT_EQ(1, g_deleted);
        cache.DeleteAll();
        EXPECT_EQ(4, g_deleted);
        EXPECT_TRUE(cache.IsEmpty());
        cache.DeleteAll();
        EXPECT_EQ(4, g_deleted);
        for (const char* key : {"D", "E"}) cache.SetAt(key, std::make_unique<CountedAlbum>());
    }
    EXPECT_EQ(6, g_deleted);  // the destructor freed the last two
}

TEST(RecordCaches, MergeCarriesColumnsEventAndFacts) {
    CViewed_CT_FileInfo cached;
    cached.display_text = "20200101 00:00:00";
    cached.display_numbers[0] = 9;
    CViewed_CT_FileInfo fresh;
    fresh.FI_Name.SetValue("new.jpg");
    fresh.activity.ACDate.SetValue("20240101 00:00:00");
    cached.MergeFrom(fresh);
    EXPECT_EQ("new.jpg", cached.FI_Name.Value());
    EXPECT_EQ("20240101 00:00:00", cached.activity.ACDate.Value());
    // The facts start again from "not computed", the last view date included.
    EXPECT_EQ("", cached.display_text);
    for (int n : cached.display_numbers) EXPECT_EQ(-1, n);
    CViewed_CT_AlbumInfo album;
    EXPECT_EQ(-1, album.display_number);
    CViewer_CT_ContactBaseInfo viewer;
    EXPECT_EQ(-1, viewer.display_numbers[0]);
    EXPECT_EQ(-1, viewer.display_numbers[1]);
}

class RecordCacheKeys : public dbsocial::SocialDBTest {};

TEST_F(RecordCacheKeys, BatchesAndInvitationsAreKeyedByUpperCaseGuid) {
    CT_InviteBatch batch;
    batch.IBBGUID.SetValue("ab000000000000000000000000000001");
    ASSERT_EQ(1, DBAddInviteRow(&batch));
    CT_InviteRecord invite;
    invite.IRBGUID.SetValue("ab000000000000000000000000000001");
    invite.IRIGUID.SetValue("cd000000000000000000000000000001");
    ASSERT_EQ(1, DBAddInviteRow(&invite));
    CBatchListPtrs batches;
    ASSERT_EQ(1, DBFetchAllBatches(&batches));
    EXPECT_NE(nullptr, batches.Lookup("AB000000000000000000000000000001"));
    CBatchGuidToContainedPtrs invites;
    ASSERT_EQ(1, DBFetchContainedInvites("ab000000000000000000000000000001", &invites));
    EXPECT_NE(nullptr, invites.Lookup("CD000000000000000000000000000001"));
}

}  // namespace record_caches_test
