// The list of public pictures offered to the service.
#include "mainwnd/model/panes/search_share_list.h"

#include <gtest/gtest.h>

#include "core/live_collection.h"
#include "database/db_tables.h"

// Named, not anonymous: the folder's tests share unity batches.
namespace search_share_list_test {

// Checks how public albums are merged into one list of offered pictures. FileRow makes a row
// holding only a file id, and Reader wraps such rows in a callback that counts its calls, which
// shows how many albums were read. BuildPublicShareList takes the album facts and that callback,
// then fills a collection of files and a map of facts keyed by file id. Each test empties the
// collection itself when done.
std::unique_ptr<CT_FileInfo> FileRow(const std::string& guid) {
    auto row = std::make_unique<CT_FileInfo>();
    row->FI_FileGUI.SetValue(guid);
    return row;
}

const std::string kShared = "C0000000000000000000000000000001";
const std::string kOther = "C0000000000000000000000000000002";

// Every album yields kShared and only "general" adds kOther, which creates the overlap under test.
// The counter is captured by pointer and must outlive the callback.
mainwnd::AlbumFileReader Reader(int* reads) {
    return [reads](const std::string& album, std::vector<std::unique_ptr<CT_FileInfo>>* rows) {
        ++*reads;
        rows->push_back(FileRow(kShared));
        if (album == "general") rows->push_back(FileRow(kOther));
        return true;
    };
}

TEST(PublicShareList, APictureInTwoPublicAlbumsIsOfferedOnceWithTheStricterRating) {
    const std::vector<mainwnd::ShareAlbumFacts> albums = {
        {"general", "0002", "0002", "0001", "Holidays", "Summer"},
        {"adult", "0002", "0002", "9999", "Other", ""},
        {"private", "0003", "0002", "0001", "Family", ""},
        {"offline", "0002", "0001", "0001", "Drafts", ""},
    };
    int reads = 0;
    mainwnd::PublicShareList list;
    ASSERT_TRUE(mainwnd::BuildPublicShareList(albums, Reader(&reads), nullptr, &list));
    EXPECT_EQ(reads, 2) << "only public albums that are online";
    EXPECT_EQ(list.files->GetCount(), 2);
    // kShared arrives as "0001" from "general" and as "9999" from "adult"; the later, stricter
    // value wins.
    EXPECT_EQ(list.facts[kShared].rating, "9999");
    EXPECT_EQ(list.facts[kShared].albums, (std::vector<std::string>{"Holidays (Summer)"}));
    EXPECT_EQ(list.facts[kOther].rating, "0001");
    list.files->RemoveAll();
}

TEST(PublicShareList, AStopRequestEndsTheBuildBetweenAlbums) {
    std::atomic<bool> stop{false};
    int reads = 0;
    const std::vector<mainwnd::ShareAlbumFacts> albums = {
        {"general", "0002", "0002", "0001", "A", ""},
        {"adult", "0002", "0002", "9999", "B", ""},
    };
    auto reader = [&](const std::string& album, std::vector<std::unique_ptr<CT_FileInfo>>* rows) {
        // The flag is set during the first read, so that album still returns its rows, but the
        // second is not read and the build returns false.
        stop.store(true);  // the session ends while the first album is read
        return Reader(&reads)(album, rows);
    };
    mainwnd::PublicShareList list;
    EXPECT_FALSE(mainwnd::BuildPublicShareList(albums, reader, &stop, &list));
    EXPECT_EQ(reads, 1);
    list.files->RemoveAll();
}

}  // namespace search_share_list_test
