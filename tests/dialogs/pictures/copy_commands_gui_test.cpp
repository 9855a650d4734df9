// Copy to an album over a real database: the album the program holds is stamped, so its card,
// its place among the newest and what a contact is sent of it follow the copy.
#include "dialogs/pictures/copy_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "database/db_albums.h"
#include "database/db_library_test_support.h"
#include "mainwnd/dialog_launcher.h"
#include "messages/peermsg_envelope.h"
#include "services/peer/peer_server.h"

namespace copy_commands_gui_test {

// The album picker, answered with the target album.
class PickingLauncher : public mainwnd::IDialogLauncher {
  public:
    explicit PickingLauncher(std::string album) : album_(std::move(album)) {}
    bool PickAlbum(wxWindow*, const AlbumPick&, std::string* album_guid) override {
        *album_guid = album_;
        return true;
    }

  private:
    std::string album_;
};

class CopyToAlbumTest : public dbtest::LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        CT_AlbumInfo row;
        dbtest::FillAlbum(&row, target_, "Beach", "0002", dbtest::TestGuid(0xC1));
        row.AI_Offline.SetValue("0002");  // shared: contacts are sent it
        row.AI_AlbumLa.SetValue(kOldStamp);
        ASSERT_TRUE(DBAddAlbumInfo(&row));
        CT_FileInfo file;
        dbtest::FillFile(&file, picture_, "p.jpg");
        ASSERT_TRUE(DBAddFile(&file, 1));
        ASSERT_TRUE(DBWaitForQueue());
        held_ = std::make_unique<dbtest::HeldAlbums>(row);
        mainwnd::SetDialogLauncher(&launcher_);
    }
    void TearDown() override {
        mainwnd::SetDialogLauncher(nullptr);
        held_.reset();
        LibraryTest::TearDown();
    }
    std::string HeldStamp() {
        CT_AlbumInfo row;
        return held_->Read(target_, &row) ? row.AI_AlbumLa.Value() : "";
    }
    // The date a contact's program is sent for the album, as the peer server lists it.
    std::string SentStamp() {
        peermsg::Message request;
        request.request = std::make_unique<peermsg::Request>();
        request.request->GetAlbumInfoList = std::make_unique<peermsg::GetAlbumInfoList>();
        peermsg::Message reply;
        DispatchPeerRequest(GuidKey::FromText(dbtest::TestGuid(0xF1)), &request, &reply,
                            PeerStanding::kVerified);
        if (!reply.response || !reply.response->GetAlbumInfoListResponse) return "";
        for (const peermsg::AlbumInfo& album : reply.response->GetAlbumInfoListResponse->AlbumInfo)
            if (album.AlbumGUID == target_) return album.ModifiedDate;
        return "";
    }

    static constexpr const char* kOldStamp = "20000101 00:00:00";
    const std::string target_ = dbtest::TestGuid(0xA1);
    const std::string picture_ = dbtest::TestGuid(0x100);
    PickingLauncher launcher_{target_};
    std::unique_ptr<dbtest::HeldAlbums> held_;
};

TEST_F(CopyToAlbumTest, TheAlbumTheProgramHoldsIsStampedAndContactsAreSentTheNewDate) {
    ASSERT_EQ(SentStamp(), kOldStamp);
    ASSERT_TRUE(dialogs::CopyOrMovePictures(nullptr, {picture_}, false, false));
    EXPECT_EQ(Count("AlbToFile", "AF_AlbumGU = '" + target_ + "'"), "1");
    const std::string stored = dbtest::QueryFile(DatabaseFile(), "SELECT AI_AlbumLa FROM AlbumInfo");
    EXPECT_NE(stored, kOldStamp);
    EXPECT_EQ(HeldStamp(), stored) << "the card and the order follow the album the program holds";
    EXPECT_EQ(SentStamp(), stored) << "a contact is sent the new date, so his program refreshes the album";
}

}  // namespace copy_commands_gui_test
