/*
 * Checks the markup code from text to style. The first tests cut text into runs and tags, read tag
 * attributes and search for tags, with escaped text that must never count as markup. The style
 * tests feed tags through HtmlStyleState, backed by a colour table and a style sheet, and compare
 * the resulting style. The last one exercises lengths, colour names and sheet replacement
 * directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/model/markup/html_markup.h"
#include "controls/model/markup/html_style.h"

namespace {

constexpr ColorRef kMarkupBlack = MakeColorRef(0, 0, 0);
constexpr ColorRef kMarkupRed = MakeColorRef(255, 0, 0);
constexpr ColorRef kMarkupBlue = MakeColorRef(0, 0, 255);

// Lists the pieces with T: for tags and R: for runs. Each round starts at the end of the previous
// piece, so the loop finishes only because NextMarkupPiece moves p.end forward.
std::vector<std::string> Pieces(std::string_view text) {
    std::vector<std::string> out;
    MarkupPiece p;
    for (std::size_t pos = 0; NextMarkupPiece(text, pos, p); pos = p.end)
        out.push_back((p.is_tag ? "T:" : "R:") + p.text);
    return out;
}

// The style after every tag of `text` has gone through the text-run handlers.
HtmlStyle StyleAfter(const std::string& text, int hot_link = -2) {
    // Built once and shared by the calls; as statics they outlive each state constructed from
    // them.
    static const HtmlColourTable colours;
    static const HtmlStyleSheet sheet;
    HtmlStyleState state(colours, sheet);
    state.Begin();
    // The default of -2 matches no link. Links count from 0, so passing 0 makes the first link of
    // the text the hovered one.
    state.hot_link = hot_link;
    MarkupPiece p;
    for (std::size_t pos = 0; NextMarkupPiece(text, pos, p); pos = p.end)
        if (p.is_tag) state.ApplyTextTag(ReadMarkupTag(p.text, true), 32);
    return state.Current();
}

}  // namespace

TEST(HtmlMarkup, CutsRunsAndTags) {
    using V = std::vector<std::string>;
    // A doubled "<" stands for a literal one and doesn't split the run.
    EXPECT_EQ(Pieces("a<<b"), (V{"R:a<b"}));
    EXPECT_EQ(Pieces("<<table>"), (V{"R:<table>"}));
    // Carriage return, tab and line feed come out as tags of their own, so the caller handles them
    // like other layout tags.
    EXPECT_EQ(Pieces("x\ry\tz\n"), (V{"R:x", "T:\r", "R:y", "T:\t", "R:z", "T:\n"}));
    EXPECT_EQ(Pieces("  two  blanks &amp; <b>bold"), (V{"R:  two  blanks &amp; ", "T:b", "R:bold"}));
    // A tag without ">" extends to the end of the text, and a lone "<" yields an empty tag.
    EXPECT_EQ(Pieces("open <font color=red"), (V{"R:open ", "T:font color=red"}));
    EXPECT_EQ(Pieces("<"), (V{"T:"}));

    // The true argument lower-cases names and values alike. Quotes keep the blank in the value,
    // blanks around "=" are accepted, and an attribute without value is found as an empty string,
    // not as null.
    MarkupTag t = ReadMarkupTag("FONT Color=\"Dark Red\" size = 3 bold", true);
    EXPECT_EQ(t.name, "font");
    ASSERT_EQ(t.attributes.size(), 3u);
    EXPECT_EQ(*t.Find("color"), "dark red");
    EXPECT_EQ(*t.Find("size"), "3");
    EXPECT_EQ(*t.Find("bold"), "");
    EXPECT_EQ(ReadMarkupTag("br=3", true).name_value, "3");
    MarkupTag hr = ReadMarkupTag("hr=100%", true);
    EXPECT_EQ(hr.name, "hr");
    // A value attached to the tag name isn't stored as a width attribute, so code that wants it
    // must look at name_value.
    EXPECT_EQ(hr.Find("width"), nullptr);
    MarkupTag close = ReadMarkupTag("/TD", false);
    EXPECT_TRUE(close.closing);
    EXPECT_EQ(close.name, "TD");
}

TEST(HtmlMarkup, EscapedTextNeverStartsATag) {
    // Each "<" is doubled, also those already doubled, so two become four; ">" needs no escaping.
    EXPECT_EQ(EscapeTooltipText("a<b<<c>"), "a<<b<<<<c>");
    const std::string peer = EscapeTooltipText("</td></tr></table><table><tr><td><a href=x>");
    std::string text = "<table><tr><td>" + peer + "</td></tr></table>";
    EXPECT_EQ(FindMarkupTag(text, 0, "table"), 0u);
    // Moves past the opening table tag, so that any later hit could only come from the escaped
    // text.
    std::size_t after = text.find('>') + 1;
    EXPECT_EQ(FindMarkupTag(text, after, "table"), std::string::npos);
    EXPECT_EQ(FindMarkupTag(text, after, "a"), std::string::npos);
    EXPECT_EQ(FindTableEnd(text, after), text.size());
    // The first real "</td>" is the one in the closing sequence appended after the peer's text;
    // the escaped one before it is skipped.
    EXPECT_EQ(FindMarkupTag(text, after, "/td"), text.size() - std::string("</td></tr></table>").size());
    // Nested tables are passed over whole when asked.
    std::string nested = "<table><tr><td><table><tr><td>in</td></tr></table></td></tr></table>";
    // Position 15 is just past "<table><tr><td>" (7 + 4 + 4), inside the outer cell. The expected
    // hit is therefore the last "</td>", not the inner table's.
    EXPECT_EQ(FindMarkupTag(nested, 15, "/td", true), nested.rfind("</td>"));
}

TEST(HtmlStyles, TagsAndRules) {
    struct Case {
        const char* text;
        // One <b> gives 800, a second 900, and a third changes nothing more. Closing a tag that
        // was never opened leaves the weight alone.
        int weight;
        // A second <i> switches italic off again, and in a style list such as "bi-b" the minus
        // takes the bold back out.
        bool italic;
        // A "#" colour reads as red, green, blue, while a plain number is the raw ColorRef with
        // red in the low byte: 255 is red and 0xff0000 is blue. Unreadable colours keep the
        // current one.
        ColorRef colour;
        int font_size;
        int background_mode;
    };
    // 10 * 96 / 72 = 13.3, cut to 13.
    const int body = 13;  // 10pt at 96 dots per inch
    const Case cases[] = {
        {"<b><b>", 900, false, kMarkupBlack, body, 1},
        {"<b><b><b>", 900, false, kMarkupBlack, body, 1},
        {"<i><i>", 400, false, kMarkupBlack, body, 1},
        {"<em>", 400, true, kMarkupBlack, body, 1},
        // "al" is ignored, so "</font>" closes the red bold scope.
        {"<font color=red style=b><al>Title</font>", 400, false, kMarkupBlack, body, 1},
        {"<font color=red><b></font>", 800, false, kMarkupRed, body, 1},
        {"<FONT COLOR=RED>", 400, false, kMarkupRed, body, 1},
        {"<font color=#ff9900>", 400, false, MakeColorRef(255, 0x99, 0), body, 1},
        {"<font color=#f90>", 400, false, kMarkupBlack, body, 1},
        {"<font color=255>", 400, false, kMarkupRed, body, 1},
        {"<font color=0xff0000>", 400, false, kMarkupBlue, body, 1},
        {"<font color=nosuch>", 400, false, kMarkupBlack, body, 1},
        {"<font size=3>", 400, false, kMarkupBlack, 12, 1},
        {"<font size=7 style=bi-b>", 400, true, kMarkupBlack, 36, 1},
        {"<font weight=bolder>", 900, false, kMarkupBlack, body, 1},
        {"<font bkgnd=transparent>", 400, false, kMarkupBlack, body, 1},
        {"<font bkgnd=#fbedbb>", 400, false, kMarkupBlack, body, 2},
        {"<pre>", 400, false, kMarkupBlack, 12, 2},
        {"<h2>", 700, false, MakeColorRef(255, 0x99, 0), 17, 1},
        {"<h6>", 400, false, MakeColorRef(0x62, 0x62, 0x62), 8, 1},
        {"<big>", 400, false, kMarkupBlack, 16, 1},
        // The sheet has a "p" rule, but "p" is not a tag the drawer knows.
        {"<p>", 400, false, kMarkupBlack, body, 1},
        {"<span>", 400, false, kMarkupBlack, body, 1},
        {"<span class=cpp-comment>", 400, true, MakeColorRef(0, 128, 0), body, 1},
        // A span without class opens nothing, but its closing form closes the outer span.
        {"<span class=cpp-comment><span>x</span>", 400, false, kMarkupBlack, body, 1},
        {"<a msg=x>", 400, false, kMarkupBlue, body, 1},
        {"<b></i>", 800, false, kMarkupBlack, body, 1},
    };
    for (const Case& c : cases) {
        HtmlStyle s = StyleAfter(c.text);
        EXPECT_EQ(s.weight, c.weight) << c.text;
        EXPECT_EQ(s.italic, c.italic) << c.text;
        EXPECT_EQ(s.text_colour, c.colour) << c.text;
        EXPECT_EQ(s.font_size, c.font_size) << c.text;
        EXPECT_EQ(s.background_mode, c.background_mode) << c.text;
    }
    EXPECT_FALSE(StyleAfter("<a msg=x>").underline);
    EXPECT_TRUE(StyleAfter("<a msg=x>", 0).underline);
    EXPECT_EQ(StyleAfter("<a href=\"http://x\">").link_kind, 1);
    EXPECT_EQ(StyleAfter("<a href=\"http://x\">").link_target, "http://x");
    EXPECT_EQ(StyleAfter("<pre>").face, "courier");
    EXPECT_EQ(StyleAfter("<center>").align, 1);
    EXPECT_EQ(StyleAfter("<vcenter>").valign, 1);
    // The unmatched closing tag must not undo the alignment set by <sub>.
    EXPECT_EQ(StyleAfter("<sub></vcenter>").valign, 2);
}

TEST(HtmlStyles, LengthsColoursAndSheets) {
    // These two values drive the relative units: 2ex is 2 * 7 = 14 and 2em is 2 * 13 = 26.
    HtmlLengthContext ctx;
    ctx.x_height = 7;
    ctx.font_height = 13;
    struct Case {
        const char* text;
        // Percentages apply to this base, and an empty text returns it; text that isn't a number
        // gives 0 instead.
        int base;
        // In font mode a small bare number is a size step, so 3 becomes 12, yet 8 stays 8.
        bool font_mode;
        int expect;
    };
    // Fractions are cut: 1cm is 96 / 2.54 = 37.8, hence 37. Prefixes select the base, so 010 is
    // octal 8. The sign is dropped from "-2px" but kept for "-50%".
    const Case cases[] = {
        {"10pt", 0, false, 13}, {"3", 0, true, 12},     {"8", 0, true, 8},        {"+2", 0, false, 2},
        {"-2px", 0, false, 2},  {"50%", 30, false, 15}, {"-50%", 30, false, -15}, {"2em", 0, false, 26},
        {"2ex", 0, false, 14},  {"1in", 0, false, 96},  {"1cm", 0, false, 37},    {"10mm", 0, false, 37},
        {"1pc", 0, false, 16},  {"0x10", 0, false, 16}, {"010", 0, false, 8},     {"", 7, false, 7},
        {"12", 0, false, 12},   {"junk", 5, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseHtmlLength(c.text, c.base, c.font_mode, ctx), c.expect) << c.text;

    HtmlColourTable colours(
        [](SystemColour c) { return c == SystemColour::InfoBackground ? 0x123456u : 0u; });
    EXPECT_EQ(colours.size(), 140u + 28u);
    EXPECT_EQ(colours.ParseColor("infobackground", 1), 0x123456u);
    EXPECT_EQ(colours.ParseColor("lightgrey", 1), MakeColorRef(0xD3, 0xD3, 0xD3));
    EXPECT_EQ(colours.ParseColor("lightgray", 1), 1u);
    // Colour lookup is case-sensitive and a miss returns the second argument. <FONT COLOR=RED>
    // works because the tag reader lower-cases values first.
    EXPECT_EQ(colours.ParseColor("RED", 1), 1u);
    EXPECT_EQ(colours.ParseColor("#gg0000", 1), 1u);
    EXPECT_EQ(colours.ParseColor("", 1), 1u);

    HtmlStyleSheet sheet;
    EXPECT_EQ(sheet.size(), 17u);
    ASSERT_NE(sheet.Find("P"), nullptr);
    // Setting a sheet replaces the built-in rules instead of adding to them: 17 drop to body, .x
    // and broken.
    sheet.SetStyleSheet("Body {color: red} .x{font-weight:bold}  broken {  body {color:blue}");
    EXPECT_EQ(sheet.size(), 3u);
    HtmlStyleState state(colours, sheet);
    HtmlStyle s;
    // "broken" swallows the text up to the next "}", so the second body rule is never read.
    state.ApplyStyleRule("BODY", s);
    EXPECT_EQ(s.text_colour, kMarkupRed);
    ASSERT_NE(sheet.Find("broken"), nullptr);
    // Applies onto the same style, so the red from the body rule stays. Margins land in the inner
    // fields and paddings in the outer ones.
    state.ApplyDeclarations(
        "Margin-Left: 5px; padding-top:3px; border-width: thick; text-decoration: underline, overline;"
        "background-color: TRANSPARENT; font-family: \"Dejavu Sans\"",
        s);
    EXPECT_EQ(s.inner_left, 5);
    EXPECT_EQ(s.outer_top, 3);
    EXPECT_TRUE(s.underline && s.overline && !s.strikeout);
    EXPECT_EQ(s.background_mode, HtmlStyle::kTransparent);
    EXPECT_EQ(s.face, "dejavu sans");
    // A null sheet brings the 17 built-in rules back.
    sheet.SetStyleSheet(nullptr);
    EXPECT_EQ(sheet.size(), 17u);
}
