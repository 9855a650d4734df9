#include "app/gui/deferred_gl.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// The record on a window of the test's own (the root window is shared with the other GUI
// tests on the display).
class DeferredGlRecord : public ::testing::Test {
  protected:
    void SetUp() override {
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        atom_ = XInternAtom(display_, "GDK_VISUALS", False);
    }
    void TearDown() override {
        if (!display_) return;
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    void Write(long system, long rgba) {
        const long values[2] = {system, rgba};
        XChangeProperty(display_, window_, atom_, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(values), 2);
        XSync(display_, False);
    }
    // The record as the toolkit reads it; nullopt when there is none.
    std::optional<std::vector<long>> Read() {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(display_, window_, atom_, 0, 2, False, XA_INTEGER, &type, &format, &count, &after, &data);
        std::optional<std::vector<long>> values;
        if (data && count == 2) {
            const long* read = reinterpret_cast<const long*>(data);
            values = std::vector<long>(read, read + 2);
        }
        if (data) XFree(data);
        return values;
    }
    long DefaultVisualId() {
        return static_cast<long>(XVisualIDFromVisual(DefaultVisual(display_, DefaultScreen(display_))));
    }

    Display* display_ = nullptr;
    Window window_ = 0;
    Atom atom_ = None;
};

// A display without a record gets the toolkit's choice without GL, and loses it again.
TEST_F(DeferredGlRecord, WrittenWhenAbsentAndRemovedAgain) {
    EXPECT_TRUE(deferred_gl::TEST_RecordWhenAbsent(display_, window_));
    EXPECT_EQ(Read(), (std::vector<long>{DefaultVisualId(), 0}));
    deferred_gl::TEST_RemoveWhenOurs(display_, window_);
    EXPECT_EQ(Read(), std::nullopt);
}

// Another program's choice, there before or written meanwhile, is never touched.
TEST_F(DeferredGlRecord, AnotherProgramsChoiceStays) {
    Write(33, 44);
    EXPECT_FALSE(deferred_gl::TEST_RecordWhenAbsent(display_, window_));
    deferred_gl::TEST_RemoveWhenOurs(display_, window_);
    EXPECT_EQ(Read(), (std::vector<long>{33, 44}));

    XDeleteProperty(display_, window_, atom_);
    ASSERT_TRUE(deferred_gl::TEST_RecordWhenAbsent(display_, window_));
    Write(DefaultVisualId(), 44);  // a GTK program that probed GL in between
    deferred_gl::TEST_RemoveWhenOurs(display_, window_);
    EXPECT_EQ(Read(), (std::vector<long>{DefaultVisualId(), 44}));
}

// Sets the variables for one case and puts the old values back.
class ScopedEnvironment {
  public:
    explicit ScopedEnvironment(const std::map<std::string, const char*>& values) {
        for (const auto& [name, value] : values) {
            const char* old = getenv(name.c_str());
            old_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            if (value)
                setenv(name.c_str(), value, 1);
            else
                unsetenv(name.c_str());
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : old_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

  private:
    std::map<std::string, std::optional<std::string>> old_;
};

TEST(DeferredGl, TheDisplayTheToolkitWillOpen) {
    struct Case {
        const char* display;
        const char* backend;
        const char* wayland;
        const char* gdk_gl;
        std::vector<std::string> arguments;
        std::string expected;
    };
    const Case cases[] = {
        {":5", nullptr, nullptr, nullptr, {}, ":5"},
        {":5", nullptr, nullptr, nullptr, {"--display=:7"}, ":7"},
        {":5", nullptr, nullptr, nullptr, {"pictures", "--display", ":8"}, ":8"},
        {":5", nullptr, nullptr, nullptr, {"--display"}, ""},
        {nullptr, nullptr, nullptr, nullptr, {}, ""},
        {":5", "x11", "wayland-0", nullptr, {}, ":5"},
        {":5", "wayland", nullptr, nullptr, {}, ""},
        {":5", nullptr, "wayland-0", nullptr, {}, ""},
        // The user's own GL settings for the toolkit are left to it.
        {":5", nullptr, nullptr, "disable", {}, ""},
    };
    for (const Case& c : cases) {
        ScopedEnvironment env(
            {{"DISPLAY", c.display}, {"GDK_BACKEND", c.backend}, {"WAYLAND_DISPLAY", c.wayland}, {"GDK_GL", c.gdk_gl}});
        EXPECT_EQ(deferred_gl::DisplayForToolkit(c.arguments), c.expected)
            << (c.display ? c.display : "-") << " " << (c.backend ? c.backend : "-") << " "
            << (c.arguments.empty() ? "" : c.arguments.front());
    }
}

}  // namespace
