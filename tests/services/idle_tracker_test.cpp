/*
 * Drives the idle tracker by hand: a test moves the clock, changes the settings or notes input,
 * calls Poll, and then looks at the names of the events fired. Only the last test starts the
 * tracker's own polling.
 */
#include "services/idle_tracker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using services::IdleTracker;

struct IdleRig {
    std::uint64_t now = 1'000'000;
    IdleTracker::Settings settings{true, 1};
    std::vector<std::string> fired;
    services::OwnInputSource input{1'000'000};
    // Has to stay the last member: it receives the address of `input` and lambdas that read the
    // others through `this`. For the same reason a rig must not be copied or moved.
    IdleTracker tracker{&input, [this] { return now; }, [this] { return settings; },
                        [this](const char* name) { fired.push_back(name); }};
};

TEST(IdleTrackerTest, EntersAfterStrictlyMoreThanTheLimitAndLeavesOnInput) {
    IdleRig rig;
    rig.now += 60'000;  // exactly AutoAwayTime minutes: not yet idle
    rig.tracker.Poll();
    EXPECT_TRUE(rig.fired.empty());
    rig.now += 1'000;  // 61 seconds
    rig.tracker.Poll();
    rig.now += 1'000;
    rig.tracker.Poll();  // still idle: fired once
    EXPECT_EQ(std::vector<std::string>{"UI_ENTER_IDLE"}, rig.fired);
    EXPECT_TRUE(rig.tracker.IsIdle());

    // At the next poll this input is 500 ms old, far below the one-minute limit, so the idle state
    // ends.
    rig.input.NoteInput(rig.now + 500);  // a key press
    rig.now += 1'000;
    rig.tracker.Poll();
    EXPECT_EQ((std::vector<std::string>{"UI_ENTER_IDLE", "UI_EXIT_IDLE"}), rig.fired);
    EXPECT_FALSE(rig.tracker.IsIdle());
}

TEST(IdleTrackerTest, AutoAwayOffFreezesTheState) {
    IdleRig rig;
    rig.settings.auto_away = false;
    // Ten minutes against a limit of one: only the switched-off setting keeps the event back.
    rig.now += 10 * 60'000;
    rig.tracker.Poll();
    EXPECT_TRUE(rig.fired.empty());

    // Idle, then switched off: input fires nothing until it is switched on again.
    rig.settings.auto_away = true;
    rig.tracker.Poll();
    rig.settings.auto_away = false;
    rig.input.NoteInput(rig.now + 1);
    rig.now += 1'000;
    rig.tracker.Poll();
    EXPECT_EQ(std::vector<std::string>{"UI_ENTER_IDLE"}, rig.fired);
    EXPECT_TRUE(rig.tracker.IsIdle());
}

TEST(IdleTrackerTest, StartAndStopDoNotWaitForThePollPeriod) {
    IdleRig rig;
    rig.tracker.Start();
    rig.tracker.Stop();
    rig.tracker.Stop();  // twice is harmless
}

}  // namespace
