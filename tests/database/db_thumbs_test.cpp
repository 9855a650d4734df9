// Thumbnails in the database, through the direct thumbnail store and through SQL, with the
// picture library's services faked.
#include "database/db_thumbs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "db_library_test_support.h"

namespace {

using dbtest::FakeJpeg;
using dbtest::FillFile;
using dbtest::TestGuid;

// Parameter: whether the direct thumbnail store is open.
class ThumbsTest : public dbtest::LibraryTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        dbtest::LibraryTest::SetUp();
        if (!GetParam()) UseSqlThumbnails();
    }
    bool Store(const std::string& guid, const std::vector<std::uint8_t>& bytes) {
        CT_FileGUIDToThumbnail row;
        row.FT_FILEGUI.SetValue(guid);
        row.FT_XTHUMBS.value = bytes.size() > 2 ? bytes[2] : 0;
        row.FT_YTHUMBS.value = bytes.size() > 3 ? bytes[3] : 0;
        return DBAddDBThumbFromThumbRecord(&row, bytes.data(), bytes.size());
    }
    // A thumbnail item with its FileInfo row, in the collection.
    CLiveThumbObject* AddItem(dbtest::WatchedCollection* view, const std::string& guid,
                              const std::function<void(CT_FileInfo&)>& fill = {}) {
        auto* item = new CLiveThumbObject(GuidKey::FromText(guid));
        auto* row = new CT_FileInfo;
        FillFile(row, guid, guid + ".jpg");
        if (fill) fill(*row);
        item->SetFileInfo(row);
        view->collection->AddObject(item);
        return item;
    }
    static CLiveImageDescriptor Wanted(const std::string& guid, int size) {
        CLiveImageDescriptor descriptor;
        descriptor.SetGuid(CGuid().Set(guid));
        descriptor.SetSize(size, size);
        return descriptor;
    }
};

TEST_P(ThumbsTest, StoredThumbnailsAreReadBackWholeAndReplaced) {
    std::vector<std::uint8_t> big = FakeJpeg(96, 72);
    for (int i = 0; i < 100000; ++i) big.push_back(static_cast<std::uint8_t>(i * 7));
    ASSERT_TRUE(Store(TestGuid(0xAB), big));
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(DBGetDBThumbFromFileGuid("000000000000000000000000000000ab", &out));
    EXPECT_EQ(out, big);
    // The read also puts the thumbnail into the image cache as the 96 x 96 rendition.
    RenditionPtr cached = cache_.Find(Wanted(TestGuid(0xAB), 96));
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->GetWidth(), 96);
    EXPECT_EQ(cached->GetHeight(), 72);

    const std::vector<std::uint8_t> smaller = FakeJpeg(64, 48, "second");
    ASSERT_TRUE(Store(TestGuid(0xAB), smaller));
    EXPECT_EQ(Count("FILETOTHMB"), "1");
    EXPECT_EQ(Count("FILETOTHMB", "FT_XTHUMBS = 64"), "1");
    ASSERT_TRUE(DBGetDBThumbFromFileGuid(TestGuid(0xAB), &out));
    EXPECT_EQ(out, smaller);

    EXPECT_TRUE(DBGetDBThumbFromFileGuid(TestGuid(1), &out));  // none stored
    EXPECT_TRUE(out.empty());
    ASSERT_TRUE(Store(TestGuid(2), {'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'}));
    EXPECT_TRUE(DBGetDBThumbFromFileGuid(TestGuid(2), &out));  // stored, but no picture
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(cache_.Find(Wanted(TestGuid(2), 96)));

    EXPECT_FALSE(DBGetDBThumbFromFileGuid("", &out));
    EXPECT_FALSE(DBGetDBThumbFromFileGuid(TestGuid(1), nullptr));
    CT_FileGUIDToThumbnail row;
    EXPECT_FALSE(DBAddDBThumbFromThumbRecord(&row, big.data(), 0));
    EXPECT_FALSE(DBAddDBThumbFromThumbRecord(nullptr, big.data(), big.size()));
}

TEST_P(ThumbsTest, AViewGetsCachedStoredOrDecodedRenditions) {
    dbtest::WatchedCollection view;
    dbtest::FakeImageDispatch images;
    CLiveThumbObject* missing = AddItem(&view, TestGuid(1));
    CLiveThumbObject* stored = AddItem(&view, TestGuid(2));
    CLiveThumbObject* cached = AddItem(&view, TestGuid(3));
    ASSERT_TRUE(Store(TestGuid(2), FakeJpeg(80, 60)));
    auto in_cache = std::make_shared<CLiveImageObject>(FakeJpeg(80, 80), 80, 80);
    cache_.Insert(Wanted(TestGuid(3), 80), in_cache);
    view.window->Take();

    // Asking twice for a missing thumbnail makes one decode request; the second waits for it.
    for (CLiveThumbObject* item : {missing, missing, stored, cached}) {
        ASSERT_TRUE(g_DBDispatch.PostUrgent(new CGetDBThumbCmd(item, view.collection, &g_DBDispatch, &cache_,
                                                               &images, Wanted(item->GetKey().str(), 80))));
    }
    ASSERT_TRUE(DBWaitForQueue());
    ASSERT_EQ(images.requests.size(), 1u);
    EXPECT_EQ(images.requests[0].GetGuid(), TestGuid(1));
    ASSERT_EQ(images.joined.size(), 1u);
    EXPECT_EQ(images.joined[0].GetGuid(), TestGuid(1));
    EXPECT_FALSE(missing->HasRendition());
    ASSERT_TRUE(stored->HasRendition());
    EXPECT_EQ(stored->GetRendition()->GetWidth(), 80);
    EXPECT_TRUE(cache_.Find(Wanted(TestGuid(2), 80)));
    EXPECT_EQ(cached->GetRendition(), in_cache);
    // The items shown are reported changed (the head posts may run in either order).
    auto notices = view.window->Take();
    std::sort(notices.begin(), notices.end());
    EXPECT_EQ(notices, (std::vector<std::vector<std::intptr_t>>{{2, 1, 2}, {2, 1, 3}}));
}

TEST_P(ThumbsTest, ASynchronousRequestDecodesThePictureOnce) {
    testsupport::TempDir folder;
    const std::string guid = dbtest::AddLocalPicture(folder.path(), "big.jpg", 1600, 1200);
    CT_FileInfo row;
    ASSERT_TRUE(DBGetFileInfoAndWait(guid, &row));
    g_LiveDB.FolderCache().RemoveAll();  // the folder is read on the database thread itself
    CGetScanThumbCmd::Picture picture{
        guid, row.FI_PathGUI.Value(), "big.jpg", row.FI_Date.Value(), "MD5-X", 1600, 1200};
    dbtest::FakeImageDispatch images;

    RenditionPtr first;
    ASSERT_TRUE(
        g_DBDispatch.Post(new CGetScanThumbCmd(picture, true, &cache_, &images, Wanted(guid, 96), &first)));
    ASSERT_TRUE(DBWaitForQueue());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetWidth(), 96);
    EXPECT_EQ(decoder_.decodes, 1);
    EXPECT_EQ(decoder_.last_quality, 85);
    EXPECT_EQ(Count("FILETOTHMB",
                    "FT_XFILESI = 1600 AND FT_YFILESI = 1200 AND FT_MD5 = 'MD5-X' AND FT_THUMBUP = '" +
                        row.FI_Date.Value() + "'"),
              "1");

    RenditionPtr second;
    ASSERT_TRUE(
        g_DBDispatch.Post(new CGetScanThumbCmd(picture, true, &cache_, &images, Wanted(guid, 96), &second)));
    ASSERT_TRUE(DBWaitForQueue());
    EXPECT_EQ(second, first);  // from the cache
    EXPECT_EQ(decoder_.decodes, 1);

    // Not cached, not stored, and already being decoded for a view: no second decode.
    const std::string other = dbtest::AddLocalPicture(folder.path(), "other.jpg", 800, 600);
    picture.file_guid = other;
    picture.name = "other.jpg";
    images.requests.push_back(Wanted(other, 96));
    RenditionPtr third;
    ASSERT_TRUE(
        g_DBDispatch.Post(new CGetScanThumbCmd(picture, true, &cache_, &images, Wanted(other, 96), &third)));
    ASSERT_TRUE(DBWaitForQueue());
    EXPECT_FALSE(third);
    EXPECT_EQ(decoder_.decodes, 1);
}

TEST_P(ThumbsTest, AddedThumbnailsKeepThePicturesMd5OnlyInTheDirectStore) {
    dbtest::WatchedCollection view;
    CLiveThumbObject* item = AddItem(&view, TestGuid(1), [](CT_FileInfo& row) {
        row.FI_MD5.SetValue("D41D8CD98F00B204E9800998ECF8427E");
        row.FI_ResX.value = 1024;
    });
    auto rendition = std::make_shared<CLiveImageObject>(FakeJpeg(96, 64), 96, 64);
    ASSERT_TRUE(g_DBDispatch.PostUrgent(new CAddThumbCmd(item, rendition)));
    ASSERT_TRUE(g_DBDispatch.PostUrgent(new CAddThumbCmd(item, nullptr)));  // nothing to store
    ASSERT_TRUE(DBWaitForQueue());
    EXPECT_EQ(Count("FILETOTHMB", "FT_XTHUMBS = 96 AND FT_XFILESI = 1024"), "1");
    EXPECT_EQ(dbtest::QueryFile(DatabaseFile(), "SELECT FT_MD5 FROM FILETOTHMB"),
              GetParam() ? "D41D8CD98F00B204E9800998ECF8427E" : "");
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(DBGetDBThumbFromFileGuid(TestGuid(1), &out));
    EXPECT_EQ(out, rendition->GetJpeg());
}

// A view closed while the store of a thumbnail it asked for is still queued: the command keeps
// the view's collection, whose manager owns the item, until it has let the item go. (Without it
// the item's last release on the database thread could meet its manager being destroyed.)
TEST_P(ThumbsTest, AQueuedStoreKeepsTheCollectionThatOwnsItsItem) {
    CSelfManagedCollection* view = CSelfManagedCollection::Create("closing view");
    auto* item = new CLiveThumbObject(GuidKey::FromText(TestGuid(1)));
    auto* row = new CT_FileInfo;
    FillFile(row, TestGuid(1), "a.jpg");
    item->SetFileInfo(row);
    view->AddObject(item);
    auto* store = new CAddThumbCmd(item, std::make_shared<CLiveImageObject>(FakeJpeg(96, 64), 96, 64), view);
    EXPECT_EQ(view->GetRefCount(), 2);
    view->Release();  // the view closes
    ASSERT_EQ(view->GetRefCount(), 1) << "held by the queued store";
    EXPECT_NE(item->GetOwner(), nullptr) << "the item still has its manager";
    ASSERT_TRUE(g_DBDispatch.PostUrgent(store));
    ASSERT_TRUE(DBWaitForQueue());
    EXPECT_EQ(Count("FILETOTHMB", "FT_XTHUMBS = 96"), "1");
}

INSTANTIATE_TEST_SUITE_P(Paths, ThumbsTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "DirectStore" : "Sql"; });

}  // namespace
