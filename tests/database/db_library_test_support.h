// Shared pieces of the picture-library database tests: a database with a running database
// thread, and fakes of the picture library's services (rendition caches, decoder, image
// dispatcher) registered for the length of a test.
//
// Fake JPEG: the bytes FF D8, then width and height as one byte each, then anything.
// Fake picture file: the text "PIC <width> <height> <depth>" and anything after it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/arg_list.h"
#include "core/global_collections.h"
#include "core/live_collection.h"
#include "core/time_format.h"
#include "database/db_dispatch.h"
#include "database/db_files.h"
#include "database/live_thumb_object.h"
#include "database/picture_services.h"
#include "database/thumb_store.h"
#include "db_test_support.h"
#include "platform/ui_dispatch.h"

namespace dbtest {

inline std::vector<std::uint8_t> FakeJpeg(int width, int height, const std::string& tail = "") {
    // Sized once, then filled: growing a four-byte vector with insert makes GCC 12 report
    // a copy out of bounds at -O2 that cannot happen.
    std::vector<std::uint8_t> bytes(4 + tail.size());
    bytes[0] = 0xFF;
    bytes[1] = 0xD8;
    bytes[2] = static_cast<std::uint8_t>(width);
    bytes[3] = static_cast<std::uint8_t>(height);
    std::copy(tail.begin(), tail.end(), bytes.begin() + 4);
    return bytes;
}

class FakeImageCache : public IImageCache {
  public:
    RenditionPtr Find(const CLiveImageDescriptor& descriptor) override {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& entry : entries_) {
            if (entry.first == descriptor) return entry.second;
        }
        return nullptr;
    }
    bool Insert(const CLiveImageDescriptor& descriptor, RenditionPtr rendition) override {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& entry : entries_) {
            if (entry.first == descriptor) return true;
        }
        entries_.emplace_back(descriptor, std::move(rendition));
        return true;
    }
    bool RemoveKey(const std::string& file_guid) override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++removals;
        std::size_t before = entries_.size();
        std::erase_if(entries_, [&](const auto& entry) { return entry.first.GetGuid() == file_guid; });
        return entries_.size() != before;
    }
    std::size_t Count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_.size();
    }
    int removals = 0;

  private:
    std::mutex mutex_;
    std::vector<std::pair<CLiveImageDescriptor, RenditionPtr>> entries_;
};

class FakeFileCache : public IRenditionFileCache {
  public:
    bool FindFiles(const std::string& file_guid, std::vector<std::string>* paths) override {
        auto it = files.find(file_guid);
        if (it == files.end()) return false;
        *paths = it->second;
        return true;
    }
    std::map<std::string, std::vector<std::string>> files;
};

class FakeDecoder : public IImageDecoder {
  public:
    RenditionPtr ImageFromJpeg(std::vector<std::uint8_t> bytes) override {
        if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return nullptr;
        int width = bytes[2];
        int height = bytes[3];
        return std::make_shared<CLiveImageObject>(std::move(bytes), width, height);
    }
    RenditionPtr DecodeFileToJpeg(const std::string& path, int width, int height, int quality,
                                  int rotation) override {
        ++decodes;
        last_quality = quality;
        int w = 0, h = 0, depth = 0;
        if (!ReadPictureInfo(path, &w, &h, &depth)) return nullptr;
        if (width > 0 && w > width) w = width;
        if (height > 0 && h > height) h = height;
        return std::make_shared<CLiveImageObject>(FakeJpeg(w, h, path), w, h);
    }
    bool ReadPictureInfo(const std::string& path, int* width, int* height, int* bits_per_pixel) override {
        std::string text = testsupport::ReadFile(path);
        int w = 0, h = 0, d = 0;
        if (std::sscanf(text.c_str(), "PIC %d %d %d", &w, &h, &d) != 3) return false;
        *width = w;
        *height = h;
        *bits_per_pixel = d;
        return true;
    }
    int decodes = 0;
    int last_quality = 0;
};

class FakeImageDispatch : public IImageDispatch {
  public:
    bool FindQueued(const CLiveImageDescriptor& descriptor) override {
        for (const auto& queued : requests) {
            if (queued == descriptor) return true;
        }
        return false;
    }
    bool PostDecodeUrgent(CLiveThumbObject* item, CBaseCollection* collection, DBDispatch* db,
                          IImageCache* cache, const CLiveImageDescriptor& descriptor) override {
        requests.push_back(descriptor);
        return true;
    }
    bool JoinQueued(const CLiveImageDescriptor& descriptor, CLiveThumbObject* item,
                    CBaseCollection* collection) override {
        if (!FindQueued(descriptor)) return false;
        joined.push_back(descriptor);
        return true;
    }
    std::vector<CLiveImageDescriptor> requests;
    std::vector<CLiveImageDescriptor> joined;  // requests that joined a queued one
};

// A GUID made from a number: "00000000000000000000000000000001" ...
inline std::string TestGuid(unsigned n) {
    char text[33];
    std::snprintf(text, sizeof text, "%032X", n);
    return text;
}

inline void FillAlbum(CT_AlbumInfo* row, const std::string& guid, const std::string& name, const char* type,
                      const std::string& user = TestGuid(0xA11CE),
                      const std::string& machine = TestGuid(0xB0B)) {
    row->AI_UserGUI.SetValue(user);
    row->AI_Machine.SetValue(machine);
    row->AI_AlbumGU.SetValue(guid);
    row->AI_AlbumNa.SetValue(name);
    row->AI_AlbumTy.SetValue(type);
}

inline void FillFile(CT_FileInfo* row, const std::string& guid, const std::string& name, int is_local = 0,
                     const std::string& path_guid = "") {
    row->FI_FileGUI.SetValue(guid);
    row->FI_PathGUI.SetValue(path_guid);
    row->FI_Name.SetValue(name);
    row->FI_IsLocal.value = is_local;
    row->FI_Date.SetValue("20040315 23:30:00");
}

// Sets a file's last-write time (seconds since 1970).
inline void SetFileTime(const std::string& path, std::int64_t seconds) {
    struct timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Writes a picture file (fake format) with a given last-write time and adds its records as
// a folder scan does: LocalPath and LocalFile rows, then the FileInfo row. The file GUID.
inline std::string AddLocalPicture(const std::string& folder, const std::string& name, int width, int height,
                                   std::int64_t mtime = 1100000000) {
    const std::string path = folder + "/" + name;
    testsupport::WriteFile(path, "PIC " + std::to_string(width) + " " + std::to_string(height) + " 24");
    SetFileTime(path, mtime);
    std::string path_guid;
    std::string file_guid;
    EXPECT_TRUE(DBGetFolderGuid(folder, &path_guid));
    EXPECT_TRUE(DBGetFileGuid(path_guid, name, &file_guid, 1));
    CT_FileInfo row;
    FillFile(&row, file_guid, name, 1, path_guid);
    row.FI_Date.SetValue(FormatTimestamp(mtime));
    row.FI_ResX.value = width;
    row.FI_ResY.value = height;
    EXPECT_TRUE(DBAddFile(&row, 0));
    EXPECT_TRUE(DBWaitForQueue());
    return file_guid;
}

// An open database, a running database thread and the fake picture services.
class LibraryTest : public OpenDatabaseTest {
  protected:
    void SetUp() override {
        OpenDatabaseTest::SetUp();
        ASSERT_TRUE(StartDBDispatchers());
        g_PathNameCache.RemoveAll();
        g_LiveDB.FolderCache().RemoveAll();
        database::PictureServices services;
        services.image_cache = &cache_;
        services.file_cache = &file_cache_;
        services.decoder = &decoder_;
        services.md5_of_file = [](const std::string& path, std::string* hex) {
            *hex = "MD5-" + std::to_string(testsupport::ReadFile(path).size());
            return true;
        };
        database::SetPictureServices(services);
    }
    void TearDown() override {
        g_DBDispatch.Stop();
        database::SetPictureServices(database::PictureServices());
        OpenDatabaseTest::TearDown();
    }
    // Work for the SQL thumbnail path instead of the direct store.
    void UseSqlThumbnails() { ThumbStoreClose(); }

    std::string Count(const std::string& table, const std::string& where = "") {
        return QueryFile(DatabaseFile(),
                         "SELECT COUNT(*) FROM " + table + (where.empty() ? "" : " WHERE " + where));
    }

    FakeImageCache cache_;
    FakeFileCache file_cache_;
    FakeDecoder decoder_;
};

// A window that records the notices of the collections it watches, on whatever thread
// fires them (the database thread, mostly).
class NoticeWindow : public platform::IWindowTarget {
  public:
    bool Post(unsigned msg, std::intptr_t wparam, std::intptr_t lparam) override {
        ArgListRef list(reinterpret_cast<CLiveEvent*>(wparam)->PopArgList(static_cast<int>(lparam)));
        std::lock_guard<std::mutex> lock(mutex_);
        notices_.push_back(list ? list->Values() : std::vector<std::intptr_t>{});
        return true;
    }
    // Every notice so far; forgets them.
    std::vector<std::vector<std::intptr_t>> Take() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(notices_, {});
    }

  private:
    std::mutex mutex_;
    std::vector<std::vector<std::intptr_t>> notices_;
};

// A collection of its own, watched by a NoticeWindow.
struct WatchedCollection {
    WatchedCollection() : collection(CSelfManagedCollection::Create(CGuid::Generate().Text())) {
        window = std::make_shared<NoticeWindow>();
        collection->SubscribeWindow(window, 0xC001, 0);
    }
    ~WatchedCollection() { delete collection; }
    // The keys in display order.
    std::vector<std::string> Keys() const {
        std::vector<GuidKey> keys;
        collection->GetKeys(&keys);
        std::vector<std::string> out;
        for (const GuidKey& key : keys) out.push_back(key.str());
        return out;
    }
    // The FileInfo row of the entry with that key (null when none).
    const CT_FileInfo* Row(const std::string& key) const {
        CLiveObject* object = nullptr;
        if (!collection->Lookup(GuidKey::FromText(key), &object)) return nullptr;
        const CT_FileInfo* row = database::FileInfoOf(object);
        object->Release();  // the collection still holds it
        return row;
    }

    CSelfManagedCollection* collection;
    std::shared_ptr<NoticeWindow> window;
};

// The user's albums as the program holds them (g_pAlbumCollection), for a test: the program's
// collections (made for it when there are none, and taken down with it) with a copy of the row
// given among the albums, where every reader finds them, the ones that take a reference too.
class HeldAlbums {
  public:
    explicit HeldAlbums(const CT_AlbumInfo& row) : made_(CreateGlobalCollections()) {
        auto* album = new CLiveAlbumObject(GuidKey::FromText(row.AI_AlbumGU.Value()));
        auto* copy = new CT_AlbumInfo;
        row.CopyTo(copy);
        album->SetData(copy);
        if (g_pAlbumCollection->AddObject(album) < 0) delete album;
    }
    ~HeldAlbums() {
        if (made_) DestroyGlobalCollections();
    }
    HeldAlbums(const HeldAlbums&) = delete;
    HeldAlbums& operator=(const HeldAlbums&) = delete;
    // A copy of the album's row as held now; false when it holds none.
    bool Read(const std::string& guid, CT_AlbumInfo* row) const {
        CLiveObject* object = nullptr;
        if (!g_pAlbumCollection || !g_pAlbumCollection->Lookup(GuidKey::FromText(guid), &object)) return false;
        const CT_AlbumInfo* held = static_cast<CLiveAlbumObject*>(object)->GetData<CT_AlbumInfo>();
        if (held) held->CopyTo(row);
        object->Release();
        return held != nullptr;
    }

  private:
    const bool made_;
};

}  // namespace dbtest
