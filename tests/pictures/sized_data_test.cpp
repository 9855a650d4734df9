#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "picture_fixtures.h"
#include "pictures/image_cache.h"
#include "pictures/image_decoder.h"
#include "pictures/sized_data.h"

using namespace pictures;

namespace {

const std::string kFile = "0123456789ABCDEF0123456789ABCDEF";

struct Fakes {
    CLiveImageCache cache;
    CLiveImageDecoder decoder;
    std::map<std::string, std::vector<std::uint8_t>> disk;
    std::vector<std::uint8_t> stored_thumbnail;
    std::string local_path;
    int thumbnails_stored = 0;

    SizedImageServices Services() {
        SizedImageServices s;
        s.cache = &cache;
        s.decoder = &decoder;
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
        s.path_of_file = [this](const std::string&, std::string* path) {
            *path = local_path;
            return !local_path.empty();
        };
        s.store_thumbnail = [this](const std::string&, const CLiveImageObject&) { return ++thumbnails_stored > 0; };
        auto key = [](const std::string& g, int w, int h, int r, const std::string& d) {
            return g + std::to_string(w) + "x" + std::to_string(h) + "r" + std::to_string(r) + d;
        };
        s.read_disk = [this, key](const std::string& g, int w, int h, int r, const std::string& d,
                                  std::vector<std::uint8_t>* bytes) {
            auto it = disk.find(key(g, w, h, r, d));
            if (it == disk.end()) return false;
            *bytes = it->second;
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
    ASSERT_TRUE(GetSizedImageData(kFile, 640, 480, &w, &h, 0, "20040115 13:45:10", &data, f.Services()));
    EXPECT_TRUE(data.owned);
    EXPECT_EQ(w, 600);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(f.disk.size(), 1u);
    EXPECT_EQ(f.cache.GetCount(), 0u);

    w = h = 7;
    ASSERT_TRUE(GetSizedImageData(kFile, 640, 480, &w, &h, 0, "20040115 13:45:10", &data, f.Services()));
    EXPECT_TRUE(data.owned);
    EXPECT_EQ(w, 7);  // a disk hit leaves the size as the caller set it
    EXPECT_GT(data.size(), 0u);
}

TEST(SizedData, ThumbnailComesFromTheStoredOneAsASharedReference) {
    Fakes f;
    f.stored_thumbnail = picture_fixtures::Jpeg(96, 64);
    int w = 0, h = 0;
    SizedImageData data;
    ASSERT_TRUE(GetSizedImageData(kFile, 96, 96, &w, &h, 0, "", &data, f.Services()));
    EXPECT_FALSE(data.owned);
    EXPECT_EQ(w, 96);
    EXPECT_EQ(h, 64);
    f.cache.RemoveKey(kFile);  // a concurrent removal cannot free what the caller holds
    EXPECT_EQ(data.size(), f.stored_thumbnail.size());
    EXPECT_EQ(data.data()[0], 0xFF);
}

TEST(SizedData, NotLocalAndNotCachedFails) {
    Fakes f;
    int w = 0, h = 0;
    SizedImageData data;
    EXPECT_FALSE(GetSizedImageData(kFile, 640, 480, &w, &h, 0, "", &data, f.Services()));
    EXPECT_EQ(data.size(), 0u);
}
