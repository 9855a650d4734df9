// What changing albums writes: the albums that hold a changed picture are marked, and the
// contacts hear of it only when one of them is online.
#include "mainwnd/model/panes/album_changes.h"

#include <gtest/gtest.h>

#include <string>

#include "core/global_collections.h"
#include "database/db_albums.h"
#include "database/db_social_test_support.h"
#include "database/db_tables.h"

namespace {

class AlbumChangesTest : public dbsocial::SocialDBTest {
  protected:
    void SetUp() override {
        SocialDBTest::SetUp();
        ASSERT_TRUE(CreateGlobalCollections());
        mainwnd::TEST_SetAlbumBroadcast([this] { ++broadcasts_; });
    }
    void TearDown() override {
        mainwnd::TEST_SetAlbumBroadcast({});
        DestroyGlobalCollections();
        SocialDBTest::TearDown();
    }
    static std::string Id(char c) { return std::string(32, c); }
    void Album(char id, const char* offline) {
        CT_AlbumInfo row;
        row.AI_AlbumGU.SetValue(Id(id));
        row.AI_AlbumTy.SetValue("0002");
        row.AI_Offline.SetValue(offline);
        row.AI_ReadSta.SetValue("0000");
        ASSERT_TRUE(g_LiveDB.InsertRow(&row));
    }
    void Link(char album, char file) {
        CT_AlbumToFiles row;
        row.AF_AlbumGU.SetValue(Id(album));
        row.AF_FileGUI.SetValue(Id(file));
        ASSERT_TRUE(g_LiveDB.InsertRow(&row));
    }
    std::string ReadState(char album) {
        return Query("SELECT AI_ReadSta FROM AlbumInfo WHERE AI_AlbumGU = '" + Id(album) + "'");
    }
    int broadcasts_ = 0;
};

TEST_F(AlbumChangesTest, MarksEveryAlbumHoldingThePictureAndTellsContactsOnlyForOnlineOnes) {
    Album('A', "0002");
    Album('B', "0001");
    Album('C', "0001");
    Link('A', '1');
    Link('B', '1');
    Link('C', '2');

    EXPECT_TRUE(mainwnd::MarkAlbumsContainingFileChangedNotify(Id('1')));
    EXPECT_EQ("0001", ReadState('A'));
    EXPECT_EQ("0001", ReadState('B'));
    EXPECT_EQ("0000", ReadState('C'));
    EXPECT_EQ(1, broadcasts_);

    // Only an offline album holds this one: marked, nobody told.
    EXPECT_FALSE(mainwnd::MarkAlbumsContainingFileChangedNotify(Id('2')));
    EXPECT_EQ("0001", ReadState('C'));
    EXPECT_EQ(1, broadcasts_);
    EXPECT_EQ(0, GetGlobalCollection(15)->GetCount());  // the scratch collection is left empty
}

}  // namespace
