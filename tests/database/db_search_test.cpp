// Local search, containing albums and find-alike signatures, on a real database and thread.
#include "database/db_search.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/registered_messages.h"
#include "database/db_albums.h"
#include "db_library_test_support.h"

namespace {

using dbtest::FillAlbum;
using dbtest::FillFile;
using dbtest::TestGuid;

// Albums: 1 public "Summer Trip" (people), 2 private "Family" (places), 3 local "Summer at
// home", 4 the built-in "Public Pictures", 5 public "Misc" (events).
// Pictures 10-18; 16 is in albums 1 and 2.
class SearchTest : public dbtest::LibraryTest {
  protected:
    // The base class has to start the database before rows can be added. A failed ASSERT inside
    // AddAlbum or AddPicture ends only that helper and this function goes on, but GoogleTest then
    // skips the test body because of the fatal failure.
    void SetUp() override {
        dbtest::LibraryTest::SetUp();
        // The category text holds one '0' or '1' per category from the left: people, places,
        // events and a fourth. The search filters in the tests use the same order.
        AddAlbum(TestGuid(1), "Summer Trip", "0002", "At the beach", "10000000000000000000");
        AddAlbum(TestGuid(2), "Family", "0003", "", "01000000000000000000");
        AddAlbum(TestGuid(3), "Summer at home", "0001", "", "11110000000000000000");
        AddAlbum(PublicPicturesAlbumGuid, "Public Pictures", "0008", "", "11110000000000000000");
        AddAlbum(TestGuid(5), "Misc", "0002", "", "00100000000000000000");
        AddPicture(10, "IMG_Sunset.jpg", {TestGuid(1)});
        AddPicture(11, "Bob's party.jpg", {TestGuid(2)});
        AddPicture(12, "axb.jpg", {TestGuid(5)});
        AddPicture(13, "a_b.jpg", {TestGuid(5)});
        AddPicture(14, "Summer local.jpg", {TestGuid(3)});
        AddPicture(15, "public.jpg", {PublicPicturesAlbumGuid});
        // Linked to the private album first, so that its places album comes first by link.
        AddPicture(16, "both.jpg", {TestGuid(2), TestGuid(1)});
        AddPicture(17, "50%.jpg", {TestGuid(5)});
        AddPicture(18, "50 cats.jpg", {TestGuid(5)});
        ASSERT_TRUE(DBWaitForQueue());
    }
    void AddAlbum(const std::string& guid, const std::string& name, const char* type, const std::string& text,
                  const std::string& categories) {
        CT_AlbumInfo row;
        FillAlbum(&row, guid, name, type);
        row.AI_AlbumDe.SetValue(text);
        row.AI_AlbumIm.SetValue(categories);
        ASSERT_TRUE(DBAddAlbumInfo(&row));
        // Waiting here means the command has run before the local row goes out of scope, and that
        // the album is stored before any picture is linked to it.
        ASSERT_TRUE(DBWaitForQueue());
    }
    void AddPicture(unsigned n, const std::string& name, std::vector<std::string> albums) {
        CT_FileInfo row;
        FillFile(&row, TestGuid(n), name);
        ASSERT_TRUE(DBAddFile(&row, 0));
        // The file row is added first, then its links in the order given. That order matters for
        // picture 16, whose albums are listed private first.
        for (const std::string& album : albums) ASSERT_TRUE(DBAddFileToAlbum(album, TestGuid(n)));
        ASSERT_TRUE(DBWaitForQueue());
    }
    std::vector<std::string> Search(const std::string& text, const std::string& filter) {
        dbtest::WatchedCollection results;
        // The call only starts the search; the collection is filled while the queue runs, so the
        // keys are read after the wait. EXPECT is used because ASSERT cannot stand in a function
        // that returns a value.
        EXPECT_TRUE(DBSearchLocalDatabase(text, filter, results.collection));
        EXPECT_TRUE(DBWaitForQueue());
        return results.Keys();
    }
};

// Turns the short numbers used in the tests into the GUID texts under which SetUp stored the
// pictures and albums.
std::vector<std::string> Guids(std::initializer_list<unsigned> numbers) {
    std::vector<std::string> out;
    for (unsigned n : numbers) out.push_back(TestGuid(n));
    return out;
}

TEST_F(SearchTest, TextMatchesPictureAndAlbumNamesOfSharedAlbums) {
    // Pictures 14 and 15 appear in no expected list, as they lie only in the local and the
    // built-in album. Filter "0110" takes places or events, so album 2 gives 11 and 16 and album 5
    // gives 12, 13, 17 and 18. "0001" fits only albums 3 and 4, which are left out, so it finds
    // nothing.
    struct Case {
        const char* text;
        const char* filter;
        // Compared as whole vectors, so order and repeats count: picture 16 lies in two matching
        // albums in several cases and still has to appear once.
        std::vector<std::string> found;
    } cases[] = {
        {"sunset", "", Guids({10})},
        {"SUMMER", "", Guids({10, 16})},  // by album name; the local album's pictures never
        {"bob's", "", Guids({11})},
        {"BEACH", "", Guids({10, 16})},  // by album description
        {"a_b", "", Guids({12, 13})},    // "_" matches any character
        {"50%", "", Guids({17, 18})},    // "%" matches anything
        {"", "", Guids({10, 11, 12, 13, 16, 17, 18})},
        {"public", "", {}},  // only in the built-in album
        {"' OR '1'='1", "", {}},
        {"", "1000", Guids({10, 16})},  // people
        {"", "0100", Guids({11, 16})},  // places: 16 also lies in a people album
        {"", "0110", Guids({11, 12, 13, 16, 17, 18})},
        {"family", "0000", Guids({11, 16})},  // all "0": no category test
        {"", "0001", {}},
    };
    for (const Case& c : cases) {
        // Text and filter are printed because all cases share this one line, and the values found
        // would not tell which case failed.
        EXPECT_EQ(Search(c.text, c.filter), c.found) << "\"" << c.text << "\" / \"" << c.filter << "\"";
    }
}

TEST_F(SearchTest, AlbumsHoldingAPicture) {
    CT_AlbumInfo twice;  // an album row stored twice is still one album
    FillAlbum(&twice, TestGuid(1), "Summer Trip", "0002");
    ASSERT_TRUE(DBAddAlbumInfo(&twice));

    dbtest::WatchedCollection albums;
    ASSERT_TRUE(DBGetContainingAlbums(TestGuid(16), albums.collection));
    ASSERT_TRUE(DBWaitForQueue());
    std::vector<std::string> keys = albums.Keys();
    // Sorted so that the check does not depend on the order in which the albums were delivered.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, Guids({1, 2}));
    CLiveObject* object = nullptr;
    ASSERT_TRUE(albums.collection->Lookup(GuidKey::FromText(TestGuid(2)), &object));
    EXPECT_EQ(dynamic_cast<CLiveAlbumObject*>(object)->GetData<CT_AlbumInfo>()->AI_AlbumNa.Value(), "Family");
    // Lookup hands out the object with a reference for the caller, which has to be given back
    // here.
    object->Release();

    // An empty, a quoted and an unknown GUID are all accepted: true means that the request was
    // taken, not that something was found. The quoted text has to stay plain data, or it would
    // match every row.
    for (const char* file : {"", "' OR '1'='1", "00000000000000000000000000000099"}) {
        dbtest::WatchedCollection none;
        EXPECT_TRUE(DBGetContainingAlbums(file, none.collection)) << file;
        ASSERT_TRUE(DBWaitForQueue());
        EXPECT_EQ(none.collection->GetCount(), 0) << file;
    }
    // Without a collection there is nowhere to deliver results, so both calls refuse at once.
    EXPECT_FALSE(DBGetContainingAlbums(TestGuid(16), nullptr));
    EXPECT_FALSE(DBSearchLocalDatabase("", "", nullptr));
}

TEST_F(SearchTest, SignaturesAreStoredAndReadBackByteForByte) {
    std::string signature;
    // 7 and 95 share no factor, so any 95 steps in a row give each code from 32 to 126 once; i = 1
    // gives 39, the single quote. The 235 characters hold two full rounds, so the seven
    // overwritten next still occur elsewhere.
    for (int i = 0; i < 235; ++i) signature += static_cast<char>(32 + (i * 7) % 95);  // ' % _ \ " all in
    signature.replace(10, 7, "\xC3\xA9\xE2\x82\xAC\xC3\xBC");                         // and some UTF-8
    const std::string other = "0123456789ABCDEF";
    ASSERT_TRUE(DBAddFindAlikeSignature(TestGuid(10), "0001", signature, "20040315 23:30:00"));
    ASSERT_TRUE(DBAddFindAlikeSignature(TestGuid(10), "0002", other, "20040316 00:00:00"));

    std::string read, date;
    // The GUID is written out in lower case, with 10 as the hex digit a, and must still find the
    // row stored under TestGuid(10).
    ASSERT_TRUE(DBGetFindAlikeSignature("0000000000000000000000000000000a", "0001", &read, &date));
    EXPECT_EQ(read, signature);
    EXPECT_EQ(date, "20040315 23:30:00");

    // An update replaces the signature of its kind only.
    ASSERT_TRUE(DBUpdateFindAlikeSignature(TestGuid(10), "0001", "NEW", "20050101 00:00:00"));
    ASSERT_TRUE(DBGetFindAlikeSignature(TestGuid(10), "0001", &read, &date));
    EXPECT_EQ(read, "NEW");
    EXPECT_EQ(date, "20050101 00:00:00");
    ASSERT_TRUE(DBGetFindAlikeSignature(TestGuid(10), "0002", &read, &date));
    EXPECT_EQ(read, other);

    // No row: the update changes nothing, the read gives empty texts.
    EXPECT_TRUE(DBUpdateFindAlikeSignature(TestGuid(11), "0001", "X", "20050101 00:00:00"));
    EXPECT_EQ(Count("FindAlike"), "2");
    // read and date still hold the values of the earlier reads, so this also shows that a read
    // without a row clears them.
    EXPECT_TRUE(DBGetFindAlikeSignature(TestGuid(10), "0003", &read, &date));
    EXPECT_EQ(read, "");
    EXPECT_EQ(date, "");

    // An empty signature, picture GUID or kind is refused, and so is a missing output. The count
    // after these calls shows that nothing was written.
    EXPECT_FALSE(DBAddFindAlikeSignature(TestGuid(12), "0001", "", "d"));
    EXPECT_FALSE(DBAddFindAlikeSignature("", "0001", "s", "d"));
    EXPECT_FALSE(DBUpdateFindAlikeSignature(TestGuid(10), "", "s", "d"));
    EXPECT_FALSE(DBGetFindAlikeSignature(TestGuid(10), "0001", nullptr, &date));
    EXPECT_EQ(Count("FindAlike"), "2");

    // Posted without a wait: added when the picture has none of that kind, else replaced.
    ASSERT_TRUE(DBStoreFindAlikeSignature(TestGuid(12), "0001", "FIRST", "20060101 00:00:00"));
    ASSERT_TRUE(DBStoreFindAlikeSignature(TestGuid(10), "0002", "SECOND", "20060202 00:00:00"));
    EXPECT_FALSE(DBStoreFindAlikeSignature(TestGuid(12), "0001", "", "d"));
    EXPECT_FALSE(DBStoreFindAlikeSignature(TestGuid(12), "", "s", "d"));
    // The stores above return before their commands have run, so the count and the reads below
    // need this wait.
    ASSERT_TRUE(DBWaitForQueue());
    // Two rows were there before. Picture 12 had no signature of kind "0001" and gains a row,
    // while picture 10 already had a "0002" that is replaced, which makes three.
    EXPECT_EQ(Count("FindAlike"), "3");
    ASSERT_TRUE(DBGetFindAlikeSignature(TestGuid(12), "0001", &read, &date));
    EXPECT_EQ(read + " " + date, "FIRST 20060101 00:00:00");
    ASSERT_TRUE(DBGetFindAlikeSignature(TestGuid(10), "0002", &read, &date));
    EXPECT_EQ(read + " " + date, "SECOND 20060202 00:00:00");
    ASSERT_TRUE(DBGetFindAlikeSignature(TestGuid(10), "0001", &read, &date));
    EXPECT_EQ(read, "NEW");
}

}  // namespace
