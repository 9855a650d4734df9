// The markup's styles: the style record that tags and rules change, keyword and length and
// colour parsing, the style sheet with its default rules, the named colours (system colours
// come from an injected table) and the style stack with the text-run tag handlers. Not
// thread-safe; one per drawer on the UI thread.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "controls/model/markup/html_markup.h"
#include "controls/model/markup/surface.h"

struct HtmlStyle {
    std::string name;
    int font_size = 16;
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeout = false;
    bool overline = false;
    std::string face = "Verdana";
    ColorRef text_colour = MakeColorRef(0, 0, 0);
    ColorRef background = MakeColorRef(255, 255, 255);
    ColorRef border_light = MakeColorRef(0, 0, 0);
    ColorRef border_dark = MakeColorRef(0, 0, 0);
    ColorRef background_middle = MakeColorRef(255, 255, 255);
    ColorRef background_end = MakeColorRef(255, 255, 255);
    int background_mode = kTransparent;
    int background_effect = -1;
    std::string background_image;
    int align = 0;   // 0 left, 1 centre, 2 right
    int valign = 3;  // 0 top, 1 middle, 2 bottom, 3 baseline
    int border_style = 0;
    int border_width = 0;
    int text_transform = 0;  // 0 none, 1 upper, 2 lower, 3 capitalise
    int inner_left = 2, inner_right = 2, inner_top = 2, inner_bottom = 2;
    int outer_left = 0, outer_right = 0, outer_top = 0, outer_bottom = 0;
    int link_kind = 0;  // 0 none, 1 open the target, 2 send the link message
    std::string link_target;

    static constexpr int kTransparent = 1;
    static constexpr int kOpaqueMode = 2;
};

// The system colours the markup can name; the injected table answers them.
enum class SystemColour {
    ActiveBorder,
    ActiveCaption,
    AppWorkspace,
    Background,
    ButtonFace,
    ButtonHighlight,
    ButtonShadow,
    ButtonText,
    CaptionText,
    GrayText,
    Highlight,
    HighlightText,
    InactiveBorder,
    InactiveCaption,
    InactiveCaptionText,
    InfoBackground,
    InfoText,
    Menu,
    MenuText,
    ScrollBar,
    DarkShadow3D,
    Light3D,
    Window,
    WindowFrame,
    WindowText,
};
using SystemColourTable = std::function<ColorRef(SystemColour)>;

// Fixed values close to a classic desktop, for tests and for headless use.
ColorRef DefaultSystemColour(SystemColour colour);

// What lengths in "ex", "em" and the printer units are measured against.
struct HtmlLengthContext {
    int dpi_y = 96;
    int x_height = 0;     // height of "x" in the current font
    int font_height = 0;  // the current font's text-metric height
};

int ParseHtmlLength(std::string_view text, int base, bool font_size_mode, const HtmlLengthContext& context);

// Keyword readers; an unknown keyword keeps `current`.
int ParseFontWeight(std::string_view value);
bool ParseFontItalic(std::string_view value, bool current);
int ParseHorizontalAlign(std::string_view value, int current);
int ParseVerticalAlign(std::string_view value, int current);
int ParseTextTransform(std::string_view value, int current);
int ParseBorderStyle(std::string_view value, int current);
int ParseBackgroundEffect(std::string_view value, int current, const HtmlLengthContext& context);
void ParseTextDecoration(std::string_view value, HtmlStyle& style);
// "font" style letters: b i u s o, "-" switches the next letter off.
void ParseFontStyleLetters(std::string_view value, HtmlStyle& style);
// Image style letters: g d l s.
unsigned ParseImageStyleLetters(std::string_view value);

class HtmlColourTable {
  public:
    explicit HtmlColourTable(const SystemColourTable& system = DefaultSystemColour);
    void AddNamedColor(const std::string& name, ColorRef colour) { named_[name] = colour; }
    ColorRef ParseColor(std::string_view text, ColorRef fallback) const;
    std::size_t size() const { return named_.size(); }

  private:
    std::map<std::string, ColorRef, std::less<>> named_;
};

class HtmlStyleSheet {
  public:
    HtmlStyleSheet() { SetStyleSheet(nullptr); }
    // Null installs the default sheet.
    void SetStyleSheet(const char* text);
    const std::string* Find(std::string_view selector) const;
    std::size_t size() const { return rules_.size(); }
    static const char* DefaultSheet();

  private:
    std::map<std::string, std::string, std::less<>> rules_;
};

// The current style, its stack and the tag handlers of text runs.
class HtmlStyleState {
  public:
    HtmlStyleState(const HtmlColourTable& colours, const HtmlStyleSheet& sheet)
        : colours_(colours), sheet_(sheet) {}

    HtmlStyle& Current() { return current_; }
    const HtmlStyle& Current() const { return current_; }
    HtmlLengthContext& LengthContext() { return lengths_; }
    const HtmlLengthContext& LengthContext() const { return lengths_; }

    static void ResetStyle(HtmlStyle& style) { style = HtmlStyle{}; }
    void ApplyStyleRule(std::string_view selector, HtmlStyle& style) const;
    void ApplyDeclarations(std::string_view declarations, HtmlStyle& style) const;
    ColorRef ParseColor(std::string_view text, ColorRef fallback) const {
        return colours_.ParseColor(text, fallback);
    }
    int ParseLength(std::string_view text, int base, bool font_size_mode = false) const {
        return ParseHtmlLength(text, base, font_size_mode, lengths_);
    }

    // A new layout: empty stack, reset style with the "body" rule.
    void Begin();
    void PushScope(const std::string& name);
    // Closes the innermost scope when it has this name; true when the style changed.
    bool CloseScope(const std::string& name);
    std::size_t Depth() const { return stack_.size(); }

    // What a text-run tag asks of the layout.
    struct TagAction {
        enum Kind { None, StyleChanged, LineBreak, Tab, HorizontalLine, Image, String } kind = None;
        int count = 1;  // line breaks and tabs
        // Horizontal lines.
        int line_width = 100;
        bool line_percent = true;
        int line_size = 1;
        ColorRef line_colour = 0;
        // Images ("bmp", "icon", "ilst") and strings.
        std::string image_tag;
        int index = 0;
        int idres = 0;
        bool use_mask = false;
        ColorRef mask_colour = MakeColorRef(255, 0, 255);
        unsigned style = 0;
        unsigned hot_style = 0;
        int frame_cx = 0, frame_cy = 0;
        int width = 0, height = 0;
        bool width_percent = false, height_percent = false;
    };
    // `icon_size` is the desktop's icon size, the default of icons and strip frames.
    TagAction ApplyTextTag(const MarkupTag& tag, int icon_size);

    // Link numbering: -1 before the first link of a layout; the hot link survives layouts.
    int link_counter = -1;
    int hot_link = -2;

    // "table", "tr" and "td" attributes (names as written, values not lowered).
    void ApplyTableAttributes(const MarkupTag& tag, HtmlStyle& style, int* colspan, int* rowspan,
                              std::string* width) const;

  private:
    const HtmlColourTable& colours_;
    const HtmlStyleSheet& sheet_;
    HtmlStyle current_;
    std::vector<HtmlStyle> stack_;
    HtmlLengthContext lengths_;
};
