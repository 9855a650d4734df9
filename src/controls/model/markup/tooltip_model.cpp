/*
 * Decides which tool's tooltip to show, when to show or hide it, where it goes on the screen and
 * which pixels its balloon covers. Relayed mouse moves look up a tool and arm it. ShowStep then
 * turns the pending tool into the displayed one, and timer events drive the fades and the
 * automatic hiding. The pending and displayed records, the state and the last mouse point are
 * shared by all these steps, so the order in which they change matters. The geometry functions at
 * the top hold no state, and the outline must be built from the placement code that PlaceTooltip
 * returns.
 */
#include "controls/model/markup/tooltip_model.h"

#include <algorithm>
#include <cstdio>

namespace {

// Sides 0x00 and 0x10 put the window below or above the point; the other two put it to the right
// (0x20) or left (0x30).
bool Vertical(int side) {
    return side == 0x00 || side == 0x10;
}

// Compares the signs of the point's cross products with the three edges. Mixed signs mean outside,
// so either winding order works, and a zero, on an edge, counts as inside.
bool InTriangle(const std::array<HtmlPoint, 3>& t, double x, double y) {
    auto cross = [](double ax, double ay, double bx, double by, double px, double py) {
        return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
    };
    double d1 = cross(t[0].x, t[0].y, t[1].x, t[1].y, x, y);
    double d2 = cross(t[1].x, t[1].y, t[2].x, t[2].y, x, y);
    double d3 = cross(t[2].x, t[2].y, t[0].x, t[0].y, x, y);
    bool negative = d1 < 0 || d2 < 0 || d3 < 0;
    bool positive = d1 > 0 || d2 > 0 || d3 > 0;
    return !(negative && positive);
}

}  // namespace

TooltipSizes BalloonSizes(bool balloon) {
    // Values follow the TooltipSize order. The plain form has a zero anchor width and height,
    // which makes MakeBalloonRegion leave out the triangle.
    if (balloon) return TooltipSizes{16, 16, 12, 12, 12, 16, 16, 0, 0};
    return TooltipSizes{0, 0, 3, 1, 0, 0, 0, 0, 0};
}

// Flips the placement code where the window would leave the screen, then picks the anchor point
// inside the window, so that point minus anchor is the window's top left corner.
TooltipPlacement PlaceTooltip(int placement, HtmlPoint point, const HtmlRect& body, const HtmlRect& text,
                              const TooltipSizes& sizes, const HtmlRect& screen) {
    const int anchor_height = sizes[TOOLTIP_ANCHOR_HEIGHT];
    const int anchor_margin = sizes[TOOLTIP_ANCHOR_MARGIN];
    TooltipPlacement out;
    out.body = body;
    out.text = text;
    out.window = body;
    // The strip for the anchor is added along the axis of the side. The flips below toggle 0x10,
    // which stays on the same axis, so this size remains right after them.
    if (Vertical(placement & 0xF0))
        out.window.bottom += anchor_height;
    else
        out.window.right += anchor_height;
    const int w = out.window.Width(), h = out.window.Height();

    // Horizontal flips.
    int side = placement & 0xF0;
    // With a point at x 900, a width of 200 and a screen ending at 1000, side 0x20 would reach
    // 1100, so it becomes 0x30 and the window lies to the left.
    if (side == 0x20 && point.x + w > screen.right)
        placement ^= 0x10;
    else if (side == 0x30 && point.x - w < screen.left)
        placement ^= 0x10;
    side = placement & 0xF0;
    int low = placement & 0x0F;
    if (Vertical(side)) {
        // Toggling 0x01 moves the anchor to the other end of the edge. Centred codes, with a low
        // part above 1, are not flipped here.
        if (low == 0 && point.x + w - anchor_height > screen.right)
            placement ^= 0x01;
        else if (low == 1 && point.x + anchor_height - w < screen.left)
            placement ^= 0x01;
    }
    // Vertical flips; sideways placements keep their anchor end (nothing in the program uses them).
    if (side == 0x00 && point.y + h > screen.bottom)
        placement ^= 0x10;
    else if (side == 0x10 && point.y - h < screen.top)
        placement ^= 0x10;
    // Both parts are read again because the flips above may have changed them.
    side = placement & 0xF0;
    low = placement & 0x0F;

    HtmlPoint& a = out.anchor;
    const HtmlRect& win = out.window;
    switch (side) {
        case 0x00:
            a.y = win.top;
            break;
        case 0x10:
            a.y = win.bottom;
            break;
        case 0x20:
            a.x = win.left;
            break;
        default:
            a.x = win.right;
            break;
    }
    if (Vertical(side)) {
        a.x = low == 0   ? win.left + anchor_margin
              : low == 1 ? win.right - anchor_margin
                         : (win.left + win.right) / 2;
        // Slides the window back on screen by moving the anchor within it. With point.x 5, a.x 16
        // and screen.left 0 the window would start at -11; a.x becomes 5 and it starts at 0.
        if (low != 1) {
            if (point.x - a.x < screen.left) a.x = point.x - screen.left;
        } else if (point.x - a.x + w > screen.right) {
            // Puts the window's right edge exactly on screen.right: for point.x 995, w 200 and a
            // limit of 1000, a.x is 195 and the window spans 800 to 1000.
            a.x = point.x + w - screen.right;
        }
    } else {
        a.y = low == 0   ? win.top + anchor_margin
              : low == 1 ? win.bottom - anchor_margin
                         : (win.top + win.bottom) / 2;
        if (low != 1) {
            if (point.y - a.y < screen.top) a.y = point.y - screen.top;
        } else if (point.y - a.y + h > screen.bottom) {
            a.y = point.y + h - screen.bottom;
        }
    }
    // On sides 0x00 and 0x20 the anchor strip comes before the body, so body and text move past
    // it. On the other two it follows the body and nothing moves.
    if (side == 0x00) {
        out.body.Offset(0, anchor_height);
        out.text.Offset(0, anchor_height);
    } else if (side == 0x20) {
        out.body.Offset(anchor_height, 0);
        out.text.Offset(anchor_height, 0);
    }
    out.placement = placement;
    return out;
}

// Tests the pixel's centre, first against the triangle and then against the rounded body.
bool BalloonShape::Contains(int x, int y) const {
    const double px = x + 0.5, py = y + 0.5;
    if (has_anchor && InTriangle(triangle, px, py)) return true;
    // The rounded rectangle spans body.left .. body.right + 1.
    const int l = body.left, t = body.top, r = body.right + 1, b = body.bottom + 1;
    if (x < l || x >= r || y < t || y >= b) return false;
    // The corner sizes are full ellipse diameters, so they are halved, after being limited to the
    // body's own size.
    const double rx = std::min(corner_width, r - l) / 2.0, ry = std::min(corner_height, b - t) / 2.0;
    // Square corners need no further test, and the divisions below need nonzero radii.
    if (rx <= 0 || ry <= 0) return true;
    // Clamps the centre into the rectangle left after removing the corner radii. Outside the
    // corners at least one distance is then zero. With 16 by 16 corners at the origin, pixel (0,0)
    // gives about 1.76 and is outside, while (2,2) gives about 0.95 and is inside.
    double cx = px < l + rx ? l + rx : px > r - rx ? r - rx : px;
    double cy = py < t + ry ? t + ry : py > b - ry ? b - ry : py;
    double dx = (px - cx) / rx, dy = (py - cy) / ry;
    return dx * dx + dy * dy <= 1.0;
}

// Takes the anchor strip off the window to get the body, then joins the tip to a base on the
// body's edge. The placement must be the one after the flips, or the strip is cut from the wrong
// side.
BalloonShape MakeBalloonRegion(int placement, HtmlPoint anchor, int window_width, int window_height,
                               const TooltipSizes& sizes) {
    const int ah = sizes[TOOLTIP_ANCHOR_HEIGHT], aw = sizes[TOOLTIP_ANCHOR_WIDTH],
              am = sizes[TOOLTIP_ANCHOR_MARGIN];
    BalloonShape shape;
    HtmlRect body{0, 0, window_width, window_height};
    const int side = placement & 0xF0, low = placement & 0x0F;
    switch (side) {
        case 0x00:
            body.top += ah;
            break;
        case 0x10:
            body.bottom -= ah;
            break;
        case 0x20:
            body.left += ah;
            break;
        default:
            body.right -= ah;
            break;
    }
    shape.body = body;
    shape.corner_width = sizes[TOOLTIP_CORNER_WIDTH];
    shape.corner_height = sizes[TOOLTIP_CORNER_HEIGHT];
    if (ah == 0 || aw == 0) return shape;
    shape.has_anchor = true;
    if (Vertical(side)) {
        const int edge_y = side == 0x00 ? body.top : body.bottom;
        int x1, x2;
        // The base position depends only on the sizes, while the tip may have been shifted by
        // PlaceTooltip, which slants the triangle. For a body 200 wide with balloon sizes the base
        // runs 16 to 28 at the low end, 184 to 172 at the high end and 94 to 106 when centred.
        if (low == 0) {
            x1 = body.left + am;
            x2 = x1 + aw;
        } else if (low == 1) {
            x1 = body.right - am;
            x2 = x1 - aw;
        } else {
            x1 = body.left + (body.Width() - aw) / 2;
            x2 = x1 + aw;
        }
        shape.triangle = {anchor, HtmlPoint{x1, edge_y}, HtmlPoint{x2, edge_y}};
    } else {
        const int edge_x = side == 0x20 ? body.left : body.right;
        int y1, y2;
        if (low == 0) {
            y1 = body.top + am;
            y2 = y1 + aw;
        } else if (low == 1) {
            y1 = body.bottom - am;
            y2 = y1 - aw;
        } else {
            y1 = body.top + (body.Height() - aw) / 2;
            y2 = y1 + aw;
        }
        shape.triangle = {anchor, HtmlPoint{edge_x, y1}, HtmlPoint{edge_x, y2}};
    }
    return shape;
}

std::vector<std::uint8_t> RasterizeBalloon(const BalloonShape& shape, int width, int height) {
    // Negative sizes count as zero and give an empty mask. The product is computed in size_t so
    // that it doesn't overflow int.
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(std::max(width, 0)) * std::max(height, 0), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            mask[static_cast<std::size_t>(y) * width + x] = shape.Contains(x, y) ? 1 : 0;
    return mask;
}

// Starts from the grey for the darkness and moves it towards white by the transparency. Darkness
// 100 at transparency 50 gives 0 + 255 * 50 / 100 = 127; at transparency 100 the result is 255 for
// any darkness.
int ShadowGrey(int darkness, int transparency) {
    darkness = std::clamp(darkness, 0, 100);
    transparency = std::clamp(transparency, 0, 100);
    const int a = MulDiv(255, 100 - darkness, 100);
    return a + (255 - a) * transparency / 100;
}

std::string PopupMarkup(int icon_id, int icon_cx, int icon_cy, const std::string& text) {
    char head[160];
    // Only the three numbers pass through the fixed buffer, which has room for the longest ints.
    // The text is appended unchanged, so it can have any length and tags in it remain markup.
    std::snprintf(head, sizeof head, "<table><tr><td><icon idres=%d width=%d height=%d></td><td>", icon_id,
                  icon_cx, icon_cy);
    return head + text + "</td></tr></table>";
}

CPPToolTipModel::CPPToolTipModel(ITooltipHost& host, ColorRef info_background)
    : host_(host),
      default_begin_(info_background),
      default_middle_(info_background),
      default_end_(info_background),
      sizes_(BalloonSizes(true)) {}

// The zero mask marks every optional attribute as unset, so DisplayTooltip fills them from the
// defaults in force when the tooltip appears, not from those at the time of this call.
void CPPToolTipModel::AddTool(TooltipWindowId window, const std::string& text, const HtmlRect* rect,
                              std::uint32_t id) {
    TooltipTool tool;
    tool.id = id;
    if (rect) tool.rect = *rect;
    tool.text = text;
    tool.mask = 0;
    AddToolInfo(window, tool);
}

// The rectangle is the key within a window: adding a tool with the same one replaces the old
// record in its place. Otherwise it goes last, and lookup takes the first match.
void CPPToolTipModel::AddToolInfo(TooltipWindowId window, const TooltipTool& tool) {
    std::vector<TooltipTool>& list = tools_[window];
    for (TooltipTool& existing : list)
        if (existing.rect == tool.rect) {
            existing = tool;
            return;
        }
    list.push_back(tool);
}

// The fade values are the time between steps, not the whole fade: a step of 50 takes an opaque
// tooltip five ticks, or 250 ms. Zero turns off the fade, the initial delay or the automatic
// hiding. Other kinds are ignored.
void CPPToolTipModel::SetDelayTime(int kind, int milliseconds) {
    switch (kind) {
        case DELAY_AUTOPOP:
            auto_pop_ = milliseconds;
            break;
        case DELAY_INITIAL:
            initial_ = milliseconds;
            break;
        case DELAY_FADE_IN:
            fade_in_step_ = milliseconds;
            break;
        case DELAY_FADE_OUT:
            fade_out_step_ = milliseconds;
            break;
        default:
            break;
    }
}

std::optional<TooltipTool> CPPToolTipModel::FindToolInWindow(TooltipWindowId window, HtmlPoint screen) {
    auto it = tools_.find(window);
    if (it == tools_.end() || it->second.empty()) return std::nullopt;
    // A lone tool with an empty rectangle covers the whole window, so no coordinates need
    // converting.
    if (it->second.size() == 1 && it->second[0].rect.IsEmpty()) return it->second[0];
    HtmlPoint client = host_.ScreenToClient(window, screen);
    for (const TooltipTool& tool : it->second)
        if (tool.rect.Contains(client.x, client.y)) return tool;
    return std::nullopt;
}

// Tries the window under the point first, then its direct parent, so a parent's tool rectangle can
// cover a child that has no matching tool. The result is a copy, independent of later changes to
// the tool list.
std::optional<std::pair<TooltipWindowId, TooltipTool>> CPPToolTipModel::FindToolAt(HtmlPoint screen) {
    TooltipWindowId window = host_.ChildWindowAt(screen);
    if (auto tool = FindToolInWindow(window, screen)) return std::make_pair(window, *tool);
    TooltipWindowId parent = host_.ParentOf(window);
    if (parent != 0)
        if (auto tool = FindToolInWindow(parent, screen)) return std::make_pair(parent, *tool);
    return std::nullopt;
}

// Killing the timer first means that a tooltip which must not hide by itself is left without one.
void CPPToolTipModel::RestartAutoPop() {
    host_.KillTimer(TIMER_HIDE);
    if (auto_pop_ != 0 && !(displayed_.behaviour & TOOLTIP_NO_AUTO_HIDE))
        host_.StartTimer(TIMER_HIDE, auto_pop_);
}

void CPPToolTipModel::RelayMouseMove(HtmlPoint screen) {
    // Kind 1 is a pop-up by code. Mouse moves don't touch it until hiding resets both kinds to 0.
    if (displayed_kind_ == 1 || pending_kind_ == 1) return;
    // A move message without real motion must stop here, or it would reach the same-tool branch
    // below and hide the tooltip.
    if (screen == last_point_) return;
    last_point_ = screen;
    // A tracking tooltip follows the cursor and may lie under it, so it is exempt from this test.
    if (host_.IsCursorOverTooltip() && !(displayed_.behaviour & TOOLTIP_TRACK)) {
        if (displayed_.behaviour & TOOLTIP_STAY_OVER_TIP)
            RestartAutoPop();
        else
            HideTooltip();
        return;
    }
    auto found = FindToolAt(screen);
    if (!found) {
        // Forgetting the displayed tool makes a return to it count as entering a new one.
        displayed_window_ = 0;
        displayed_.rect = HtmlRect{};
        // HideTooltip does nothing while the state is HIDDEN, so a tool still waiting for its
        // delay has to be cancelled here.
        host_.KillTimer(TIMER_SHOW);
        HideTooltip();
        return;
    }
    if (found->first == displayed_window_ && found->second.rect == displayed_.rect) {
        if (displayed_.behaviour & TOOLTIP_TRACK) {
            RestartAutoPop();
            host_.MoveTooltipTo(screen);
            return;
        }
        if (displayed_.behaviour & TOOLTIP_STAY_IN_TOOL) {
            RestartAutoPop();
            return;
        }
        // Without the rearm bit, moving inside the tool hides the tooltip, and the remembered tool
        // keeps it hidden until the cursor leaves. With the bit, control falls through and the
        // tool is armed again.
        if (!(displayed_.behaviour & TOOLTIP_REARM)) {
            HideTooltip();
            return;
        }
    }
    ArmTool(found->first, found->second, true, 0);
}

void CPPToolTipModel::RelayLeftButtonDown(HtmlPoint screen) {
    // The click has to be passed on before HideNow, while the tooltip is still visible.
    if (host_.IsCursorOverTooltip()) host_.ClickTooltip(screen);
    HideNow();
}

// Makes the tool pending and starts its delay, or shows it at once. If an old tooltip is still
// fading out, FadeOutStep picks the new one up at the end.
void CPPToolTipModel::ArmTool(TooltipWindowId window, const TooltipTool& tool, bool with_delay, int kind) {
    // Must precede HideTooltip: without a fade-out that call runs FadeOutStep at once, and a flag
    // left set would show the previous pending tool again. The pending fields are set after it
    // because FadeOutStep also resets pending_kind_.
    reshow_pending_ = false;
    if (state_ == SHOWING || state_ == SHOWN) HideTooltip();
    pending_kind_ = kind;
    pending_window_ = window;
    pending_ = tool;
    if (state_ != HIDDEN) {
        reshow_pending_ = true;
        reshow_with_delay_ = with_delay && initial_ != 0;
        return;
    }
    if (with_delay && initial_ != 0)
        host_.StartTimer(TIMER_SHOW, initial_);
    else
        ShowStep();
}

void CPPToolTipModel::ShowStep() {
    host_.KillTimer(TIMER_SHOW);
    // A pop-up by code uses the point stored by PopupAt. For a tool, the cursor must still be
    // where the last relayed move left it, or nothing is shown.
    HtmlPoint point = pending_kind_ == 1 ? last_point_ : host_.CursorPos();
    if (!(point == last_point_)) {
        HideTooltip();
        return;
    }
    if (state_ != HIDDEN) return;
    state_ = SHOWING;
    if (!DisplayTooltip(point)) {
        // Nothing to show: back to rest, so that the next move can arm a tool again (a pop-up
        // by code would otherwise block mouse moves for good).
        state_ = HIDDEN;
        pending_kind_ = displayed_kind_ = 0;
        return;
    }
    if (fade_in_enabled_ && fade_in_step_ != 0) {
        host_.StartTimer(TIMER_FADE_IN, fade_in_step_);
        return;
    }
    // Without a fade-in the tooltip is complete now, so its display time starts here; with one,
    // the last fade step starts it.
    state_ = SHOWN;
    if (auto_pop_ != 0 && !(displayed_.behaviour & TOOLTIP_NO_AUTO_HIDE))
        host_.StartTimer(TIMER_HIDE, auto_pop_);
}

// Works on pending_ by reference, so the defaults filled in and the owner's changes are carried
// into displayed_. Returns false when there is no text.
bool CPPToolTipModel::DisplayTooltip(HtmlPoint point) {
    TooltipTool& t = pending_;
    if (!(t.mask & TOOLTIP_MASK_RESERVED)) t.reserved = default_reserved_;
    if (!(t.mask & TOOLTIP_MASK_EFFECT)) {
        t.effect = default_effect_;
        t.granularity = default_granularity_;
    }
    if (!(t.mask & TOOLTIP_MASK_COLOURS)) {
        t.begin = default_begin_;
        t.middle = default_middle_;
        t.end = default_end_;
    }
    if (!(t.mask & TOOLTIP_MASK_PLACEMENT)) t.placement = default_placement_;
    if (!(t.mask & TOOLTIP_MASK_BEHAVIOUR)) t.behaviour = default_behaviour_;
    if (!(t.mask & TOOLTIP_MASK_TRANSPARENCY)) t.transparency = default_transparency_;
    // Runs after the defaults and before the empty test, so the owner sees complete values and can
    // supply the text at this moment.
    if (notify_) host_.NotifyDisplay(pending_window_, point, t);
    if (t.text.empty()) return false;
    // A fade-in starts fully transparent, and the timer brings it down to the tool's own value.
    transparency_ = (fade_in_enabled_ && fade_in_step_ != 0) ? 100 : t.transparency;
    OnPaint();
    host_.ShowTooltip(point, displayed_, transparency_);
    return true;
}

// Makes the pending tool the displayed one. DisplayTooltip relies on this before it passes
// displayed_ to the host, and RelayMouseMove compares later moves with it.
void CPPToolTipModel::OnPaint() {
    displayed_window_ = pending_window_;
    displayed_ = pending_;
    displayed_kind_ = pending_kind_;
}

void CPPToolTipModel::OnTimer(int id) {
    switch (id) {
        case TIMER_SHOW:
            ShowStep();
            break;
        case TIMER_HIDE:
            host_.KillTimer(TIMER_SHOW);
            host_.KillTimer(TIMER_FADE_IN);
            host_.KillTimer(TIMER_HIDE);
            // A fade-out already running goes on with its own timer and isn't started again.
            if (state_ == HIDING) return;
            state_ = HIDING;
            if (fade_out_enabled_ && fade_out_step_ != 0) {
                host_.StartTimer(TIMER_FADE_OUT, fade_out_step_);
            } else {
                // Starting at 100 makes the single FadeOutStep below finish the hiding
                // immediately.
                transparency_ = 100;
                FadeOutStep();
            }
            break;
        case TIMER_FADE_IN:
            // For a target of 30 the ticks give 80, 60, 40 and then 20, which is corrected to 30
            // and ends the fade.
            transparency_ = std::max(transparency_ - 20, 0);
            if (transparency_ <= displayed_.transparency) {
                transparency_ = displayed_.transparency;
                host_.KillTimer(TIMER_FADE_IN);
                state_ = SHOWN;
                RestartAutoPop();
            }
            host_.PaintTooltip(transparency_);
            break;
        case TIMER_FADE_OUT:
            FadeOutStep();
            break;
        default:
            break;
    }
}

void CPPToolTipModel::FadeOutStep() {
    // From 30 the steps are 50, 70, 90 and 100; values of 80 or more go straight to 100, which
    // ends the fade.
    transparency_ = transparency_ >= 80 ? 100 : transparency_ + 20;
    if (transparency_ < 100) {
        host_.PaintTooltip(transparency_);
        return;
    }
    host_.KillTimer(TIMER_FADE_OUT);
    host_.HideTooltipWindow();
    // Must be set before the reshow, since ShowStep returns unless the state is HIDDEN.
    state_ = HIDDEN;
    if (reshow_pending_) {
        reshow_pending_ = false;
        if (reshow_with_delay_)
            host_.StartTimer(TIMER_SHOW, initial_);
        else
            ShowStep();
    } else {
        pending_kind_ = displayed_kind_ = 0;
    }
}

// Does nothing when hidden or already hiding; otherwise takes the same path as the hide timer,
// fade included.
void CPPToolTipModel::HideTooltip() {
    if (state_ != SHOWING && state_ != SHOWN) return;
    host_.KillTimer(TIMER_FADE_IN);
    OnTimer(TIMER_HIDE);
}

// Hides without a fade from any state and stops all four timers, so no pending tool or fade step
// follows.
void CPPToolTipModel::HideNow() {
    state_ = HIDDEN;
    pending_kind_ = displayed_kind_ = 0;
    for (int id : {TIMER_SHOW, TIMER_HIDE, TIMER_FADE_IN, TIMER_FADE_OUT}) host_.KillTimer(id);
    // Visibility has to be asked before the window is hidden. Forgetting the tool lets the next
    // move inside it arm it again.
    if (host_.IsTooltipVisible() && (displayed_.behaviour & TOOLTIP_REARM)) {
        displayed_window_ = 0;
        displayed_.rect = HtmlRect{};
    }
    host_.HideTooltipWindow();
}

void CPPToolTipModel::PopupTextAt(HtmlPoint screen, const std::string& text, int icon_id, int icon_cx,
                                  int icon_cy) {
    TooltipTool tool;
    tool.text = PopupMarkup(icon_id, icon_cx, icon_cy, text);
    tool.mask = 0;
    PopupAt(screen, tool);
}

// Shows the tool at once, without the delay. The mask is overwritten, so apart from behaviour the
// optional attributes come from the defaults, whatever the caller set.
void CPPToolTipModel::PopupAt(HtmlPoint screen, TooltipTool tool) {
    // ShowStep reads the position of a pop-up by code from here, so it must be set before ArmTool.
    last_point_ = screen;
    tool.behaviour = default_behaviour_ | TOOLTIP_NO_AUTO_HIDE;
    tool.mask = TOOLTIP_MASK_BEHAVIOUR;
    ArmTool(0, tool, false, 1);
}
