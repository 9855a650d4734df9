// The larger renditions a thumbnail view keeps on a doubled screen: when a picture wants one,
// asked once per size, what arrives late or at a size no longer wanted, and the bound.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "mainwnd/model/thumbs/finer_renditions.h"

namespace {

using mainwnd::FinerRenditions;

RenditionPtr Made(int w, int h) { return std::make_shared<CLiveImageObject>(std::vector<std::uint8_t>(10, 1), w, h); }

TEST(FinerRenditions, WhichPicturesWantOne) {
    struct Case {
        int scale, device_w, device_h, thumb_w, thumb_h, res_w, res_h;
        bool wants;
    } cases[] = {
        {1, 192, 144, 96, 72, 4000, 3000, false},  // 1x: the thumbnail, as ever
        {2, 384, 288, 96, 72, 4000, 3000, true},   // Largest at 2x
        {2, 192, 144, 96, 72, 4000, 3000, true},   // Medium at 2x is drawn larger too
        {2, 96, 72, 96, 72, 4000, 3000, false},    // drawn at the thumbnail's own size
        {2, 192, 144, 96, 72, 96, 72, false},      // the file is no larger than its thumbnail
        {2, 192, 144, 96, 72, 0, 0, true},         // size unknown: asked
        {2, 192, 144, 0, 0, 4000, 3000, false},    // no thumbnail to measure against
    };
    for (const Case& c : cases)
        EXPECT_EQ(mainwnd::WantsFinerRendition(c.scale, c.device_w, c.device_h, c.thumb_w, c.thumb_h, c.res_w,
                                               c.res_h),
                  c.wants)
            << c.scale << " " << c.device_w << "x" << c.device_h << " res " << c.res_w;
}

TEST(FinerRenditions, AskedOnceAtASizeAndKeptUntilAnotherSize) {
    FinerRenditions finer;
    bool ask = false;
    EXPECT_EQ(finer.Find("A", 384, 288, &ask), nullptr);
    EXPECT_TRUE(ask);
    finer.Asked("A", 384, 288);
    EXPECT_EQ(finer.Find("A", 384, 288, &ask), nullptr);
    EXPECT_FALSE(ask) << "on its way: not asked again";
    EXPECT_EQ(finer.Held("A"), nullptr);

    // A decode for a size no longer wanted (the style changed meanwhile) is dropped.
    EXPECT_FALSE(finer.Arrived("A", 256, 192, Made(256, 192)));
    const RenditionPtr made = Made(384, 288);
    EXPECT_TRUE(finer.Arrived("A", 384, 288, made));
    EXPECT_EQ(finer.Find("A", 384, 288, &ask), made);
    EXPECT_FALSE(ask);
    EXPECT_EQ(finer.Held("A"), made);
    EXPECT_FALSE(finer.Arrived("A", 384, 288, Made(384, 288))) << "a second arrival replaces nothing";

    // Another size: asked afresh, the old one forgotten.
    EXPECT_EQ(finer.Find("A", 256, 192, &ask), nullptr);
    EXPECT_TRUE(ask);
    finer.Asked("A", 256, 192);
    EXPECT_EQ(finer.Held("A"), nullptr);
    EXPECT_EQ(finer.GetCount(), 0u);
}

TEST(FinerRenditions, AFileThatDoesNotDecodeIsNotAskedAgain) {
    FinerRenditions finer;
    finer.Asked("B", 384, 288);
    EXPECT_TRUE(finer.Arrived("B", 384, 288, nullptr));
    bool ask = true;
    EXPECT_EQ(finer.Find("B", 384, 288, &ask), nullptr);
    EXPECT_FALSE(ask);
    EXPECT_EQ(finer.Held("B"), nullptr);
}

TEST(FinerRenditions, TheLeastRecentlyDrawnGoFirst) {
    FinerRenditions finer(2);
    for (const char* guid : {"A", "B"}) {
        finer.Asked(guid, 10, 10);
        finer.Arrived(guid, 10, 10, Made(10, 10));
    }
    bool ask = false;
    ASSERT_NE(finer.Find("A", 10, 10, &ask), nullptr);  // A drawn again: B is now the oldest
    finer.Asked("C", 10, 10);
    finer.Arrived("C", 10, 10, Made(10, 10));
    EXPECT_EQ(finer.GetCount(), 2u);
    EXPECT_NE(finer.Held("A"), nullptr);
    EXPECT_EQ(finer.Held("B"), nullptr);
    EXPECT_EQ(finer.Find("B", 10, 10, &ask), nullptr);
    EXPECT_TRUE(ask) << "dropped for room: asked again when drawn";
}

}  // namespace
