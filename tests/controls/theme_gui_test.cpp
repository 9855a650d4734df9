/*
 * Checks the theme's indexed colours, pens, brushes, fonts and sound names, then the synchronous
 * window messages. The theme tests work on the one object GetTheme returns, which lives across
 * tests until the global environment frees it after the last one. The message tests send numbers
 * to a bound handler and read its answer from the return value.
 */
#include "controls/theme.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/settings.h>

#include "controls/static_link.h"
#include "controls/window_message.h"

namespace {

// The theme and the shared image lists hold toolkit objects: free them before the toolkit
// goes down at the end of the test program.
class FreeSharedObjects : public ::testing::Environment {
  public:
    void TearDown() override {
        DestroySharedImageLists();
        DestroyTheme();
    }
};
// The initialiser runs before main, so the environment is registered before the tests start.
// GoogleTest takes ownership of the object and deletes it.
const auto* const kFreeShared = ::testing::AddGlobalTestEnvironment(new FreeSharedObjects);

TEST(Theme, ColoursPensAndBrushes) {
    CTheme& theme = GetTheme();
    EXPECT_EQ(&theme, &GetTheme());
    EXPECT_EQ(theme.GetWxColor(1), wxColour(177, 219, 253));
    EXPECT_EQ(theme.GetWxColor(7), *wxBLACK);
    EXPECT_EQ(theme.GetPen(7).GetColour(), *wxBLACK);
    EXPECT_EQ(theme.GetBrush(7).GetColour(), *wxBLACK);
    // 1, 2 and 32: one colour, three pens and three brushes.
    EXPECT_NE(&theme.GetPen(1), &theme.GetPen(2));
    EXPECT_NE(&theme.GetBrush(2), &theme.GetBrush(32));
    EXPECT_EQ(theme.GetPen(32).GetColour(), theme.GetBrush(1).GetColour());
    EXPECT_EQ(theme.GetPen(3).GetWidth(), 1);
    // The low byte of a COLORREF is red, so 0xFF0000 is pure blue.
    EXPECT_EQ(ColorRefToWx(0xFF0000), wxColour(0, 0, 255));
}

TEST(Theme, FontsAndABadIndex) {
    CTheme& theme = GetTheme();
    EXPECT_EQ(theme.GetFont(0), wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    EXPECT_EQ(theme.GetFont(3).GetNumericWeight(), 900);
    EXPECT_NEAR(theme.GetFont(3).GetFractionalPointSize(), 17.0, 0.01);
    EXPECT_TRUE(theme.GetFont(6).GetUnderlined());
    EXPECT_TRUE(theme.GetFont(15).GetUnderlined());
    EXPECT_EQ(theme.GetFont(11).GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(theme.GetSoundName(0), "ChatMsg.wav");
    // An index outside the table, above or below, falls back to entry 0 instead of failing.
    EXPECT_EQ(&theme.GetFont(16), &theme.GetFont(0));
    EXPECT_EQ(&theme.GetPen(-3), &theme.GetPen(0));
    EXPECT_EQ(theme.GetSoundName(5), "ChatMsg.wav");
}

TEST(WindowMessages, SendAnswersSynchronouslyAndUnhandledIsZero) {
    wxFrame frame(nullptr, wxID_ANY, "t");
    unsigned seen = 0;
    frame.Bind(controls::EVT_WINDOW_MESSAGE, [&](controls::WindowMessageEvent& e) {
        seen = e.GetMessage();
        // Skip marks the event as unhandled, so the sender gets 0 and a false flag although the
        // handler ran and recorded the number.
        if (e.GetMessage() == 0xC123) return e.Skip();
        e.SetResult(e.GetWParam() + e.GetLParam());
    });
    bool handled = false;
    EXPECT_EQ(SendWindowMessage(&frame, 0xC100, 40, 2, &handled), 42);
    EXPECT_TRUE(handled);
    EXPECT_EQ(SendWindowMessage(&frame, 0xC123, 40, 2, &handled), 0);
    EXPECT_FALSE(handled);
    EXPECT_EQ(seen, 0xC123u);
    EXPECT_EQ(SendWindowMessage(nullptr, 0xC100, 1, 1), 0);
    // Declared after the frame, so it is destroyed first and detaches itself from its parent.
    wxWindow child(&frame, wxID_ANY);
    EXPECT_EQ(NotifyTarget(&child, nullptr), &frame);
    EXPECT_EQ(NotifyTarget(&child, &child), &child);
}

}  // namespace
