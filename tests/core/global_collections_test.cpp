/*
 * Checks the process-wide set of sixteen collections through a whole life: creation, look-up by
 * number and by id, destruction and creation again. The collections are global state, so the
 * fixture destroys them after each of its tests. Destruction is observed from outside, through a
 * window subscribed to each collection and a counter that the probe objects raise when they are
 * deleted.
 */
#include "core/global_collections.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "live_test_support.h"

namespace {

class GlobalCollectionsTest : public ::testing::Test {
  protected:
    // Also runs after a test that has destroyed the collections itself, and clears the set that
    // such a test makes again at its end.
    void TearDown() override { DestroyGlobalCollections(); }
};

TEST_F(GlobalCollectionsTest, SixteenCollectionsWithTheirIdsAndManagers) {
    ASSERT_TRUE(CreateGlobalCollections());
    EXPECT_FALSE(CreateGlobalCollections());  // they exist already
    std::set<CLiveObjectManager*> managers;
    for (int n = 0; n < kGlobalCollectionCount; ++n) {
        CBaseCollection* c = GetGlobalCollection(n);
        ASSERT_NE(c, nullptr) << n;
        EXPECT_EQ(c->GetId().str(), core::kGlobalCollectionIds[n]);
        // The look-up gets the id in lower case to show that letter case does not matter.
        std::string lower = core::kGlobalCollectionIds[n];
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(GetLiveCollectionManager()->FindCollectionRef(lower).get(), c) << n;
        EXPECT_TRUE(c->IsLive());
        managers.insert(c->GetManager().get());
    }
    // Sixteen collections give fifteen managers because numbers 10 and 11 share one.
    EXPECT_EQ(managers.size(), 15u);
    EXPECT_EQ(GetGlobalCollection(10)->GetManager().get(), GetGlobalCollection(11)->GetManager().get());
    EXPECT_EQ(g_pPrePopCollection, GetGlobalCollection(0));
    EXPECT_EQ(g_pAlbumCollection, GetGlobalCollection(1));
    EXPECT_EQ(g_pContactCollection, GetGlobalCollection(8));
    EXPECT_EQ(GetGlobalCollection(16), nullptr);
}

TEST_F(GlobalCollectionsTest, DestructionEmptiesEachWithOneNoticeInItsOrder) {
    ASSERT_TRUE(CreateGlobalCollections());
    std::atomic<int> deleted{0};
    // A local picture is in collections 10 and 11 (one shared registry), an album in 1.
    auto* picture = new ProbeObject(1, &deleted);
    GetGlobalCollection(10)->AddObject(picture);
    GetGlobalCollection(11)->AddIfNotNull(picture);
    g_pAlbumCollection->AddObject(new ProbeObject(2, &deleted));
    g_pAlbumCollection->AddObject(new ProbeObject(3, &deleted));

    auto window = std::make_shared<RecordingWindow>();
    // The collection's number serves as the message id, so each recorded notice tells which
    // collection sent it.
    for (int n = 0; n < kGlobalCollectionCount; ++n) GetGlobalCollection(n)->SubscribeWindow(window, n, 0);
    DestroyGlobalCollections();

    std::vector<RecordingWindow::Notice> expected;
    // A notice reads kind, count, indexes, with kind 1 for a removal. The album collection's two
    // entries give {1, 2, 1, 2}; the closing {1, 0} comes from filled and empty collections alike.
    for (int n : core::kGlobalCollectionDestroyOrder) {
        if (n == 1) expected.push_back({1, {1, 2, 1, 2}});
        if (n == 10 || n == 11) expected.push_back({static_cast<unsigned>(n), {1, 1, 1}});
        expected.push_back({static_cast<unsigned>(n), {1, 0}});
    }
    ASSERT_EQ(window->notices.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(window->notices[i].msg, expected[i].msg) << i;
        EXPECT_EQ(window->notices[i].values, expected[i].values) << i;
    }
    // The picture sat in two collections but is deleted once: one picture and two albums make
    // three.
    EXPECT_EQ(deleted, 3);
    for (int n = 0; n < kGlobalCollectionCount; ++n) EXPECT_EQ(GetGlobalCollection(n), nullptr);
    EXPECT_EQ(g_pAlbumCollection, nullptr);

    // A new user's start makes them again.
    EXPECT_TRUE(CreateGlobalCollections());
}

TEST(GlobalCollection, DestroyingOneThatDoesNotExistStillDeletesTheManager) {
    CBaseCollection* c = nullptr;
    CLiveObjectManager* m = new CLiveObjectManager();
    // The collection pointer is null, yet the manager must be deleted and its pointer cleared. The
    // call after it passes no manager pointer at all.
    DestroyGlobalCollection(&c, &m);
    EXPECT_EQ(m, nullptr);
    DestroyGlobalCollection(&c, nullptr);
}

}  // namespace
