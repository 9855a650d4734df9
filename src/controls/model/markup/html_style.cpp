/*
 * Turns style sheet text and markup tags into the current text style and into actions for the
 * layout. The sheet keeps raw declaration text for each selector, which is parsed again at each
 * use, so relative sizes work on the style in force at that point. Begin must run before the tags
 * of a text, and the tags must then come in text order: an opening tag saves the current style on
 * a stack before changing it, and the matching closing tag restores it. Links are numbered along
 * the way so that the hot one gets its own rule. Table attributes change a style handed in by the
 * caller and leave the current one alone.
 */
#include "controls/model/markup/html_style.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

#include "platform/ascii.h"

namespace {

// The dot lets class selectors such as ".cpp-comment" start a name. The cast matters because
// isalnum is undefined for negative char values.
bool IsNameStart(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.';
}

// A leading integer as the C library reads it (0 when there is none), kept within int.
int LeadingInt(std::string_view text) {
    // strtoll needs a terminated string, which a view does not promise. The halved limits leave
    // room to add two results without overflowing int.
    std::string s(text);
    long long v = std::strtoll(s.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long long>(v, INT_MIN / 2, INT_MAX / 2));
}

int ClampInt(long long v) {
    return static_cast<int>(std::clamp<long long>(v, INT_MIN / 2, INT_MAX / 2));
}

// Without this, "10pt " before a semicolon would not end in its unit and would be read as a plain
// number.
std::string TrimRight(std::string_view v) {
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back()))) v.remove_suffix(1);
    return std::string(v);
}

}  // namespace

// Empty text gives the base, and a percentage is a share of it: "75%" of 16 is 12. The percent
// test comes before the sign is dropped, so "-50%" stays negative while "-5px" gives 5.
int ParseHtmlLength(std::string_view text, int base, bool font_size_mode, const HtmlLengthContext& ctx) {
    if (text.empty()) return base;
    if (text.back() == '%') return MulDiv(base, LeadingInt(text.substr(0, text.size() - 1)), 100);
    if (text[0] == '+' || text[0] == '-') text.remove_prefix(1);
    if (text.size() >= 2) {
        std::string_view unit = text.substr(text.size() - 2);
        // Just the leading integer counts, so "1.5in" is one inch. At 96 dpi "12pt" gives 12 * 96
        // / 72 = 16 pixels, and "10pt" gives 13 because the division truncates.
        long long n = LeadingInt(text.substr(0, text.size() - 2));
        const long long dpi = ctx.dpi_y;
        if (unit == "px") return ClampInt(n);
        if (unit == "ex") return ClampInt(n * ctx.x_height);
        if (unit == "em") return ClampInt(n * ctx.font_height);
        if (unit == "in") return ClampInt(n * dpi);
        if (unit == "cm")
            return ClampInt(static_cast<long long>(static_cast<double>(n * dpi) * 0.39370078740157477));
        if (unit == "mm")
            return ClampInt(static_cast<long long>(static_cast<double>(n * dpi) * 0.03937007874015748));
        if (unit == "pt") return ClampInt(n * dpi / 72);
        if (unit == "pc") return ClampInt(n * dpi / 6);
    }
    std::string s(text);
    // Base 0 also accepts hexadecimal and octal: "0x10" is 16 and "010" is 8. Text that is no
    // number gives 0, not the base.
    unsigned long long v = std::strtoull(s.c_str(), nullptr, 0);
    // Plain font sizes 1 to 7 are steps of a size table, so "4" gives 14. As the sign is already
    // gone, "+2" means the same as "2", which is 10. Larger numbers are used as they are.
    if (font_size_mode && v >= 1 && v <= 7) {
        static const int kSizes[] = {8, 10, 12, 14, 18, 24, 36};
        return kSizes[v - 1];
    }
    return static_cast<int>(std::min<unsigned long long>(v, INT_MAX / 2));
}

// Text other than the listed words is read as a number: "600" gives 600, and an unknown word gives
// 0 instead of keeping a current value as the parsers below do.
int ParseFontWeight(std::string_view v) {
    if (v.empty() || v == "normal") return 400;
    if (v == "bold") return 700;
    if (v == "bolder") return 900;
    if (v == "lighter") return 100;
    return LeadingInt(v);
}

bool ParseFontItalic(std::string_view v, bool current) {
    if (v.empty() || v == "normal") return false;
    if (v == "italic" || v == "oblique") return true;
    return current;
}

// Empty text resets to left, and an unknown word keeps the current value. ApplyTextTag writes the
// same codes directly for its alignment tags, so the two must change together.
int ParseHorizontalAlign(std::string_view v, int current) {
    if (v.empty() || v == "left") return 0;
    if (v == "center") return 1;
    if (v == "right") return 2;
    return current;
}

// The codes are 0 top, 1 middle, 2 bottom and 3 baseline. ApplyTextTag sets these numbers by hand
// as well.
int ParseVerticalAlign(std::string_view v, int current) {
    if (v.empty() || v == "baseline") return 3;
    if (v == "middle" || v == "vcenter") return 1;
    if (v == "top") return 0;
    if (v == "bottom") return 2;
    return current;
}

int ParseTextTransform(std::string_view v, int current) {
    if (v.empty() || v == "none") return 0;
    if (v == "uppercase") return 1;
    if (v == "lowercase") return 2;
    if (v == "capitalize") return 3;
    return current;
}

int ParseBorderStyle(std::string_view v, int current) {
    if (v.empty() || v == "none") return 0;
    if (v == "solid") return 1;
    if (v == "dotted") return 3;
    if (v == "dashed") return 2;
    if (v == "double") return 6;
    return current;
}

// The position in the name list is the effect number, so the order must not change: "hgradient" is
// 1 and "metal" is 15. Transparent is -1, which ApplyTableAttributes tests for. Text outside the
// list is read as a number, without a check against the list's size.
int ParseBackgroundEffect(std::string_view v, int current, const HtmlLengthContext& ctx) {
    static const char* const kNames[] = {"solid",      "hgradient",  "vgradient",  "hcgradient",
                                         "vcgradient", "3hgradient", "3vgradient", "noise",
                                         "diagshade",  "hshade",     "vshade",     "hbump",
                                         "vbump",      "softbump",   "hardbump",   "metal"};
    if (v.empty()) return current;
    if (v == "transparent") return -1;
    for (int i = 0; i < 16; ++i)
        if (v == kNames[i]) return i;
    return ParseHtmlLength(v, current, false, ctx);
}

// Words are applied from left to right on top of the flags already set: "underline" leaves a
// strikeout alone, while "none underline" clears the three flags first.
void ParseTextDecoration(std::string_view v, HtmlStyle& style) {
    if (v.empty()) {
        style.underline = style.strikeout = style.overline = false;
        return;
    }
    std::size_t i = 0;
    while (i < v.size()) {
        while (i < v.size() && (v[i] == ' ' || v[i] == ',')) ++i;
        std::size_t start = i;
        while (i < v.size() && v[i] != ' ' && v[i] != ',') ++i;
        std::string_view word = v.substr(start, i - start);
        if (word == "none")
            style.underline = style.strikeout = style.overline = false;
        else if (word == "underline")
            style.underline = true;
        else if (word == "line-through")
            style.strikeout = true;
        else if (word == "overline")
            style.overline = true;
    }
}

// A "-" holds for the next known letter and no further: "-bi" sets the weight to 400 and turns
// italic on. The sign cases use continue to get past the reset at the end of the loop.
void ParseFontStyleLetters(std::string_view v, HtmlStyle& style) {
    bool on = true;
    for (char c : v) {
        switch (c) {
            case '-':
                on = false;
                continue;
            case '+':
                on = true;
                continue;
            case 'b':
                style.weight = on ? 700 : 400;
                break;
            case 'i':
                style.italic = on;
                break;
            case 'u':
                style.underline = on;
                break;
            case 's':
                style.strikeout = on;
                break;
            case 'o':
                style.overline = on;
                break;
            default:
                continue;  // skipped without dropping a pending "-"
        }
        on = true;
    }
}

// Letters add up and unknown ones are ignored, so "gs" gives 0x0201.
unsigned ParseImageStyleLetters(std::string_view v) {
    unsigned bits = 0;
    for (char c : v) {
        if (c == 'g') bits |= 0x0001;
        if (c == 'd') bits |= 0x0002;
        if (c == 'l') bits |= 0x0004;
        // The drawer's image shadow always has an offset, so "s" is the soft shadow.
        if (c == 's') bits |= 0x0200;
    }
    return bits;
}

// The percentage sizes are taken from the surrounding text when the tag opens, so a "small" inside
// a "small" shrinks twice. The names "a:link" and "a:hover" must match those that ApplyTextTag
// looks up.
const char* HtmlStyleSheet::DefaultSheet() {
    return "body {font-size: 10pt; color:black; font-family:Verdana}\r\n"
           "p {font-size: 10pt; color:black; font-family:Verdana; font-weight:bold}\r\n"
           "h1 {font-size: 14pt; color:black; font-family:Verdana; font-weight:bold}\r\n"
           "h2 {font-size: 13pt; color:#ff9900; font-family:Verdana; font-weight:bold}\r\n"
           "h3 {font-size: 12pt; color:#ff9900; font-family:Arial; font-weight:bold}\r\n"
           "h4 {font-size: 10pt; color:black; font-family:Verdana; font-weight:bold}\r\n"
           "h5 {font-size: 9pt; color:#ff9900; font-family:Verdana; font-weight:bold}\r\n"
           "h6 {font-size: 65%; color:#626262; font-family:Verdana; font-weight:normal}\r\n"
           "pre {font-size: 9pt; font-family:\"Courier\"; background-color:#fbedbb}\r\n"
           "code {color:#990000; font-family:Arial}\r\n"
           "a:link {text-decoration:none; color:blue}\r\n"
           "a:hover {text-decoration:underline; color:blue}\r\n"
           "sub {font-size:65%; vertical-align:bottom}\r\n"
           "sup {font-size:65%; vertical-align:top}\r\n"
           "big {font-size:125%}\r\n"
           "small {font-size:75%}\r\n"
           ".cpp-comment {color:green; font-style:italic}\r\n";
}

// Null selects the default sheet. A given sheet replaces the rules entirely, with no fallback to
// the defaults for selectors it omits.
void HtmlStyleSheet::SetStyleSheet(const char* text) {
    rules_.clear();
    std::string_view s = text ? text : DefaultSheet();
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && !IsNameStart(s[i])) ++i;
        if (i >= s.size()) break;
        // The selector is one word; whatever stands between it and the "{" is passed over. A rule
        // without its closing brace ends the reading, and the rules before it stay.
        std::size_t start = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '{') ++i;
        std::string selector = platform::AsciiLower(s.substr(start, i - start));
        std::size_t open = s.find('{', i);
        if (open == std::string_view::npos) break;
        std::size_t close = s.find('}', open + 1);
        if (close == std::string_view::npos) break;
        // A repeated selector replaces the earlier rule's whole text; the two are not merged.
        rules_[selector] = std::string(s.substr(open + 1, close - open - 1));
        i = close + 1;
    }
}

// The pointer leads into the rule map, so it does not outlive the next SetStyleSheet.
const std::string* HtmlStyleSheet::Find(std::string_view selector) const {
    auto it = rules_.find(platform::AsciiLower(selector));
    return it == rules_.end() ? nullptr : &it->second;
}

// A selector without a rule leaves the style untouched, which is the normal case for "hr" with the
// default sheet.
void HtmlStyleState::ApplyStyleRule(std::string_view selector, HtmlStyle& style) const {
    if (const std::string* declarations = sheet_.Find(selector)) ApplyDeclarations(*declarations, style);
}

// Changes just the properties named in the text, in order, so a later one wins and the rest keep
// their inherited values. Unknown properties are skipped. A property without a colon ends the
// reading.
void HtmlStyleState::ApplyDeclarations(std::string_view text, HtmlStyle& style) const {
    const std::string s = platform::AsciiLower(text);
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && !IsNameStart(s[i])) ++i;
        if (i >= s.size()) break;
        std::size_t start = i;
        while (i < s.size() && s[i] != ' ' && s[i] != ':') ++i;
        std::string property = s.substr(start, i - start);
        std::size_t colon = s.find(':', i);
        if (colon == std::string::npos) break;
        i = colon + 1;
        while (i < s.size() && s[i] == ' ') ++i;
        std::string value;
        // A quoted value may contain a semicolon. When the closing quote is absent, i ends up one
        // past the size, which the "<" tests in the loops allow for.
        if (i < s.size() && s[i] == '"') {
            std::size_t close = s.find('"', i + 1);
            if (close == std::string::npos) close = s.size();
            value = s.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            std::size_t close = s.find(';', i);
            if (close == std::string::npos) close = s.size();
            value = TrimRight(std::string_view(s).substr(i, close - i));
            i = close;
        }

        if (property == "font-size") {
            style.font_size = ParseLength(value, style.font_size, true);
        } else if (property == "font-family") {
            if (!value.empty()) style.face = value;
        } else if (property == "font-style") {
            style.italic = ParseFontItalic(value, style.italic);
        } else if (property == "font-weight") {
            style.weight = ParseFontWeight(value);
        } else if (property == "text-align") {
            style.align = ParseHorizontalAlign(value, style.align);
        } else if (property == "text-transform") {
            style.text_transform = ParseTextTransform(value, style.text_transform);
        } else if (property == "color") {
            style.text_colour = ParseColor(value, style.text_colour);
        } else if (property == "background-color") {
            // Going transparent changes the mode alone; the stored colour stays and serves as the
            // fallback for a later background colour.
            if (value == "transparent") {
                style.background_mode = HtmlStyle::kTransparent;
            } else {
                style.background_mode = HtmlStyle::kOpaqueMode;
                style.background = ParseColor(value, style.background);
            }
        } else if (property == "text-decoration") {
            ParseTextDecoration(value, style);
        } else if (property == "vertical-align") {
            style.valign = ParseVerticalAlign(value, style.valign);
        } else if (property == "border-color") {
            style.border_light = style.border_dark = ParseColor(value, style.border_light);
        } else if (property == "border-width" || property == "size") {
            // "thin" and "thick" scale the current width, so 4 becomes 3 or 5, and "medium" keeps
            // it. The alias "size" lets an "hr" rule give its thickness by that name.
            if (value == "thin")
                style.border_width = MulDiv(style.border_width, 75, 100);
            else if (value == "thick")
                style.border_width = MulDiv(style.border_width, 125, 100);
            else if (value != "medium")
                style.border_width = ParseLength(value, style.border_width);
        } else if (property == "border-style") {
            style.border_style = ParseBorderStyle(value, style.border_style);
        } else if (property == "margin-left") {
            // The margin properties set the same inner fields as a table's "cellpadding", and the
            // padding properties below set the same outer fields as "cellspacing".
            style.inner_left = ParseLength(value, style.inner_left);
        } else if (property == "margin-right") {
            style.inner_right = ParseLength(value, style.inner_right);
        } else if (property == "margin-top") {
            style.inner_top = ParseLength(value, style.inner_top);
        } else if (property == "margin-bottom") {
            style.inner_bottom = ParseLength(value, style.inner_bottom);
        } else if (property == "padding-left") {
            style.outer_left = ParseLength(value, style.outer_left);
        } else if (property == "padding-right") {
            style.outer_right = ParseLength(value, style.outer_right);
        } else if (property == "padding-top") {
            style.outer_top = ParseLength(value, style.outer_top);
        } else if (property == "padding-bottom") {
            style.outer_bottom = ParseLength(value, style.outer_bottom);
        }
    }
}

// Must run before each pass over a text: it drops scopes left open by the last one and restarts
// the link numbers, so that a link gets the same number each time. The hot link is left as it is,
// since the numbers are compared with it.
void HtmlStyleState::Begin() {
    stack_.clear();
    ResetStyle(current_);
    link_counter = -1;
    ApplyStyleRule("body", current_);
}

// Saves the style as it was before the tag, so callers must push first and change the style
// afterwards.
void HtmlStyleState::PushScope(const std::string& name) {
    current_.name = name;
    stack_.push_back(current_);
}

// Looks at the top of the stack alone. In "<b><i>x</b></i>" the "/b" is ignored because italic is
// on top, "/i" then closes italic, and bold stays on until Begin.
bool HtmlStyleState::CloseScope(const std::string& name) {
    current_.name = name;
    bool closed = false;
    if (!stack_.empty() && stack_.back().name == name) {
        current_ = stack_.back();
        stack_.pop_back();
        closed = true;
    }
    current_.name.clear();
    return closed;
}

namespace {

// The scope a text-run tag opens and closes; empty for tags without one.
std::string ScopeName(const std::string& tag) {
    // Tags that share a scope name can close each other: "</em>" ends an "<i>", and "</strike>"
    // ends an "<s>".
    if (tag == "b") return "bold";
    if (tag == "i" || tag == "em") return "italic";
    if (tag == "u") return "underline";
    if (tag == "s" || tag == "strike") return "strikeout";
    if (tag == "font") return "font";
    if (tag == "left" || tag == "center" || tag == "right" || tag == "baseline" || tag == "top") return tag;
    if (tag == "middle" || tag == "vcenter") return "vcenter";
    if (tag == "bottom") return "bottom";
    if (tag == "span") return "span";
    if (tag == "a") return "link";
    // These tags have no built-in effect. They open a scope, and their look comes from the style
    // sheet rule of the same name.
    static const char* const kRuleTags[] = {"body", "h1",  "h2",  "h3",    "h4",  "h5", "h6",
                                            "code", "pre", "big", "small", "sub", "sup"};
    for (const char* t : kRuleTags)
        if (tag == t) return tag;
    return {};
}

int CountValue(const MarkupTag& tag) {
    // "br" counts as 1 and "br=3" as 3. Text that is no number gives 0, and so does a negative
    // count.
    if (tag.name_value.empty()) return 1;
    // Bounded so that a wild count cannot push the pen out of range.
    return std::clamp(LeadingInt(tag.name_value), 0, 1000);
}

}  // namespace

// Applies one tag and tells the layout what to do. Breaks, tabs, rules, images and strings are
// returned as actions and leave the current style alone; the others open or close a scope and
// report a style change. Names are compared in lower case, so the tag must have been read that
// way.
HtmlStyleState::TagAction HtmlStyleState::ApplyTextTag(const MarkupTag& tag, int icon_size) {
    TagAction action;
    const std::string& n = tag.name;
    if (n == "\n" || n == "br") {
        if (tag.closing) return action;
        action.kind = TagAction::LineBreak;
        action.count = n == "br" ? CountValue(tag) : 1;
        return action;
    }
    if (n == "\t" || n == "t") {
        if (tag.closing) return action;
        action.kind = TagAction::Tab;
        action.count = n == "t" ? CountValue(tag) : 1;
        return action;
    }
    if (n == "hr") {
        if (tag.closing) return action;
        // Works on a copy so that the "hr" rule does not leak into the text after it. The width is
        // zeroed first because an inherited border width must not set the thickness: without a
        // rule or "size" it is 1. The colour defaults to that of the text.
        HtmlStyle rule = current_;
        rule.border_width = 0;
        ApplyStyleRule("hr", rule);
        action.kind = TagAction::HorizontalLine;
        action.line_size = rule.border_width > 0 ? rule.border_width : 1;
        action.line_colour = rule.text_colour;
        if (const std::string* w = tag.Find("width")) {
            // A percentage stays a bare number with the flag set, because the width it refers to
            // is not known here.
            if (!w->empty() && w->back() == '%') {
                action.line_percent = true;
                action.line_width = LeadingInt(std::string_view(*w).substr(0, w->size() - 1));
            } else {
                action.line_percent = false;
                action.line_width = ParseLength(*w, 100);
            }
        }
        if (const std::string* s = tag.Find("size")) action.line_size = ParseLength(*s, action.line_size);
        if (const std::string* c = tag.Find("color")) action.line_colour = ParseColor(*c, action.line_colour);
        return action;
    }
    if (n == "bmp" || n == "icon" || n == "ilst") {
        if (tag.closing) return action;
        action.kind = TagAction::Image;
        action.image_tag = n;
        // An icon starts with a fixed pixel size, the other two with 100 percent in each direction
        // and a frame of the icon size. The attributes then override these one at a time.
        if (n == "icon") {
            action.width = action.height = icon_size;
        } else {
            action.width = action.height = 100;
            action.width_percent = action.height_percent = true;
            action.frame_cx = action.frame_cy = icon_size;
        }
        for (const auto& [name, value] : tag.attributes) {
            // Images come from the program's own resources by id only: "iddll", "srcdll",
            // "handle" and "file" would load modules or read any file named by the text.
            if (name == "index") {
                action.index = ParseLength(value, 0);
            } else if (name == "idres") {
                action.idres = ParseLength(value, 0);
            } else if (name == "mask") {
                action.use_mask = true;
                action.mask_colour = ParseColor(value, action.mask_colour);
            } else if (name == "style") {
                // Sets both states, so "hotstyle" has an effect of its own just when it comes
                // after "style".
                action.style = action.hot_style = ParseImageStyleLetters(value);
            } else if (name == "hotstyle") {
                action.hot_style = ParseImageStyleLetters(value);
            } else if (name == "cx") {
                action.frame_cx = ParseLength(value, 0);
            } else if (name == "cy") {
                action.frame_cy = ParseLength(value, 0);
            } else if (name == "width" || name == "height") {
                // The unit goes with the value: "width=50%" stores 50 as a percentage, while
                // "width=20" also clears the percentage flag that bitmaps start with.
                bool percent = !value.empty() && value.back() == '%';
                int v = percent ? LeadingInt(std::string_view(value).substr(0, value.size() - 1))
                                : ParseLength(value, 0);
                (name == "width" ? action.width : action.height) = v;
                (name == "width" ? action.width_percent : action.height_percent) = percent;
            }
        }
        return action;
    }
    if (n == "string") {
        if (tag.closing) return action;
        action.kind = TagAction::String;
        for (const auto& [name, value] : tag.attributes)
            if (name == "idres" || name == "iddll") action.idres = ParseLength(value, 0);
        return action;
    }

    const std::string scope = ScopeName(n);
    if (scope.empty()) return action;  // "p", "al", stray "tr" and "td", a carriage return...
    if (tag.closing) {
        // A closing tag that does not match the innermost scope reports no change, since the style
        // is still the same.
        if (CloseScope(scope)) action.kind = TagAction::StyleChanged;
        return action;
    }
    action.kind = TagAction::StyleChanged;
    if (n == "span") {
        // Returns before the push, so a span whose first attribute is not "class" opens no scope
        // and has no effect.
        if (tag.attributes.empty() || tag.attributes[0].first != "class") return TagAction{};
        PushScope(scope);
        ApplyStyleRule("." + tag.attributes[0].second, current_);
        return action;
    }
    PushScope(scope);
    HtmlStyle& s = current_;
    if (n == "b") {
        // Doubling takes normal text from 400 to 800, and the cap stops a nested "b" at 900.
        s.weight = std::min(s.weight * 2, 900);
    } else if (n == "i" || n == "em") {
        // Toggles instead of setting, so "i" inside italic text turns upright. Underline and
        // strikeout work the same way.
        s.italic = !s.italic;
    } else if (n == "u") {
        s.underline = !s.underline;
    } else if (n == "s" || n == "strike") {
        s.strikeout = !s.strikeout;
    } else if (n == "font") {
        // Attributes act in the order written and a later one wins: "style=b weight=400" ends at
        // 400. A size in percent refers to the size set so far.
        for (const auto& [name, value] : tag.attributes) {
            if (name == "face") {
                if (!value.empty()) s.face = value;
            } else if (name == "size") {
                s.font_size = ParseLength(value, s.font_size, true);
            } else if (name == "color") {
                s.text_colour = ParseColor(value, s.text_colour);
            } else if (name == "style") {
                ParseFontStyleLetters(value, s);
            } else if (name == "weight") {
                s.weight = ParseFontWeight(value);
            } else if (name == "bkgnd") {
                if (value == "transparent") {
                    s.background_mode = HtmlStyle::kTransparent;
                } else {
                    s.background_mode = HtmlStyle::kOpaqueMode;
                    s.background = ParseColor(value, s.background);
                }
            }
        }
    } else if (n == "left" || n == "center" || n == "right") {
        s.align = n == "left" ? 0 : n == "center" ? 1 : 2;
    } else if (n == "baseline" || n == "top") {
        s.valign = n == "top" ? 0 : 3;
    } else if (n == "middle" || n == "vcenter") {
        s.valign = 1;
    } else if (n == "bottom") {
        s.valign = 2;
    } else if (n == "a") {
        // The kinds match HTML_LINK_OPEN (1) and HTML_LINK_MESSAGE (2). A link with neither
        // attribute stays a message link with an empty target, and with both the last one counts.
        s.link_kind = 2;
        s.link_target.clear();
        for (const auto& [name, value] : tag.attributes) {
            if (name == "href") {
                s.link_kind = 1;
                s.link_target = value;
            } else if (name == "msg") {
                s.link_kind = 2;
                s.link_target = value;
            }
        }
        // Counted before the comparison, so the first link of a text is 0. The number depends on
        // the order of the links alone, which lets a later pass find the hot link again.
        ++link_counter;
        ApplyStyleRule(link_counter == hot_link ? "a:hover" : "a:link", s);
    } else {
        ApplyStyleRule(n, s);
    }
    return action;
}

// Applies the attributes in order to the given style. Each of the three output pointers may be
// null, and its attribute is then ignored.
void HtmlStyleState::ApplyTableAttributes(const MarkupTag& tag, HtmlStyle& s, int* colspan, int* rowspan,
                                          std::string* width) const {
    for (const auto& [name, value] : tag.attributes) {
        if (name == "rowspan") {
            if (rowspan) *rowspan = ParseLength(value, 1);
        } else if (name == "colspan") {
            if (colspan) *colspan = ParseLength(value, 1);
        } else if (name == "border") {
            s.border_width = ParseLength(value, s.border_width);
            // Keeps width and style in step: 0 switches the border off, and another width makes a
            // missing border solid but keeps a dashed or double one. A later "borderstyle" still
            // overrides this.
            if (s.border_width == 0)
                s.border_style = 0;
            else if (s.border_style == 0)
                s.border_style = 1;
        } else if (name == "borderstyle") {
            s.border_style = ParseBorderStyle(value, s.border_style);
        } else if (name == "bordercolor") {
            s.border_light = s.border_dark = ParseColor(value, s.border_light);
        } else if (name == "bordercolorlight") {
            s.border_light = ParseColor(value, s.border_light);
        } else if (name == "bordercolordark") {
            s.border_dark = ParseColor(value, s.border_dark);
        } else if (name == "bgcolor") {
            s.background = ParseColor(value, s.background);
            // A colour alone turns a transparent background solid; an effect already chosen, such
            // as a gradient, is kept.
            if (s.background_effect == -1) s.background_effect = 0;
        } else if (name == "bgmidcolor") {
            s.background_middle = ParseColor(value, s.background_middle);
        } else if (name == "bgendcolor") {
            s.background_end = ParseColor(value, s.background_end);
        } else if (name == "bgeffect") {
            s.background_effect = ParseBackgroundEffect(value, s.background_effect, lengths_);
        } else if (name == "align") {
            s.align = ParseHorizontalAlign(value, s.align);
        } else if (name == "valign") {
            s.valign = ParseVerticalAlign(value, s.valign);
        } else if (name == "cellpadding") {
            // One value serves the four sides, and a percentage refers to the left one.
            s.inner_left = s.inner_right = s.inner_top = s.inner_bottom = ParseLength(value, s.inner_left);
        } else if (name == "cellspacing") {
            s.outer_left = s.outer_right = s.outer_top = s.outer_bottom = ParseLength(value, s.outer_left);
        } else if (name == "background") {
            s.background_image = value;
        } else if (name == "width") {
            // Passed on as text, so that the caller can tell a percentage from a length and
            // resolve it.
            if (width) *width = value;
        }
    }
}
