#include "platform/thread_priority.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

// The niceness a new thread ends with after lowering itself by each of `steps` in turn; the
// thread that started it is checked to keep its own.
int NicenessAfter(const std::vector<int>& steps, bool* all_ok) {
    const int before = platform::CurrentThreadNiceness();
    int after = -1;
    bool ok = true;
    std::thread([&] {
        for (int n : steps) ok = platform::LowerCurrentThreadPriority(n) && ok;
        after = platform::CurrentThreadNiceness();
    }).join();
    EXPECT_EQ(platform::CurrentThreadNiceness(), before) << "another thread's lowering changed this one";
    *all_ok = ok;
    return after;
}

}  // namespace

TEST(ThreadPriority, LowersTheCallingThreadAloneAndNeverRaisesIt) {
    const int base = platform::CurrentThreadNiceness();
    if (base >= 10) GTEST_SKIP() << "the test runs at niceness " << base << " already";
    struct Case {
        const char* what;
        std::vector<int> steps;
        int expected;
    };
    const Case cases[] = {
        {"the default", {platform::kBackgroundNiceness}, platform::kBackgroundNiceness},
        {"a higher niceness later stays lower", {12, 5}, 12},
        {"past the lowest is clamped", {40}, 19},
        {"0 or less still lowers a little", {-5}, std::max(base, 1)},
    };
    for (const Case& c : cases) {
        bool ok = false;
        EXPECT_EQ(NicenessAfter(c.steps, &ok), std::max(base, c.expected)) << c.what;
        EXPECT_TRUE(ok) << c.what;
    }
}
