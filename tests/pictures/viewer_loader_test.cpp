#include <gtest/gtest.h>

#include <sys/resource.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "database/picture_services.h"
#include "picture_fixtures.h"
#include "pictures/data_pipe.h"
#include "pictures/file_cache.h"
#include "pictures/image_cache.h"
#include "pictures/viewer_loader.h"
#include "platform/ui_dispatch.h"

using namespace pictures;
namespace fs = std::filesystem;

namespace {

const std::string kGuid = "0123456789ABCDEF0123456789ABCDEF";
const std::string kDate = "20040115 13:45:10";

// A remote picture whose owner answers when the test says so. Its bytes arrive through a
// real download pipe, fed by the test or all at once on release.
class FakeFetcher : public IRemotePictureFetcher {
  public:
    struct Fetch : IRemotePictureFetch {
        FakeFetcher* owner;
        explicit Fetch(FakeFetcher* o) : owner(o) {}
        PictureSource* WaitForData(std::chrono::milliseconds timeout, std::string* error) override {
            std::unique_lock<std::mutex> lock(owner->mutex);
            owner->wait_thread = std::this_thread::get_id();
            owner->waiting = true;
            owner->cv.notify_all();
            if (owner->gone) {
                *error = "The owner cannot be reached";
                return nullptr;
            }
            if (!owner->cv.wait_for(lock, timeout, [this] { return owner->released || owner->cancelled; })) {
                *error = "The owner did not answer";
                return nullptr;
            }
            if (owner->cancelled) {
                *error = "Cancelled";
                return nullptr;
            }
            return owner->pipe;
        }
        bool OwnerUnreachable() const override { return owner->gone; }
        void Cancel() override {
            std::lock_guard<std::mutex> lock(owner->mutex);
            owner->cancelled = true;
            owner->pipe->Fail("Cancelled");
            owner->cv.notify_all();
        }
    };

    FakeFetcher() { pipe = new PLDataSinkSrc; }
    ~FakeFetcher() override { pipe->Release(); }

    void NotifyViewed(const ViewerPictureRequest&) override { ++viewed; }
    std::unique_ptr<IRemotePictureFetch> StartFetch(const ViewerPictureRequest& request, std::string*) override {
        std::lock_guard<std::mutex> lock(mutex);
        asked.push_back({request.width, request.height, request.rotation});
        return std::make_unique<Fetch>(this);
    }

    // The owner sends `bytes`: announced now, `first` of them at once, the rest by Feed.
    void Answer(const std::vector<std::uint8_t>& bytes, std::size_t first) {
        data = bytes;
        pipe->SetSize(static_cast<std::int64_t>(bytes.size()));
        Feed(first);
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        cv.notify_all();
    }
    void Feed(std::size_t count) {
        count = std::min(count, data.size() - fed);
        pipe->WriteData(data.data() + fed, count);
        fed += count;
    }
    bool WaitUntilWaiting() {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(10), [this] { return waiting; });
    }

    std::mutex mutex;  // guards the flags and asked
    std::condition_variable cv;
    bool waiting = false;
    bool released = false;
    bool cancelled = false;
    bool gone = false;  // the owner cannot be reached at all
    std::thread::id wait_thread;
    std::vector<std::array<int, 3>> asked;
    std::atomic<int> viewed{0};
    PLDataSinkSrc* pipe;
    std::vector<std::uint8_t> data;
    std::size_t fed = 0;
};

class ViewerLoaderTest : public testing::Test {
  protected:
    void SetUp() override {
        platform::SetUiDispatcher(&ui_);
        folder_ = testing::TempDir() + "/viewer_loader_" + testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        disk_.SetFolder(folder_ + "/iCache");
        SetFileCacheMgr(&disk_);
        database::PictureServices services;
        services.image_cache = &memory_;
        database::SetPictureServices(services);
    }
    void TearDown() override {
        loader_.reset();
        ui_.DrainPending();
        database::SetPictureServices({});
        SetFileCacheMgr(nullptr);
        platform::SetUiDispatcher(nullptr);
    }

    ViewerLoaderTest() : loader_(std::make_unique<ViewerPictureLoader>(&fetcher_)) {}

    std::uint64_t Load(ViewerPictureRequest request) {
        if (request.file_id.empty()) request.file_id = kGuid;
        if (request.date.empty()) request.date = kDate;
        return loader_->LoadPictureForViewer(request, [this](const ViewerNotice& n) {
            notices_.push_back(n);
            if (on_notice_) on_notice_(n);
        });
    }
    // Runs the UI queue until the current load's last notice.
    const ViewerNotice* RunToEnd() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            ui_.WaitAndDrain(20);
            if (!notices_.empty() && notices_.back().last) return &notices_.back();
        }
        return nullptr;
    }
    std::string WriteJpeg(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::string path = folder_ + "/" + name;
        picture_fixtures::WriteFile(path, bytes);
        return path;
    }
    std::size_t DiskCacheCount() {
        std::vector<CFileCacheMgr::Entry> entries;
        disk_.ListAll(&entries);
        return entries.size();
    }

    platform::QueueUiDispatcher ui_;
    std::string folder_;
    CFileCacheMgr disk_;
    CLiveImageCache memory_;
    FakeFetcher fetcher_;
    std::unique_ptr<ViewerPictureLoader> loader_;
    std::vector<ViewerNotice> notices_;
    std::function<void(const ViewerNotice&)> on_notice_;
};

}  // namespace

// The viewer's reader, on a thread of its own, only ever sees the first pass growing band by
// band over black, or a whole pass: never a pass half over the one before.
TEST_F(ViewerLoaderTest, ProgressivePassesReachTheViewerWhole) {
    const std::vector<std::uint8_t> jpeg = picture_fixtures::Jpeg(160, 120, true, 95);
    // The passes as a decoder sees them when every byte is there.
    std::vector<std::vector<std::uint8_t>> passes;
    {
        MemorySource source(jpeg.data(), jpeg.size());
        Bitmap out;
        ASSERT_TRUE(DecodeJpegProgressive(
            &source, &out,
            [&](int rows, int total) {
                if (rows == total) passes.push_back(out.pixels);
                return 1;
            },
            nullptr, nullptr));
    }
    ASSERT_GE(passes.size(), 3u);

    std::atomic<bool> stop{false};
    std::vector<std::vector<std::uint8_t>> seen;
    std::thread reader;
    on_notice_ = [&](const ViewerNotice& n) {
        if (n.kind != ViewerNotice::kSize) return;
        SharedBitmapPtr bitmap = n.bitmap;
        reader = std::thread([&, bitmap] {
            std::uint64_t last = ~std::uint64_t{0};
            while (!stop) {
                if (bitmap->Generation() == last) {
                    std::this_thread::yield();
                    continue;
                }
                bitmap->Read([&](const Bitmap& b) { seen.push_back(b.pixels); });
                last = bitmap->Generation();
            }
            bitmap->Read([&](const Bitmap& b) { seen.push_back(b.pixels); });
        });
    };
    ViewerPictureRequest request;
    request.is_local = false;
    request.width = 160;
    request.height = 120;
    ASSERT_NE(Load(request), 0u);
    ASSERT_TRUE(fetcher_.WaitUntilWaiting());
    fetcher_.Answer(jpeg, 700);
    // The owner keeps sending while the viewer reads.
    std::thread writer([&] {
        while (fetcher_.fed < jpeg.size()) {
            fetcher_.Feed(97);
            std::this_thread::yield();
        }
    });
    const ViewerNotice* end = RunToEnd();
    writer.join();
    stop = true;
    if (reader.joinable()) reader.join();
    ASSERT_NE(end, nullptr);
    ASSERT_EQ(end->kind, ViewerNotice::kRows) << end->error;
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.back() == passes.back());

    const std::size_t row_bytes = 160 * 4;
    for (const std::vector<std::uint8_t>& state : seen) {
        bool whole = false;
        for (const auto& pass : passes) whole = whole || state == pass;
        if (whole) continue;
        // Otherwise a part of the first pass: its rows down to some band, black below.
        std::size_t rows = 0;
        while (rows < 120 && std::memcmp(state.data() + rows * row_bytes, passes[0].data() + rows * row_bytes,
                                         row_bytes) == 0)
            ++rows;
        Bitmap black;
        black.Allocate(160, 120);
        EXPECT_EQ(std::memcmp(state.data() + rows * row_bytes, black.pixels.data(), (120 - rows) * row_bytes), 0)
            << "a state that is neither a whole pass nor the first pass growing";
    }
    // Shown at the size it came, and kept for next time.
    EXPECT_EQ(notices_.front().kind, ViewerNotice::kSize);
    EXPECT_EQ(notices_.front().width, 160);
    EXPECT_EQ(DiskCacheCount(), 1u);
    EXPECT_EQ(fetcher_.viewed.load(), 1);
}

// Cancelling ends a load that waits for bytes at once, and nothing is cached.
TEST_F(ViewerLoaderTest, CancelEndsALoadMidPictureWithoutCaching) {
    const std::vector<std::uint8_t> jpeg = picture_fixtures::Jpeg(400, 300, true);
    ViewerPictureRequest request;
    request.is_local = false;
    request.width = 400;
    request.height = 300;
    ASSERT_NE(Load(request), 0u);
    ASSERT_TRUE(fetcher_.WaitUntilWaiting());
    fetcher_.Answer(jpeg, jpeg.size() - 1);  // all but the end, then the owner goes quiet
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (notices_.size() < 2 && std::chrono::steady_clock::now() < until) ui_.WaitAndDrain(20);
    ASSERT_GE(notices_.size(), 2u);
    EXPECT_EQ(notices_[0].kind, ViewerNotice::kSize);
    loader_->CancelHook()();
    const ViewerNotice* end = RunToEnd();
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->kind, ViewerNotice::kFailed);
    EXPECT_TRUE(end->cancelled);
    EXPECT_TRUE(loader_->JoinRemoteImageFetch());
    EXPECT_FALSE(loader_->HasLoadThread());
    EXPECT_EQ(DiskCacheCount(), 0u);
    EXPECT_TRUE(loader_->JoinRemoteImageFetch(std::chrono::milliseconds(0)));  // nothing to join
}

// A peer's header asking for more than was asked for is refused before the decoder
// allocates anything for it; a picture turned by its owner (sides swapped) is fine.
TEST_F(ViewerLoaderTest, RemoteHeaderIsBoundedBeforeAllocating) {
    // The huge one is refused by the decoder already: its bytes cannot hold such a picture.
    struct Case {
        int width, height;
        bool shown;
        const char* says = "larger than asked for";
    } cases[] = {{16000, 16000, false, "larger than its data can hold"},
                 {1000, 500, false},
                 {801, 600, false},
                 {600, 800, true},
                 {800, 600, true}};
    int n = 0;
    for (const Case& c : cases) {
        FakeFetcher fetcher;
        ViewerPictureLoader loader(&fetcher);
        std::vector<ViewerNotice> notices;
        // A small picture whose frame header claims c.width x c.height.
        std::vector<std::uint8_t> jpeg = picture_fixtures::Jpeg(64, 48, true);
        for (std::size_t i = 0; i + 8 < jpeg.size(); ++i)
            if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
                jpeg[i + 5] = static_cast<std::uint8_t>(c.height >> 8);
                jpeg[i + 6] = static_cast<std::uint8_t>(c.height & 255);
                jpeg[i + 7] = static_cast<std::uint8_t>(c.width >> 8);
                jpeg[i + 8] = static_cast<std::uint8_t>(c.width & 255);
                break;
            }
        ViewerPictureRequest request;
        request.file_id = kGuid.substr(0, 31) + static_cast<char>('0' + n++);  // nothing cached
        request.is_local = false;
        request.width = 800;
        request.height = 600;
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        ASSERT_NE(loader.LoadPictureForViewer(request, [&](const ViewerNotice& n) { notices.push_back(n); }), 0u);
        ASSERT_TRUE(fetcher.WaitUntilWaiting());
        fetcher.Answer(jpeg, jpeg.size());
        fetcher.pipe->SetState(kStreamCompleted);
        EXPECT_TRUE(loader.JoinRemoteImageFetch());
        ui_.DrainPending();
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        ASSERT_FALSE(notices.empty());
        const ViewerNotice& end = notices.back();
        EXPECT_TRUE(end.last);
        if (!c.shown) {
            EXPECT_EQ(end.kind, ViewerNotice::kFailed) << c.width;
            EXPECT_FALSE(end.cancelled);
            EXPECT_FALSE(end.owner_unreachable) << "the owner answered";
            EXPECT_NE(end.error.find(c.says), std::string::npos) << end.error;
            EXPECT_EQ(notices.size(), 1u) << "nothing was shown";
            EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "kB grown for " << c.width;
        } else {
            // The body no longer matches the claimed size, so the decode may fail, but it
            // was let through to the decoder.
            EXPECT_EQ(notices.front().kind, ViewerNotice::kSize) << c.width;
            EXPECT_EQ(notices.front().width, c.width);
        }
    }
}

// An owner who cannot be reached is told apart from a picture that did not decode, so the
// viewer can say the contact is not online.
TEST_F(ViewerLoaderTest, AnOwnerWhoCannotBeReachedIsToldApart) {
    fetcher_.gone = true;
    ViewerPictureRequest request;
    request.is_local = false;
    request.width = 640;
    request.height = 480;
    ASSERT_NE(Load(request), 0u);
    const ViewerNotice* end = RunToEnd();
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->kind, ViewerNotice::kFailed);
    EXPECT_TRUE(end->owner_unreachable);
    EXPECT_FALSE(end->cancelled);
}

// Turning a remote picture while its fetch is under way: the viewer does not wait, the new
// load waits for the fetch on its own thread and then turns the rendition the fetch cached,
// without asking the owner again.
TEST_F(ViewerLoaderTest, TurnedRemotePictureWaitsForItsFetchOnTheLoadThread) {
    const std::vector<std::uint8_t> jpeg = picture_fixtures::Jpeg(800, 600, true);
    ViewerPictureRequest request;
    request.is_local = false;
    request.width = 800;
    request.height = 600;
    const std::uint64_t first = Load(request);
    ASSERT_TRUE(fetcher_.WaitUntilWaiting());
    // The viewer's turn button: the hook's join never waits, and the turned load starts.
    loader_->JoinHook()();
    EXPECT_FALSE(loader_->HasLoadThread());
    request.rotation = 90;
    const std::uint64_t turned = Load(request);
    ASSERT_NE(turned, first);
    fetcher_.Answer(jpeg, jpeg.size());
    const ViewerNotice* end = RunToEnd();
    ASSERT_NE(end, nullptr);
    ASSERT_EQ(end->kind, ViewerNotice::kRows) << end->error;
    EXPECT_NE(fetcher_.wait_thread, std::this_thread::get_id());
    for (const ViewerNotice& n : notices_) EXPECT_EQ(n.load, turned) << "the first load's notices are dropped";
    ASSERT_EQ(fetcher_.asked.size(), 1u);
    EXPECT_EQ(fetcher_.asked[0], (std::array<int, 3>{800, 600, 0}));
    int w = 0, h = 0;
    end->bitmap->Size(&w, &h);
    EXPECT_EQ(w, 600);
    EXPECT_EQ(h, 800);
    // A quarter turn clockwise: the source's bottom-left corner is now top-left.
    const Bitmap source = picture_fixtures::Gradient(800, 600);
    end->bitmap->Read([&](const Bitmap& b) {
        EXPECT_NEAR(b.Row(0)[0], source.Row(599)[0], 12);
        EXPECT_NEAR(b.Row(0)[1], source.Row(599)[1], 12);
    });
    std::vector<std::uint8_t> cached;
    EXPECT_TRUE(disk_.ReadFile(kGuid, 800, 600, 0, kDate, &cached));

    // Turned again later: served from that rendition, the owner is not asked.
    notices_.clear();
    request.rotation = -90;
    Load(request);
    end = RunToEnd();
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->kind, ViewerNotice::kRows);
    EXPECT_EQ(fetcher_.asked.size(), 1u);
}

// Local pictures: what cannot be read says so and names the file; a thumbnail-sized request
// lands in the memory cache under its rotation and never on disk.
TEST_F(ViewerLoaderTest, LocalPicturesFailClearlyOrLandInTheRightCache) {
    const std::string garbage = WriteJpeg("garbage.jpg", std::vector<std::uint8_t>(500, 0x42));
    struct Case {
        std::string path;
    } bad[] = {{folder_ + "/missing.jpg"}, {garbage}, {WriteJpeg("notes.txt", {1, 2, 3})}};
    for (const Case& c : bad) {
        notices_.clear();
        ViewerPictureRequest request;
        request.path = c.path;
        request.width = 640;
        request.height = 480;
        Load(request);
        const ViewerNotice* end = RunToEnd();
        ASSERT_NE(end, nullptr) << c.path;
        EXPECT_EQ(end->kind, ViewerNotice::kFailed) << c.path;
        EXPECT_FALSE(end->cancelled);
        EXPECT_FALSE(end->error.empty());
        EXPECT_EQ(end->path, c.path);
    }
    EXPECT_EQ(DecodeFailureText(garbage),
              "Failed to decode picture: " + garbage + ".\nThe file may be damaged or is not a picture file.");
    EXPECT_EQ(DecodeFailureText(""), "Failed to decode picture.");

    notices_.clear();
    ViewerPictureRequest thumb;
    thumb.path = WriteJpeg("wide.jpg", picture_fixtures::Jpeg(200, 100));
    thumb.width = 96;
    thumb.height = 96;
    thumb.rotation = 90;
    Load(thumb);
    const ViewerNotice* end = RunToEnd();
    ASSERT_NE(end, nullptr);
    ASSERT_EQ(end->kind, ViewerNotice::kRows) << end->error;
    int w = 0, h = 0;
    end->bitmap->Size(&w, &h);
    EXPECT_EQ(w, 48);
    EXPECT_EQ(h, 96);
    EXPECT_TRUE(loader_->JoinRemoteImageFetch());
    CLiveImageDescriptor d;
    d.SetGuid(CGuid().Set(kGuid));
    d.SetSize(96, 96);
    d.SetFlag(90);
    EXPECT_NE(memory_.Find(d), nullptr);
    EXPECT_EQ(DiskCacheCount(), 0u);
}

// A local JPEG decoded progressively at its own size, then shown from the disk cache.
TEST_F(ViewerLoaderTest, LocalPictureIsCachedAndReadBackNextTime) {
    ViewerPictureRequest request;
    request.path = WriteJpeg("photo.jpg", picture_fixtures::Jpeg(320, 240, true));
    request.width = 160;
    request.height = 120;
    Load(request);
    const ViewerNotice* end = RunToEnd();
    ASSERT_NE(end, nullptr);
    ASSERT_EQ(end->kind, ViewerNotice::kRows) << end->error;
    EXPECT_EQ(notices_.front().width, 320);  // own size: the viewer zooms
    EXPECT_TRUE(loader_->JoinRemoteImageFetch());
    EXPECT_EQ(DiskCacheCount(), 1u);

    fs::remove(request.path);
    notices_.clear();
    Load(request);
    end = RunToEnd();
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->kind, ViewerNotice::kRows) << end->error;
    EXPECT_EQ(fetcher_.viewed.load(), 0);
}

// A portrait photograph stored on its side stands upright in the viewer, within the bound.
TEST_F(ViewerLoaderTest, CamerasOrientationTagIsApplied) {
    pictures::JpegEncodeOptions o;
    o.quality = 95;
    std::vector<std::uint8_t> stored;
    pictures::EncodeJpeg(picture_fixtures::Quadrants(200, 100), o, &stored, nullptr);
    ViewerPictureRequest request;
    request.path = WriteJpeg("portrait.jpg", picture_fixtures::WithOrientation(stored, 6));
    request.width = 100;
    request.height = 200;
    Load(request);
    const ViewerNotice* end = RunToEnd();
    ASSERT_NE(end, nullptr);
    ASSERT_EQ(end->kind, ViewerNotice::kRows) << end->error;
    int w = 0, h = 0;
    end->bitmap->Size(&w, &h);
    EXPECT_EQ(w, 100);  // the upright 100 x 200, not 100 x 50 turned
    EXPECT_EQ(h, 200);
    // Stored top left red, bottom left blue: a quarter turn clockwise puts blue at the top left.
    end->bitmap->Read([](const Bitmap& b) {
        const std::uint8_t* top_left = b.Row(20) + 20 * 4;
        const std::uint8_t* top_right = b.Row(20) + 80 * 4;
        EXPECT_GT(top_left[0], 160);  // blue
        EXPECT_LT(top_left[2], 100);
        EXPECT_GT(top_right[2], 160);  // red
        EXPECT_LT(top_right[0], 100);
    });
    EXPECT_TRUE(loader_->JoinRemoteImageFetch());
}

// Loads run on threads kept from one picture to the next, yet a load never waits for another:
// while a contact's picture still waits for its owner, an own picture started after it is
// shown, twice over; the waiting one ends when the loader goes.
TEST_F(ViewerLoaderTest, ALoadNeverWaitsForAnotherOnesThread) {
    ViewerPictureRequest remote;
    remote.is_local = false;
    remote.width = 400;
    remote.height = 300;
    ASSERT_NE(Load(remote), 0u);
    ASSERT_TRUE(fetcher_.WaitUntilWaiting());
    loader_->JoinHook()();  // forgotten, not cancelled: it goes on waiting

    ViewerPictureRequest local;
    local.file_id = kGuid.substr(0, 31) + "F";
    local.path = WriteJpeg("own.jpg", picture_fixtures::Jpeg(320, 240));
    local.width = 160;
    local.height = 120;
    local.progressive = false;
    for (int round = 0; round < 2; ++round) {
        notices_.clear();
        Load(local);
        const ViewerNotice* end = RunToEnd();
        ASSERT_NE(end, nullptr) << round;
        ASSERT_EQ(end->kind, ViewerNotice::kRows) << end->error;
        EXPECT_EQ(notices_.front().width, 160);
        EXPECT_TRUE(loader_->JoinRemoteImageFetch());
    }
    {
        std::lock_guard<std::mutex> lock(fetcher_.mutex);
        EXPECT_FALSE(fetcher_.cancelled);
    }
    loader_.reset();
    std::lock_guard<std::mutex> lock(fetcher_.mutex);
    EXPECT_TRUE(fetcher_.cancelled);
}
