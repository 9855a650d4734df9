#include "mainwnd/model/panes/picture_browser_model.h"

#include <gtest/gtest.h>

#include <memory>

#include "database/db_tables.h"

namespace mainwnd {
namespace {

// Rows cannot be copied; each test case gets one of its own.
std::unique_ptr<CT_FileInfo> BrowserRowOfSize(int w, int h) {
    auto row = std::make_unique<CT_FileInfo>();
    row->FI_ResX.value = w;
    row->FI_ResY.value = h;
    return row;
}

// The size a picture is asked for: own pictures by the preview setting, contacts' pictures by
// pixel count in their aspect (single precision, so a 0 x 0 record gives 640 x 479).
TEST(PictureBrowserModel, RequestedSizes) {
    struct Case {
        bool own;
        int setting, w, h;
        int want_w, want_h;
        bool full;
    } cases[] = {
        {true, 0, 3000, 2000, 640, 480, false},    {true, 1, 3000, 2000, 800, 600, false},
        {true, 2, 3000, 2000, 1024, 768, false},   {true, 3, 3000, 2000, 3000, 2000, true},
        {false, 0, 1600, 1200, 640, 480, false},   {false, 1, 1600, 1200, 800, 600, false},
        {false, 2, 1600, 1200, 1182, 886, false},  {false, 0, -1, -1, 554, 554, false},
        {false, 0, 0, 0, 640, 479, false},         {false, 0, 1200, 1600, 480, 640, false},
        // A setting without a pixel count: the recorded size, or the largest count.
        {false, 7, 1600, 1200, 1600, 1200, true},  {false, 7, 0, 0, 1182, 886, false},
    };
    for (const Case& c : cases) {
        const ViewerRequestSize size = c.own ? LocalPreviewSize(c.setting, c.w, c.h) : DownloadSize(c.setting, c.w, c.h);
        EXPECT_EQ(size.width, c.want_w) << c.own << " " << c.setting << " " << c.w << "x" << c.h;
        EXPECT_EQ(size.height, c.want_h) << c.own << " " << c.setting << " " << c.w << "x" << c.h;
        EXPECT_EQ(size.full_size, c.full) << c.own << " " << c.setting << " " << c.w << "x" << c.h;
    }
}

// Four left turns come back to the start through -90, -180, -270, swapping the sides each time;
// a right turn from 270 stores 0.
TEST(PictureBrowserModel, TurnsKeepTheSignAndSwapTheSides) {
    std::unique_ptr<CT_FileInfo> turned = BrowserRowOfSize(1600, 1200);
    CT_FileInfo& row = *turned;
    const int expected[] = {-90, -180, -270, 0};
    for (int i = 0; i < 4; ++i) {
        TurnFileRow(&row, -90);
        EXPECT_EQ(row.FI_Rotate.value, expected[i]);
        EXPECT_EQ(row.FI_ResX.value, i % 2 == 0 ? 1200 : 1600);
        EXPECT_EQ(row.FI_ResY.value, i % 2 == 0 ? 1600 : 1200);
    }
    EXPECT_EQ(TurnRotation(270, 90), 0);
    EXPECT_EQ(TurnRotation(-90, 90), 0);
}

TEST(PictureBrowserModel, KnownSizeFallsBackFromRecordToHeader) {
    int header_reads = 0;
    auto header = [&](bool ok) {
        return [&, ok](int* w, int* h) {
            ++header_reads;
            *w = 4000;
            *h = 3000;
            return ok;
        };
    };
    int w = 0, h = 0;
    // A thumbnail's record is believed even at 0 x 0.
    ASSERT_TRUE(KnownPictureSize(*BrowserRowOfSize(0, 0), true, true, header(true), &w, &h));
    EXPECT_EQ(w, 0);
    ASSERT_TRUE(KnownPictureSize(*BrowserRowOfSize(640, 480), false, true, header(true), &w, &h));
    EXPECT_EQ(w, 640);
    EXPECT_EQ(header_reads, 0);
    ASSERT_TRUE(KnownPictureSize(*BrowserRowOfSize(0, 0), false, true, header(true), &w, &h));
    EXPECT_EQ(w, 4000);
    EXPECT_FALSE(KnownPictureSize(*BrowserRowOfSize(0, 0), false, true, header(false), &w, &h));
    // A contact's picture is never read from a file here.
    ASSERT_TRUE(KnownPictureSize(*BrowserRowOfSize(0, 0), false, false, header(true), &w, &h));
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(header_reads, 2);
}

TEST(PictureBrowserModel, NavigationFlagsMarkTheEnds) {
    EXPECT_EQ(NavigationFlags(0, 1), 3);
    EXPECT_EQ(NavigationFlags(0, 5), 1);
    EXPECT_EQ(NavigationFlags(2, 5), 0);
    EXPECT_EQ(NavigationFlags(4, 5), 2);
}

}  // namespace
}  // namespace mainwnd
