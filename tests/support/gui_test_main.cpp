// main() of the GUI test programs: brings the toolkit up (under Xvfb in CI), runs every
// test on the toolkit's main thread and takes it down again. Tests drive the event loop
// themselves (wxTheApp->Yield() or gui_test::PumpUntil).
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/window.h>

#include "support/gui_test_support.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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

wxImage CaptureClient(wxWindow* window, const char* name) {
    const wxSize size = window->GetClientSize();
    wxBitmap shot(std::max(1, size.x), std::max(1, size.y), 24);
    {
        wxMemoryDC mem(shot);
        wxClientDC screen(window);
        mem.Blit(0, 0, size.x, size.y, &screen, 0, 0);
    }
    wxImage image = shot.ConvertToImage();
    if (const char* dir = std::getenv("TARVO_SCREENSHOT_DIR"); dir && *dir && name) {
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
        image.SaveFile(wxString::FromUTF8(std::string(dir) + "/" + name + ".png"), wxBITMAP_TYPE_PNG);
    }
    return image;
}

bool ShowsPlaceholderCross(const wxImage& shot, int* where_x, int* where_y) {
    // The placeholder is flat grey 200 crossed by one-pixel lines of grey 90, one pixel a column:
    // a line pixel with the fill right above and below it. Text and the program's own pictures
    // never have those exact greys stacked like that; a few such pixels make a cross.
    auto grey = [&](int x, int y, int v) {
        return shot.GetRed(x, y) == v && shot.GetGreen(x, y) == v && shot.GetBlue(x, y) == v;
    };
    int hits = 0;
    for (int y = 1; y + 1 < shot.GetHeight(); ++y)
        for (int x = 0; x < shot.GetWidth(); ++x)
            if (grey(x, y, 90) && grey(x, y - 1, 200) && grey(x, y + 1, 200) && ++hits >= 4) {
                if (where_x) *where_x = x;
                if (where_y) *where_y = y;
                return true;
            }
    return false;
}

screen::Shot ShotOf(const wxImage& image) {
    return screen::Shot::FromRgb(image.GetWidth(), image.GetHeight(), image.GetData());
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

namespace {

// The display this test runs on. Under the test script every GUI test gets a display of its own
// from ctest's resource allocation ("id:<display number>,slots:1"), so GUI tests run side by
// side. Run any other way they share $DISPLAY, and one at a time: synthesized input and focus
// belong to a whole display, so the program holds a lock on it while it runs.
int TakeDisplay() {
    if (const char* given = std::getenv("CTEST_RESOURCE_GROUP_0_DISPLAYS")) {
        const std::string text = given;
        const std::size_t id = text.find("id:");
        if (id != std::string::npos) {
            const std::string number = text.substr(id + 3, text.find(',', id) - id - 3);
            setenv("DISPLAY", (":" + number).c_str(), 1);
            return -1;
        }
    }
    const char* display = std::getenv("DISPLAY");
    std::string name = "/tmp/tarvo-gui-test-display";
    for (const char* c = display ? display : ""; *c; ++c) {
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    }
    const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) flock(fd, LOCK_EX);
    return fd;  // held until the program ends
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    TakeDisplay();
    wxSetAssertHandler(FailOnAssert);
    // The programs these tests start abort on a toolkit assertion too (they only log it
    // otherwise).
    setenv("TARVO_FATAL_TOOLKIT_ASSERTS", "1", 0);
    wxApp::SetInstance(new wxApp());
    wxInitializer init(argc, argv);
    if (!init.IsOk()) {
        fprintf(stderr, "cannot initialise the toolkit (is there a display?)\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    return RUN_ALL_TESTS();
}
