#include "core/log_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(LogWindow, LongTextIsCutTo1023Bytes) {
    CLogWnd log;
    log.Printf("%s", std::string(5000, 'a').c_str());
    EXPECT_EQ(log.Text(), std::string(1023, 'a'));
    // Never inside a character: a cut that would split "ä" ends before it.
    CLogWnd log2;
    log2.Printf("%s%s", std::string(1022, 'b').c_str(), "\xC3\xA4 and more");
    EXPECT_EQ(log2.Text(), std::string(1022, 'b'));
    // Text is appended unchanged: the caller brings its own line ends.
    CLogWnd log3;
    log3.Printf("one");
    log3.Printf(" two\n");
    EXPECT_EQ(log3.Text(), "one two\n");
}

TEST(LogWindow, ManyThreadsAppendWholeLines) {
    CLogWnd log;
    constexpr int kThreads = 8;
    constexpr int kLines = 500;
    const std::string long_tail(3000, 'z');  // every tenth line is cut at 1023 bytes
    std::vector<std::thread> threads;
    std::atomic<bool> go{false};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < kLines; ++i) {
                if (i % 10 == 0) {
                    log.Printf("T%d L%d %s\n", t, i, long_tail.c_str());
                } else {
                    log.Printf("T%d L%d payload\n", t, i);
                }
            }
        });
    }
    go = true;
    for (auto& th : threads) th.join();

    // Walk the log record by record: a short line ends with its "\n"; a long one has no
    // line end left and is exactly 1023 bytes, so the next record starts right after it.
    const std::string text = log.Text();
    std::set<std::pair<int, int>> seen;
    std::size_t p = 0;
    while (p < text.size()) {
        int t = -1, i = -1, used = 0;
        ASSERT_EQ(std::sscanf(text.c_str() + p, "T%d L%d %n", &t, &i, &used), 2) << text.substr(p, 40);
        EXPECT_TRUE(seen.insert({t, i}).second) << "twice: " << t << " " << i;
        if (i % 10 == 0) {
            ASSERT_LE(p + 1023, text.size());
            EXPECT_EQ(text.substr(p + used, 1023 - used), std::string(1023 - used, 'z'));
            p += 1023;
        } else {
            std::size_t nl = text.find('\n', p);
            ASSERT_NE(nl, std::string::npos);
            EXPECT_EQ(text.substr(p + used, nl - p - used), "payload");
            p = nl + 1;
        }
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
}

TEST(LogWindow, FullBufferKeepsTheNewestWholeLines) {
    CLogWnd log;
    log.SetCapacity(1000);
    for (int i = 0; i < 500; ++i) log.Printf("line %04d\n", i);
    std::string text = log.Text();
    EXPECT_LE(text.size(), 1000u);
    EXPECT_GE(text.size(), 700u);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.rfind("line 0499\n"), text.size() - 10);
    EXPECT_EQ(text.substr(0, 5), "line ");  // starts at a line start
}

TEST(LogWindow, ReadersFollowByPosition) {
    CLogWnd log;
    log.SetCapacity(100);
    std::uint64_t end = 0;
    bool complete = false;
    EXPECT_EQ(log.TextSince(0, &end, &complete), "");
    EXPECT_TRUE(complete);
    EXPECT_EQ(end, 0u);

    log.Printf("first\n");
    std::uint64_t seen = end;
    EXPECT_EQ(log.TextSince(seen, &end, &complete), "first\n");
    EXPECT_TRUE(complete);
    seen = end;
    log.Printf("second\n");
    EXPECT_EQ(log.TextSince(seen, &end), "second\n");
    EXPECT_EQ(end, 13u);
    seen = end;
    EXPECT_EQ(log.TextSince(seen, &end), "");

    // A reader that fell behind a trim gets everything kept, and is told so.
    for (int i = 0; i < 30; ++i) log.Printf("filler %02d\n", i);
    std::string rest = log.TextSince(seen, &end, &complete);
    EXPECT_FALSE(complete);
    EXPECT_EQ(rest, log.Text());
    EXPECT_EQ(end, 13u + 30u * 10u);
}

TEST(LogWindow, ListenerRunsAfterEachAppendOutsideTheLock) {
    CLogWnd log;
    int calls = 0;
    std::string seen;
    log.SetAppendListener([&] {
        ++calls;
        seen = log.Text();  // would deadlock if called under the log's lock
    });
    log.Printf("a\n");
    log.Printf("b\n");
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(seen, "a\nb\n");
    log.SetAppendListener(nullptr);
    log.Printf("c\n");
    EXPECT_EQ(calls, 2);
}

TEST(LogWindow, ProcessWideLogIsOne) {
    EXPECT_EQ(GetLogWnd(), GetLogWnd());
    std::uint64_t end = 0;
    GetLogWnd()->TextSince(0, &end);
    LogPrintf("process log %d\n", 42);
    EXPECT_EQ(GetLogWnd()->TextSince(end, &end), "process log 42\n");
}

}  // namespace
