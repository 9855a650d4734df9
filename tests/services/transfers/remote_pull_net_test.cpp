// A remote thumbnail pull end to end over 127.0.0.1: the pull asks a peer core for its
// batch through the real transfer manager and the network handlers' sinks, and the
// thumbnails land in the memory cache. The peer is this process's core serving its own
// port under a contact record of its own, with its own key.
#include "services/transfers/remote_pull_links.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "core/data_stream.h"
#include "database/live_thumb_object.h"
#include "messages/peermsg_picture.h"
#include "net/crypto.h"
#include "net/net_core.h"
#include "net/net_result.h"
#include "net/service_test_support.h"
#include "pictures/image_cache.h"
#include "pictures/image_decoder.h"
#include "pictures/picture_fixtures.h"
#include "services/peer/inbound_handlers.h"
#include "services/transfers/transfer_manager.h"
#include "test_support.h"

namespace {

using picture_fixtures::Thumb;

// One id plays both sides: it is the core's own ClientGUID and the contact the pull asks, so the
// request comes back to this process.
const std::string kPeer = "0123456789ABCDEF0123456789ABCDEF";

// Pads n to 32 hex digits, so 0xA1 becomes 30 zeros and "A1". The 33rd byte is for the ending
// null.
std::string HexGuid(int n) {
    char text[33];
    snprintf(text, sizeof text, "%032X", n);
    return text;
}

// The peer's files: served from disk whatever the verdict (the access rules are tested
// with the peer request server).
class ServingEvents : public TarvoNetEventHandlerImpl {
  public:
    // Looks the id up in files and hands back an open stream. An id that is not there gets
    // TNC_InvalidParameter, the answer meant for the test's missing picture.
    int OnFileRequest(const std::string&, const std::string& file_id, int, int, PeerStanding,
                      FileSourceInfo* info) override {
        std::lock_guard<std::mutex> hold(mutex_);
        auto it = files.find(file_id);
        if (it == files.end()) return TNC_InvalidParameter;
        auto* source = new CLiveFileSource();
        if (!source->Open(it->second)) {
            // A source that did not open is not handed on, so its reference has to be dropped
            // here. On success the reference goes out with info->stream.
            source->Release();
            return TNC_Declined;
        }
        info->stream = source;
        info->size = source->GetSize();
        // The same size is announced for each file, though b.jpg is 64 by 96. The test still
        // expects a height of 96 for it, so the cached size has to come from the picture's own
        // data.
        info->width = 96;
        info->height = 72;
        return TNC_OK;
    }
    // Ends the transfer a failed attachment belonged to. The first 32 characters of the token are
    // the transfer's key, and a result of TNC_OK leaves the transfer alone.
    int OnAttachmentFailure(const std::string&, const std::string&, const std::string& token,
                            int result) override {
        if (result != TNC_OK && manager) manager->FailTransfer(GuidKey::FromText(token.substr(0, 32)));
        return 0;
    }
    std::mutex mutex_;
    // Filled by the test before the pull is queued, then only read, under the mutex, as requests
    // come in.
    std::map<std::string, std::string> files;
    // Not owned, and null until the test has built its manager, which happens after the core has
    // started. OnAttachmentFailure checks for that.
    services::CTransferManager* manager = nullptr;
};

// A contact list of one: kPeer gets the record the test filled in, and another id gets
// TNC_NoRecord.
class SelfContact : public ITarvoNetDatabase {
  public:
    ContactConnectionInfo info;
    int GetContactConnection(const std::string& guid, int, ContactConnectionInfo* out) override {
        if (guid != kPeer) return TNC_NoRecord;
        *out = info;
        return TNC_OK;
    }
    // Reports success but keeps nothing, so the address and port stay as the test set them.
    int UpdateContactConnection(const std::string&, int, const ContactConnectionInfo&) override { return TNC_OK; }
    int GetScreenName(std::string* name) override {
        *name = "peer";
        return 0;
    }
};

// Nothing is saved, no file download completes: only picture fetches run here.
class MemoryOnlyHost : public services::ITransferHost {
  public:
    int MaxDownloads() override { return 1; }
    void RequestFile(const std::string&, const std::string&, const std::string&) override {}
    void RecordAnnouncedSize(const std::string&, std::int64_t) override {}
    bool MakeTempPath(std::string*) override { return false; }
    CLiveDataSink* MakePipeSink(std::int64_t) override { return nullptr; }
    bool CompleteFileDownload(const std::string&, const std::string&) override { return false; }
    void RemoveFromOpenAlbums(const std::string&) override {}
    std::string ContactName(const std::string& peer_id) override { return peer_id; }
    void Log(const std::string&) override {}
    // Saving claims success and loading returns an empty list, so no download from elsewhere can
    // enter the count of leftovers at the end.
    bool SaveDownloads(const std::vector<services::SavedDownload>&) override { return true; }
    std::vector<services::SavedDownload> LoadSavedDownloads() override { return {}; }
    void DeleteSavedDownload(const std::string&) override {}
    bool GetUploadFile(const std::string&, services::UploadFileFacts*) override { return false; }
    bool GetSizedJpeg(const std::string&, int, int, const std::string&, std::vector<std::uint8_t>*, int*,
                      int*) override {
        return false;
    }
    bool IsReadablePicture(const std::string&) override { return true; }
};

// Every file lives on the one peer.
class PeerLinks : public services::TransferPullLinks {
  public:
    using TransferPullLinks::TransferPullLinks;
    // The missing picture is resolved to the peer as well, so it is asked for there instead of
    // being dropped for want of a source.
    std::string ResolveFileSource(const CT_FileInfo*) override { return kPeer; }
    void Log(const std::string& line) override {
        // Locked because lines may be logged from a thread other than the test's. The test reads
        // log once the pull is over.
        std::lock_guard<std::mutex> hold(mutex_);
        log += line;
    }
    std::mutex mutex_;
    std::string log;
};

// Builds an item with a file record that carries just the id and a name. The row is handed to the
// item and not deleted here. The added reference keeps the item alive after the pull has let go of
// it, so the test can still read its count.
CLiveThumbObject* Item(const std::string& guid) {
    auto* item = new CLiveThumbObject(GuidKey::FromText(guid));
    auto* row = new CT_FileInfo;
    row->FI_FileGUI.SetValue(guid);
    row->FI_Name.SetValue(guid + ".jpg");
    item->SetFileInfo(row);
    item->AddRef();  // the test's reference
    return item;
}

}  // namespace

// The parts are built from the bottom up: core and contact, the peer's files, the manager, the
// hook that joins the two, then the pull. The core, the hooks and the pull links are process-wide
// and point at locals of this test, so they have to be undone before it returns.
TEST(RemotePullNet, BatchArrivesFromAPeerOnLoopbackAndTheMissingPictureCountsAsAnswered) {
    testsupport::TempDir dir;
    std::string private_key, public_key;
    ASSERT_TRUE(GenerateKeyPair(1024, &private_key, &public_key));
    ServingEvents events;
    SelfContact contact;
    nettest::RecordingLog log;
    ASSERT_EQ(TarvoNetCore::Startup(&events, &contact, &log), TNC_OK);
    TarvoNetCore* core = TarvoNetCore::Instance();
    core->SetProperty("Version", "1.5.0.7");
    core->SetProperty("ClientGUID", kPeer);
    core->SetProperty("PrivateKey", private_key);
    const int port = nettest::StartSoapServerOnFreePort(core);
    ASSERT_NE(port, 0);
    // Internal, external and router routes all lead to the same loopback port, so the connection
    // works whichever of them is tried.
    contact.info.internal_address = contact.info.external_address = contact.info.router_host = "127.0.0.1";
    contact.info.internal_port = contact.info.external_port = contact.info.router_port = port;
    // The public half of the key given to the core above. The two must be a pair, as the contact
    // stands for that same core.
    contact.info.public_key = public_key;

    // Two pictures the peer has, one it does not.
    const std::string a = HexGuid(0xA1), b = HexGuid(0xB2), missing = HexGuid(0xC3);
    // The sides differ so that the checks can tell the pictures apart: a is 96 wide and 72 high, b
    // is 64 wide and 96 high.
    picture_fixtures::WriteFile(dir.path() + "/a.jpg", picture_fixtures::Jpeg(96, 72));
    picture_fixtures::WriteFile(dir.path() + "/b.jpg", picture_fixtures::Jpeg(64, 96));
    events.files[a] = dir.path() + "/a.jpg";
    events.files[b] = dir.path() + "/b.jpg";

    MemoryOnlyHost host;
    services::CTransferManager manager(&host);
    manager.Start();
    events.manager = &manager;
    TransferHooks hooks;
    // Passes an arriving attachment to the manager, which chooses the sink for it. The sink gets
    // an extra reference for the hook's caller, and a null, meaning no sink, is passed on as it
    // is.
    hooks.open_download_sink = [&](const peermsg::SoapImageAttachmentDescriptor& d) -> CLiveDataSink* {
        services::AttachmentInfo info{d.FileGUID, d.Token, d.Status, d.Size};
        CLiveDataSink* sink = manager.OpenDownloadSink(info);
        if (sink) sink->AddRef();
        return sink;
    };
    SetTransferHooks(hooks);

    PeerLinks links([&] { return &manager; });
    pictures::SetRemotePullLinks(&links);
    pictures::CLiveImageCache cache;
    pictures::CLiveImageDecoder decoder;
    // The two lists run in parallel: the item and the thumbnail at one index have the same id.
    std::vector<CLiveThumbObject*> items = {Item(a), Item(b), Item(missing)};
    std::vector<CLiveImageDescriptor> thumbs = {Thumb(a), Thumb(b), Thumb(missing)};
    pictures::PeerPoolRegistry pools;
    pools.Init();
    auto* pull = new pictures::RemoteImagePull(items, thumbs, nullptr, false, &cache, nullptr, &decoder);
    ASSERT_TRUE(pools.Enqueue(kPeer, pull));
    while (pictures::IsRemotePullPending(thumbs[0])) std::this_thread::sleep_for(std::chrono::milliseconds(2));

    RenditionPtr got_a = cache.Find(thumbs[0]);
    RenditionPtr got_b = cache.Find(thumbs[1]);
    ASSERT_TRUE(got_a);
    ASSERT_TRUE(got_b);
    EXPECT_EQ(got_a->GetWidth(), 96);
    EXPECT_EQ(got_b->GetHeight(), 96);
    // The picture the peer lacks must leave no entry in the cache, while the pull still ends.
    EXPECT_FALSE(cache.Find(thumbs[2]));
    EXPECT_EQ(links.log, "");  // ended on the answers, not on a time-out
    // No transfer record is left behind.
    int left = 0;
    // ~0 sets every bit of the filter, so that the count is not narrowed to some kinds of
    // transfer.
    manager.EnumDownloads([&](const GuidKey&) { ++left; }, ~0);
    EXPECT_EQ(left, 0);
    for (CLiveThumbObject* item : items) {
        // A count of 1 is the test's own reference, which shows that the pull has given back what
        // it held.
        EXPECT_EQ(item->GetRefCount(), 1);
        item->Release();
    }

    // The order matters: the pools stop first, while the links, the hooks and the manager a pull
    // uses are still there. Then the global pointers to locals are cleared, and the manager and
    // the core are stopped.
    EXPECT_TRUE(pools.Shutdown());
    pictures::SetRemotePullLinks(nullptr);
    SetTransferHooks({});
    manager.Stop();
    EXPECT_EQ(TarvoNetCore::Shutdown(), TNC_OK);
}
