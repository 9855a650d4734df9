// main() of the GUI test programs: brings the toolkit up (under Xvfb in CI), runs every
// test on the toolkit's main thread and takes it down again. Tests drive the event loop
// themselves (wxTheApp->Yield() or gui_test::PumpUntil).
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

#include "support/gui_test_support.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace gui_test {

bool PumpUntil(const std::function<bool()>& done, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (wxTheApp) {
            wxTheApp->ProcessPendingEvents();
            wxTheApp->Yield(true);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace gui_test

namespace {
// A toolkit assertion would open a dialog nobody answers: fail loudly instead.
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
    fprintf(stderr, "toolkit assertion failed at %s:%d in %s: %s %s\n", file.utf8_str().data(), line,
            func.utf8_str().data(), cond.utf8_str().data(), msg.utf8_str().data());
    std::abort();
}
}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    wxSetAssertHandler(FailOnAssert);
    wxApp::SetInstance(new wxApp());
    wxInitializer init(argc, argv);
    if (!init.IsOk()) {
        fprintf(stderr, "cannot initialise the toolkit (is there a display?)\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    return RUN_ALL_TESTS();
}
