/*
 * Tests how a viewer gets a picture from its owner: the fetcher starts a view download in the
 * transfer manager and asks the owner through a hook, and the owner's reply opens a sink that is
 * also the decoder's source. The tests play the owner: they take the transfer key the hook
 * recorded, then either open the sink with it or fail the transfer. Some tests drive the fetcher
 * directly; others go through the viewer's loader, whose notices run only when the test drains the
 * UI queue. The last test follows the "viewed" notice into the owner's picture history in a
 * database.
 */
#include "services/transfers/viewer_fetch.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "core/data_stream.h"
#include "database/db_history.h"
#include "pictures/bitmap.h"
#include "pictures/data_pipe.h"
#include "pictures/jpeg_codec.h"
#include "platform/ui_dispatch.h"
#include "sender_recorder.h"
#include "services/server/notifications.h"
#include "services/view_history.h"
#include "services_test_support.h"

namespace {

using services::CTransferManager;

// The two ids differ, so a hook that got file and peer in the wrong order would fail the
// comparisons below.
const std::string kFile = "0123456789ABCDEF0123456789ABCDEF";
const std::string kPeer = "FEDCBA9876543210FEDCBA9876543210";

// A program whose view downloads land in the decoder pipe; nothing else is used.
struct PipeHost : services::ITransferHost {
    int MaxDownloads() override { return 1; }
    void RequestFile(const std::string&, const std::string&, const std::string&) override {}
    void RecordAnnouncedSize(const std::string&, std::int64_t) override {}
    bool MakeTempPath(std::string*) override { return false; }
    // Called with the size the attachment announced. The pipe returned is both ends of the
    // transfer: the manager hands it out as the sink, and the decoder reads from it.
    CLiveDataSink* MakePipeSink(std::int64_t size) override {
        auto* pipe = new pictures::PLDataSinkSrc();
        // SetSize gives 0 on success. On any other result the pipe is given up through Release,
        // since it is reference counted, and the null return means there is no sink.
        if (pipe->SetSize(size) != 0) {
            pipe->Release();
            return nullptr;
        }
        return pipe;
    }
    bool CompleteFileDownload(const std::string&, const std::string&) override { return false; }
    void RemoveFromOpenAlbums(const std::string&) override {}
    std::string ContactName(const std::string&) override { return "someone"; }
    void Log(const std::string&) override {}
    bool SaveDownloads(const std::vector<services::SavedDownload>&) override { return true; }
    std::vector<services::SavedDownload> LoadSavedDownloads() override { return {}; }
    void DeleteSavedDownload(const std::string&) override {}
    bool GetUploadFile(const std::string&, services::UploadFileFacts*) override { return false; }
    bool GetSizedJpeg(const std::string&, int, int, const std::string&, std::vector<std::uint8_t>*, int*,
                      int*) override {
        return false;
    }
    bool IsReadablePicture(const std::string&) override { return false; }
};

// What the request hook was last asked. Each new request overwrites the one before, so a test must
// use the key before it starts another fetch. The loader tests poll the key while the fetch is
// under way, hence the mutex; the direct tests read after StartFetch has returned, when the hook
// has already run.
struct Asked {
    std::mutex mutex;
    std::string file, key, peer;
    int width = 0, height = 0;
    int viewed = 0;
};

// The source is captured by value but Asked by pointer, so the Asked must outlive every fetcher
// that holds these hooks; the tests declare it first for that reason. An empty source stands for
// an owner nobody knows.
services::PeerPictureFetcher::Hooks HooksFor(Asked* asked, std::string source = kPeer) {
    services::PeerPictureFetcher::Hooks hooks;
    hooks.source_of = [source](const pictures::ViewerPictureRequest&) { return source; };
    hooks.request = [asked](const std::string& file, const std::string& key, int w, int h, const std::string& peer) {
        std::lock_guard<std::mutex> lock(asked->mutex);
        asked->file = file;
        asked->key = key;
        asked->width = w;
        asked->height = h;
        asked->peer = peer;
        // Reports the request as sent although nothing leaves the process; the answer, if there is
        // to be one, comes from the test.
        return true;
    };
    hooks.viewed = [asked](const std::string&, const std::string&) { ++asked->viewed; };
    return hooks;
}

// The owner field is left unset, so the peer asked comes from the source_of hook unless a test
// fills it in.
pictures::ViewerPictureRequest Request() {
    pictures::ViewerPictureRequest r;
    r.file_id = kFile;
    r.name = "beach.jpg";
    r.is_local = false;
    r.width = 800;
    r.height = 600;
    return r;
}

// At 64 x 48 it is far from the 800 x 600 that Request asks for, so a width of 64 seen later can
// only come from the decoded bytes. The bitmap is never drawn on: the tests check sizes and
// notices, not pixels.
std::vector<std::uint8_t> SmallJpeg() {
    pictures::Bitmap b;
    b.Allocate(64, 48);
    pictures::JpegEncodeOptions o;
    o.progressive = true;
    std::vector<std::uint8_t> out;
    pictures::EncodeJpeg(b, o, &out, nullptr);
    return out;
}

}  // namespace

// The owner is asked under the view download's key at the viewer's size, and the pipe its
// answer arrives in is what the decoder reads.
TEST(PeerPictureFetcher, TheOwnersAnswerReachesTheDecoderThroughThePipe) {
    PipeHost host;
    CTransferManager manager(&host);
    Asked asked;
    services::PeerPictureFetcher fetcher(&manager, HooksFor(&asked));
    std::string error;
    // Telling the owner of a view is separate from fetching: the count is 1 before any fetch has
    // started.
    fetcher.NotifyViewed(Request());
    EXPECT_EQ(asked.viewed, 1);
    std::unique_ptr<pictures::IRemotePictureFetch> fetch = fetcher.StartFetch(Request(), &error);
    ASSERT_NE(fetch, nullptr) << error;
    EXPECT_EQ(asked.file, kFile);
    EXPECT_EQ(asked.peer, kPeer);
    EXPECT_EQ(asked.width, 800);
    EXPECT_EQ(asked.height, 600);
    GuidKey key;
    // The key sent to the owner must be the transfer's own, because the manager matches the
    // returning attachment by that key and the file id.
    ASSERT_TRUE(manager.FindTransfer(kFile, services::kDownloadView, &key));
    EXPECT_EQ(key.str(), asked.key);

    const std::vector<std::uint8_t> jpeg = SmallJpeg();
    services::AttachmentInfo attachment;
    attachment.file_id = kFile;
    attachment.key = asked.key;
    attachment.result_code = "0000";
    attachment.size = static_cast<std::int64_t>(jpeg.size());
    CLiveDataSink* sink = manager.OpenDownloadSink(attachment);
    ASSERT_NE(sink, nullptr);
    // Writes from a second thread, so the wait and the decode below may run while bytes are still
    // arriving. The sink is never set to completed: the decoder has to finish on the announced
    // number of bytes alone.
    std::thread owner([&] { sink->WriteData(jpeg.data(), jpeg.size()); });
    pictures::PictureSource* source = fetch->WaitForData(std::chrono::seconds(10), &error);
    ASSERT_NE(source, nullptr) << error;
    pictures::Bitmap out;
    EXPECT_TRUE(pictures::DecodeJpegProgressive(source, &out, nullptr, nullptr, &error)) << error;
    owner.join();
    EXPECT_EQ(out.width, 64);
    fetch.reset();
}

// A wait ends at once when the owner refuses, when the viewer cancels, or when nobody can be
// asked; and after its time when nobody answers.
TEST(PeerPictureFetcher, AWaitEndsOnRefusalCancelOrTimeOut) {
    PipeHost host;
    CTransferManager manager(&host);
    Asked asked;
    services::PeerPictureFetcher fetcher(&manager, HooksFor(&asked));
    std::string error;

    // Every outcome is checked by its error text as well as the null result. A wait that missed
    // its event would run out its time and say "The owner did not answer" instead.
    auto refused = fetcher.StartFetch(Request(), &error);
    ASSERT_NE(refused, nullptr);
    services::AttachmentInfo attachment;
    attachment.file_id = kFile;
    attachment.key = asked.key;
    // A code other than "0000" opens no sink and fails the transfer. That happens before
    // WaitForData is called, so the fetch must remember a failure that came ahead of the wait.
    attachment.result_code = "0001";
    EXPECT_EQ(manager.OpenDownloadSink(attachment), nullptr);
    EXPECT_EQ(refused->WaitForData(std::chrono::seconds(20), &error), nullptr);
    EXPECT_EQ(error, "The owner refused the picture");
    EXPECT_FALSE(refused->OwnerUnreachable()) << "the owner answered, with a refusal";
    EXPECT_TRUE(refused->OwnerRefused());

    // An owner the network cannot reach: the viewer says the contact is not online.
    auto gone = fetcher.StartFetch(Request(), &error);
    ASSERT_NE(gone, nullptr);
    // The same path as a refusal but for the reason, which alone decides between the refused and
    // the unreachable answer.
    manager.FailTransfer(GuidKey::FromText(asked.key), 3 /* TNC_CommFailure */);
    EXPECT_EQ(gone->WaitForData(std::chrono::seconds(20), &error), nullptr);
    EXPECT_EQ(error, "The owner cannot be reached");
    EXPECT_TRUE(gone->OwnerUnreachable());
    EXPECT_FALSE(gone->OwnerRefused());

    auto cancelled = fetcher.StartFetch(Request(), &error);
    ASSERT_NE(cancelled, nullptr);
    // The cancel may land before the wait begins or in the middle of it; either order must end as
    // "Cancelled".
    std::thread viewer([&] { cancelled->Cancel(); });
    EXPECT_EQ(cancelled->WaitForData(std::chrono::seconds(20), &error), nullptr);
    viewer.join();
    EXPECT_EQ(error, "Cancelled");

    auto silent = fetcher.StartFetch(Request(), &error);
    ASSERT_NE(silent, nullptr);
    // Nobody replies here, so the short time keeps the test quick. Running out of time counts as
    // unreachable too, though with a text of its own.
    EXPECT_EQ(silent->WaitForData(std::chrono::milliseconds(10), &error), nullptr);
    EXPECT_EQ(error, "The owner did not answer");
    EXPECT_TRUE(silent->OwnerUnreachable());

    // With an empty source StartFetch itself fails and returns no fetch, so there is nothing to
    // wait on.
    services::PeerPictureFetcher nobody(&manager, HooksFor(&asked, ""));
    EXPECT_FALSE(nobody.OwnerKnown(Request()));
    EXPECT_EQ(nobody.StartFetch(Request(), &error), nullptr);
    EXPECT_EQ(error, "The picture's owner is not known");
}

// A picture with no record here (a public search result of a member who is no contact) is
// asked of the owner the shown item names; no contact is needed for it.
TEST(PeerPictureFetcher, APictureWithoutRecordIsAskedOfItsItemsOwner) {
    PipeHost host;
    CTransferManager manager(&host);
    Asked asked;
    services::PeerPictureFetcher::Hooks hooks = HooksFor(&asked);
    hooks.source_of = nullptr;  // the program's own: the item's owner, else the record's
    services::PeerPictureFetcher fetcher(&manager, hooks);
    pictures::ViewerPictureRequest request = Request();
    // The test adds no record of the picture, so the peer checked below can only have come from
    // this field.
    request.owner = kPeer;
    EXPECT_TRUE(fetcher.OwnerKnown(request));
    std::string error;
    std::unique_ptr<pictures::IRemotePictureFetch> fetch = fetcher.StartFetch(request, &error);
    ASSERT_NE(fetch, nullptr) << error;
    EXPECT_EQ(asked.peer, kPeer);
    EXPECT_EQ(asked.file, kFile);
}

// What the viewer is told when a remote picture does not come: the owner refused it, nobody
// is known to ask, or the owner cannot be reached; each its own notice, never a decode error.
TEST(PeerPictureFetcher, TheViewerIsToldWhyARemotePictureDidNotCome) {
    // Notices are queued here and run on the test's thread when it drains, so the notices vector
    // needs no lock. The dispatcher is set program-wide and must be unset before this local object
    // goes away.
    platform::QueueUiDispatcher ui;
    platform::SetUiDispatcher(&ui);
    PipeHost host;
    CTransferManager manager(&host);
    // Exactly one flag is true in each row: reason 12 must give refused, reason 3 unreachable, and
    // an empty source unknown without any transfer to fail.
    struct Case {
        const char* name;
        std::string source;
        int reason;  // the download's failure; 0: none is failed
        bool refused, unknown, unreachable;
    };
    const Case cases[] = {
        {"refused", kPeer, 12 /* TNC_Declined */, true, false, false},
        {"unreachable", kPeer, 3 /* TNC_CommFailure */, false, false, true},
        {"no owner", "", 0, false, true, false},
    };
    for (const Case& c : cases) {
        // Made anew for each case: a key left from the case before would end the polling loop at
        // once and fail the wrong transfer.
        Asked asked;
        services::PeerPictureFetcher fetcher(&manager, HooksFor(&asked, c.source));
        std::vector<pictures::ViewerNotice> notices;
        {
            pictures::ViewerPictureLoader loader(&fetcher);
            auto record = [&](const pictures::ViewerNotice& n) { notices.push_back(n); };
            ASSERT_NE(loader.LoadPictureForViewer(Request(), record), 0u);
            // One deadline shared by both loops below; it only ends a failing run.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            if (c.reason) {
                std::string key;
                // The transfer can be failed only once the fetch has asked under its key. The lock
                // is taken after the drain, so queued callbacks never run with it held.
                while (key.empty() && std::chrono::steady_clock::now() < until) {
                    ui.WaitAndDrain(5);
                    std::lock_guard<std::mutex> lock(asked.mutex);
                    key = asked.key;
                }
                ASSERT_FALSE(key.empty()) << c.name;
                manager.FailTransfer(GuidKey::FromText(key), c.reason);
            }
            while (notices.empty() && std::chrono::steady_clock::now() < until) ui.WaitAndDrain(5);
            loader.JoinRemoteImageFetch();
        }
        // Runs whatever is still queued after the loader is gone, so that a surplus notice would
        // break the count of one.
        ui.DrainPending();
        ASSERT_EQ(notices.size(), 1u) << c.name;
        const pictures::ViewerNotice& n = notices.front();
        EXPECT_EQ(n.kind, pictures::ViewerNotice::kFailed) << c.name;
        EXPECT_EQ(n.owner_refused, c.refused) << c.name;
        EXPECT_EQ(n.owner_unknown, c.unknown) << c.name;
        EXPECT_EQ(n.owner_unreachable, c.unreachable) << c.name;
    }
    platform::SetUiDispatcher(nullptr);
}

// The whole road: the viewer's loader asks the owner through the transfer manager and shows
// the picture while the owner's answer arrives in the pipe.
TEST(PeerPictureFetcher, TheViewerLoaderShowsTheOwnersAnswer) {
    platform::QueueUiDispatcher ui;
    platform::SetUiDispatcher(&ui);
    PipeHost host;
    CTransferManager manager(&host);
    Asked asked;
    services::PeerPictureFetcher fetcher(&manager, HooksFor(&asked));
    std::vector<pictures::ViewerNotice> notices;
    {
        pictures::ViewerPictureLoader loader(&fetcher);
        ASSERT_NE(loader.LoadPictureForViewer(Request(), [&](const pictures::ViewerNotice& n) { notices.push_back(n); }),
                  0u);
        std::string key;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (key.empty() && std::chrono::steady_clock::now() < until) {
            ui.WaitAndDrain(5);
            std::lock_guard<std::mutex> lock(asked.mutex);
            key = asked.key;
        }
        ASSERT_FALSE(key.empty());
        const std::vector<std::uint8_t> jpeg = SmallJpeg();
        services::AttachmentInfo attachment;
        attachment.file_id = kFile;
        attachment.key = key;
        attachment.result_code = "0000";
        attachment.size = static_cast<std::int64_t>(jpeg.size());
        CLiveDataSink* sink = manager.OpenDownloadSink(attachment);
        ASSERT_NE(sink, nullptr);
        sink->WriteData(jpeg.data(), jpeg.size());
        // Notices come in steps as the picture decodes, so the loop goes on until one is marked
        // last, not merely until the first arrives.
        while ((notices.empty() || !notices.back().last) && std::chrono::steady_clock::now() < until)
            ui.WaitAndDrain(5);
        EXPECT_TRUE(loader.JoinRemoteImageFetch());
    }
    ui.DrainPending();
    platform::SetUiDispatcher(nullptr);
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.front().kind, pictures::ViewerNotice::kSize);
    EXPECT_EQ(notices.front().width, 64);
    EXPECT_EQ(notices.back().kind, pictures::ViewerNotice::kRows) << notices.back().error;
    EXPECT_TRUE(notices.back().last);
    // The test never calls NotifyViewed itself: the loader did, once for the picture.
    EXPECT_EQ(asked.viewed, 1);
}

namespace {

class ViewerNoticeTest : public servicestest::ServicesTest {};

}  // namespace

// A contact's picture shown in the viewer: the notice its owner gets is a picture's, so that his
// picture history lists the viewer (an album's notice of the picture's id listed nothing there).
TEST_F(ViewerNoticeTest, APictureShownIsListedInItsOwnersPictureHistory) {
    testsupport::SenderRecorder sender;
    // The record of sent notices is shared by the whole program; clearing it keeps the count of
    // one below independent of earlier tests.
    services::ResetSentNotices();
    PipeHost host;
    CTransferManager manager(&host);
    Asked asked;
    services::PeerPictureFetcher::Hooks hooks = HooksFor(&asked);
    hooks.viewed = nullptr;  // the program's own notice
    services::PeerPictureFetcher fetcher(&manager, hooks);
    fetcher.NotifyViewed(Request());
    ASSERT_EQ(sender.peer.size(), 1u);
    EXPECT_EQ(sender.peer[0].first, kPeer);
    // Refers into the message the recorder holds, so the recorder must stay alive until the action
    // has been routed below.
    const peermsg::UserAction& action = sender.peer[0].second->request->NotifyUserAction->UserAction.at(0);

    // The owner's side, on this database: the viewer is his contact, the picture his.
    const std::string viewer = servicestest::Guid(41);
    AddContact(viewer, "0002", "0003");
    AddFile(kFile, "beach.jpg");
    // The fields are passed on as the sending side filled them in, not typed anew, so a content
    // type that the receiving side files elsewhere shows up as an empty picture history.
    ASSERT_TRUE(services::RouteUserAction(viewer, {action.ContentType, action.ContentGUID, action.ContentName,
                                                   action.ActionCode, action.UserName, action.Alias}));
    CCacheStringToPtr<CViewer_CT_ContactBaseInfo> viewers;
    ASSERT_EQ(1, DBFetchImageViewers(kFile, &viewers));
    EXPECT_NE(viewers.Lookup(viewer), nullptr) << "the picture history does not list the viewer";
    CT_FileInfo file;
    file.FI_FileGUI.SetValue(kFile);
    // The count is looked up by the file id alone; no other field of the record is filled in.
    EXPECT_EQ(1, DBCountPictureViews(&file));
}
