/*
 * Checks that a folder path gets exactly one closing slash, and that running a new task cancels
 * the one at work and keeps its late result from showing. The second test replaces the UI queue
 * with a deque: the function given to the runner only stores callbacks, under the mutex the tasks
 * share, and the test runs them itself once the second task has posted.
 */
#include "dialogs/model/pictures/image_picker_rules.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace image_picker_rules_test {

TEST(ImagePickerRules, AFolderEndsInOneSlash) {
    EXPECT_EQ("/a/", dialogs::WithTrailingSlash("/a"));
    EXPECT_EQ("/a/", dialogs::WithTrailingSlash("/a/"));
    // An empty path stays empty, since a slash added to it would name the root folder.
    EXPECT_EQ("", dialogs::WithTrailingSlash(""));
}

// A folder read the user left stops early, and nothing it still posts arrives.
TEST(ImagePickerRules, ANewTaskStopsTheOldOne) {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::function<void()>> posted;
    std::vector<std::string> shown;
    int first_steps = 0;
    bool first_running = false;
    {
        dialogs::CLatestTaskRunner runner([&](std::function<void()> fn) {
            std::lock_guard<std::mutex> lock(m);
            posted.push_back(std::move(fn));
            cv.notify_all();
        });
        runner.Run([&](const dialogs::CLatestTaskRunner::Token& token) {
            {
                std::lock_guard<std::mutex> lock(m);
                first_running = true;
                cv.notify_all();
            }
            // Only cancellation ends this loop, so the post after it is by design a late one, made
            // by a task already replaced.
            while (!token.Cancelled()) {
                std::lock_guard<std::mutex> lock(m);
                if (++first_steps == 1) cv.notify_all();
            }
            token.Post([&] { shown.push_back("old"); });
        });
        {
            std::unique_lock<std::mutex> lock(m);
            // Until the old task has taken a step: only then is it stopped while at work.
            ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return first_running && first_steps > 0; }));
        }
        runner.Run([&](const dialogs::CLatestTaskRunner::Token& token) {
            token.Post([&] { shown.push_back("new"); });
        });
        {
            std::unique_lock<std::mutex> lock(m);
            ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return !posted.empty(); }));
        }
        std::deque<std::function<void()>> run;
        {
            std::lock_guard<std::mutex> lock(m);
            run.swap(posted);
        }
        // Run without the lock, after the swap.
        for (auto& fn : run) fn();
    }
    EXPECT_EQ(std::vector<std::string>{"new"}, shown);
    EXPECT_GT(first_steps, 0);
}

}  // namespace image_picker_rules_test
