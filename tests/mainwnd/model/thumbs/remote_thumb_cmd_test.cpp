// The remote thumbnail command over a real database: what it serves itself (cache, stored
// thumbnails) and how it batches the rest for the owners.
#include "mainwnd/model/thumbs/remote_thumb_cmd.h"

#include <gtest/gtest.h>

#include "database/db_library_test_support.h"
#include "database/db_thumbs.h"
#include "database/live_thumb_object.h"
#include "pictures/remote_pull.h"

namespace remote_thumb_test {

using dbtest::TestGuid;

class RemoteThumbCmdTest : public dbtest::LibraryTest {
  protected:
    void TearDown() override {
        for (CLiveThumbObject* object : objects_) object->Release();
        LibraryTest::TearDown();
    }
    // A contact's picture owned by `owner`; `with_record` false leaves it without a row.
    CLiveThumbObject* Add(unsigned n, const std::string& owner, bool with_record = true) {
        auto* object = new CLiveThumbObject(GuidKey::FromText(TestGuid(n)));
        object->AddRef();  // the test's own reference, released in TearDown
        if (with_record) {
            auto* row = new CT_FileInfo;
            dbtest::FillFile(row, TestGuid(n), "p.jpg");
            row->FI_OwnCGui.SetValue(owner);
            object->SetFileInfo(row);
        }
        objects_.push_back(object);
        descriptors_.push_back(CGetRemoteThumbCmd::ThumbDescriptor(TestGuid(n)));
        return object;
    }
    void Store(unsigned n, const std::vector<std::uint8_t>& bytes) {
        CT_FileGUIDToThumbnail row;
        row.FT_FILEGUI.SetValue(TestGuid(n));
        row.FT_XTHUMBS.value = 96;
        row.FT_YTHUMBS.value = 72;
        ASSERT_TRUE(DBAddDBThumbFromThumbRecord(&row, bytes.data(), bytes.size()));
        ASSERT_TRUE(DBWaitForQueue());
    }
    // Runs the command; the batches it posts, as the key numbers of their items.
    int Run(CBaseCollection* collection, std::vector<std::vector<std::string>>* batches,
            std::function<bool(const CLiveImageDescriptor&)> pending = nullptr) {
        CGetRemoteThumbCmd cmd(descriptors_, objects_, collection, &g_DBDispatch, &cache_, nullptr);
        cmd.SetPullPoster([&](const std::vector<CLiveThumbObject*>& items,
                              const std::vector<CLiveImageDescriptor>& descriptors) {
            EXPECT_EQ(items.size(), descriptors.size());
            std::vector<std::string> keys;
            for (CLiveThumbObject* item : items) keys.push_back(item->GetKey().str());
            batches->push_back(keys);
            return true;
        });
        cmd.SetPendingCheck([&](const CLiveImageDescriptor& d, CLiveThumbObject*, CBaseCollection*) {
            return pending && pending(d);
        });
        return cmd.Execute();
    }

    std::vector<CLiveThumbObject*> objects_;
    std::vector<CLiveImageDescriptor> descriptors_;
};

TEST_F(RemoteThumbCmdTest, MissingThumbnailsArePulledPerOwnerInBatchesOfSix) {
    for (unsigned n = 1; n <= 10; ++n) Add(n, TestGuid(0xA));
    std::vector<std::vector<std::string>> batches;
    EXPECT_EQ(1, Run(nullptr, &batches));
    ASSERT_EQ(2u, batches.size());
    EXPECT_EQ(6u, batches[0].size());
    EXPECT_EQ(TestGuid(1), batches[0][0]);
    EXPECT_EQ(4u, batches[1].size());
    EXPECT_EQ(TestGuid(10), batches[1][3]);
}

TEST_F(RemoteThumbCmdTest, OwnersInAscendingOrderAndARecordlessItemSkipped) {
    // Owners filed B, A, B: A's batch first, then B's two in filing order.
    const std::string a = TestGuid(0xA), b = TestGuid(0xB);
    Add(1, b);
    Add(2, a);
    Add(3, b, /*with_record=*/false);
    Add(4, b);
    Add(5, a);
    std::vector<std::vector<std::string>> batches;
    // The item without record cannot be served: the answer says so, the others go on.
    EXPECT_EQ(0, Run(nullptr, &batches, [](const CLiveImageDescriptor& d) { return d.GetGuid() == TestGuid(5); }));
    ASSERT_EQ(2u, batches.size());
    EXPECT_EQ((std::vector<std::string>{TestGuid(2)}), batches[0]);  // 5 is pending already
    EXPECT_EQ((std::vector<std::string>{TestGuid(1), TestGuid(4)}), batches[1]);
}

TEST_F(RemoteThumbCmdTest, KnownThumbnailsAreServedAndOnlyTheRestPulled) {
    const std::string owner = TestGuid(0xA);
    dbtest::WatchedCollection watched;
    CLiveThumbObject* cached = Add(1, owner);
    CLiveThumbObject* stored = Add(2, owner);
    CLiveThumbObject* broken = Add(3, owner);
    CLiveThumbObject* absent = Add(4, owner);
    for (CLiveThumbObject* o : objects_) watched.collection->Add(o);
    auto rendition = std::make_shared<CLiveImageObject>(dbtest::FakeJpeg(96, 72), 96, 72);
    cache_.Insert(descriptors_[0], rendition);
    Store(2, dbtest::FakeJpeg(96, 64));
    Store(3, {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'});
    watched.window->Take();

    std::vector<std::vector<std::string>> batches;
    EXPECT_EQ(1, Run(watched.collection, &batches));
    EXPECT_EQ(rendition, cached->GetRendition());
    ASSERT_TRUE(stored->HasRendition());
    EXPECT_EQ(64, stored->GetRendition()->GetHeight());
    EXPECT_TRUE(cache_.Find(descriptors_[1]));  // what was read is cached for the next view
    EXPECT_FALSE(broken->HasRendition());
    EXPECT_FALSE(absent->HasRendition());
    // A stored thumbnail that does not decode is asked for again, like a missing one.
    ASSERT_EQ(1u, batches.size());
    EXPECT_EQ((std::vector<std::string>{TestGuid(3), TestGuid(4)}), batches[0]);
    EXPECT_EQ(2u, watched.window->Take().size());
}

// Two views (the folder and album lists of the chooser, each with a live object of its own)
// ask for the same contact's picture; the second asks while the first one's pull is on its
// way. When the picture arrives both must get it and hear of it, or the second keeps its
// placeholder for good.
TEST_F(RemoteThumbCmdTest, AViewAskingWhileThePullIsOnItsWayIsToldWhenItArrives) {
    const std::string guid = TestGuid(7);
    struct View {
        dbtest::WatchedCollection watched;
        CLiveThumbObject* item = nullptr;
    } first, second;
    for (View* view : {&first, &second}) {
        view->item = Add(7, TestGuid(0xA));
        view->watched.collection->Add(view->item);
        view->watched.window->Take();
    }
    std::unique_ptr<pictures::RemoteImagePull> pull;
    auto ask = [&](View& view) {
        CGetRemoteThumbCmd cmd({CGetRemoteThumbCmd::ThumbDescriptor(guid)}, {view.item}, view.watched.collection,
                               &g_DBDispatch, &cache_, nullptr);
        // The pull is kept here instead of asking a peer; it counts as pending meanwhile.
        cmd.SetPullPoster([&](const std::vector<CLiveThumbObject*>& items,
                              const std::vector<CLiveImageDescriptor>& descriptors) {
            EXPECT_FALSE(pull);
            pull = std::make_unique<pictures::RemoteImagePull>(items, descriptors, view.watched.collection, false,
                                                               &cache_);
            return true;
        });
        return cmd.Execute();
    };
    ASSERT_EQ(1, ask(first));
    ASSERT_TRUE(pull);
    ASSERT_EQ(1, ask(second));  // pending: no second pull
    EXPECT_TRUE(first.watched.window->Take().empty());
    EXPECT_TRUE(second.watched.window->Take().empty());

    ASSERT_TRUE(pull->AddPulledImage(dbtest::FakeJpeg(96, 72), 0));
    pull.reset();  // the pull ends
    EXPECT_FALSE(pictures::IsRemotePullPending(CGetRemoteThumbCmd::ThumbDescriptor(guid)));
    const RenditionPtr made = cache_.Find(CGetRemoteThumbCmd::ThumbDescriptor(guid));
    ASSERT_TRUE(made);
    EXPECT_EQ(made, second.item->GetRendition());
    for (View* view : {&first, &second}) EXPECT_EQ(1u, view->watched.window->Take().size());
    // Only the view's collection and the test hold the joined item again.
    EXPECT_EQ(2, second.item->GetRefCount());
}

}  // namespace remote_thumb_test
