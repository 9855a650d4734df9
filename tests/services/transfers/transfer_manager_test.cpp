#include "services/transfers/transfer_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>

#include "core/data_stream.h"
#include "core/live_event.h"
#include "core/os_event.h"
#include "test_support.h"

namespace {

using services::CTransferManager;
using services::SavedDownload;

std::string Id(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "%032X", n);
    return text;
}

// Records what the manager asks of the program.
struct FakeHost : services::ITransferHost {
    testsupport::TempDir temp;
    int max_downloads = 5;
    bool place_ok = true;
    std::mutex mutex;                         // guards the lists below (the worker calls in as well)
    std::vector<std::string> requested;       // file ids, in order
    std::map<std::string, std::string> keys;  // file id -> transfer key
    std::vector<std::string> completed, removed, logs;
    std::vector<SavedDownload> saved;
    std::vector<std::string> deleted_saved;
    int temp_count = 0;
    std::map<std::string, services::UploadFileFacts> files;
    std::function<void()> placing;  // called as a finished file is placed, on the manager's thread

    int Completed() {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<int>(completed.size());
    }

    int MaxDownloads() override { return max_downloads; }
    void RequestFile(const std::string& file_id, const std::string& key, const std::string&) override {
        std::lock_guard<std::mutex> lock(mutex);
        requested.push_back(file_id);
        keys[file_id] = key;
    }
    std::map<std::string, std::int64_t> announced;  // file id -> size
    void RecordAnnouncedSize(const std::string& file_id, std::int64_t size) override {
        std::lock_guard<std::mutex> lock(mutex);
        announced[file_id] = size;
    }
    std::map<std::string, std::string> listed;  // file id -> the id its owner lists it by
    std::string ListedIdOf(const std::string& file_id, const std::string&) override {
        const auto it = listed.find(file_id);
        return it == listed.end() ? file_id : it->second;
    }
    bool MakeTempPath(std::string* path) override {
        *path = temp.File("tmp" + std::to_string(++temp_count));
        return true;
    }
    CLiveDataSink* MakePipeSink(std::int64_t) override { return nullptr; }
    bool CompleteFileDownload(const std::string& file_id, const std::string& path) override {
        if (placing) placing();
        std::lock_guard<std::mutex> lock(mutex);
        completed.push_back(file_id + ":" + testsupport::ReadFile(path));
        return place_ok;
    }
    std::vector<std::string> told;  // "<file> from <peer>": the owners told of a landed download
    void TellOwnerDownloaded(const std::string& file_id, const std::string& peer) override {
        std::lock_guard<std::mutex> lock(mutex);
        told.push_back(file_id + " from " + peer);
    }
    std::vector<std::string> Told() {
        std::lock_guard<std::mutex> lock(mutex);
        return told;
    }
    void RemoveFromOpenAlbums(const std::string& file_id) override { removed.push_back(file_id); }
    std::string ContactName(const std::string& peer) override { return "name-of-" + peer.substr(31); }
    void Log(const std::string& line) override {
        std::lock_guard<std::mutex> lock(mutex);
        logs.push_back(line);
    }
    // The saved rows, as the database table holds them.
    bool SaveDownloads(const std::vector<SavedDownload>& downloads) override {
        std::lock_guard<std::mutex> lock(mutex);
        saved.insert(saved.end(), downloads.begin(), downloads.end());
        return true;
    }
    std::vector<SavedDownload> LoadSavedDownloads() override {
        std::lock_guard<std::mutex> lock(mutex);
        return saved;
    }
    void DeleteSavedDownload(const std::string& file_id) override {
        std::lock_guard<std::mutex> lock(mutex);
        deleted_saved.push_back(file_id);
        saved.erase(std::remove_if(saved.begin(), saved.end(), [&](auto& row) { return row.file_id == file_id; }),
                    saved.end());
    }
    // The saved row of a file ("" state -1 when none).
    SavedDownload Row(const std::string& file_id) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const SavedDownload& row : saved) {
            if (row.file_id == file_id) return row;
        }
        return SavedDownload{"", "", "", -1, 0};
    }
    bool GetUploadFile(const std::string& file_id, services::UploadFileFacts* facts) override {
        auto it = files.find(file_id);
        if (it == files.end()) return false;
        *facts = it->second;
        return true;
    }
    bool GetSizedJpeg(const std::string&, int width, int height, const std::string&,
                      std::vector<std::uint8_t>* bytes, int* w, int* h) override {
        bytes->assign(100, 0xAB);
        *w = width;
        *h = height;
        return true;
    }
    bool IsReadablePicture(const std::string&) override { return true; }
    std::map<std::string, bool> offline;  // peer id -> not online; changed under `mutex` (SetOffline)
    std::function<void()> asking_online;  // called as the manager asks whether an owner is online
    bool IsPeerOnline(const std::string& peer) override {
        if (asking_online) asking_online();
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = offline.find(peer);
        return it == offline.end() || !it->second;
    }
    void SetOffline(const std::string& peer, bool is_offline) {
        std::lock_guard<std::mutex> lock(mutex);
        offline[peer] = is_offline;
    }
    std::vector<std::string> failures;  // "name peer reason"
    void ReportDownloadFailure(const std::string& name, const std::string& peer, int reason) override {
        std::lock_guard<std::mutex> lock(mutex);
        failures.push_back(name + " " + peer + " " + std::to_string(reason));
    }
};

services::AttachmentInfo Attachment(const FakeHost& host, const std::string& file_id, int size = 3) {
    services::AttachmentInfo info;
    info.file_id = file_id;
    info.key = host.keys.at(file_id);
    info.result_code = "0000";
    info.size = size;
    return info;
}

// The host is asked whether an owner is online without the manager's lock held: another thread
// that reads the transfers meanwhile (the window's list) is not held up by the host. The
// deadline only ends a failing run.
TEST(TransferManagerTest, TheHostIsAskedAboutOwnersWithoutTheManagersLock) {
    FakeHost host;
    CTransferManager manager(&host);
    std::vector<std::future<bool>>
        readers;  // let go of after the call: a failing run's reader waits for the lock
    bool answered = true;
    host.asking_online = [&] {
        readers.push_back(std::async(std::launch::async, [&] {
            return manager.FindTransfer(Id(1), services::kDownloadFile, nullptr);
        }));
        answered = answered && readers.back().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    };
    manager.QueueDownload(Id(1), Id(100), "f");
    host.asking_online = nullptr;
    EXPECT_TRUE(answered) << "the manager held its lock while the host answered";
    EXPECT_EQ(host.requested, std::vector<std::string>{Id(1)});
}

TEST(TransferManagerTest, SchedulesByLimitOnePerPeerInQueueOrder) {
    FakeHost host;
    host.max_downloads = 2;
    CTransferManager manager(&host);

    // Five files of one peer: only one at a time.
    for (int i = 1; i <= 5; ++i) manager.QueueDownload(Id(i), Id(100), "f");
    EXPECT_EQ(std::vector<std::string>{Id(1)}, host.requested);

    // Five peers: two run, the rest start in the order they were queued, whatever their
    // random keys.
    FakeHost many;
    many.max_downloads = 2;
    CTransferManager second(&many);
    for (int i = 1; i <= 5; ++i) second.QueueDownload(Id(i), Id(100 + i), "f");
    EXPECT_EQ((std::vector<std::string>{Id(1), Id(2)}), many.requested);

    // A failure, a cancel and a success each let the next one start.
    second.FailTransfer(GuidKey::FromText(many.keys[Id(1)]));
    EXPECT_EQ(Id(3), many.requested.back());
    second.CancelTransfer(GuidKey::FromText(many.keys[Id(2)]));
    EXPECT_EQ(Id(4), many.requested.back());
    CLiveDataSink* sink = second.OpenDownloadSink(Attachment(many, Id(3)));
    ASSERT_NE(nullptr, sink);
    sink->WriteData("abc", 3);
    sink->SetState(kStreamCompleted);
    second.TEST_DrainQueue();
    EXPECT_EQ(Id(5), many.requested.back());
    EXPECT_EQ(std::vector<std::string>{Id(3) + ":abc"}, many.completed);
    EXPECT_EQ(std::vector<std::string>{Id(3) + " from " + Id(103)}, many.told)
        << "the owner of the picture that landed hears of it, those of the failed and the cancelled do not";
    // The failure is logged with the peer's name, the cancel is not.
    ASSERT_EQ(1u, many.logs.size());
    EXPECT_EQ("Transfer failed for: name-of-" + Id(101).substr(31) + "\n", many.logs[0]);
}

TEST(TransferManagerTest, CompleteEventOnlyOnceTheFileIsInPlace) {
    for (bool place_ok : {true, false}) {
        SCOPED_TRACE(place_ok);
        FakeHost host;
        host.place_ok = place_ok;
        CTransferManager manager(&host);
        GuidKey key;
        manager.QueueDownload(Id(7), Id(8), "beach.jpg", &key);
        core::OsEvent complete_signal, error_signal;
        CLiveEvent* complete = manager.GetDownloadCompleteEvent(key);
        CLiveEvent* error = manager.GetDownloadErrorEvent(key);
        const int complete_id = complete->SubscribeEvent(&complete_signal);
        const int error_id = error->SubscribeEvent(&error_signal);

        CLiveDataSink* sink = manager.OpenDownloadSink(Attachment(host, Id(7)));
        ASSERT_NE(nullptr, sink);
        sink->AddRef();  // the network handler's own reference
        const std::string temp_path = sink->GetPath();
        sink->WriteData("xyz", 3);
        sink->SetState(kStreamCompleted);
        manager.TEST_DrainQueue();

        EXPECT_EQ(place_ok ? 1u : 0u, complete->GetPendingCount(complete_id));
        EXPECT_EQ(place_ok ? 0u : 1u, error->GetPendingCount(error_id));
        EXPECT_EQ(place_ok ? kStreamCompleted : kStreamFailed, sink->GetState());
        EXPECT_EQ(place_ok ? std::vector<std::string>{Id(7) + " from " + Id(8)} : std::vector<std::string>{},
                  host.told);
        if (!place_ok) {
            EXPECT_FALSE(std::filesystem::exists(temp_path));
        }
        // A file download stays listed once finished, with how it ended.
        services::TransferInfo info;
        ASSERT_TRUE(manager.GetDownloadInfo(key, &info));
        EXPECT_EQ(place_ok ? services::kTransferDone : services::kTransferFailed, info.state);
        EXPECT_EQ((place_ok ? std::vector<std::string>{} : std::vector<std::string>{"beach.jpg " + Id(8) + " -2"}),
                  host.failures);
        ArgListRef(complete->PopArgList(complete_id));
        ArgListRef(error->PopArgList(error_id));
        complete->Unsubscribe(complete_id);
        error->Unsubscribe(error_id);
        sink->Release();
    }
}

TEST(TransferManagerTest, AttachmentsThatDoNotMatchGetNoSink) {
    FakeHost host;
    CTransferManager manager(&host);
    GuidKey key;
    manager.QueueDownload(Id(1), Id(2), "f", &key);

    services::AttachmentInfo other_file = Attachment(host, Id(1));
    other_file.file_id = Id(9);
    services::AttachmentInfo unknown_key = Attachment(host, Id(1));
    unknown_key.key = Id(77);
    EXPECT_EQ(nullptr, manager.OpenDownloadSink(other_file));
    EXPECT_EQ(nullptr, manager.OpenDownloadSink(unknown_key));
    services::TransferInfo info;
    ASSERT_TRUE(manager.GetDownloadInfo(key, &info));
    EXPECT_EQ(services::kTransferRequested, info.state);  // unchanged

    // A refusal from the peer fails the download.
    core::OsEvent signal;
    CLiveEvent* error = manager.GetDownloadErrorEvent(key);
    const int id = error->SubscribeEvent(&signal);
    services::AttachmentInfo refused = Attachment(host, Id(1));
    refused.result_code = "1005";
    EXPECT_EQ(nullptr, manager.OpenDownloadSink(refused));
    ASSERT_TRUE(manager.GetDownloadInfo(key, &info));
    EXPECT_EQ(services::kTransferFailed, info.state);
    EXPECT_EQ(1u, error->GetPendingCount(id));
    EXPECT_EQ(std::vector<std::string>{Id(1)}, host.removed);
    ArgListRef(error->PopArgList(id));
    error->Unsubscribe(id);
    manager.CancelTransfer(GuidKey::FromText(Id(55)));  // unknown: nothing
}

// A contact's picture the user keeps under an id of its own comes named by the id he lists it by:
// that name is taken for the download, which is filed under the id it is kept under; any other
// name still gets nothing.
TEST(TransferManagerTest, AnAttachmentMayNameThePictureByTheIdItsOwnerListsItBy) {
    FakeHost host;
    host.listed[Id(1)] = Id(8);
    CTransferManager manager(&host);
    GuidKey key;
    manager.QueueDownload(Id(1), Id(2), "f", &key);
    core::OsEvent signal;
    CLiveEvent* complete = manager.GetDownloadCompleteEvent(key);
    const int id = complete->SubscribeEvent(&signal);

    services::AttachmentInfo other_file = Attachment(host, Id(1));
    other_file.file_id = Id(9);
    EXPECT_EQ(nullptr, manager.OpenDownloadSink(other_file));
    services::AttachmentInfo listed = Attachment(host, Id(1));
    listed.file_id = Id(8);
    CLiveDataSink* sink = manager.OpenDownloadSink(listed);
    ASSERT_NE(nullptr, sink);
    sink->AddRef();
    sink->WriteData("xyz", 3);
    sink->SetState(kStreamCompleted);
    manager.TEST_DrainQueue();
    EXPECT_EQ(1u, complete->GetPendingCount(id));
    EXPECT_EQ(std::vector<std::string>{Id(1) + ":xyz"}, host.completed);
    EXPECT_EQ((std::map<std::string, std::int64_t>{{Id(1), 3}}), host.announced);
    ArgListRef(complete->PopArgList(id));
    complete->Unsubscribe(id);
    sink->Release();
}

// The user asked for these downloads: each is listed with how it ended, the failures say why,
// a download whose owner is not online waits for him, and all of it survives a restart.
TEST(TransferManagerTest, FileDownloadsAreListedUntilTakenOffAndWaitForTheirOwner) {
    FakeHost host;
    host.SetOffline(Id(12), true);
    CTransferManager manager(&host);
    ASSERT_EQ(1, manager.Start());
    GuidKey done_key, failed_key, waiting_key;
    manager.QueueDownload(Id(1), Id(11), "done.jpg", &done_key);
    manager.QueueDownload(Id(2), Id(13), "failed.jpg", &failed_key);
    manager.QueueDownload(Id(3), Id(12), "waiting.jpg", &waiting_key);
    EXPECT_EQ((std::vector<std::string>{Id(1), Id(2)}), host.requested) << "bob's owner is offline";
    auto state = [&](const GuidKey& key) {
        services::TransferInfo info;
        return manager.GetDownloadInfo(key, &info) ? info.state : -100;
    };
    EXPECT_EQ(services::kTransferOwnerOffline, state(waiting_key));

    // While the finished file is being placed, the list still holds its download.
    int listed_while_placing = 0;
    int state_while_placing = -100;
    host.placing = [&] {
        manager.EnumDownloads([&](const GuidKey&) { ++listed_while_placing; }, services::kDownloadFile);
        state_while_placing = state(done_key);
    };
    CLiveDataSink* sink = manager.OpenDownloadSink(Attachment(host, Id(1)));
    ASSERT_NE(nullptr, sink);
    sink->WriteData("abc", 3);
    sink->SetState(kStreamCompleted);
    // The error event says why: the network's result code.
    CLiveEvent* error = manager.GetDownloadErrorEvent(failed_key);
    core::OsEvent error_signal;
    const int error_id = error->SubscribeEvent(&error_signal);
    manager.FailTransfer(failed_key, 3 /* TNC_CommFailure */);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return host.Completed() == 1; }, 60000)) << "waited for the placing";
    ASSERT_TRUE(testsupport::WaitUntil([&] { return state(done_key) == services::kTransferDone; }, 60000));
    EXPECT_EQ(3, listed_while_placing);
    EXPECT_EQ(services::kTransferDone, state_while_placing);
    host.placing = nullptr;
    EXPECT_EQ(services::kTransferFailed, state(failed_key));
    {
        ArgListRef why(error->PopArgList(error_id));
        ASSERT_TRUE(why);
        EXPECT_EQ(3, static_cast<int>((*why)[0]));
    }
    error->Unsubscribe(error_id);
    EXPECT_EQ(std::vector<std::string>{"failed.jpg " + Id(13) + " 3"}, host.failures);
    int listed = 0;
    manager.EnumDownloads([&](const GuidKey&) { ++listed; }, services::kDownloadFile);
    EXPECT_EQ(3, listed);

    // The owner comes online: the waiting download starts.
    host.SetOffline(Id(12), false);
    ArgList online;
    online.PushOwnedText(Id(12));
    online.Push(1);
    core::FireNamedEvent("CONTACT_NS_STATUS_CHANGE", online);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return state(waiting_key) == services::kTransferRequested; }, 10000));
    // The worker asks the host right after it marks the download requested.
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
            std::lock_guard<std::mutex> lock(host.mutex);
            return !host.requested.empty() && host.requested.back() == Id(3);
        },
        10000));

    // Taken off the list by a cancel.
    manager.CancelTransfer(failed_key);
    EXPECT_EQ(-100, state(failed_key));
    // The saved rows follow the list as it changes.
    EXPECT_EQ(-1, host.Row(Id(2)).state) << "taken off the list";
    EXPECT_EQ(services::kTransferDone, host.Row(Id(1)).state);
    EXPECT_EQ(3, host.Row(Id(1)).bytes_total);
    EXPECT_EQ(services::kTransferQueued, host.Row(Id(3)).state) << "unfinished: started again";
    manager.Stop();
    EXPECT_EQ(2u, host.saved.size()) << "the stop adds nothing";

    // After a restart: the finished one listed as it ended, the unfinished one asked for again.
    host.requested.clear();
    CTransferManager restarted(&host);
    restarted.Start();
    EXPECT_EQ(std::vector<std::string>{Id(3)}, host.requested);
    std::vector<int> states;
    restarted.EnumDownloads(
        [&](const GuidKey& key) {
            services::TransferInfo info;
            if (restarted.GetDownloadInfo(key, &info)) states.push_back(info.state);
        },
        services::kDownloadFile);
    std::sort(states.begin(), states.end());
    EXPECT_EQ((std::vector<int>{services::kTransferRequested, services::kTransferDone}), states);
    restarted.Stop();
}

// The list is saved as it changes, so a run that never reaches its stop (killed, crashed) loses
// nothing: the next start asks again for what was waiting or arriving, lists how the others
// ended, and lists a saved download it cannot ask for again as not resumed.
TEST(TransferManagerTest, TheListSurvivesARunThatNeverStopped) {
    FakeHost host;
    host.max_downloads = 1;
    CTransferManager manager(&host);
    manager.Start();
    GuidKey cancelled;
    manager.QueueDownload(Id(1), Id(11), "one.jpg");  // requested
    manager.QueueDownload(Id(2), Id(12), "two.jpg");  // queued behind the limit
    manager.QueueDownload(Id(3), Id(13), "three.jpg", &cancelled);
    EXPECT_EQ(services::kTransferQueued, host.Row(Id(2)).state) << "saved when it was queued";
    CLiveDataSink* sink = manager.OpenDownloadSink(Attachment(host, Id(1), 10));
    ASSERT_NE(nullptr, sink);
    sink->WriteData("half", 4);  // arriving when the program dies
    manager.CancelTransfer(cancelled);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return host.Row(Id(3)).state == services::kTransferCancelled; }, 10000));

    // The program dies here: the next run finds the rows as they are now.
    FakeHost after;
    after.max_downloads = 1;
    after.saved = host.LoadSavedDownloads();
    after.saved.push_back(SavedDownload{Id(4), "", "lost-sender.jpg", services::kTransferQueued, 0});
    CTransferManager restarted(&after);
    restarted.Start();
    EXPECT_EQ(std::vector<std::string>{Id(1)}, after.requested) << "the arriving one first, one at a time";
    std::map<std::string, int> states;
    restarted.EnumDownloads(
        [&](const GuidKey& key) {
            services::TransferInfo info;
            if (restarted.GetDownloadInfo(key, &info)) states[info.name] = info.state;
        },
        services::kDownloadFile);
    EXPECT_EQ((std::map<std::string, int>{{"one.jpg", services::kTransferRequested},
                                          {"two.jpg", services::kTransferQueued},
                                          {"three.jpg", services::kTransferCancelled},
                                          {"lost-sender.jpg", services::kTransferNotResumed}}),
              states);
    EXPECT_EQ(services::kTransferNotResumed, after.Row(Id(4)).state) << "it stays listed after the next start too";
    EXPECT_EQ(services::kTransferQueued, after.Row(Id(2)).state);
    // The download started again tells its owner once it lands, as one never interrupted does
    // (the earlier run told nobody: it never landed there).
    EXPECT_TRUE(host.Told().empty());
    EXPECT_TRUE(after.Told().empty());
    CLiveDataSink* again = restarted.OpenDownloadSink(Attachment(after, Id(1), 3));
    ASSERT_NE(nullptr, again);
    again->WriteData("one", 3);
    again->SetState(kStreamCompleted);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !after.Told().empty(); }, 10000));
    EXPECT_EQ(std::vector<std::string>{Id(1) + " from " + Id(11)}, after.Told());
    restarted.Stop();
    manager.Stop();
}

TEST(TransferManagerTest, UploadKindsBySize) {
    FakeHost host;
    host.files[Id(3)] = {"p.jpg", host.temp.File("p.jpg"), "", 640, 480};
    testsupport::WriteFile(host.temp.File("p.jpg"), "full file bytes");
    CTransferManager manager(&host);

    struct Case {
        int width, height, kind;
        std::int64_t size;
        int out_w;
    } cases[] = {
        {96, 96, services::kUploadThumbnail, 100, 96},
        {320, 240, services::kUploadResized, 100, 320},
        {0, 200, services::kUploadFull, 15, 640},  // one side 0: the file itself
    };
    std::vector<CLiveDataSource*> sources;
    for (const Case& c : cases) {
        int w = 0, h = 0;
        CLiveDataSource* source = manager.OpenUploadSource(Id(3), Id(4), c.width, c.height, &w, &h);
        ASSERT_NE(nullptr, source);
        GuidKey key;
        source->GetGuid(&key);
        EXPECT_EQ(c.kind, manager.TEST_Kind(key));
        EXPECT_EQ(c.size, source->GetSize());
        EXPECT_EQ(c.out_w, w);
        sources.push_back(source);
    }
    int listed = 0;
    manager.EnumUploads([&](const GuidKey&) { ++listed; }, 3);
    EXPECT_EQ(2, listed);  // the thumbnail is not listed
    EXPECT_EQ(nullptr, manager.OpenUploadSource(Id(99), Id(4), 0, 0, nullptr, nullptr));

    // A source whose state leaves "active" ends its upload.
    GuidKey first;
    sources[0]->GetGuid(&first);
    sources[0]->SetState(kStreamCompleted);
    manager.TEST_DrainQueue();
    services::TransferInfo info;
    EXPECT_FALSE(manager.GetUploadInfo(first, &info));
}

}  // namespace

namespace {

TEST(TransferManagerTest, APeerCannotMakeAMemorySinkHuge) {
    FakeHost host;
    CTransferManager manager(&host);
    GuidKey key;
    manager.AddTransfer(Id(1), Id(2), "pull", services::kDownloadPull, services::kSinkMemory, &key);
    services::AttachmentInfo info;
    info.file_id = Id(1);
    info.key = key.str();
    info.result_code = "0000";
    info.size = CTransferManager::kMaxMemoryDownload + 1;
    EXPECT_EQ(nullptr, manager.OpenDownloadSink(info));
    services::TransferInfo state;
    EXPECT_FALSE(manager.GetDownloadInfo(key, &state));  // failed and gone

    manager.AddTransfer(Id(1), Id(2), "pull", services::kDownloadPull, services::kSinkMemory, &key);
    info.key = key.str();
    info.size = 1000;
    CLiveDataSink* sink = manager.OpenDownloadSink(info);
    ASSERT_NE(nullptr, sink);
    ASSERT_TRUE(manager.GetDownloadInfo(key, &state));
    EXPECT_EQ(services::kTransferReceiving, state.state);
    EXPECT_EQ(1000, state.bytes_total);
}

TEST(TransferManagerTest, ASinkTakesNoByteBeyondTheAnnouncedSize) {
    // A file download and a picture pulled into memory, each announced at 4,096 bytes.
    FakeHost host;
    CTransferManager manager(&host);
    GuidKey file_key, memory_key;
    manager.QueueDownload(Id(7), Id(8), "beach.jpg", &file_key);
    manager.AddTransfer(Id(1), Id(2), "pull", services::kDownloadPull, services::kSinkMemory, &memory_key);
    services::AttachmentInfo memory_info;
    memory_info.file_id = Id(1);
    memory_info.key = memory_key.str();
    memory_info.result_code = "0000";
    memory_info.size = 4096;
    for (CLiveDataSink* sink :
         {manager.OpenDownloadSink(Attachment(host, Id(7), 4096)), manager.OpenDownloadSink(memory_info)}) {
        ASSERT_NE(nullptr, sink);
        const std::string block(1024, 'J');
        std::size_t stored = 0;
        for (int i = 0; i < 16; ++i) stored += sink->WriteData(block.data(), block.size());
        EXPECT_EQ(4096u, stored);
        EXPECT_EQ(0u, sink->WriteData("x", 1)) << "full at its announced size";
    }
}

}  // namespace
