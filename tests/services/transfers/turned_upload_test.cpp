// A picture the owner turned, as his program sends it to a contact: through the transfer
// manager and its real host, over a real database, picture file and image caches. The contact
// turns what he gets by the rotation the listing gave him, so it must leave unturned; and
// sending it must leave the owner's own stored thumbnail as his views draw it (unturned).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/data_stream.h"
#include "database/db_files.h"
#include "database/db_tables.h"
#include "database/db_thumbs.h"
#include "pictures/picture_library.h"
#include "pictures/quarter_picture.h"
#include "services/transfers/transfer_manager.h"
#include "services_test_support.h"
#include "support/test_support.h"

using servicestest::Guid;

namespace {

std::vector<std::uint8_t> ReadAll(CLiveDataSource* source) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(source->GetSize()));
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t n = source->ReadData(bytes.data() + at, bytes.size() - at);
        if (n == 0) break;
        at += n;
    }
    bytes.resize(at);
    return bytes;
}

class TurnedUploadTest : public servicestest::ServicesTest {
  protected:
    void SetUp() override {
        servicestest::ServicesTest::SetUp();
        ASSERT_TRUE(pictures::CreateImageCaches(dir_.path() + "/iCache"));
    }
    void TearDown() override {
        pictures::DeleteImageCaches();
        servicestest::ServicesTest::TearDown();
    }
    // The user's picture file and its record, turned by `rotation` as his turn leaves it
    // (the record's sides swapped for a quarter turn).
    std::string AddTurnedPicture(const std::string& name, int rotation) {
        const std::string folder = dir_.path() + "/pictures";
        std::filesystem::create_directories(folder);
        const std::vector<std::uint8_t> jpeg = quarter_picture::Jpeg(300, 200);
        testsupport::WriteFile(folder + "/" + name, std::string(jpeg.begin(), jpeg.end()));
        std::string path_guid, file_guid;
        EXPECT_TRUE(DBGetFolderGuid(folder, &path_guid));
        EXPECT_TRUE(DBGetFileGuid(path_guid, name, &file_guid, 1));
        CT_FileInfo row;
        row.FI_FileGUI.SetValue(file_guid);
        row.FI_PathGUI.SetValue(path_guid);
        row.FI_Name.SetValue(name);
        row.FI_Date.SetValue("20240501 10:00:00");
        row.FI_Size.value = static_cast<std::int32_t>(jpeg.size());
        const bool quarter = rotation == 90 || rotation == 270 || rotation == -90;
        row.FI_ResX.value = quarter ? 200 : 300;
        row.FI_ResY.value = quarter ? 300 : 200;
        row.FI_Rotate.value = rotation;
        row.FI_IsLocal.value = 1;
        EXPECT_TRUE(DBAddFile(&row, 0));
        EXPECT_TRUE(DBWaitForQueue());
        return file_guid;
    }
    std::vector<std::uint8_t> StoredThumbnail(const std::string& file_guid) {
        std::vector<std::uint8_t> bytes;
        DBGetDBThumbFromFileGuid(file_guid, &bytes);
        return bytes;
    }

    testsupport::TempDir dir_;
};

}  // namespace

TEST_F(TurnedUploadTest, AContactGetsThePictureUnturnedAndTheOwnersThumbnailStaysUnturned) {
    for (const int rotation : {90, 180}) {
        SCOPED_TRACE(rotation);
        const std::string file = AddTurnedPicture("turned-" + std::to_string(rotation) + ".jpg", rotation);
        // The owner's own thumbnail, made as his views ask for it.
        std::vector<std::uint8_t> own;
        ASSERT_TRUE(pictures::GetFileThumbnail(file, &own));
        ASSERT_EQ(quarter_picture::TurnsOfJpeg(own), 0);
        services::DefaultTransferHost host(nullptr, nullptr);
        services::CTransferManager manager(&host);
        manager.Start();
        // The contact's thumbnail and his view of the picture, asked for at 96 x 96 and larger;
        // the second thumbnail request comes once the first is in the owner's caches.
        for (const auto& [w, h] : {std::pair{96, 96}, std::pair{640, 480}, std::pair{96, 96}}) {
            SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
            int reached_w = 0, reached_h = 0;
            CLiveDataSource* source = manager.OpenUploadSource(file, Guid(5), w, h, &reached_w, &reached_h);
            ASSERT_NE(source, nullptr);
            EXPECT_EQ(quarter_picture::TurnsOfJpeg(ReadAll(source)), 0);
            EXPECT_GT(reached_w, reached_h) << "the picture's own shape";
            GuidKey key;
            source->GetGuid(&key);
            manager.CancelUpload(key);  // lets go of the source
        }
        manager.Stop();
        // The owner's next start reads his thumbnail from the database: still unturned.
        pictures::DeleteImageCaches();
        ASSERT_TRUE(pictures::CreateImageCaches(dir_.path() + "/iCache"));
        EXPECT_EQ(quarter_picture::TurnsOfJpeg(StoredThumbnail(file)), 0);
    }
}
