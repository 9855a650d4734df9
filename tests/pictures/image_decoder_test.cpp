#include <gtest/gtest.h>

#include "picture_fixtures.h"
#include "pictures/image_decoder.h"
#include "pictures/jpeg_codec.h"

using namespace pictures;

TEST(ImageDecoder, RenditionsRotateByQuarterTurnsAndAreNeverEnlarged) {
    const std::vector<std::uint8_t> jpeg = picture_fixtures::Jpeg(200, 100);
    struct Case {
        int rotation, width, height;
    } cases[] = {{0, 96, 48}, {90, 48, 96}, {-90, 48, 96}, {180, 96, 48}};
    RenditionPtr turned_right, turned_left;
    for (const Case& c : cases) {
        RenditionPtr r = CLiveImageDecoder::DecodeBytesToJpeg(jpeg.data(), jpeg.size(), 96, 96, 85, c.rotation);
        ASSERT_TRUE(r) << c.rotation;
        EXPECT_EQ(r->GetWidth(), c.width) << c.rotation;
        EXPECT_EQ(r->GetHeight(), c.height) << c.rotation;
        // The rendition's bytes are a progressive JPEG of the size it records.
        MemorySource source(r->GetJpeg().data(), r->GetLength());
        PictureInfo info;
        ASSERT_TRUE(ReadJpegHeader(&source, &info, nullptr));
        EXPECT_TRUE(info.progressive);
        EXPECT_EQ(info.width, c.width);
        if (c.rotation == 90) turned_right = r;
        if (c.rotation == -90) turned_left = r;
    }
    EXPECT_NE(turned_right->GetJpeg(), turned_left->GetJpeg());

    const std::vector<std::uint8_t> small = picture_fixtures::Jpeg(60, 40);
    RenditionPtr r = CLiveImageDecoder::DecodeBytesToJpeg(small.data(), small.size(), 96, 96, 85, 0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetWidth(), 60);
    EXPECT_EQ(r->GetHeight(), 40);

    CLiveImageDecoder decoder;
    EXPECT_EQ(decoder.ImageFromJpeg({1, 2, 3}), nullptr);
    RenditionPtr wrapped = decoder.ImageFromJpeg(small);
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->GetWidth(), 60);
    EXPECT_EQ(decoder.DecodeFileToJpeg("/nonexistent/x.jpg", 96, 96, 85, 0), nullptr);
}
