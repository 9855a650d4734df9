#include "platform/presence.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "support/test_support.h"

namespace {

struct Recorder : platform::IPresenceEventHandler {
    std::mutex m;
    std::vector<std::string> lines;
    int closes = 0;
    void OnCommandLine(const std::string& text) override {
        std::lock_guard<std::mutex> l(m);
        lines.push_back(text);
    }
    void OnCloseRequest() override {
        std::lock_guard<std::mutex> l(m);
        ++closes;
    }
};

}  // namespace

TEST(Presence, SecondInstanceHandsOverItsCommandLine) {
    testsupport::TempDir run;
    CSystemPresence first("Tarvo2", run.path());
    Recorder rec;
    ASSERT_TRUE(first.Create());
    first.SetHandler(&rec);

    CSystemPresence second("Tarvo2", run.path());
    EXPECT_FALSE(second.Create()) << "the slot is taken";
    EXPECT_TRUE(second.SendCommandLine(""));
    EXPECT_TRUE(second.SendCommandLine("/startup"));
    EXPECT_TRUE(second.SendCommandLine("\"/home/u/My Pictures\""));
    EXPECT_TRUE(second.SendCloseRequest());
    std::lock_guard<std::mutex> l(rec.m);
    EXPECT_EQ(rec.lines, (std::vector<std::string>{"", "/startup", "\"/home/u/My Pictures\""}));
    EXPECT_EQ(rec.closes, 1);
}

TEST(Presence, ForeignTagsAndEarlyMessagesAreDropped) {
    testsupport::TempDir run;
    CSystemPresence first("Tarvo2", run.path());
    ASSERT_TRUE(first.Create());
    CSystemPresence other("Tarvo2", run.path());
    EXPECT_EQ(other.TEST_Send(platform::kTagCommandLine, std::string("x\0", 2)), 0) << "no handler yet";
    Recorder rec;
    first.SetHandler(&rec);
    EXPECT_EQ(other.TEST_Send(0x12345678, "whatever"), 0);
    EXPECT_EQ(other.TEST_Send(platform::kTagCommandLine, ""), 0) << "no data";
    EXPECT_EQ(other.TEST_Send(platform::kTagCommandLine, std::string("abc\0", 4)), 1);
    EXPECT_EQ(rec.lines, std::vector<std::string>{"abc"});
}

TEST(Presence, SlotIsFreedWhenTheFirstInstanceEnds) {
    testsupport::TempDir run;
    {
        CSystemPresence first("Tarvo2", run.path());
        ASSERT_TRUE(first.Create());
    }
    CSystemPresence next("Tarvo2", run.path());
    EXPECT_TRUE(next.Create());
    CSystemPresence none("Tarvo2", run.path() + "/elsewhere");
    EXPECT_FALSE(none.SendCommandLine("x")) << "nobody listens there";
}
