// Viewing and download history through the DB functions, on a real database and database
// thread.
#include "database/db_history.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "database/db_contacts.h"
#include "database/db_generic_cmds.h"
#include "db_social_test_support.h"

namespace {

constexpr const char* kHistoryAnna = "A0000000000000000000000000000001";
constexpr const char* kHistoryBert = "B0000000000000000000000000000002";
constexpr const char* kGone = "C0000000000000000000000000000003";  // no contact row
constexpr const char* kPic1 = "F1000000000000000000000000000001";
constexpr const char* kPic2 = "F2000000000000000000000000000002";
constexpr const char* kAlbum = "AB000000000000000000000000000001";
constexpr const char* kAlbumLower = "ab000000000000000000000000000001";
constexpr const char* kDate = "20240501 10:00:00";

using database::kActionDownloaded;
using database::kActionViewed;

class HistoryTest : public dbsocial::SocialDBTest {
  protected:
    void AddContact(const char* guid, const char* name) {
        CT_ContactBaseInfo row;
        row.CB_UserGUI.SetValue(guid);
        row.CB_Usernam.SetValue(name);
        ASSERT_EQ(1, DBSimpleAdd(&row));
    }
    void AddPicture(const char* guid, const char* name) {
        CT_FileInfo row;
        row.FI_FileGUI.SetValue(guid);
        row.FI_Name.SetValue(name);
        ASSERT_EQ(1, DBSimpleAdd(&row));
    }
    void AddAlbum(const char* guid, const char* name) {
        CT_AlbumInfo row;
        row.AI_AlbumGU.SetValue(guid);
        row.AI_AlbumNa.SetValue(name);
        ASSERT_EQ(1, DBSimpleAdd(&row));
    }
};

TEST_F(HistoryTest, CountsPerPictureAndPerContact) {
    ASSERT_EQ(1, DBRecordPictureActivity(kHistoryAnna, kPic1, kDate, kActionViewed));
    ASSERT_EQ(1, DBRecordPictureActivity(kHistoryAnna, kPic1, kDate, kActionViewed));
    ASSERT_EQ(1, DBRecordPictureActivity(kHistoryAnna, kPic1, kDate, kActionDownloaded));
    ASSERT_EQ(1, DBRecordPictureActivity(kHistoryBert, kPic1, kDate, kActionViewed));
    ASSERT_EQ(1, DBRecordPictureActivity(kHistoryBert, kPic2, kDate, kActionDownloaded));
    // An album event on the same GUID is no picture event.
    ASSERT_EQ(1, DBRecordAlbumActivity(kHistoryAnna, kPic1, kDate, kActionViewed));
    EXPECT_EQ(1, Count("ShrActive WHERE ACType = '0009' AND ACAct = '0001'"));

    CViewed_CT_FileInfo pic1, pic2;
    pic1.FI_FileGUI.SetValue(kPic1);
    pic2.FI_FileGUI.SetValue(kPic2);
    CT_ContactBaseInfo anna, bert;
    anna.CB_UserGUI.SetValue(kHistoryAnna);
    bert.CB_UserGUI.SetValue(kHistoryBert);
    struct Case {
        const char* what;
        int count;
        int expected;
    } cases[] = {
        {"views of 1", DBCountPictureViews(&pic1), 3},
        {"downloads of 1", DBCountPictureDownloads(&pic1), 1},
        {"views of 2", DBCountPictureViews(&pic2), 0},
        {"downloads of 2", DBCountPictureDownloads(&pic2), 1},
        {"Anna's views of 1", DBCountPictureViewsByContact(&pic1, &anna), 2},
        {"Anna's downloads of 1", DBCountPictureDownloadsByContact(&pic1, &anna), 1},
        {"Bert's downloads of 1", DBCountPictureDownloadsByContact(&pic1, &bert), 0},
        {"Bert's downloads of 2", DBCountPictureDownloadsByContact(&pic2, &bert), 1},
        {"no record", DBCountPictureViews(nullptr), -1},
        {"no contact", DBCountPictureViewsByContact(&pic1, nullptr), -1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, c.count) << c.what;

    // An empty type writes nothing and is no failure.
    ASSERT_EQ(1, DBSetAction("", kDate, kHistoryAnna, kPic1, kActionViewed));
    EXPECT_EQ(6, Count("ShrActive"));
}

TEST_F(HistoryTest, ViewedAlbumsAndTheirViewers) {
    AddAlbum(kAlbum, "Holiday");
    AddContact(kHistoryAnna, "anna");
    AddContact(kHistoryBert, "bert");
    ASSERT_EQ(1, DBRecordAlbumActivity(kHistoryAnna, kAlbum, "20240501 10:00:00", kActionViewed));
    ASSERT_EQ(1, DBRecordAlbumActivity(kHistoryAnna, kAlbumLower, "20240502 10:00:00", kActionViewed));
    ASSERT_EQ(1, DBRecordAlbumActivity(kHistoryBert, kAlbum, kDate, kActionViewed));
    ASSERT_EQ(1, DBRecordAlbumActivity(kGone, kAlbum, kDate, kActionViewed));  // contact gone
    ASSERT_EQ(1, DBRecordAlbumActivity("", kAlbum, kDate, kActionViewed));     // no contact
    ASSERT_EQ(1, DBRecordAlbumActivity(kHistoryAnna, "", kDate, kActionViewed));      // no album
    ASSERT_EQ(1, DBRecordAlbumActivity(kHistoryAnna, kPic1, kDate, kActionViewed));   // album gone

    CCacheStringToPtr<CViewed_CT_AlbumInfo> albums;
    ASSERT_EQ(1, DBFetchViewedAlbums(&albums));
    ASSERT_EQ(1, albums.GetCount());  // both spellings of the GUID meet in one record
    CViewed_CT_AlbumInfo* album = albums.Lookup(kAlbum);
    ASSERT_NE(nullptr, album);
    EXPECT_EQ("Holiday", album->AI_AlbumNa.Value());
    EXPECT_EQ("0009", album->activity.ACType.Value());

    CCacheStringToPtr<CViewer_CT_ContactBaseInfo> viewers;
    ASSERT_EQ(1, DBFetchAlbumViewers(kAlbum, &viewers));
    // Anna once for her two views, Bert, and the member without a contact row; the event that
    // names nobody left out.
    ASSERT_EQ(3, viewers.GetCount());
    ASSERT_NE(nullptr, viewers.Lookup(kGone));
    EXPECT_FALSE(viewers.Lookup(kGone)->contact_row);
    CViewer_CT_ContactBaseInfo* anna = viewers.Lookup(kHistoryAnna);
    ASSERT_NE(nullptr, anna);
    EXPECT_EQ("anna", anna->CB_Usernam.Value());
    const std::string seen = anna->activity.ACDate.Value();
    EXPECT_TRUE(seen == "20240501 10:00:00" || seen == "20240502 10:00:00") << seen;

    // A second listing refreshes the records in place and resets their display members.
    anna->display_numbers[0] = 7;
    anna->display_text = "2 views";
    CT_AlbumInfo row;
    row.AI_AlbumGU.SetValue(kAlbum);
    ASSERT_EQ(1, DBFetchAlbumViewersForAlbum(&row, &viewers));
    EXPECT_EQ(anna, viewers.Lookup(kHistoryAnna));
    EXPECT_EQ(-1, anna->display_numbers[0]);
    EXPECT_EQ("", anna->display_text);

    EXPECT_EQ(0, DBFetchAlbumViewersForAlbum(nullptr, &viewers));
    EXPECT_EQ(0, DBFetchViewedAlbums(nullptr));
}

// Every member whose views and downloads a picture's totals count is one of its viewers: a
// contact under his row, a member the user keeps no contact row for (a stranger who found the
// picture in a public search) under his id and the names his inbox items carry.
TEST_F(HistoryTest, ViewedPicturesAndTheirViewers) {
    AddPicture(kPic1, "beach.jpg");
    AddPicture(kPic2, "dune.jpg");
    AddContact(kHistoryAnna, "anna");
    ASSERT_EQ(1, DBRecordPictureActivity(kHistoryAnna, kPic1, kDate, kActionViewed));
    ASSERT_EQ(1, DBRecordPictureActivity(kHistoryAnna, kPic1, kDate, kActionDownloaded));
    ASSERT_EQ(1, DBRecordPictureActivity(kGone, kPic2, kDate, kActionViewed));
    ASSERT_EQ(1, DBRecordPictureActivity(kGone, kPic2, "20240502 10:00:00", kActionDownloaded));
    ASSERT_EQ(1, DBRecordAlbumActivity(kHistoryAnna, kAlbum, kDate, kActionViewed));  // not a picture

    CCacheStringToPtr<CViewed_CT_FileInfo> pictures;
    ASSERT_EQ(1, DBFetchViewedImages(&pictures));
    ASSERT_EQ(2, pictures.GetCount());
    EXPECT_EQ("dune.jpg", pictures.Lookup(kPic2)->FI_Name.Value());

    CCacheStringToPtr<CViewer_CT_ContactBaseInfo> viewers;
    CT_FileInfo file;
    file.FI_FileGUI.SetValue(kPic1);
    ASSERT_EQ(1, DBFetchImageViewersForFile(&file, &viewers));
    ASSERT_EQ(1, viewers.GetCount());
    EXPECT_EQ("0001", viewers.Lookup(kHistoryAnna)->activity.ACType.Value());
    EXPECT_TRUE(viewers.Lookup(kHistoryAnna)->contact_row);

    // Its only viewer keeps no contact row: listed under his id, without a name while nothing
    // names him, under the names his inbox item carries once there is one.
    CCacheStringToPtr<CViewer_CT_ContactBaseInfo> stranger;
    ASSERT_EQ(1, DBFetchImageViewers(kPic2, &stranger));
    ASSERT_EQ(1, stranger.GetCount());
    CViewer_CT_ContactBaseInfo* gone = stranger.Lookup(kGone);
    ASSERT_NE(nullptr, gone);
    EXPECT_FALSE(gone->contact_row);
    EXPECT_EQ(kGone, gone->CB_UserGUI.Value());
    EXPECT_EQ("", GetContactDisplayName(gone));
    CT_InBox item;
    item.INUni.SetValue("1E000000000000000000000000000001");
    item.INCLGuid.SetValue(kGone);
    item.INUName.SetValue("carol");
    item.INAlias.SetValue("Carol");
    ASSERT_EQ(1, DBSimpleAdd(&item));
    stranger.DeleteAll();
    ASSERT_EQ(1, DBFetchImageViewers(kPic2, &stranger));
    ASSERT_EQ(1, stranger.GetCount());
    EXPECT_EQ("Carol", GetContactDisplayName(stranger.Lookup(kGone)));
    CT_ContactBaseInfo gone_id;
    gone_id.CB_UserGUI.SetValue(kGone);
    CViewed_CT_FileInfo pic2;
    pic2.FI_FileGUI.SetValue(kPic2);
    EXPECT_EQ(1, DBCountPictureViewsByContact(&pic2, &gone_id));
    EXPECT_EQ(1, DBCountPictureDownloadsByContact(&pic2, &gone_id));

    // The facts of all pictures at once count him among the viewers as well.
    std::map<std::string, PictureViewFacts> facts;
    ASSERT_EQ(1, DBFetchPictureViewFacts(&facts));
    EXPECT_EQ(1, facts[kPic2].viewers);
    EXPECT_EQ(1, facts[kPic2].views);
    EXPECT_EQ(1, facts[kPic2].downloads);
    EXPECT_EQ("20240502 10:00:00", facts[kPic2].latest);
    EXPECT_EQ(1, facts[kPic1].viewers);
    EXPECT_EQ(0, DBFetchImageViewersForFile(nullptr, &viewers));
}

TEST_F(HistoryTest, ClearingKeepsTheOtherKind) {
    ASSERT_EQ(1, DBRecordAlbumActivity(kHistoryAnna, kAlbum, kDate, kActionViewed));
    ASSERT_EQ(1, DBSetAction("0009", kDate, kHistoryAnna, kAlbum, kActionDownloaded));
    ASSERT_EQ(1, DBRecordPictureActivity(kHistoryAnna, kPic1, kDate, kActionViewed));
    ASSERT_EQ(1, DBRecordPictureActivity(kHistoryAnna, kPic1, kDate, kActionDownloaded));

    ASSERT_EQ(1, DBClearAlbumViewHistory());
    EXPECT_EQ(0, Count("ShrActive WHERE ACType = '0009' AND ACAct = '0001'"));
    EXPECT_EQ(3, Count("ShrActive"));
    ASSERT_EQ(1, DBClearPictureHistory());
    EXPECT_EQ(0, Count("ShrActive WHERE ACType = '0001'"));
    EXPECT_EQ(1, Count("ShrActive"));  // the album download
}

TEST_F(HistoryTest, FailedStatementsAreReported) {
    AddContact(kHistoryAnna, "anna");
    ASSERT_EQ(1, DBRecordAlbumActivity(kHistoryAnna, kAlbum, kDate, kActionViewed));
    BreakTable("ContctBas");  // the viewers' rows cannot be read
    CCacheStringToPtr<CViewer_CT_ContactBaseInfo> viewers;
    EXPECT_EQ(0, DBFetchAlbumViewers(kAlbum, &viewers));
    BreakTable("ShrActive");
    CCacheStringToPtr<CViewed_CT_AlbumInfo> albums;
    EXPECT_EQ(0, DBFetchViewedAlbums(&albums));
    EXPECT_EQ(0, DBRecordPictureActivity(kHistoryAnna, kPic1, kDate, kActionViewed));
    CViewed_CT_FileInfo pic;
    pic.FI_FileGUI.SetValue(kPic1);
    EXPECT_EQ(-1, DBCountPictureViews(&pic));
    EXPECT_EQ(0, DBClearPictureHistory());
}

}  // namespace
