#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "core/arg_list.h"
#include "core/live_collection.h"
#include "database/db_thumbs.h"
#include "database/live_thumb_object.h"
#include "picture_fixtures.h"
#include "pictures/image_cache.h"
#include "pictures/image_decoder.h"
#include "pictures/image_dispatch.h"
#include "platform/ui_dispatch.h"

using namespace pictures;

namespace {

using picture_fixtures::Thumb;

// Runs when reached, recording its name; the first one can hold the queue until released.
class RecordCmd : public CLiveCmd {
  public:
    struct Log {
        std::mutex mutex;
        std::condition_variable cv;
        std::vector<std::string> order;
        bool released = false;
    };
    RecordCmd(Log* log, std::string name, bool hold = false) : log_(log), name_(std::move(name)), hold_(hold) {}
    int Execute() override {
        std::unique_lock<std::mutex> lock(log_->mutex);
        log_->order.push_back(name_);
        log_->cv.notify_all();
        if (hold_) log_->cv.wait(lock, [&] { return log_->released; });
        return 1;
    }

  private:
    Log* log_;
    std::string name_;
    bool hold_;
};

CLiveThumbObject* Item(const std::string& guid, const std::string& path_guid, const std::string& name) {
    auto* item = new CLiveThumbObject(GuidKey::FromText(guid));
    auto* row = new CT_FileInfo;
    row->FI_FileGUI.SetValue(guid);
    row->FI_PathGUI.SetValue(path_guid);
    row->FI_Name.SetValue(name);
    item->SetFileInfo(row);
    item->AddRef();  // the view's reference
    return item;
}

const std::string kFile = "0123456789ABCDEF0123456789ABCDEF";
const std::string kPath = "FEDCBA9876543210FEDCBA9876543210";

}  // namespace

namespace image_dispatch_test {

// A decoder that holds each decode until released, so a test can look while one runs.
class HeldDecoder : public CLiveImageDecoder {
  public:
    RenditionPtr DecodeFileToJpeg(const std::string& path, int width, int height, int quality,
                                  int rotation) override {
        {
            std::unique_lock<std::mutex> lock(mutex);
            entered = true;
            cv.notify_all();
            cv.wait(lock, [&] { return released; });
        }
        return CLiveImageDecoder::DecodeFileToJpeg(path, width, height, quality, rotation);
    }
    std::mutex mutex;
    std::condition_variable cv;
    bool entered = false, released = false;
};

// Keeps the dispatch's one worker busy until released: in the queue, behind a command that
// waits, or in the decoder, on the decode itself.
struct Hold {
    RecordCmd::Log log;
    HeldDecoder decoder;

    // Posts the waiting command and returns once it runs: posts made now queue behind it.
    bool Queue(ImageDispatch& dispatch) {
        if (!dispatch.Post(new RecordCmd(&log, "busy", true))) return false;
        std::unique_lock<std::mutex> lock(log.mutex);
        return log.cv.wait_for(lock, std::chrono::seconds(15), [&] { return !log.order.empty(); });
    }
    bool UntilDecoding() {
        std::unique_lock<std::mutex> lock(decoder.mutex);
        return decoder.cv.wait_for(lock, std::chrono::seconds(15), [&] { return decoder.entered; });
    }
    void Release() {
        {
            std::lock_guard<std::mutex> lock(log.mutex);
            log.released = true;
            log.cv.notify_all();
        }
        std::lock_guard<std::mutex> lock(decoder.mutex);
        decoder.released = true;
        decoder.cv.notify_all();
    }
};

// A folder of its own holding "photo.jpg", the picture kFile names.
std::string PhotoFolder(const std::string& name) {
    const std::string dir = testing::TempDir() + "/" + name;
    std::filesystem::create_directories(dir);
    picture_fixtures::WriteFile(dir + "/photo.jpg", picture_fixtures::Jpeg(400, 300));
    return dir;
}

// A dispatch decoding into a cache of its own, through a decoder it can hold; kPath is the one
// folder it knows, `dir`. Not started.
struct HeldDispatch {
    explicit HeldDispatch(const std::string& dir) {
        dispatch.SetDecoder(&hold.decoder);
        dispatch.SetFolderLookup([dir](const std::string& path_guid, std::string* folder) {
            if (path_guid != kPath) return false;
            *folder = dir + "/";
            return true;
        });
    }
    // Starts the dispatch. A decode asked for next either waits in the queue behind a command
    // that holds it (urgent posts go to the head, so that command must be running before they
    // come), or, when `running`, runs and is held in the decoder.
    bool Start(bool running) { return dispatch.Start() && (running || hold.Queue(dispatch)); }

    CLiveImageCache cache;
    Hold hold;
    ImageDispatch dispatch;  // last: it stops before the decoder and the cache go
};

// Records the change notices of the collections it watches, on whatever thread fires them.
class Notices : public platform::IWindowTarget {
  public:
    bool Post(unsigned, std::intptr_t wparam, std::intptr_t lparam) override {
        ArgListRef list(reinterpret_cast<CLiveEvent*>(wparam)->PopArgList(static_cast<int>(lparam)));
        std::lock_guard<std::mutex> lock(mutex);
        if (list) seen.push_back(list->Values());
        return true;
    }
    std::mutex mutex;
    std::vector<std::vector<std::intptr_t>> seen;
};

// A list showing the picture through a live object of its own.
struct View {
    explicit View(const std::string& name) : collection(CSelfManagedCollection::Create(name)) {
        item = new CLiveThumbObject(GuidKey::FromText(kFile));
        auto* row = new CT_FileInfo;
        row->FI_FileGUI.SetValue(kFile);
        row->FI_PathGUI.SetValue(kPath);
        row->FI_Name.SetValue("photo.jpg");
        item->SetFileInfo(row);
        index = collection->AddObject(item);  // the collection holds the only reference
        collection->SubscribeWindow(notices, 0xC001, 0);
    }
    std::unique_ptr<CSelfManagedCollection> collection;
    std::shared_ptr<Notices> notices = std::make_shared<Notices>();
    CLiveThumbObject* item = nullptr;
    int index = 0;
};

}  // namespace image_dispatch_test

TEST(ImageDispatch, UrgentRequestsRunFirst) {
    ImageDispatch dispatch("TestImages");
    ASSERT_TRUE(dispatch.Start(1));
    EXPECT_TRUE(dispatch.Start(1));  // a second start changes nothing
    image_dispatch_test::Hold hold;
    ASSERT_TRUE(hold.Queue(dispatch));
    dispatch.Post(new RecordCmd(&hold.log, "old"));
    dispatch.Post(new RecordCmd(&hold.log, "older visible"));
    dispatch.PostUrgent(new RecordCmd(&hold.log, "visible"));
    hold.Release();
    ASSERT_TRUE(dispatch.Flush());
    EXPECT_EQ(hold.log.order, (std::vector<std::string>{"busy", "visible", "old", "older visible"}));
    dispatch.Stop();
    EXPECT_FALSE(dispatch.IsStarted());
    EXPECT_FALSE(dispatch.Post(new RecordCmd(&hold.log, "late")));
    EXPECT_TRUE(dispatch.HasError());
    EXPECT_FALSE(dispatch.Flush());
}

TEST(ImageDispatch, StopWithoutStartReturnsAtOnce) {
    ImageDispatch dispatch;
    dispatch.Stop();
    EXPECT_FALSE(dispatch.IsStarted());
}

// A decode fills the cache and counts as queued from its post until it has ended, whether it
// waits in the queue or runs: a view repainting a cell meanwhile asks again, and must not have
// the picture decoded twice. A picture whose folder is unknown leaves nothing in the cache.
TEST(ImageDispatch, ADecodeFillsTheCacheAndCountsAsQueuedUntilItEnds) {
    const std::string dir = image_dispatch_test::PhotoFolder("dispatch");
    const std::string lost_file = "00000000000000000000000000000001";
    const std::string never_asked = "00000000000000000000000000000003";
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "decode running" : "decode queued");
        image_dispatch_test::HeldDispatch rig(dir);
        CLiveImageCache& cache = rig.cache;
        image_dispatch_test::Hold& hold = rig.hold;
        ImageDispatch& dispatch = rig.dispatch;
        ASSERT_TRUE(rig.Start(running));
        CLiveThumbObject* item = Item(kFile, kPath, "photo.jpg");
        CLiveThumbObject* lost = Item(lost_file, "00000000000000000000000000000002", "x.jpg");
        ASSERT_TRUE(dispatch.PostDecodeUrgent(item, nullptr, nullptr, &cache, Thumb(kFile)));
        ASSERT_TRUE(dispatch.PostDecodeUrgent(lost, nullptr, nullptr, &cache, Thumb(lost_file)));
        item->Release();  // the view closes: the command keeps its own reference
        lost->Release();
        if (running) {
            ASSERT_TRUE(hold.UntilDecoding());
        }
        EXPECT_TRUE(dispatch.FindQueued(Thumb(kFile)));
        EXPECT_FALSE(dispatch.FindQueued(Thumb(never_asked)));
        hold.Release();
        ASSERT_TRUE(dispatch.Flush());
        EXPECT_FALSE(dispatch.FindQueued(Thumb(kFile)));
        RenditionPtr made = cache.Find(Thumb(kFile));
        ASSERT_TRUE(made);
        EXPECT_EQ(made->GetWidth(), 96);
        EXPECT_EQ(made->GetHeight(), 72);
        EXPECT_EQ(cache.Find(Thumb(lost_file)), nullptr);
        dispatch.Stop();
    }
}

// The picture chooser shows a picture in two lists, each through a live object of its own.
// The second list asks while the first one's decode is queued or running: it must be given
// the rendition and hear of it too, or it keeps its placeholder for good.
TEST(ImageDispatch, EveryViewAskingWhileThePictureIsOnItsWayIsTold) {
    const std::string dir = image_dispatch_test::PhotoFolder("dispatch-two-views");
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "decode running" : "decode queued");
        image_dispatch_test::HeldDispatch rig(dir);
        CLiveImageCache& cache = rig.cache;
        image_dispatch_test::Hold& hold = rig.hold;
        ImageDispatch& dispatch = rig.dispatch;
        ASSERT_TRUE(rig.Start(running));
        image_dispatch_test::View folder("11111111111111111111111111111111");
        image_dispatch_test::View album("22222222222222222222222222222222");
        auto ask = [&](image_dispatch_test::View& view) {
            // Neither cached nor stored (no database here): the picture has to be decoded.
            CGetDBThumbCmd cmd(view.item, view.collection.get(), nullptr, &cache, &dispatch, Thumb(kFile));
            return cmd.Execute();
        };
        ASSERT_EQ(ask(folder), 1);
        if (running) {
            ASSERT_TRUE(hold.UntilDecoding());
        }
        ASSERT_EQ(ask(album), 1);
        hold.Release();
        ASSERT_TRUE(dispatch.Flush());

        RenditionPtr made = cache.Find(Thumb(kFile));
        ASSERT_TRUE(made);
        for (image_dispatch_test::View* view : {&folder, &album}) {
            EXPECT_EQ(view->item->GetRendition(), made);
            std::lock_guard<std::mutex> lock(view->notices->mutex);
            EXPECT_EQ(view->notices->seen, (std::vector<std::vector<std::intptr_t>>{{2, 1, view->index}}));
        }
        // The joined view's reference is given back once the decode has ended.
        EXPECT_EQ(album.item->GetRefCount(), 1);

        // A view turned away just as the decode ended posts one of its own, which finds the
        // rendition in the cache: it is told all the same.
        image_dispatch_test::View late("33333333333333333333333333333333");
        ASSERT_TRUE(dispatch.PostDecodeUrgent(late.item, late.collection.get(), nullptr, &cache, Thumb(kFile)));
        ASSERT_TRUE(dispatch.Flush());
        EXPECT_EQ(late.item->GetRendition(), made);
        {
            std::lock_guard<std::mutex> lock(late.notices->mutex);
            EXPECT_EQ(late.notices->seen, (std::vector<std::vector<std::intptr_t>>{{2, 1, late.index}}));
        }
        dispatch.Stop();
    }
}

// A decode for one view alone hands the picture at the size asked to that view and to nobody
// else: the item keeps its thumbnail, the cache and the other views learn nothing.
TEST(ImageDispatch, DecodeForOneViewIsOnlyHandedToIt) {
    const std::string dir = image_dispatch_test::PhotoFolder("for-view");
    image_dispatch_test::HeldDispatch held(dir);
    held.hold.Release();
    ASSERT_TRUE(held.Start(/*running=*/true));
    image_dispatch_test::View view("ForOneView");
    const RenditionPtr thumbnail = std::make_shared<CLiveImageObject>(std::vector<std::uint8_t>{1, 2, 3}, 96, 72);
    view.item->SetRendition(thumbnail);
    CLiveImageDescriptor descriptor;
    CGuid guid;
    guid.Set(kFile);
    descriptor.SetGuid(guid);
    descriptor.SetSize(200, 200);
    // What the view is handed, once the queue has run.
    auto decoded = [&] {
        auto handed = std::make_shared<std::vector<RenditionPtr>>();
        auto mutex = std::make_shared<std::mutex>();
        EXPECT_TRUE(held.dispatch.PostDecodeForView(view.item, descriptor, [handed, mutex](RenditionPtr r) {
            std::lock_guard<std::mutex> lock(*mutex);
            handed->push_back(std::move(r));
        }));
        EXPECT_TRUE(held.dispatch.Flush());
        std::lock_guard<std::mutex> lock(*mutex);
        return *handed;
    };
    const std::vector<RenditionPtr> handed = decoded();
    ASSERT_EQ(handed.size(), 1u);
    ASSERT_TRUE(handed[0] && handed[0]->HasBytes());
    EXPECT_EQ(handed[0]->GetWidth(), 200);
    EXPECT_EQ(handed[0]->GetHeight(), 150);
    EXPECT_EQ(view.item->GetRendition(), thumbnail);
    EXPECT_FALSE(held.dispatch.FindQueued(descriptor));
    {
        std::lock_guard<std::mutex> lock(view.notices->mutex);
        EXPECT_TRUE(view.notices->seen.empty());
    }

    // A file that is not there: the view hears null.
    const CLiveObjectPtr<CLiveContainerObject> gone =
        view.collection->ChangeRecord<CT_FileInfo>(view.item->GetKey(), [](CT_FileInfo& row) {
            row.FI_Name.SetValue("gone.jpg");
            return true;
        });
    ASSERT_TRUE(gone);
    view.item = static_cast<CLiveThumbObject*>(gone.Get());
    const std::vector<RenditionPtr> none = decoded();
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0], nullptr);
}
