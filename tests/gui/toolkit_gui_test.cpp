/*
 * Shows an empty frame and pumps events until it is on screen; Destroy is deferred, so pumping
 * goes on.
 */
#include <gtest/gtest.h>
#include <wx/frame.h>

#include "support/gui_test_support.h"

TEST(Toolkit, AWindowCanBeShownUnderTheTestDisplay) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "probe");
    frame->Show();
    bool shown = gui_test::PumpUntil([&] { return frame->IsShownOnScreen(); });
    EXPECT_TRUE(shown);
    frame->Destroy();
    gui_test::PumpUntil([] { return false; }, 50);
}
