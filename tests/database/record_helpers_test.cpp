#include "database/record_helpers.h"

#include <gtest/gtest.h>

#include "core/global_collections.h"
#include "core/live_option.h"
#include "database/db_contacts.h"
#include "database/db_tables.h"
#include "db_social_test_support.h"

namespace {

class RecordHelpersTest : public dbsocial::SocialDBTest {
  protected:
    void SetUp() override {
        dbsocial::SocialDBTest::SetUp();
        ASSERT_TRUE(CreateGlobalCollections());
    }
    void TearDown() override {
        DestroyGlobalCollections();
        SetFileThumbnailGetter(nullptr);
        dbsocial::SocialDBTest::TearDown();
    }
    void AddContact(const std::string& guid, const std::string& name) {
        CT_ContactBaseInfo row;
        row.CB_UserGUI.SetValue(guid);
        row.CB_Machine.SetValue("99998888777766665555444433332222");
        row.CB_Usernam.SetValue(name);
        ASSERT_TRUE(g_LiveDB.InsertRow(&row));
    }
};

}  // namespace

TEST_F(RecordHelpersTest, FindsAContactByItsExactUserGuidAndHandsItsReferenceOver) {
    CT_ContactBaseInfo* row = nullptr;
    CLiveObject* contact = nullptr;
    EXPECT_FALSE(FindContactByUserGuid("AAAABBBBCCCCDDDDEEEEFFFF00001111", &row, &contact)) << "no contacts yet";
    AddContact("AAAABBBBCCCCDDDDEEEEFFFF00001111", "anna");
    AddContact("AAAABBBBCCCCDDDDEEEEFFFF0000abcd", "bob");
    ASSERT_TRUE(DBFetchContacts(g_pContactCollection));
    ASSERT_TRUE(DBWaitForQueue());

    ASSERT_TRUE(FindContactByUserGuid("AAAABBBBCCCCDDDDEEEEFFFF0000abcd", &row, &contact));
    EXPECT_EQ(row->CB_Usernam.GetValue(), "bob");
    const int refs = contact->AddRef();
    contact->Release();
    EXPECT_GE(refs, 3) << "the collection's reference and the caller's";
    contact->Release();
    EXPECT_FALSE(FindContactByUserGuid("AAAABBBBCCCCDDDDEEEEFFFF0000ABCD", &row, &contact)) << "letter case counts";
}

TEST_F(RecordHelpersTest, AlbumDisplayNames) {
    EXPECT_EQ(FormatAlbumDisplayName(nullptr), "");
    CT_AlbumInfo album;
    album.AI_ViewTyp.SetValue("0001");
    album.AI_AlbumNa.SetValue("2004 - 03");
    EXPECT_EQ(FormatAlbumDisplayName(&album), "2004 March");
    album.AI_AlbumNa.SetValue("2004 - 13");
    EXPECT_EQ(FormatAlbumDisplayName(&album), "2004 ");
    album.AI_ViewTyp.SetValue("0000");
    EXPECT_EQ(FormatAlbumDisplayName(&album), "2004 - 13");
}

TEST_F(RecordHelpersTest, AvatarThumbnailComesFromTheThumbnailGetter) {
    std::vector<std::uint8_t> bytes;
    g_userOptions.Close();
    ASSERT_TRUE(g_userOptions.Open("Software\\Qarn\\Tarvo\\1.5\\0123456789ABCDEF0123456789ABCDEF"));
    g_userOptions.Register("AvatarFileGUID", "Profile", CLiveOption::kTypeString);
    EXPECT_FALSE(LoadAvatarThumbnail(&bytes)) << "no avatar";
    g_userOptions.SetString("AvatarFileGUID", "A1A1A1A1A1A1A1A1A1A1A1A1A1A1A1A1");
    EXPECT_FALSE(LoadAvatarThumbnail(&bytes)) << "no stored thumbnail";
    SetFileThumbnailGetter([](const std::string& guid, std::vector<std::uint8_t>* out) {
        *out = {0xFF, 0xD8, 0xFF};
        return guid == "A1A1A1A1A1A1A1A1A1A1A1A1A1A1A1A1";
    });
    ASSERT_TRUE(LoadAvatarThumbnail(&bytes));
    EXPECT_EQ(bytes.size(), 3u);
    g_userOptions.Close();
}
