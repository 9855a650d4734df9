// Feeds any bytes to the tooltip markup as a text and as a peer field escaped into the pop-up
// wrapping: measure, then draw into a small pixel buffer through the draw manager, then hover
// and click every hot area. An escaped field must never produce a link or an image.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "controls/model/markup/html_drawer.h"
#include "controls/model/markup/html_markup.h"
#include "controls/model/markup/tooltip_model.h"

namespace {

// Fixed-width text; drawing goes to a 128 x 128 buffer with every rectangle clipped to it
// first, so that a huge measured size costs no memory.
class FuzzCanvas : public IHtmlCanvas {
  public:
    Surface target{128, 128};
    CPPDrawManager dm;
    int images = 0;

    void SelectFont(const HtmlFont& font) override { font_ = font; }
    HtmlTextMetrics GetTextMetrics() override {
        return HtmlTextMetrics{font_.height, font_.height - font_.height / 4, font_.height / 4};
    }
    HtmlSize GetTextExtent(std::string_view text) override {
        return HtmlSize{static_cast<int>(std::min<std::size_t>(text.size(), 100000)) * 7, font_.height};
    }
    int GetDpiY() override { return 96; }
    void DrawText(int x, int y, std::string_view text, ColorRef colour, bool, ColorRef) override {
        CPPDrawManager::FillRect(
            target,
            Clip(HtmlRect{x, y, x + 7 * static_cast<int>(std::min<std::size_t>(text.size(), 64)), y + 2}),
            colour);
    }
    void DrawLine(int x1, int y1, int x2, int y2, ColorRef colour, int style, int width) override {
        CPPDrawManager::DrawLine(target, x1, y1, x2, y2, colour, style, std::min(width, 16));
    }
    void FillEffect(const HtmlRect& rect, int effect, ColorRef b, ColorRef m, ColorRef e, int g,
                    int blend) override {
        dm.FillEffect(target, Clip(rect), effect, b, m, e, static_cast<std::uint8_t>(g),
                      static_cast<std::uint8_t>(blend));
    }
    void DrawRectangle(const HtmlRect& rect, ColorRef light, ColorRef dark, int style, int width) override {
        CPPDrawManager::DrawRectangle(target, Clip(rect), light, dark, style, std::min(width, 16));
    }
    void TileImage(const HtmlRect& rect, const Surface& image) override {
        HtmlRect r = Clip(rect);
        CPPDrawManager::TileBlt(target, r.left, r.top, r.Width(), r.Height(), image, 0, 0, image.width,
                                image.height);
    }
    void PaintImage(const HtmlRect& rect, const Surface& image, bool mask, ColorRef mask_colour,
                    unsigned effect, const HtmlImageShadow& s) override {
        ++images;
        if (static_cast<long long>(rect.Width()) * rect.Height() > 65536) return;
        CPPDrawManager::PaintImage(target, rect.left, rect.top, rect.Width(), rect.Height(), image, mask,
                                   mask_colour, effect, s.enabled, s.dx, s.dy, s.blur_x, s.blur_y, s.colour);
    }
    void PaintIcon(const HtmlRect& rect, const Surface& icon, unsigned effect,
                   const HtmlImageShadow& s) override {
        ++images;
        if (static_cast<long long>(rect.Width()) * rect.Height() > 65536) return;
        CPPDrawManager::PaintIcon(target, rect.left, rect.top, rect.Width(), rect.Height(), icon, effect,
                                  s.enabled, s.dx, s.dy, s.blur_x, s.blur_y, s.colour);
    }

  private:
    HtmlRect Clip(HtmlRect r) const {
        r.left = std::clamp(r.left, -8, target.width + 8);
        r.right = std::clamp(r.right, -8, target.width + 8);
        r.top = std::clamp(r.top, -8, target.height + 8);
        r.bottom = std::clamp(r.bottom, -8, target.height + 8);
        return r;
    }
    HtmlFont font_;
};

class FuzzResources : public IHtmlResources {
  public:
    std::optional<Surface> LoadBitmap(int id) override {
        if (id <= 0 || id > 100) return std::nullopt;
        Surface s(id, 8 + id % 7);
        for (std::size_t i = 0; i < s.pixels.size(); ++i)
            s.pixels[i] = kOpaque | static_cast<Pixel>(i * 2654435761u);
        return s;
    }
    std::optional<Surface> LoadIcon(int id, int w, int h) override {
        if (id <= 0 || id > 100) return std::nullopt;
        Surface s(w > 0 ? std::min(w, 64) : 16, h > 0 ? std::min(h, 64) : 16, 0x80FF0000u);
        return s;
    }
    std::string LoadString(int id) override { return id == 8279 ? "<b>not markup</b>" : ""; }
};

void Render(const std::string& text, bool expect_plain) {
    FuzzCanvas canvas;
    FuzzResources resources;
    CPPHtmlDrawer drawer;
    drawer.SetResources(&resources);
    std::string clicked;
    drawer.SetLinkTarget([&](const std::string& t) { clicked = t; });
    drawer.SetOpenTarget([&](const std::string& t) {
        if (!IsOpenableLinkTarget(t)) std::abort();
    });
    HtmlSize size = drawer.Measure(canvas, text);
    drawer.Draw(canvas, text, HtmlRect{0, 0, size.cx, size.cy});
    for (const auto& area : std::vector<CPPHtmlDrawer::HotArea>(drawer.HotAreas())) {
        drawer.OnSetCursor(HtmlPoint{area.rect.left, area.rect.top});
        drawer.OnClick(HtmlPoint{area.rect.left, area.rect.top});
    }
    // Drawing again (a hot-link repaint) must replay the same metrics.
    drawer.Draw(canvas, text, HtmlRect{0, 0, size.cx, size.cy});
    if (expect_plain && (!drawer.HotAreas().empty() || canvas.images != 2)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 8192) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    Render(text, false);
    // A peer's field escaped into the pop-up wrapping shows as text: the icon cell (drawn twice)
    // is the only image, and there are no links.
    Render(PopupMarkup(5, 16, 16, EscapeTooltipText(text)), true);
    return 0;
}
