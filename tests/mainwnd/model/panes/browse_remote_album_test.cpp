// The remote album browse: requests, retries, giving up, and the latest request winning.
#include "mainwnd/model/panes/browse_remote_album.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

// Named, not anonymous: the folder's tests share unity batches.
namespace browse_remote_album_test {

const std::string kAlbumA = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
const std::string kAlbumB = "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB";
const std::string kOwner = "0123456789ABCDEF0123456789ABCDEF";

// Records every call as a line; the test sets what the data calls answer.
class FakeBrowseHost : public mainwnd::IRemoteBrowseHost {
  public:
    std::vector<std::string> calls;
    std::map<std::string, mainwnd::RemoteAlbumFacts> listed;
    std::set<std::string> online;
    std::string shown;  // the album the thumbnail view shows
    int files_in_db = 0;
    bool timer_running = false;

    bool ThumbViewShowsAlbum(const std::string& album) override { return album == shown; }
    void SetViewMode(int mode) override { calls.push_back("mode " + std::to_string(mode)); }
    void ShowWaitingPage() override { calls.push_back("page 7118"); }
    void ShowHomePage() override { calls.push_back("page 7120"); }
    void ShowPendingImage() override { calls.push_back("pending"); }
    void ShowAlbumCollection(const std::string& album, bool) override {
        shown = album;
        calls.push_back("show " + album.substr(0, 1));
    }
    void ShowAlbumTitle(const std::string&) override {}
    void MarkAlbumLookedAt(const std::string&) override {}
    void SetCollectionMessage(const std::string&, int id) override { calls.push_back("message " + std::to_string(id)); }
    void ShowError(int id) override { calls.push_back("error " + std::to_string(id)); }
    // Listed albums by the id the user keeps them under; `listed_as` those kept under an id of
    // their own, with the id their owner lists them by.
    std::map<std::string, std::string> listed_as;
    bool FindRemoteAlbum(const std::string& album, const std::string& owner,
                         mainwnd::RemoteAlbumFacts* facts) override {
        for (const auto& [key, f] : listed) {
            const std::string& by = listed_as.count(key) ? listed_as.at(key) : key;
            if (by != album || (!owner.empty() && f.owner != owner)) continue;
            *facts = f;
            facts->album = key;
            return true;
        }
        return false;
    }
    bool IsContactOnline(const std::string& contact) override { return online.count(contact) != 0; }
    bool IsAlbumCollectionEmpty(const std::string&) override { return true; }
    int FetchAlbumFiles(const std::string&) override { return files_in_db; }
    void SendAlbumListRequest(const std::string& owner) override { calls.push_back("albums? " + owner.substr(0, 4)); }
    void SendFileListRequest(const std::string&, const std::string& album) override {
        calls.push_back("files? " + album.substr(0, 1));
    }
    void SendViewNotice(const std::string& album, const std::string&) override {
        calls.push_back("viewed " + album.substr(0, 1));
    }
    void StartRetryTimer(int ms) override {
        timer_running = true;
        EXPECT_EQ(ms, 2000);
    }
    void StopRetryTimer() override { timer_running = false; }
    int Count(const std::string& call) const {
        int n = 0;
        for (const std::string& c : calls) n += c == call;
        return n;
    }
};

class BrowseTest : public ::testing::Test {
  protected:
    FakeBrowseHost host_;
    mainwnd::CRemoteAlbumBrowse browse_{&host_};
};

TEST_F(BrowseTest, AListedAlbumShownTwiceIsRequestedOnce) {
    host_.online.insert(kOwner);
    host_.listed[kAlbumA] = {kOwner, "0001"};
    ASSERT_TRUE(browse_.Browse(kAlbumA, false, true, kOwner));
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"show A", "files? A", "message 8108", "viewed A"}));
    host_.calls.clear();
    ASSERT_TRUE(browse_.Browse(kAlbumA, false, true, ""));
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"mode 2", "pending"})) << "no request the second time";
}

TEST_F(BrowseTest, AnUnlistedAlbumWithoutOwnerGivesUpAfterSixTicksAsAnError) {
    ASSERT_TRUE(browse_.Browse(kAlbumA, false, false, ""));
    EXPECT_TRUE(host_.timer_running);
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"page 7118"})) << "no owner to ask";
    int ticks = 0;
    while (browse_.IsOutstanding() && ticks < 20) {
        browse_.OnTimer();
        ++ticks;
    }
    EXPECT_EQ(ticks, 6);
    EXPECT_FALSE(host_.timer_running);
    EXPECT_EQ(host_.Count("error 6361"), 1) << "not \"This contact is not online.\"";
    EXPECT_EQ(host_.Count("error 6280"), 0);
    EXPECT_EQ(host_.calls.back(), "page 7120");
}

TEST_F(BrowseTest, AnOwnerWhoStaysOfflineIsNamedWhenTheAlbumNeverComes) {
    ASSERT_TRUE(browse_.Browse(kAlbumA, false, true, kOwner));
    EXPECT_EQ(host_.Count("albums? 0123"), 1);
    for (int i = 0; i < 6; ++i) browse_.OnTimer();
    EXPECT_EQ(host_.Count("error 6280"), 1);
    EXPECT_EQ(host_.Count("albums? 0123"), 1) << "the retries look again without asking again";
}

TEST_F(BrowseTest, AListedAlbumOfAnOfflineOwnerKeepsTheView) {
    host_.listed[kAlbumA] = {kOwner, "0000"};
    ASSERT_TRUE(browse_.Browse(kAlbumA, false, true, kOwner));
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"error 6280"}));
}

TEST_F(BrowseTest, TheLatestRequestWinsAndTheAlbumArrivingEndsTheWait) {
    const std::string other = "FEDCBA9876543210FEDCBA9876543210";
    ASSERT_TRUE(browse_.Browse(kAlbumA, false, true, kOwner));
    browse_.OnTimer();
    browse_.OnTimer();
    ASSERT_TRUE(browse_.Browse(kAlbumB, false, true, other));
    EXPECT_EQ(host_.Count("albums? FEDC"), 1) << "the second album gets its request";
    EXPECT_EQ(browse_.RequestedAlbum(), kAlbumB);
    EXPECT_EQ(browse_.RetryCount(), 0);
    // B arrives on the next look: shown, the wait over, no error about A.
    host_.online.insert(other);
    host_.listed[kAlbumB] = {other, "0000"};
    host_.files_in_db = 3;
    browse_.OnTimer();
    EXPECT_FALSE(browse_.IsOutstanding());
    EXPECT_FALSE(host_.timer_running);
    EXPECT_EQ(host_.shown, kAlbumB);
    EXPECT_EQ(host_.Count("message 6256"), 1);
    for (const std::string& c : host_.calls) EXPECT_NE(c.substr(0, 5), "error");
}

// The owner's album list arrives without the album (he withdrew the user's access, or
// deleted it): the wait ends at once and says so; with the album in it, it is shown at once.
// Another member's list changes nothing.
TEST_F(BrowseTest, AnAlbumListWithoutTheAlbumEndsTheWaitAtOnce) {
    host_.online.insert(kOwner);
    const std::string other = "FEDCBA9876543210FEDCBA9876543210";
    ASSERT_TRUE(browse_.Browse(kAlbumA, false, true, kOwner));
    host_.calls.clear();
    browse_.OnAlbumListMerged(other);
    EXPECT_TRUE(browse_.IsOutstanding());
    browse_.OnAlbumListMerged(kOwner);
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"error 29206", "page 7120"}));
    EXPECT_FALSE(browse_.IsOutstanding());
    EXPECT_FALSE(host_.timer_running);

    ASSERT_TRUE(browse_.Browse(kAlbumB, false, true, kOwner));
    host_.listed[kAlbumB] = {kOwner, "0001"};
    host_.calls.clear();
    browse_.OnAlbumListMerged(kOwner);
    EXPECT_EQ(host_.Count("show B"), 1);
    EXPECT_FALSE(browse_.IsOutstanding());
}

// A notice names its album and the member who sent it: another member's album listed under
// that id first is not his; his own, kept under an id of its own, is.
TEST_F(BrowseTest, ANoticeOpensTheAlbumOfTheMemberWhoSentIt) {
    const std::string impostor = "FEDCBA9876543210FEDCBA9876543210";
    const std::string kept = "CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC";
    host_.online = {kOwner, impostor};
    host_.listed[kAlbumA] = {impostor, "0000"};
    ASSERT_TRUE(browse_.Browse(kAlbumA, false, true, kOwner));
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"page 7118", "albums? 0123"}));
    EXPECT_TRUE(browse_.IsOutstanding());
    // His list comes without the album: it is not his to show.
    browse_.OnAlbumListMerged(kOwner);
    EXPECT_EQ(host_.Count("error 29206"), 1);
    EXPECT_EQ(host_.Count("show A"), 0);

    // With his own album listed by that id, his is shown, and he is asked for it by that id.
    host_.calls.clear();
    host_.listed[kept] = {kOwner, "0001"};
    host_.listed_as[kept] = kAlbumA;
    ASSERT_TRUE(browse_.Browse(kAlbumA, false, true, kOwner));
    EXPECT_EQ(host_.Count("show C"), 1);
    EXPECT_EQ(host_.Count("files? C"), 1);
    EXPECT_EQ(host_.Count("show A"), 0);
}

TEST_F(BrowseTest, AnEmptyAlbumSaysSoAndMalformedIdsAreRefused) {
    host_.online.insert(kOwner);
    host_.listed[kAlbumA] = {kOwner, "0000"};
    ASSERT_TRUE(browse_.Browse("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false, true, ""));
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"show A", "message 8022", "pending"}));
    host_.calls.clear();
    EXPECT_FALSE(browse_.Browse("../../etc", false, true, ""));
    EXPECT_FALSE(browse_.Browse(kAlbumB, false, true, "not-a-guid"));
    EXPECT_FALSE(browse_.Browse(kAlbumB + "00", false, true, ""));
    EXPECT_TRUE(host_.calls.empty());
    EXPECT_FALSE(browse_.IsOutstanding());
}

}  // namespace browse_remote_album_test
