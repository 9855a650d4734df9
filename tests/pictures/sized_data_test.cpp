/*
 * Checks how a picture's JPEG rendition for a requested size is made, served and kept, for the
 * program itself and for a peer. GetSizedImageData and its peer counterpart run against a real
 * memory cache and decoder, while the disk cache, the stored thumbnail and the file lookup are
 * callbacks over plain fields of Fakes. A test sets those fields, makes a request and then reads
 * back the returned size and what was written. As the state lives in Fakes and not in the services
 * object, a later request sees what an earlier one stored. The last test checks the size rule
 * alone, without any services.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "picture_fixtures.h"
#include "pictures/image_cache.h"
#include "pictures/image_decoder.h"
#include "pictures/sized_data.h"

using namespace pictures;

namespace {

// Thirty-two hex digits, because the thumbnail callback parses it with CGuid::Set; the same text
// is the key for removal from the memory cache.
const std::string kSizedFile = "0123456789ABCDEF0123456789ABCDEF";

// Holds the state behind the callbacks. The lambdas made by Services() capture this, so a Fakes
// object must stay in place and outlive every services object taken from it.
struct Fakes {
    CLiveImageCache cache;
    CLiveImageDecoder decoder;
    std::map<std::string, std::vector<std::uint8_t>> disk;
    std::vector<std::uint8_t> stored_thumbnail;
    std::string local_path;
    int thumbnails_stored = 0;
    // Left at 0, the picture's size counts as unknown and the picture_size callback fails.
    int picture_w = 0, picture_h = 0;

    SizedImageServices Services() {
        SizedImageServices s;
        s.cache = &cache;
        s.decoder = &decoder;
        // Besides handing out the bytes, a successful read puts the decoded thumbnail into the
        // memory cache. The entry is filed under the 96 x 96 bound, not the picture's real size,
        // which may be 96 x 64. An empty stored_thumbnail means none is stored.
        s.read_stored_thumbnail = [this](const std::string& guid, std::vector<std::uint8_t>* bytes) {
            if (stored_thumbnail.empty()) return false;
            *bytes = stored_thumbnail;
            CLiveImageDescriptor d;
            CGuid g;
            g.Set(guid);
            d.SetGuid(g);
            d.SetSize(96, 96);
            cache.Insert(d, decoder.ImageFromJpeg(stored_thumbnail));
            return true;
        };
        // An empty local_path stands for a file that is not on this machine.
        s.path_of_file = [this](const std::string&, std::string* path) {
            *path = local_path;
            return !local_path.empty();
        };
        // Counts the calls and reports success each time, since the count is at least 1 after the
        // increment.
        s.store_thumbnail = [this](const std::string&, const CLiveImageObject&) { return ++thumbnails_stored > 0; };
        // Joins all parts of a request into one map key: a 640 x 480 request unturned gives the
        // guid, then "640x480r0", then the date. A different date or rotation is therefore a miss.
        auto key = [](const std::string& g, int w, int h, int r, const std::string& d) {
            return g + std::to_string(w) + "x" + std::to_string(h) + "r" + std::to_string(r) + d;
        };
        // Captures key by value, as the local lambda is gone once Services() returns.
        s.read_disk = [this, key](const std::string& g, int w, int h, int r, const std::string& d,
                                  std::vector<std::uint8_t>* bytes) {
            auto it = disk.find(key(g, w, h, r, d));
            if (it == disk.end()) return false;
            *bytes = it->second;
            return true;
        };
        s.picture_size = [this](const std::string& path, int* w, int* h) {
            if (path != local_path || picture_w <= 0) return false;
            *w = picture_w;
            *h = picture_h;
            return true;
        };
        s.write_disk = [this, key](const std::string& g, int w, int h, int r, const std::string& d,
                                   const std::uint8_t* bytes, std::size_t n) {
            disk[key(g, w, h, r, d)] = std::vector<std::uint8_t>(bytes, bytes + n);
            return true;
        };
        return s;
    }
};

}  // namespace

TEST(SizedData, OtherSizesAreMadeOnceThenServedFromDisk) {
    Fakes f;
    const std::string dir = testing::TempDir() + "/sized";
    std::filesystem::create_directories(dir);
    f.local_path = dir + "/photo.jpg";
    picture_fixtures::WriteFile(f.local_path, picture_fixtures::Jpeg(1000, 800));
    int w = -1, h = -1;
    SizedImageData data;
    // 1000 x 800 within 640 x 480 is limited by its height: 480 / 800 = 0.6, which gives 600 x
    // 480.
    ASSERT_TRUE(GetSizedImageData(kSizedFile, 640, 480, &w, &h, 0, "20040115 13:45:10", &data, f.Services()));
    EXPECT_TRUE(data.owned);
    EXPECT_EQ(w, 600);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(f.disk.size(), 1u);
    // A rendition of this size goes to disk only; the memory cache stays empty.
    EXPECT_EQ(f.cache.GetCount(), 0u);

    // A marker no real result would have, so that an untouched size can be told from a computed
    // one. The request must repeat the same date to hit the entry written above.
    w = h = 7;
    ASSERT_TRUE(GetSizedImageData(kSizedFile, 640, 480, &w, &h, 0, "20040115 13:45:10", &data, f.Services()));
    EXPECT_TRUE(data.owned);
    EXPECT_EQ(w, 7);  // a disk hit leaves the size as the caller set it
    EXPECT_GT(data.size(), 0u);
}

TEST(SizedData, ThumbnailComesFromTheStoredOneAsASharedReference) {
    Fakes f;
    f.stored_thumbnail = picture_fixtures::Jpeg(96, 64);
    int w = 0, h = 0;
    SizedImageData data;
    ASSERT_TRUE(GetSizedImageData(kSizedFile, 96, 96, &w, &h, 0, "", &data, f.Services()));
    EXPECT_FALSE(data.owned);
    EXPECT_EQ(w, 96);
    EXPECT_EQ(h, 64);
    f.cache.RemoveKey(kSizedFile);  // a concurrent removal cannot free what the caller holds
    EXPECT_EQ(data.size(), f.stored_thumbnail.size());
    // 0xFF is the first byte of any JPEG, so the bytes are still readable after the removal.
    EXPECT_EQ(data.data()[0], 0xFF);
}

// The stored thumbnail is the picture unturned (views turn it as they draw it): a turned
// thumbnail asked for, by a peer or by an upload, is made turned but never stored in its place.
TEST(SizedData, ATurnedThumbnailIsNeverStoredAsTheFilesThumbnail) {
    const std::string dir = testing::TempDir() + "/sized_turned";
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/photo.jpg";
    picture_fixtures::WriteFile(path, picture_fixtures::Jpeg(300, 200));
    // 300 x 200 within 96 x 96 scales by 0.32 to 96 x 64, and a quarter turn swaps that to 64 x
    // 96. The first case would report 96 x 64 if the stored thumbnail were handed out unturned.
    struct Case {
        const char* what;
        int rotation;
        bool peer, stored_before;
        int actual_w, actual_h, stored_after;
    } cases[] = {
        {"a peer's quarter turn over a stored thumbnail", 90, true, true, 64, 96, 0},
        {"a peer's half turn, none stored", 180, true, false, 96, 64, 0},
        {"an upload's turn the other way", -90, false, false, 64, 96, 0},
        {"unturned, none stored: made and stored", 0, true, false, 96, 64, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fakes f;
        f.local_path = path;
        if (c.stored_before) f.stored_thumbnail = picture_fixtures::Jpeg(96, 64);
        int w = 0, h = 0;
        SizedImageData data;
        ASSERT_TRUE(
            c.peer ? GetSizedImageDataForPeer(kSizedFile, 96, 96, &w, &h, c.rotation, "", &data, f.Services())
                   : GetSizedImageData(kSizedFile, 96, 96, &w, &h, c.rotation, "", &data, f.Services()));
        EXPECT_EQ(w, c.actual_w);
        EXPECT_EQ(h, c.actual_h);
        EXPECT_EQ(f.thumbnails_stored, c.stored_after);
    }
}

// With local_path, disk and stored_thumbnail all empty, no source is left; the call must fail and
// leave data empty.
TEST(SizedData, NotLocalAndNotCachedFails) {
    Fakes f;
    int w = 0, h = 0;
    SizedImageData data;
    EXPECT_FALSE(GetSizedImageData(kSizedFile, 640, 480, &w, &h, 0, "", &data, f.Services()));
    EXPECT_EQ(data.size(), 0u);
}

// A stranger asking for ever new sizes gets them made but not kept; the sizes the program's
// viewer asks for are kept, and a bound past the picture is the picture's own size.
TEST(SizedData, PeersFillTheDiskCacheOnlyAtProgramSizesAndLargeRequestsAreClamped) {
    Fakes f;
    const std::string dir = testing::TempDir() + "/sized_peer";
    std::filesystem::create_directories(dir);
    f.local_path = dir + "/photo.jpg";
    picture_fixtures::WriteFile(f.local_path, picture_fixtures::Jpeg(1000, 800));
    // Lets the picture_size callback answer, which the clamping and the preview sizes at this
    // picture's aspect depend on.
    f.picture_w = 1000;
    f.picture_h = 800;
    const std::string date = "20040115 13:45:10";
    // Must build the same text as the key lambda in Fakes::Services, here with rotation fixed at
    // 0.
    auto key = [&](int w, int h) { return kSizedFile + std::to_string(w) + "x" + std::to_string(h) + "r0" + date; };
    // The rows share one Fakes and depend on their order: files_after is a running total, and the
    // last row is served from the 1000 x 800 entry that the large preview wrote. Entries are keyed
    // by the bound asked for, after clamping, not by the resulting size: the turned preview comes
    // out as 495 x 396 but is kept under 495 x 619.
    struct Case {
        const char* what;
        int width, height;
        bool peer;
        int actual_w, actual_h;
        std::size_t files_after;
        std::string kept;  // the disk key written, if any
    } cases[] = {
        {"stranger's odd size", 650, 470, true, 587, 470, 0, ""},
        {"another odd size", 333, 222, true, 277, 222, 0, ""},
        {"far past the picture", 40000, 30000, true, 1000, 800, 0, ""},
        // 307200 pixels at the aspect 1.25: 619 x 495; and the same the other way up.
        {"small preview", 619, 495, true, 619, 495, 1, key(619, 495)},
        {"small preview, turned", 495, 619, true, 495, 396, 2, key(495, 619)},
        // 1048576 pixels at 1.25: 1144 x 915, past the picture: kept at its own size.
        {"large preview", 1144, 915, true, 1000, 800, 3, key(1000, 800)},
        {"program's own upload size", 777, 555, false, 693, 555, 4, key(777, 555)},
        {"program past the picture", 5000, 5000, false, -1, -1, 4, ""},  // the clamped one, from disk
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Stays at -1 on a disk hit, which is how the last row proves that nothing was made anew.
        int w = -1, h = -1;
        SizedImageData data;
        const bool ok = c.peer ? GetSizedImageDataForPeer(kSizedFile, c.width, c.height, &w, &h, 0, date, &data, f.Services())
                               : GetSizedImageData(kSizedFile, c.width, c.height, &w, &h, 0, date, &data, f.Services());
        ASSERT_TRUE(ok);
        EXPECT_GT(data.size(), 0u);
        EXPECT_EQ(w, c.actual_w);  // a disk hit leaves them as they were
        EXPECT_EQ(h, c.actual_h);
        EXPECT_EQ(f.disk.size(), c.files_after);
        // Rows that write nothing are covered by the unchanged file count.
        if (!c.kept.empty()) {
            EXPECT_EQ(f.disk.count(c.kept), 1u);
        }
    }
}

TEST(SizedData, ProgramSizesFollowTheViewersRules) {
    // 800 x 600 passes even for a square picture, so that size does not depend on the aspect. 748
    // x 641 is the 480000 pixels of 800 x 600 spread over a 7:6 picture: the square root of 480000
    // * 7 / 6 is about 748. One pixel of rounding is allowed, but 1185 is three past 1182 and is
    // refused.
    struct Case {
        int w, h, picture_w, picture_h;
        bool program;
    } cases[] = {
        {96, 96, 4000, 3000, true},      {640, 480, 4000, 3000, true},  {800, 600, 1, 1, true},
        {1024, 768, 4000, 3000, true},   {1182, 886, 4000, 3000, true},  // 1048576 at 4:3
        {886, 1182, 4000, 3000, true},   {1183, 887, 4000, 3000, true},  // a pixel of rounding
        {1182, 886, 0, 0, true},                                         // size unknown: 4:3
        {748, 641, 7, 6, true},          {1185, 886, 4000, 3000, false}, {645, 479, 4000, 3000, false},
        {1, 1, 4000, 3000, false},       {99999, 99999, 4000, 3000, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsProgramRenditionSize(c.w, c.h, c.picture_w, c.picture_h), c.program)
            << c.w << "x" << c.h << " of " << c.picture_w << "x" << c.picture_h;
}
