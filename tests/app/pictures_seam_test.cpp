#include <gtest/gtest.h>

#include <filesystem>

#include "app/subsystem_seams.h"
#include "database/picture_services.h"
#include "database/record_helpers.h"
#include "pictures/image_dispatch.h"

TEST(PicturesSeam, RegistersThePictureServicesForOneUser) {
    const std::string folder = testing::TempDir() + "/seam_icache";
    std::filesystem::remove_all(folder);
    PicturesSeam seam;
    ASSERT_TRUE(seam.CreateImageCaches(folder));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    database::PictureServices services = database::GetPictureServices();
    ASSERT_NE(services.image_cache, nullptr);
    EXPECT_NE(services.file_cache, nullptr);
    EXPECT_NE(services.decoder, nullptr);

    // The thumbnail getter answers from the memory cache first.
    const std::string guid = "0123456789ABCDEF0123456789ABCDEF";
    CLiveImageDescriptor thumb;
    CGuid g;
    g.Set(guid);
    thumb.SetGuid(g);
    thumb.SetSize(96, 96);
    services.image_cache->Insert(thumb, std::make_shared<CLiveImageObject>(std::vector<std::uint8_t>{0xFF, 0xD8, 9}, 1, 1));
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(GetFileThumbnailBytes(guid, &bytes));
    EXPECT_EQ(bytes.size(), 3u);

    ASSERT_TRUE(seam.StartImageDispatchers());
    EXPECT_TRUE(pictures::MainImageQueue().IsStarted());
    EXPECT_TRUE(pictures::PullImageQueue().IsStarted());
    seam.FlushImageDispatch();
    seam.StopImageDispatchers();
    EXPECT_FALSE(pictures::MainImageQueue().IsStarted());
    seam.DeleteImageCaches();
    services = database::GetPictureServices();
    EXPECT_EQ(services.image_cache, nullptr);
    EXPECT_EQ(services.file_cache, nullptr);
    EXPECT_EQ(services.decoder, nullptr);
}
