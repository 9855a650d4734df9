// The window-free half of the markup tooltip (CPPToolTip): its tools and their lookup, the
// show/hide state machine with its four timers, placement on the screen and the balloon
// outline. The window side implements ITooltipHost (timers, cursor, showing and painting); the
// tests drive the same logic with a fake host and a fake clock. UI thread only; the model owns
// its tool records, the host is not owned.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "controls/model/markup/surface.h"

// A window, as the host names it; 0 is none.
using TooltipWindowId = std::uintptr_t;

enum TooltipBehaviour : std::uint32_t {
    TOOLTIP_REARM = 0x01,
    TOOLTIP_TRACK = 0x02,
    TOOLTIP_STAY_IN_TOOL = 0x04,
    TOOLTIP_STAY_OVER_TIP = 0x08,
    TOOLTIP_NO_AUTO_HIDE = 0x10,
};

enum TooltipMask : std::uint32_t {
    TOOLTIP_MASK_RESERVED = 0x01,
    TOOLTIP_MASK_EFFECT = 0x02,
    TOOLTIP_MASK_COLOURS = 0x04,
    TOOLTIP_MASK_PLACEMENT = 0x08,
    TOOLTIP_MASK_BEHAVIOUR = 0x10,
    TOOLTIP_MASK_TRANSPARENCY = 0x20,
};

struct TooltipTool {
    std::uint32_t id = 0;
    HtmlRect rect;  // client coordinates of the tool window; empty is the whole window
    std::string text;
    std::uint32_t mask = 0;
    std::int32_t reserved = 0;
    std::int32_t placement = 0x10;
    std::int32_t effect = 0;
    std::uint32_t behaviour = 0;
    std::uint8_t granularity = 0;
    std::uint8_t transparency = 0;
    ColorRef begin = 0, middle = 0, end = 0;
};

// Indices of the nine sizes.
enum TooltipSize {
    TOOLTIP_CORNER_WIDTH = 0,
    TOOLTIP_CORNER_HEIGHT,
    TOOLTIP_MARGIN_X,
    TOOLTIP_MARGIN_Y,
    TOOLTIP_ANCHOR_WIDTH,
    TOOLTIP_ANCHOR_HEIGHT,
    TOOLTIP_ANCHOR_MARGIN,
    TOOLTIP_RESERVED_7,
    TOOLTIP_RESERVED_8,
};
using TooltipSizes = std::array<int, 9>;
TooltipSizes BalloonSizes(bool balloon);

struct TooltipPlacement {
    int placement = 0;  // the code actually used after the screen flips
    HtmlPoint anchor;   // in window coordinates; the window goes to point - anchor
    HtmlRect window;    // window-relative
    HtmlRect body;      // moved below or beside the anchor where needed
    HtmlRect text;
};
// `screen` is the union of the monitors' areas.
TooltipPlacement PlaceTooltip(int placement, HtmlPoint point, const HtmlRect& body, const HtmlRect& text,
                              const TooltipSizes& sizes, const HtmlRect& screen);

// The balloon outline: a rounded body plus the anchor triangle when there is one.
struct BalloonShape {
    HtmlRect body;  // right and bottom inclusive, as the rounded rectangle is built one larger
    int corner_width = 0;
    int corner_height = 0;
    bool has_anchor = false;
    std::array<HtmlPoint, 3> triangle{};

    bool Contains(int x, int y) const;
};
BalloonShape MakeBalloonRegion(int placement, HtmlPoint anchor, int window_width, int window_height,
                               const TooltipSizes& sizes);
// One byte a pixel, 1 inside the outline, rows top first.
std::vector<std::uint8_t> RasterizeBalloon(const BalloonShape& shape, int width, int height);

// Grey of the shadow mask under the balloon: darker for a darker shadow, lighter as the
// tooltip fades.
int ShadowGrey(int darkness, int transparency);

// The "<table>" wrapping of texts popped up by code, icon first.
std::string PopupMarkup(int icon_id, int icon_cx, int icon_cy, const std::string& text);

class ITooltipHost {
  public:
    virtual ~ITooltipHost() = default;
    virtual void StartTimer(int id, int milliseconds) = 0;
    virtual void KillTimer(int id) = 0;
    virtual HtmlPoint CursorPos() = 0;
    virtual bool IsTooltipVisible() = 0;
    // Visible and the window under the cursor is the tooltip.
    virtual bool IsCursorOverTooltip() = 0;
    // The owner's deepest enabled child under the point (not the tooltip, not a group box), or the owner.
    virtual TooltipWindowId ChildWindowAt(HtmlPoint screen) = 0;
    virtual TooltipWindowId ParentOf(TooltipWindowId window) = 0;
    // Client coordinates, scroll position included for scrolled views.
    virtual HtmlPoint ScreenToClient(TooltipWindowId window, HtmlPoint screen) = 0;
    // The display notice: the owner may change the tool (its text above all) and the point.
    virtual void NotifyDisplay(TooltipWindowId tool_window, HtmlPoint& point, TooltipTool& tool) = 0;
    // Lays out, places and shows the balloon at the point at the given transparency.
    virtual void ShowTooltip(HtmlPoint point, const TooltipTool& tool, int transparency) = 0;
    virtual void PaintTooltip(int transparency) = 0;
    virtual void HideTooltipWindow() = 0;
    virtual void MoveTooltipTo(HtmlPoint top_left) = 0;
    // A left click on the tooltip at this screen point (links).
    virtual void ClickTooltip(HtmlPoint screen) = 0;
};

class CPPToolTipModel {
  public:
    enum State { HIDDEN = 0, SHOWING = 1, SHOWN = 2, HIDING = 3 };
    enum Timer { TIMER_SHOW = 256, TIMER_HIDE = 257, TIMER_FADE_IN = 258, TIMER_FADE_OUT = 259 };
    enum Delay { DELAY_AUTOPOP = 2, DELAY_INITIAL = 3, DELAY_FADE_IN = 4, DELAY_FADE_OUT = 5 };

    explicit CPPToolTipModel(ITooltipHost& host, ColorRef info_background = MakeColorRef(255, 255, 225));

    void AddTool(TooltipWindowId window, const std::string& text, const HtmlRect* rect = nullptr,
                 std::uint32_t id = 0);
    void AddToolInfo(TooltipWindowId window, const TooltipTool& tool);
    void RemoveAllTools() { tools_.clear(); }
    void SetNotify(bool on) { notify_ = on; }
    void SetDelayTime(int kind, int milliseconds);
    void SetDefaultBehaviour(std::uint32_t bits) { default_behaviour_ = bits; }
    void SetDefaultEffect(int effect, std::uint8_t granularity) {
        default_effect_ = effect;
        default_granularity_ = granularity;
    }
    void SetTransparency(int percent) {
        if (percent >= 0 && percent <= 100) default_transparency_ = static_cast<std::uint8_t>(percent);
    }
    void SetSize(int index, int value) {
        if (index >= 0 && index < 9) sizes_[index] = value;
    }
    void SetBalloonSizes(bool balloon) { sizes_ = BalloonSizes(balloon); }
    const TooltipSizes& Sizes() const { return sizes_; }

    // Relayed input of the owner's windows.
    void RelayMouseMove(HtmlPoint screen);
    void RelayLeftButtonDown(HtmlPoint screen);
    // Other clicks, non-client clicks, keys, the wheel and the application losing the focus.
    void RelayHidingEvent() { HideNow(); }

    void OnTimer(int id);
    void OnPaint();
    void HideTooltip();
    void HideNow();
    void PopupTextAt(HtmlPoint screen, const std::string& text, int icon_id, int icon_cx, int icon_cy);
    void PopupAt(HtmlPoint screen, TooltipTool tool);

    // The tool under a screen point.
    std::optional<std::pair<TooltipWindowId, TooltipTool>> FindToolAt(HtmlPoint screen);

    State GetState() const { return state_; }
    int Transparency() const { return transparency_; }
    const TooltipTool& DisplayedTool() const { return displayed_; }

  private:
    std::optional<TooltipTool> FindToolInWindow(TooltipWindowId window, HtmlPoint screen);
    void ArmTool(TooltipWindowId window, const TooltipTool& tool, bool with_delay, int kind);
    void ShowStep();
    void FadeOutStep();
    bool DisplayTooltip(HtmlPoint point);
    void RestartAutoPop();

    ITooltipHost& host_;
    bool notify_ = false;
    HtmlPoint last_point_{-1000000, -1000000};
    TooltipWindowId displayed_window_ = 0;
    int displayed_kind_ = 0;
    TooltipTool displayed_;
    bool reshow_pending_ = false;
    bool reshow_with_delay_ = false;
    TooltipWindowId pending_window_ = 0;
    int pending_kind_ = 0;
    TooltipTool pending_;
    int transparency_ = 0;
    State state_ = HIDDEN;
    ColorRef default_begin_, default_middle_, default_end_;
    int auto_pop_ = 5000, initial_ = 500, fade_in_step_ = 0, fade_out_step_ = 0;
    std::uint32_t default_behaviour_ = 0;
    int default_effect_ = 0;
    int default_placement_ = 0x10;
    std::int32_t default_reserved_ = 0;
    std::uint8_t default_granularity_ = 0;
    std::uint8_t default_transparency_ = 0;
    bool fade_in_enabled_ = true, fade_out_enabled_ = true;
    TooltipSizes sizes_;
    std::map<TooltipWindowId, std::vector<TooltipTool>> tools_;
};
