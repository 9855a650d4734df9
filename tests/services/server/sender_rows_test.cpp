#include "services/server/sender_rows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services_test_support.h"

namespace senderrowstest {

using services::AdmitSenderRow;
using services::SenderRow;
using servicestest::Guid;

const std::string kFlooder = "B0B0000000000000000000000000000B";
const std::string kOther = "CA70000000000000000000000000000C";

class SenderRowsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        services::SenderRowHost host;
        host.now = [this] { return now_; };
        host.unread_inbox_from = [this](const std::string& sender) { return unread_[sender]; };
        services::SetSenderRowHost(host);
    }
    void TearDown() override { services::SetSenderRowHost({}); }

    // How many of `tries` inbox rows from `sender` are admitted; an admitted row stays unread,
    // as the callers store it.
    int Admitted(const std::string& sender, int tries) {
        int admitted = 0;
        for (int i = 0; i < tries; ++i) {
            if (!AdmitSenderRow(SenderRow::kInbox, sender)) continue;
            ++admitted;
            ++unread_[sender];
        }
        return admitted;
    }

    std::chrono::steady_clock::time_point now_{std::chrono::hours(1000)};
    std::map<std::string, int> unread_;
};

// A flood gets its hour's share, a sender in another letter case is the same sender, another
// sender still gets his, and the next hour admits the flooder again.
TEST_F(SenderRowsTest, EachSenderGetsHisShareOfAnHour) {
    EXPECT_EQ(Admitted(kFlooder, 3 * services::kInboxRowsPerHour), services::kInboxRowsPerHour);
    std::string lower = kFlooder;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_FALSE(AdmitSenderRow(SenderRow::kInbox, lower));
    EXPECT_EQ(Admitted(kOther, 1), 1);
    now_ += std::chrono::minutes(59);
    EXPECT_EQ(Admitted(kFlooder, 1), 0) << "still the same hour";
    now_ += std::chrono::minutes(1);
    EXPECT_EQ(Admitted(kFlooder, 3 * services::kInboxRowsPerHour), services::kInboxRowsPerHour);
}

// A sender with kUnreadInboxPerSender unread items is not heard until the user reads some,
// whatever his hour allows; a count that failed admits the row.
TEST_F(SenderRowsTest, UnreadItemsRefuseNewRows) {
    unread_[kFlooder] = services::kUnreadInboxPerSender - 1;
    EXPECT_EQ(Admitted(kFlooder, 5), 1);
    EXPECT_EQ(Admitted(kOther, 5), 5);
    unread_[kFlooder] = 0;
    // The refused ones did not use up his hour.
    EXPECT_EQ(Admitted(kFlooder, 100), services::kInboxRowsPerHour - 1);

    // A count that failed admits the row (the store fails alike or not at all).
    const std::string third = "D0D0000000000000000000000000000D";
    unread_[third] = -1;
    EXPECT_EQ(Admitted(third, 1), 1);
}

// Rows admitted at once on several threads are counted under the shares' lock: however the
// database's count and the admissions interleave, no more than the bound are admitted.
TEST_F(SenderRowsTest, RowsAdmittedAtOnceStayWithinTheBound) {
    constexpr int kThreads = 8;
    constexpr int kHeld = services::kUnreadInboxPerSender - 4;
    std::mutex mutex;
    std::condition_variable all_counting;
    int counting = 0;
    std::atomic<int> stored{kHeld};
    services::SenderRowHost host;
    host.now = [this] { return now_; };
    // Every thread counts at the same moment, before any of them stored its row.
    host.unread_inbox_from = [&](const std::string&) {
        std::unique_lock<std::mutex> hold(mutex);
        ++counting;
        all_counting.notify_all();
        all_counting.wait_for(hold, std::chrono::seconds(5), [&] { return counting >= kThreads; });
        return kHeld;
    };
    services::SetSenderRowHost(host);
    std::atomic<int> admitted{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            if (AdmitSenderRow(SenderRow::kInbox, kFlooder)) {
                ++admitted;
                ++stored;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(admitted.load(), services::kUnreadInboxPerSender - kHeld);
    EXPECT_EQ(stored.load(), services::kUnreadInboxPerSender);
}

// The history's shares follow the user's largest album: a contact may view and download each
// of its pictures and open every album, and the whole holds two such contacts at least.
TEST(HistoryShares, FollowTheLargestAlbum) {
    struct Case {
        int largest_album;
        int per_sender;
        int in_all;
    };
    for (const Case& c : {Case{0, services::kHistoryRowsPerSender, services::kHistoryRowsInAll},
                          Case{2000, services::kHistoryRowsPerSender, services::kHistoryRowsInAll},
                          Case{3000, 2 * 3000 + services::kHistoryAlbumViews, services::kHistoryRowsInAll},
                          Case{40000, 81000, 162000}}) {
        SCOPED_TRACE(c.largest_album);
        const database::ActivityShares shares = services::HistorySharesFor(c.largest_album);
        EXPECT_EQ(shares.per_sender, c.per_sender);
        EXPECT_EQ(shares.in_all, c.in_all);
        EXPECT_GE(shares.per_sender, 2 * c.largest_album + services::kHistoryAlbumViews);
    }
}

// The history on the real database: what a contact does with the largest album is kept whole,
// and a flood pays with its own rows, never with anyone else's.
class HistoryRowsTest : public servicestest::ServicesTest {
  protected:
    void SetUp() override {
        ServicesTest::SetUp();
        UseHost();
    }
    // The host reading this test's clock, largest album and (when `small_`) shares.
    void UseHost() {
        services::SenderRowHost host;
        host.now = [this] { return now_; };
        host.largest_album = [this] { return largest_album_; };
        if (small_) host.history_shares = [this] { return shares_; };
        services::SetSenderRowHost(host);
    }
    void TearDown() override {
        services::SetSenderRowHost({});
        ServicesTest::TearDown();
    }
    // Records `count` picture events of `sender` (views and downloads of pictures 1, 2, ...);
    // how many were recorded.
    int Record(const std::string& sender, int count, const char* action = "0001", int first = 1) {
        int recorded = 0;
        for (int i = first; i < first + count; ++i) {
            recorded += services::RecordSenderHistoryRow(sender, database::kActivityPicture,
                                                         servicestest::Guid(10000 + i), Date(), action)
                            ? 1
                            : 0;
        }
        return recorded;
    }
    // Each row a second later than the last, so that "oldest" is plain.
    std::string Date() {
        char text[32];
        std::snprintf(text, sizeof text, "20260301 %02d:%02d:%02d", seconds_ / 3600 % 24, seconds_ / 60 % 60,
                      seconds_ % 60);
        ++seconds_;
        return text;
    }
    int Held(const std::string& sender) { return Count("ShrActive WHERE ACCGuid = '" + sender + "'"); }

    std::chrono::steady_clock::time_point now_{std::chrono::hours(1000)};
    int largest_album_ = 0;
    int seconds_ = 0;
    bool small_ = false;
    database::ActivityShares shares_;
};

// A contact who opens the user's 1,000-picture album, views every picture and downloads it,
// within a minute: all 2,001 events are kept (the hour's first 1,000 once were, and nothing
// said so). The largest album is read from the user's own albums, not a contact's.
TEST_F(HistoryRowsTest, AContactsUseOfTheLargestAlbumIsKeptWhole) {
    AddAlbum(Guid(501), "0002", "0002");
    for (int i = 0; i < 30; ++i) {
        CT_AlbumToFiles link;
        link.AF_AlbumGU.SetValue(Guid(501));
        link.AF_FileGUI.SetValue(Guid(20000 + i));
        ASSERT_TRUE(g_LiveDB.InsertRow(&link));
    }
    EXPECT_EQ(DBCountLargestOwnAlbum(servicestest::kOwnId), 30);
    EXPECT_EQ(DBCountLargestOwnAlbum(Guid(77)), 0) << "nobody else's albums";

    largest_album_ = 1000;
    UseHost();
    const std::string carol = Guid(0xCA7);
    EXPECT_TRUE(services::RecordSenderHistoryRow(carol, database::kActivityAlbum, Guid(501), Date(), "0001"));
    EXPECT_EQ(Record(carol, 1000, "0001"), 1000);
    EXPECT_EQ(Record(carol, 1000, "0002"), 1000);
    EXPECT_EQ(Held(carol), 2001);
}

// Small shares: 30 a sender (and an hour), 60 in all. Bob floods hour after hour; Carol and
// Dave keep every row they made, a newcomer is still recorded when the whole is full, and the
// user's own events are neither counted nor dropped.
TEST_F(HistoryRowsTest, AFloodPaysWithItsOwnRows) {
    small_ = true;
    shares_.per_sender = 30;
    shares_.in_all = 60;
    UseHost();
    const std::string bob = Guid(0xB0B), carol = Guid(0xCA7), dave = Guid(0xDA7E), erin = Guid(0xE21);
    EXPECT_EQ(Record(carol, 20), 20);
    EXPECT_EQ(Record(dave, 20), 20);
    for (int hour = 0; hour < 3; ++hour) {
        EXPECT_EQ(Record(bob, 100, "0001", 1 + hour * 100), 30) << "his hour's share, hour " << hour;
        now_ += std::chrono::hours(1);
    }
    EXPECT_EQ(Held(bob), 20) << "as many as each of the others, once the whole is full";
    EXPECT_EQ(Held(carol), 20);
    EXPECT_EQ(Held(dave), 20);
    EXPECT_EQ(Count("ShrActive"), 60);
    // Bob's rows are his latest: his oldest made room.
    EXPECT_EQ(Count("ShrActive WHERE ACCGuid = '" + bob + "' AND ACOGuid = '" + Guid(10000 + 230) + "'"), 1);
    EXPECT_EQ(Count("ShrActive WHERE ACCGuid = '" + bob + "' AND ACOGuid = '" + Guid(10000 + 1) + "'"), 0);
    // The whole is full: a newcomer is recorded, and of the biggest holders the one active last
    // (Bob) made the room.
    EXPECT_EQ(Record(erin, 1), 1);
    EXPECT_EQ(Held(erin), 1);
    EXPECT_EQ(Held(carol), 20);
    EXPECT_EQ(Held(dave), 20);
    EXPECT_LE(Count("ShrActive"), 60);
    // The user's own events: never counted against anyone, never dropped.
    EXPECT_EQ(Record(servicestest::kOwnId, 50), 50);
    EXPECT_EQ(Record(erin, 1, "0001", 2), 1);
    EXPECT_EQ(Held(servicestest::kOwnId), 50);
    EXPECT_EQ(Held(carol), 20);
}

}  // namespace senderrowstest
