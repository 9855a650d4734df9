// CPPHtmlDrawer: lays out and draws the tooltip markup (lines, tabs, rules, images, tables and
// links) through a canvas interface, so that the same layout runs on a window's device context
// and headless with a fixed-width fake. A measuring layout records line, cell and column
// metrics that the next drawing layout of the same text replays. UI thread only; the drawer
// does not own the canvas or the resources given to it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controls/model/markup/draw_manager.h"
#include "controls/model/markup/html_style.h"

struct HtmlFont {
    int height = 16;  // pixels
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeout = false;
    std::string face = "Verdana";
    friend bool operator==(const HtmlFont&, const HtmlFont&) = default;
};

struct HtmlTextMetrics {
    int height = 0;
    int ascent = 0;
    int descent = 0;
};

// The drawer's image shadow: soft, offset 4 x 4, blur 7 x 7, half grey. `enabled` is set for
// images whose normal or hot style has a shadow; the other state then draws them pressed.
struct HtmlImageShadow {
    bool enabled = false;
    int dx = 4;
    int dy = 4;
    int blur_x = 7;
    int blur_y = 7;
    ColorRef colour = MakeColorRef(128, 128, 128);
};

// What the layout needs of a device context: fonts and text, and the drawing primitives of
// the draw manager. Measuring layouts call only the first group.
class IHtmlCanvas {
  public:
    virtual ~IHtmlCanvas() = default;
    virtual void SelectFont(const HtmlFont& font) = 0;
    virtual HtmlTextMetrics GetTextMetrics() = 0;
    virtual HtmlSize GetTextExtent(std::string_view text) = 0;
    virtual int GetDpiY() = 0;
    // Height of "x" in the current font (lengths in "ex").
    virtual int GetXHeight() { return GetTextExtent("x").cy; }

    virtual void DrawText(int x, int y, std::string_view text, ColorRef colour, bool opaque,
                          ColorRef background) = 0;
    virtual void DrawLine(int x1, int y1, int x2, int y2, ColorRef colour, int style, int width) = 0;
    virtual void FillEffect(const HtmlRect& rect, int effect, ColorRef begin, ColorRef middle, ColorRef end,
                            int granularity, int blend) = 0;
    virtual void DrawRectangle(const HtmlRect& rect, ColorRef light, ColorRef dark, int style, int width) = 0;
    virtual void TileImage(const HtmlRect& rect, const Surface& image) = 0;
    virtual void PaintImage(const HtmlRect& rect, const Surface& image, bool use_mask, ColorRef mask_colour,
                            unsigned effect, const HtmlImageShadow& shadow) = 0;
    virtual void PaintIcon(const HtmlRect& rect, const Surface& icon, unsigned effect,
                           const HtmlImageShadow& shadow) = 0;
};

// The program's images and strings by resource id (there is no other image source).
class IHtmlResources {
  public:
    virtual ~IHtmlResources() = default;
    virtual std::optional<Surface> LoadBitmap(int id) = 0;
    // Width and height 0 load the icon at its own size.
    virtual std::optional<Surface> LoadIcon(int id, int width, int height) = 0;
    virtual std::string LoadString(int id) = 0;
    virtual int IconSize() { return 32; }
};

// Link kinds of hot areas.
enum : int { HTML_LINK_NONE = 0, HTML_LINK_OPEN = 1, HTML_LINK_MESSAGE = 2 };

// True for the link targets a click may open: http, https and mailto addresses.
bool IsOpenableLinkTarget(std::string_view target);

class CPPHtmlDrawer {
  public:
    explicit CPPHtmlDrawer(const SystemColourTable& system_colours = DefaultSystemColour);
    virtual ~CPPHtmlDrawer() = default;

    void SetResources(IHtmlResources* resources) { resources_ = resources; }
    void SetStyleSheet(const char* text) { sheet_.SetStyleSheet(text); }
    void AddNamedColor(const std::string& name, ColorRef colour) { colours_.AddNamedColor(name, colour); }

    // The hot link changed (wParam of the repaint message): -2 when none.
    void SetRepaintTarget(std::function<void(int hot_link)> target) { repaint_ = std::move(target); }
    // A "msg" link was clicked.
    void SetLinkTarget(std::function<void(const std::string& target)> target) { link_ = std::move(target); }
    // An "href" link was clicked and its target is http, https or mailto.
    void SetOpenTarget(std::function<void(const std::string& url)> target) { open_ = std::move(target); }

    // Size of the laid-out text plus 2 each way.
    HtmlSize Measure(IHtmlCanvas& canvas, std::string_view text);
    void Draw(IHtmlCanvas& canvas, std::string_view text, const HtmlRect& rect);
    HtmlSize Layout(IHtmlCanvas& canvas, std::string_view text, HtmlRect rect, bool measuring);

    // True when the hand cursor belongs at the point (over a link with a target).
    bool OnSetCursor(HtmlPoint point);
    void OnClick(HtmlPoint point);

    CPPDrawManager& GetDrawManager() { return draw_manager_; }
    int HotLink() const { return styles_.hot_link; }

    struct HotArea {
        HtmlRect rect;
        int kind = 0;
        int number = 0;
        std::string target;
    };
    const std::vector<HotArea>& HotAreas() const { return hot_areas_; }

    // Tables nested deeper than this lay out as nothing.
    static constexpr int kMaxTableDepth = 16;

  private:
    struct LineRecord {
        int width = 0;
        int height = 0;
        int descent = 0;
        int extra_percent = 0;
        int align = 0;
    };
    struct CellRecord {
        int colspan = 1;
        int rowspan = 1;
        int content_width = 0;
        int content_height = 0;
        int total_width = 0;
        int total_height = 0;
    };

    HtmlSize LayoutTextRun(std::string_view run, const HtmlRect& rect);
    HtmlSize LayoutTable(std::string_view table, HtmlRect rect);
    // Text runs and tables one below the other; the rectangle's top moves down by each.
    HtmlSize LayoutPieces(std::string_view text, HtmlRect rect);
    void SelectStyleFont();
    void BeginLine();
    void LineBreak(int count);
    int TextTop(const HtmlTextMetrics& tm) const;
    int ImageTop(int image_height) const;
    void AddHotArea(const HtmlRect& rect);
    void LayoutText(std::string text, bool styled);
    void LayoutImage(const HtmlStyleState::TagAction& image);
    void LayoutHorizontalLine(const HtmlStyleState::TagAction& line);
    const HotArea* HitTest(HtmlPoint point) const;

    HtmlColourTable colours_;
    HtmlStyleSheet sheet_;
    HtmlStyleState styles_;
    CPPDrawManager draw_manager_;
    IHtmlResources* resources_ = nullptr;
    std::function<void(int)> repaint_;
    std::function<void(const std::string&)> link_;
    std::function<void(const std::string&)> open_;

    // Layout state.
    IHtmlCanvas* canvas_ = nullptr;
    bool measuring_ = true;
    HtmlTextMetrics metrics_;
    HtmlRect run_rect_;
    int run_longest_ = 0;
    int pen_x_ = 0;
    int pen_y_ = 0;
    LineRecord line_;
    int line_counter_ = 0;
    int row_counter_ = 0;
    int table_counter_ = -1;
    int table_depth_ = 0;

    HtmlImageShadow image_shadow_;

    std::vector<LineRecord> lines_;
    std::vector<std::vector<CellRecord>> cells_;
    std::vector<std::vector<int>> table_metrics_;
    std::vector<HotArea> hot_areas_;
};
