// A pull the owner refuses takes its picture out of the opened albums (the search results),
// on the network thread that heard the refusal, while the user may be closing those albums on
// the window thread: the real transfer manager and host, the real opened albums.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/live_collection.h"
#include "core/os_event.h"
#include "pictures/searches.h"
#include "services/transfers/transfer_manager.h"
#include "services_test_support.h"

namespace {

using servicestest::Guid;

// A result picture whose end waits until told: its collection's last steps after letting it go
// come only after the test has done what it wanted in between.
class PictureThatEndsSlowly : public CLiveContainerObject {
  public:
    PictureThatEndsSlowly(const std::string& id, core::OsEvent* ending, core::OsEvent* go_on)
        : CLiveContainerObject(GuidKey::FromText(id)), ending_(ending), go_on_(go_on) {}
    ~PictureThatEndsSlowly() override {
        ending_->Set();
        go_on_->WaitFor(std::chrono::seconds(30));
    }
    void ReleaseData() override { FreeData(); }

  private:
    core::OsEvent* ending_;
    core::OsEvent* go_on_;
};

class FailedPullTest : public servicestest::ServicesTest {};

// "Remove all" closes the result album while the refused pull is taking its picture out of it:
// the album's collection outlives the removal that is still running in it.
TEST_F(FailedPullTest, ARefusedPullLeavesTheResultsWhileRemoveAllClosesThem) {
    services::DefaultTransferHost host(nullptr, nullptr);  // failed pictures leave the opened albums
    services::CTransferManager manager(&host);
    CBaseCollection* results = pictures::CreateSearchCollection("harbour - Network");
    ASSERT_NE(results, nullptr);
    const std::string album = results->GetId().str();
    core::OsEvent ending, go_on;
    ASSERT_GT(results->AddObject(new PictureThatEndsSlowly(Guid(9), &ending, &go_on)), 0);
    GuidKey key;
    manager.QueueDownload(Guid(9), Guid(5), "harbour.jpg", &key);

    services::AttachmentInfo refused;
    refused.file_id = Guid(9);
    refused.key = key.str();
    refused.result_code = "0001";
    refused.size = 3;
    std::thread network([&] { EXPECT_EQ(manager.OpenDownloadSink(refused), nullptr); });
    ASSERT_TRUE(ending.WaitFor(std::chrono::seconds(30))) << "waited for the picture to leave the results";
    pictures::CloseAllOpenAlbums();  // "Remove all", on the window thread
    go_on.Set();
    network.join();
    EXPECT_EQ(pictures::OpenedAlbums()->GetCount(), 0);
    EXPECT_FALSE(GetLiveCollectionManager()->FindCollectionRef(album));
}

}  // namespace
