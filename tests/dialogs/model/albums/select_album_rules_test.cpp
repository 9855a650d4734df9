#include "dialogs/model/albums/select_album_rules.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace select_album_rules_test {

using dialogs::AlbumPickerFilter;
using dialogs::PickerGroup;

// Every album kind against the three ways the callers open the picker.
TEST(SelectAlbumRules, ListsOnlyTheUsersSharedAlbumsUnderTheirGroup) {
    const AlbumPickerFilter chat{false, false};  // no offline, no private
    const AlbumPickerFilter share{false, true};  // quick share
    const AlbumPickerFilter copy{true, true};    // copy and move
    struct Case {
        const char* type;
        const char* offline;
        PickerGroup chat, share, copy;
    } cases[] = {
        {"0002", "0002", PickerGroup::kPublic, PickerGroup::kPublic, PickerGroup::kPublic},
        {"0003", "0002", PickerGroup::kNone, PickerGroup::kPrivate, PickerGroup::kPrivate},
        // Offline albums are not listed at all without the offline group, even public ones.
        {"0002", "0001", PickerGroup::kNone, PickerGroup::kNone, PickerGroup::kOffline},
        {"0003", "0001", PickerGroup::kNone, PickerGroup::kNone, PickerGroup::kOffline},
        // Built-in, search results, content and contacts' albums never.
        {"0007", "0002", PickerGroup::kNone, PickerGroup::kNone, PickerGroup::kNone},
        {"0008", "0002", PickerGroup::kNone, PickerGroup::kNone, PickerGroup::kNone},
        {"0006", "0002", PickerGroup::kNone, PickerGroup::kNone, PickerGroup::kNone},
        {"0001", "0002", PickerGroup::kNone, PickerGroup::kNone, PickerGroup::kNone},
        {"0010", "0002", PickerGroup::kNone, PickerGroup::kNone, PickerGroup::kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + "/" + c.offline);
        EXPECT_EQ(c.chat, dialogs::PickerGroupOf(c.type, c.offline, chat));
        EXPECT_EQ(c.share, dialogs::PickerGroupOf(c.type, c.offline, share));
        EXPECT_EQ(c.copy, dialogs::PickerGroupOf(c.type, c.offline, copy));
    }
    EXPECT_TRUE(dialogs::PickerShowsGroup(PickerGroup::kPublic, chat));
    EXPECT_FALSE(dialogs::PickerShowsGroup(PickerGroup::kPrivate, chat));
    EXPECT_FALSE(dialogs::PickerShowsGroup(PickerGroup::kOffline, share));
    EXPECT_EQ(1, dialogs::PickerRatingImage("0001"));
    EXPECT_EQ(2, dialogs::PickerRatingImage("9999"));
}

// A source that holds each fetch until the test lets it go, and a post queue the test drains
// as the user-interface thread would.
class Harness {
  public:
    dialogs::CPreviewFetcher::Source Source() {
        return [this](const std::string& guid, dialogs::AlbumPreviews* out) {
            std::unique_lock<std::mutex> lock(mutex_);
            started_.push_back(guid);
            cv_.notify_all();
            cv_.wait(lock, [this] { return released_ > 0; });
            --released_;
            out->push_back({guid + "-picture", nullptr, 0});
            return true;
        };
    }
    dialogs::CPreviewFetcher::Post Post() {
        return [this](std::function<void()> fn) {
            std::lock_guard<std::mutex> lock(mutex_);
            posted_.push_back(std::move(fn));
            cv_.notify_all();
        };
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++released_;
        cv_.notify_all();
    }
    bool WaitStarted(std::size_t n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return started_.size() >= n; });
    }
    bool WaitPosted(std::size_t n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return posted_.size() >= n; });
    }
    // Runs what was posted, as the user-interface thread does.
    void Drain() {
        std::deque<std::function<void()>> run;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            run.swap(posted_);
        }
        for (auto& fn : run) fn();
    }
    std::vector<std::string> Started() {
        std::lock_guard<std::mutex> lock(mutex_);
        return started_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> started_;
    std::deque<std::function<void()>> posted_;
    int released_ = 0;
};

// The user arrows through five albums while the first fetch is slow: only the last album's
// answer is delivered, and the albums in between are never fetched.
TEST(SelectAlbumRules, OnlyTheLatestRequestIsAnswered) {
    Harness h;
    std::vector<std::string> delivered;
    {
        dialogs::CPreviewFetcher fetcher(h.Source(), h.Post());
        auto done = [&](const std::string& guid, const dialogs::AlbumPreviews& p) {
            ASSERT_EQ(1u, p.size());
            EXPECT_EQ(guid + "-picture", p[0].file_guid);
            delivered.push_back(guid);
        };
        fetcher.Request("A1", done);
        ASSERT_TRUE(h.WaitStarted(1));
        for (const char* guid : {"A2", "A3", "A4", "A5"}) fetcher.Request(guid, done);
        h.Release();  // A1 ends; its answer is stale
        ASSERT_TRUE(h.WaitStarted(2));
        h.Release();  // A5 ends
        ASSERT_TRUE(h.WaitPosted(2));
        h.Drain();
        EXPECT_EQ((std::vector<std::string>{"A1", "A5"}), h.Started());
        EXPECT_EQ(std::vector<std::string>{"A5"}, delivered);

        // A placeholder selected while a fetch runs: its answer is dropped too.
        fetcher.Request("A6", done);
        ASSERT_TRUE(h.WaitStarted(3));
        fetcher.Cancel();
        h.Release();
        ASSERT_TRUE(h.WaitPosted(1));
        h.Drain();
        EXPECT_EQ(std::vector<std::string>{"A5"}, delivered);

        // An answer still queued when the fetcher goes is not delivered afterwards.
        fetcher.Request("A7", done);
        ASSERT_TRUE(h.WaitStarted(4));
        h.Release();
        ASSERT_TRUE(h.WaitPosted(1));
    }
    h.Drain();
    EXPECT_EQ(std::vector<std::string>{"A5"}, delivered);
}

}  // namespace select_album_rules_test
