#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/model/markup/html_drawer.h"
#include "controls/model/markup/html_markup.h"
#include "html_test_canvas.h"

namespace {

constexpr ColorRef kLayoutBlack = MakeColorRef(0, 0, 0);
constexpr ColorRef kLayoutBlue = MakeColorRef(0, 0, 255);

// Body text: 13 pixels high (ascent 10, descent 3), 7 pixels a character.
struct Fixture {
    FakeHtmlCanvas canvas;
    FakeHtmlResources resources;
    CPPHtmlDrawer drawer;
    Fixture() { drawer.SetResources(&resources); }

    HtmlSize MeasureAndDraw(const std::string& text) {
        HtmlSize size = drawer.Measure(canvas, text);
        canvas.Clear();
        drawer.Draw(canvas, text, HtmlRect{0, 0, size.cx, size.cy});
        return size;
    }
    const FakeHtmlCanvas::Text* TextOf(const std::string& s) const {
        for (const auto& t : canvas.texts)
            if (t.text == s) return &t;
        return nullptr;
    }
};

}  // namespace

TEST(HtmlLayout, LinesBreaksTabsAndRules) {
    Fixture f;
    const std::string long_text(120, 'w');
    EXPECT_EQ(f.drawer.Measure(f.canvas, long_text), (HtmlSize{120 * 7 + 2, 13 + 2}));
    EXPECT_EQ(f.drawer.Measure(f.canvas, "abc<br>"), (HtmlSize{21 + 2, 26 + 2}));
    EXPECT_EQ(f.drawer.Measure(f.canvas, "a<br=3>b"), (HtmlSize{7 + 2, 4 * 13 + 2}));
    EXPECT_EQ(f.drawer.Measure(f.canvas, "a\r\nb"), (HtmlSize{7 + 2, 26 + 2}));
    EXPECT_EQ(f.drawer.Measure(f.canvas, "a\tb"), (HtmlSize{32 + 7 + 2, 13 + 2}));
    EXPECT_EQ(f.drawer.Measure(f.canvas, "<t=2>b"), (HtmlSize{64 + 7 + 2, 13 + 2}));

    // A full-width rule measures nothing across, is 9 high and draws over the whole rectangle.
    EXPECT_EQ(f.drawer.Measure(f.canvas, "<hr=100%>"), (HtmlSize{0 + 2, 9 + 2}));
    f.canvas.Clear();
    f.drawer.Draw(f.canvas, "<hr=100%>", HtmlRect{0, 0, 201, 50});
    ASSERT_EQ(f.canvas.lines.size(), 1u);
    EXPECT_EQ(f.canvas.lines[0].x1, 0);
    EXPECT_EQ(f.canvas.lines[0].x2, 200);
    EXPECT_EQ(f.canvas.lines[0].y1, 4);
    // A rule of 50 % widens its own line by half of the longest line.
    EXPECT_EQ(f.drawer.Measure(f.canvas, "<hr width=50%><br>wwwwwwwwww").cx, 70 + 2);
    EXPECT_EQ(f.drawer.Measure(f.canvas, "wwwwwwwwww<hr width=50%><br>wwwwwwwwww").cx, 70 + 35 + 2);

    // Centred lines are placed from the measured width.
    f.MeasureAndDraw("<center>ab<br>abcd</center>");
    ASSERT_NE(f.TextOf("ab"), nullptr);
    EXPECT_EQ(f.TextOf("ab")->x, 7);
    EXPECT_EQ(f.TextOf("abcd")->x, 0);
    EXPECT_EQ(f.TextOf("abcd")->y, 13);
}

TEST(HtmlLayout, TablesSpanBorderAndResetTheFont) {
    Fixture f;
    // The wide cell (11 characters + 4 spacing = 81) spreads 59 over two 11-wide columns: 40 and
    // 41. The drawing rectangle is one wider than the table (measure adds 2, drawing takes 1
    // back), and the first column takes that pixel.
    HtmlSize size = f.MeasureAndDraw(
        "<table><tr><td colspan=2>wwwwwwwwwww</td></tr><tr><td>a</td><td>b</td></tr></table>");
    EXPECT_EQ(size.cx, 81 + 2);
    ASSERT_NE(f.TextOf("a"), nullptr);
    ASSERT_NE(f.TextOf("b"), nullptr);
    EXPECT_EQ(f.TextOf("a")->x, 2);
    EXPECT_EQ(f.TextOf("b")->x, 41 + 2);
    EXPECT_EQ(f.TextOf("a")->y, 17 + 2);

    // A three-line cell over two rows (43 high against 17 + 17): the rows share the 9, the
    // first taking the remainder; the second row's cell skips the covered column.
    f.MeasureAndDraw("<table><tr><td rowspan=2>x<br>y<br>z</td><td>a</td></tr><tr><td>b</td></tr></table>");
    ASSERT_NE(f.TextOf("b"), nullptr);
    EXPECT_EQ(f.TextOf("b")->y, 22 + 2);
    EXPECT_EQ(f.TextOf("b")->x, f.TextOf("a")->x);

    f.MeasureAndDraw("<table border=1><tr><td>x</td><td>y</td></tr></table>");
    ASSERT_EQ(f.canvas.frames.size(), 3u);
    for (const auto& frame : f.canvas.frames) EXPECT_EQ(frame.width, 1);
    EXPECT_EQ(f.canvas.frames[0].rect.left, 0);
    EXPECT_EQ(f.canvas.frames[1].rect.left, 1);

    f.MeasureAndDraw("<font color=red size=7><table><tr><td>x</td></tr></table>");
    ASSERT_NE(f.TextOf("x"), nullptr);
    EXPECT_EQ(f.TextOf("x")->colour, kLayoutBlack);
    EXPECT_EQ(f.TextOf("x")->font.height, 13);

    // The pop-up's wrapping: icon cell and text cell side by side.
    size = f.MeasureAndDraw("<table><tr><td><icon idres=5 width=16 height=16></td><td>Hi</td></tr></table>");
    ASSERT_EQ(f.canvas.images.size(), 1u);
    EXPECT_EQ(f.canvas.images[0].rect, (HtmlRect{2, 2, 18, 18}));
    EXPECT_EQ(f.TextOf("Hi")->x, 21 + 2);
    f.MeasureAndDraw("<icon idres=5 width=0 height=0><icon idres=9999><bmp idres=5 width=50%>");
    ASSERT_EQ(f.canvas.images.size(), 2u);
    EXPECT_EQ(f.canvas.images[0].rect.Width(), 32);
    EXPECT_EQ(f.canvas.images[1].rect, (HtmlRect{32, 16, 56, 32}));

    // Malformed tables end at the end of the text; deep nesting is bounded.
    f.MeasureAndDraw("<table><tr><td>x<tr><td>y");
    std::string deep;
    for (int i = 0; i < 200; ++i) deep += "<table><tr><td>";
    deep += "z";
    EXPECT_GT(f.MeasureAndDraw(deep).cy, 0);
}

TEST(HtmlLayout, LinksHoverAndClick) {
    Fixture f;
    std::vector<int> repaints;
    std::vector<std::string> messages, opened;
    f.drawer.SetRepaintTarget([&](int hot) { repaints.push_back(hot); });
    f.drawer.SetLinkTarget([&](const std::string& t) { messages.push_back(t); });
    f.drawer.SetOpenTarget([&](const std::string& t) { opened.push_back(t); });

    f.MeasureAndDraw("<a msg=one>A</a> <a msg=two>B</a>");
    ASSERT_EQ(f.drawer.HotAreas().size(), 2u);
    EXPECT_EQ(f.drawer.HotAreas()[1].number, 1);
    EXPECT_EQ(f.TextOf("B")->colour, kLayoutBlue);
    EXPECT_FALSE(f.TextOf("B")->font.underline);

    EXPECT_TRUE(f.drawer.OnSetCursor(HtmlPoint{15, 5}));
    EXPECT_EQ(repaints, (std::vector<int>{1}));
    f.drawer.OnClick(HtmlPoint{15, 5});
    EXPECT_EQ(messages, (std::vector<std::string>{"two"}));

    // The hot number survives into the next text: its second link starts out hovered.
    f.MeasureAndDraw("<a msg=x>C</a> <a msg=y>D</a>");
    EXPECT_TRUE(f.TextOf("D")->font.underline);
    EXPECT_FALSE(f.TextOf("C")->font.underline);
    EXPECT_FALSE(f.drawer.OnSetCursor(HtmlPoint{100, 100}));
    EXPECT_EQ(repaints.back(), -2);

    f.MeasureAndDraw("<a href=\"file:///etc/passwd\">F</a><a href=https://example.org/>G</a>");
    f.drawer.OnClick(HtmlPoint{1, 1});
    f.drawer.OnClick(HtmlPoint{8, 1});
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/"}));
}

TEST(HtmlLayout, EscapedPeerTextRendersAsText) {
    Fixture f;
    const std::vector<std::string> hostile = {
        "<table border=1><tr><td>x</td></tr></table>",
        "<a href=\"http://example.org\">click</a>",
        "</td></tr></table><icon idres=5><a msg=x>y",
    };
    for (const std::string& peer : hostile) {
        const std::string text =
            "<table><tr><td><b>Name:</b> " + EscapeTooltipText(peer) + "</td></tr></table>";
        f.MeasureAndDraw(text);
        ASSERT_EQ(f.canvas.texts.size(), 2u) << peer;
        EXPECT_EQ(f.canvas.texts[1].text, " " + peer);
        EXPECT_TRUE(f.canvas.frames.empty());
        EXPECT_TRUE(f.canvas.images.empty());
        EXPECT_TRUE(f.drawer.HotAreas().empty());
    }
}
