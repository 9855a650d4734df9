// The busy mark plays the sign-in animation's frames round and round, and shows nothing stopped.
#include "controls/busy_mark.h"

#include <gtest/gtest.h>
#include <wx/frame.h>

#include "support/gui_test_support.h"

namespace {

TEST(BusyMark, PlaysEveryFrameInTurnAndWraps) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "busy");
    auto* mark = new CBusyMark;
    ASSERT_TRUE(mark->Create(frame, wxID_ANY));
    EXPECT_EQ(mark->FrameCount(), 8);
    EXPECT_EQ(mark->GetBestSize(), wxSize(16, 16));
    EXPECT_FALSE(mark->IsPlaying());

    mark->Play();
    EXPECT_TRUE(mark->IsPlaying());
    // Starting on frame 0, seven steps show frames 1 to 7 and the eighth wraps to 0. No events are
    // pumped during these steps, so the timer started by Play cannot add one of its own.
    for (int i = 1; i < 8; ++i) {
        mark->Advance();
        EXPECT_EQ(mark->CurrentFrame(), i);
    }
    mark->Advance();
    EXPECT_EQ(mark->CurrentFrame(), 0);
    // The timer moves it on by itself.
    frame->Show();
    EXPECT_TRUE(gui_test::PumpUntil([&] { return mark->CurrentFrame() != 0; }, 2000));
    // Stop must rewind as well as halt: the timer has just left the mark on some frame other than
    // 0.
    mark->Stop();
    EXPECT_FALSE(mark->IsPlaying());
    EXPECT_EQ(mark->CurrentFrame(), 0);
    frame->Destroy();
}

TEST(BusyMark, AMissingAnimationNeverPlays) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "busy");
    auto* mark = new CBusyMark;
    // An animation id that is not found does not fail Create; it shows only as a frame count of
    // zero, and Play then has to leave the mark stopped.
    ASSERT_TRUE(mark->Create(frame, wxID_ANY, 99999));
    EXPECT_EQ(mark->FrameCount(), 0);
    mark->Play();
    EXPECT_FALSE(mark->IsPlaying());
    frame->Destroy();
}

}  // namespace
