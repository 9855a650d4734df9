/*
 * Exercises CFileCacheMgr, which keeps picture renditions in one folder under names built from
 * identifier, width, height, rotation and date. The first test pins the name format in both
 * directions; the next writes files, then finds them by exact key and by identifier. The last two
 * cover deletion, first by an explicit Purge and then by WriteFile itself once SetLimit has set a
 * bound. Tests that touch the disk call SetFolder on a folder of their own before writing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <utime.h>

#include "pictures/file_cache.h"

using namespace pictures;
namespace fs = std::filesystem;

namespace {
const std::string kGuid = "0123456789ABCDEF0123456789ABCDEF";

// Deletes what an earlier run left but does not create the folder, so the cache has to do that
// itself.
std::string FreshFolder(const std::string& name) {
    const std::string dir = testing::TempDir() + "/file_cache_" + name;
    fs::remove_all(dir);
    return dir;
}
}  // namespace

// After the identifier come five digits each for width and height, three characters of rotation
// and fourteen of date: 800 x 600 at 90 gives 00800, 00600, 090. A rotation of -90 just fits,
// while -270 would need four characters and is stored as the equivalent 90.
TEST(FileCache, NamesAreMadeAndParsedBack) {
    struct Case {
        int rotation;
        std::string date, name;
        // False for a blank date: the name is still made, with spaces in the date's place, but
        // ParseName rejects it.
        bool listed;
        int parsed_rotation;
    } cases[] = {
        {90, "20040115 13:45:10", kGuid + "008000060009020040115134510.JPG", true, 90},
        {-90, "20040115 13:45:10", kGuid + "0080000600-9020040115134510.JPG", true, -90},
        {-270, "20040115 13:45:10", kGuid + "008000060009020040115134510.JPG", true, 90},
        {0, "", kGuid + "0080000600000              .JPG", false, 0},
    };
    for (const Case& c : cases) {
        std::string name;
        ASSERT_TRUE(CFileCacheMgr::MakeName(kGuid, 800, 600, c.rotation, c.date, &name));
        EXPECT_EQ(name, c.name) << c.rotation;
        CFileCacheMgr::Entry e;
        EXPECT_EQ(CFileCacheMgr::ParseName(name, &e), c.listed) << c.rotation;
        if (!c.listed) continue;
        EXPECT_EQ(e.file_guid, kGuid);
        EXPECT_EQ(e.width, 800);
        EXPECT_EQ(e.height, 600);
        EXPECT_EQ(e.rotation, c.parsed_rotation);
        EXPECT_EQ(e.time, c.date);
    }
    std::string name;
    // The identifier becomes part of a file name, so one holding dots and slashes must be refused.
    EXPECT_FALSE(CFileCacheMgr::MakeName("../../etc/passwd00000000000000000", 1, 1, 0, "", &name));
    EXPECT_TRUE(CFileCacheMgr::MakeName("0123456789abcdef0123456789abcdef", 1, 1, 0, "", &name));
    EXPECT_EQ(name.substr(0, 32), kGuid);  // always upper case
}

TEST(FileCache, WrittenFilesReadBackAndAreFoundByIdentifier) {
    CFileCacheMgr cache;
    cache.SetFolder(FreshFolder("rw"));
    const std::vector<std::uint8_t> bytes = {0xFF, 0xD8, 1, 2, 3};
    ASSERT_TRUE(cache.WriteFile(kGuid, 800, 600, 90, "20040115 13:45:10", bytes.data(), bytes.size()));
    ASSERT_TRUE(cache.WriteFile(kGuid, 96, 96, 0, "", bytes.data(), bytes.size()));
    EXPECT_FALSE(cache.WriteFile(kGuid, 1, 1, 0, "", bytes.data(), 0));
    std::vector<std::uint8_t> back;
    EXPECT_TRUE(cache.ReadFile(kGuid, 800, 600, 90, "20040115 13:45:10", &back));
    EXPECT_EQ(back, bytes);
    EXPECT_TRUE(cache.ReadFile(kGuid, 96, 96, 0, "", &back));  // read by its exact name
    // Rotation is part of the key, so asking for 0 misses the file written with 90.
    EXPECT_FALSE(cache.ReadFile(kGuid, 800, 600, 0, "20040115 13:45:10", &back));
    std::vector<CFileCacheMgr::Entry> found;
    cache.FindFiles(kGuid, &found);
    ASSERT_EQ(found.size(), 1u);  // the blank-date one is never listed
    EXPECT_EQ(found[0].time, "20040115 13:45:10");
    // No temporary file is left behind.
    int files = 0;
    for (const auto& f : fs::directory_iterator(cache.GetFolder())) files += f.is_regular_file();
    EXPECT_EQ(files, 2);
}

TEST(FileCache, PurgeKeepsTheNewerHalfByLastWriteTime) {
    // 100 files are left alone; with 101, the oldest 51 go and 50 stay.
    for (int count : {100, 101}) {
        CFileCacheMgr cache;
        cache.SetFolder(FreshFolder("purge" + std::to_string(count)));
        const std::uint8_t byte = 1;
        for (int i = 0; i < count; ++i) {
            // Picture dates run against the write times: the purge must follow the write times.
            char date[32];
            // Some of these are not calendar dates (i = 32 gives 20041199), yet the files must
            // still be listed.
            std::snprintf(date, sizeof date, "2004%04d 00:00:00", 1231 - i);
            ASSERT_TRUE(cache.WriteFile(kGuid, i + 1, 1, 0, date, &byte, 1));
            std::string path;
            cache.MakeFileName(kGuid, i + 1, 1, 0, date, &path);
            // Steps of ten seconds keep the order distinct even where file times are stored in
            // whole seconds.
            struct utimbuf times = {1000000000 + i * 10, 1000000000 + i * 10};
            utime(path.c_str(), &times);
        }
        cache.Purge();
        std::vector<CFileCacheMgr::Entry> left;
        cache.ListAll(&left);
        if (count == 100) {
            EXPECT_EQ(left.size(), 100u);
            continue;
        }
        ASSERT_EQ(left.size(), 50u);
        // Width is i + 1 and grows with the write time, so the 50 survivors are widths 52 to 101.
        for (const auto& e : left) EXPECT_GT(e.width, 51) << "an older file survived";
    }
}

TEST(FileCache, WritesKeepTheFolderUnderItsBoundDroppingTheOldest) {
    const std::string dir = FreshFolder("bound");
    const std::vector<std::uint8_t> kilobyte(1024, 0xAB);
    auto held = [](const CFileCacheMgr& cache, std::vector<CFileCacheMgr::Entry>* entries) {
        // The same vector is passed in on every round, so ListAll must replace its contents;
        // appending would inflate the total.
        cache.ListAll(entries);
        std::uint64_t total = 0;
        for (const auto& e : *entries) total += e.bytes;
        return total;
    };
    {
        // A folder filled before the bound was set (or by an older version) is trimmed by
        // the first write.
        CFileCacheMgr unbounded;
        unbounded.SetFolder(dir);
        for (int i = 0; i < 40; ++i)
            ASSERT_TRUE(unbounded.WriteFile(kGuid, 1000 + i, 1, 0, "20040115 13:45:10", kilobyte.data(), 1024));
    }
    // A second manager on the same folder must count the 40 files it did not write itself.
    CFileCacheMgr cache;
    cache.SetFolder(dir);
    cache.SetLimit(20 * 1024);
    std::vector<CFileCacheMgr::Entry> entries;
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(cache.WriteFile(kGuid, i + 1, 1, 0, "20040115 13:45:10", kilobyte.data(), 1024));
        ASSERT_LE(held(cache, &entries), 20u * 1024) << "after write " << i;
        // The rendition just written is the newest and stays.
        std::vector<std::uint8_t> back;
        ASSERT_TRUE(cache.ReadFile(kGuid, i + 1, 1, 0, "20040115 13:45:10", &back)) << i;
    }
    // What is left is the newest writes, without gaps.
    held(cache, &entries);
    // Trimming may go below the 20 files that fit, but not below 15.
    ASSERT_GE(entries.size(), 15u);
    // The loop's widths end at 300, so if 18 entries are left, each must be above 282.
    for (const auto& e : entries) EXPECT_GT(e.width, 300 - static_cast<int>(entries.size())) << e.width;
    // Without a bound nothing is deleted.
    const std::size_t before = entries.size();
    cache.SetLimit(0);
    // Widths from 500 match no surviving file, so each write adds one instead of replacing one.
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(cache.WriteFile(kGuid, 500 + i, 1, 0, "20040115 13:45:10", kilobyte.data(), 1024));
    held(cache, &entries);
    EXPECT_EQ(entries.size(), before + 30);
}
