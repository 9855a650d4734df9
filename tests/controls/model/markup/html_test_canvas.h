// A fixed-width canvas and a resource table for the markup layout tests: every character is
// 7 pixels wide, a font's ascent is three quarters of its height; drawing calls are recorded.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controls/model/markup/html_drawer.h"

// Only the selected font influences measuring; the remaining calls append to lists that tests
// inspect. Order is kept within one list but not between lists, so it can't show whether a line
// was drawn before a text.
class FakeHtmlCanvas : public IHtmlCanvas {
  public:
    struct Text {
        int x, y;
        std::string text;
        ColorRef colour;
        HtmlFont font;
    };
    struct Line {
        int x1, y1, x2, y2, width;
        ColorRef colour;
    };
    struct Frame {
        HtmlRect rect;
        int style, width;
    };
    struct Image {
        HtmlRect rect;
        bool icon;
        unsigned effect;
    };

    void SelectFont(const HtmlFont& font) override { font_ = font; }
    HtmlTextMetrics GetTextMetrics() override {
        // Descent is height / 4 rounded down and ascent is the rest, so they always add up: 13
        // gives 10 and 3.
        return HtmlTextMetrics{font_.height, font_.height - font_.height / 4, font_.height / 4};
    }
    HtmlSize GetTextExtent(std::string_view text) override {
        // Counts bytes, so a multi-byte character would be wider than 7 pixels.
        return HtmlSize{static_cast<int>(text.size()) * 7, font_.height};
    }
    int GetDpiY() override { return 96; }
    void DrawText(int x, int y, std::string_view text, ColorRef colour, bool, ColorRef) override {
        // The text and font are copied, because the view may end with the call and the next
        // SelectFont overwrites font_.
        texts.push_back(Text{x, y, std::string(text), colour, font_});
    }
    void DrawLine(int x1, int y1, int x2, int y2, ColorRef colour, int, int width) override {
        lines.push_back(Line{x1, y1, x2, y2, width, colour});
    }
    void FillEffect(const HtmlRect&, int, ColorRef, ColorRef, ColorRef, int, int) override { ++fills; }
    void DrawRectangle(const HtmlRect& rect, ColorRef, ColorRef, int style, int width) override {
        // Invisible frames are left out, so the list's size is the number of frames that would
        // show.
        if (style != 0 && width > 0) frames.push_back(Frame{rect, style, width});
    }
    void TileImage(const HtmlRect&, const Surface&) override {}
    void PaintImage(const HtmlRect& rect, const Surface&, bool, ColorRef, unsigned effect,
                    const HtmlImageShadow&) override {
        images.push_back(Image{rect, false, effect});
    }
    void PaintIcon(const HtmlRect& rect, const Surface&, unsigned effect, const HtmlImageShadow&) override {
        images.push_back(Image{rect, true, effect});
    }

    // Drops the recordings only; the selected font stays in force.
    void Clear() {
        texts.clear();
        lines.clear();
        frames.clear();
        images.clear();
        fills = 0;
    }

    std::vector<Text> texts;
    std::vector<Line> lines;
    std::vector<Frame> frames;
    std::vector<Image> images;
    int fills = 0;

  private:
    HtmlFont font_;
};

class FakeHtmlResources : public IHtmlResources {
  public:
    // Ids outside 1 to 1000 fail to load. The fixed 48 by 16 size makes a width of 50% come out as
    // 24.
    std::optional<Surface> LoadBitmap(int id) override {
        if (id == 0 || id > 1000) return std::nullopt;
        return Surface(48, 16, kOpaque);
    }
    std::optional<Surface> LoadIcon(int id, int width, int height) override {
        if (id == 0 || id > 1000) return std::nullopt;
        // A size of zero or less falls back to 32, separately for width and height.
        return Surface(width > 0 ? width : 32, height > 0 ? height : 32, kOpaque);
    }
    std::string LoadString(int id) override { return id == 8279 ? "Contact" : ""; }
};
