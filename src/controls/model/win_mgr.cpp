/*
 * Lays out a window's controls from a flat table of rules in which groups nest by their end
 * records. The constructor checks the table and links parents and siblings, and the other methods
 * rely on those links. LayoutClient then works out rectangles from the root down, and MoveControls
 * hands them to the window. The rectangles live in the rules themselves and are also input:
 * GetSizeLimits reads them as current sizes and as the parent's size. A rejected table leaves
 * table_ null, which the entry points test first.
 */
#include "controls/model/win_mgr.h"

#include <algorithm>
#include <cstdlib>

#include "core/log_window.h"

namespace {

// Tables are static arrays closed by a zero record; a table longer than this has lost it.
constexpr int kMaxRules = 4096;

int Along(const WinRect& r, bool ttb) {
    return ttb ? r.Height() : r.Width();
}

// Changes the extent only. The near edge stays where it was until PositionGroupChildren places the
// rule.
void SetFarEdge(CWinMgrRule* rule, bool ttb, int extent) {
    if (ttb) {
        rule->rect.bottom = rule->rect.top + extent;
    } else {
        rule->rect.right = rule->rect.left + extent;
    }
}

// Both margins are packed in one parameter, x in the low 16 bits and y in the high ones. The cast
// to int16_t restores the sign: 0xFFFC is -4.
int MarginX(std::int32_t p) {
    return static_cast<std::int16_t>(p & 0xFFFF);
}
int MarginY(std::int32_t p) {
    return static_cast<std::int16_t>((static_cast<std::uint32_t>(p) >> 16) & 0xFFFF);
}

// Compares as unsigned, so a negative size counts as huge: UnsignedMin(-1, 500) gives 500.
int UnsignedMax(int a, int b) {
    return static_cast<unsigned>(a) >= static_cast<unsigned>(b) ? a : b;
}
int UnsignedMin(int a, int b) {
    return static_cast<unsigned>(a) <= static_cast<unsigned>(b) ? a : b;
}

}  // namespace

// Everything that walks the table stops only at an end record or a group end, so this has to pass
// before any other walk. `error` may be null.
bool CWinMgr::ValidateTable(const CWinMgrRule* table, std::string* error) {
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    if (!table) return fail("no table");
    if (!table[0].IsGroup()) return fail("the table does not start with a group");
    int depth = 0;
    for (int i = 0; i < kMaxRules; ++i) {
        const CWinMgrRule& r = table[i];
        if (r.IsTableEnd()) {
            if (depth != 0) return fail("the table ends inside a group");
            return true;
        }
        // Only the root is met at depth 0; once its end has been read, nothing but the end record
        // may follow.
        if (depth == 0 && i != 0) return fail("a record follows the root group's end");
        if (r.IsGroupEnd()) {
            if (depth == 0) return fail("a group end without a group");
            --depth;
        } else if (r.IsGroup()) {
            ++depth;
        }
    }
    return fail("the table has no end record");
}

// The table is used in place, not copied: links and rectangles are written into it. It must be
// writable, outlive the manager and not be shared with a second one.
CWinMgr::CWinMgr(CWinMgrRule* table) : table_(table) {
    if (!ValidateTable(table, &error_)) {
        LogPrintf("Layout table rejected: %s.\n", error_.c_str());
        table_ = nullptr;
        return;
    }
    LinkRules();
}

bool CWinMgr::LinkRules() {
    // Each group's children follow it; a child group is followed by its children and its end.
    struct Walker {
        // Links the direct children of `group` and returns the record after its end. For G, a, G2,
        // b, end, c, end the chain under G is a, G2, c, while b has G2 as its parent.
        static CWinMgrRule* Link(CWinMgrRule* group) {
            CWinMgrRule* prev = nullptr;
            CWinMgrRule* r = group + 1;
            while (!r->IsTableEnd() && !r->IsGroupEnd()) {
                r->parent = group;
                r->previous = prev;
                r->next = nullptr;
                if (prev) prev->next = r;
                prev = r;
                // Recursion skips over a child group's contents, so `next` leads to the sibling
                // and not to the first child.
                r = r->IsGroup() ? Link(r) : r + 1;
            }
            return r->IsGroupEnd() ? r + 1 : r;
        }
    };
    table_->parent = table_->previous = table_->next = nullptr;
    Walker::Link(table_);
    return true;
}

// Returns the first match. An id of 0 finds the first record that has no control.
CWinMgrRule* CWinMgr::FindRule(std::uint32_t control_id) const {
    if (!table_) return nullptr;
    for (CWinMgrRule* r = table_; !r->IsTableEnd(); ++r) {
        if (r->control_id == control_id) return r;
    }
    return nullptr;
}

void CWinMgr::ReadControlRects(IWinMgrWindow* window) {
    if (!table_ || !window) return;
    for (CWinMgrRule* r = table_; !r->IsTableEnd(); ++r) {
        if (r->control_id != 0 && window->HasControl(r->control_id))
            r->rect = window->ControlRect(r->control_id);
    }
}

void CWinMgr::InitToFitSizes(IWinMgrWindow* window) {
    if (!table_) return;
    ReadControlRects(window);
    for (CWinMgrRule* r = table_; !r->IsTableEnd(); ++r) {
        // Stores the size read just now as the rule's parameter, so later layouts return to it
        // even after the control has been squeezed. Call this while the controls still have the
        // size they should keep.
        if (!r->IsGroup() && !r->IsGroupEnd() && r->Type() == RuleToFit) {
            r->parameter = WinMgrSize(r->rect.Width(), r->rect.Height());
        }
    }
}

// Only computes rectangles; nothing on screen moves until MoveControls.
void CWinMgr::LayoutClient(IWinMgrWindow* window) {
    if (!table_ || !window) return;
    table_->rect = window->ClientRect();
    LayoutGroup(table_, window);
}

bool CWinMgr::QueryControlSize(WinMgrSizeInfo* info, IWinMgrWindow* window, std::uint32_t control_id) {
    // The queries work on a copy, so `info` is unchanged when neither answers. The control is
    // asked only if the window declines.
    WinMgrSizeInfo answer = *info;
    if (window->AskWindowForSize(control_id, &answer) || window->AskControlForSize(control_id, &answer)) {
        *info = answer;
        return true;
    }
    return false;
}

// Fills `info` from the rule's kind, its rectangle and, for a group, its children. It changes no
// rule, so it can be called for measuring alone.
void CWinMgr::GetSizeLimits(WinMgrSizeInfo* info, CWinMgrRule* rule, IWinMgrWindow* window) {
    info->min_width = info->min_height = 0;
    info->max_width = info->max_height = kWinMgrUnlimited;
    info->desired_width = rule->rect.Width();
    info->desired_height = rule->rect.Height();

    if (rule->IsGroup()) {
        const bool ttb = rule->IsTopToBottom();
        int d_along = 0, min_along = 0, max_along = 0;
        int d_across = 0, min_across = 0, max_across = kWinMgrUnlimited;
        // The first child is the record after the group; from there `next` steps over nested
        // groups. An empty group meets its end at once and adds up to 0.
        for (CWinMgrRule* c = rule + 1; c && !c->IsTableEnd() && !c->IsGroupEnd(); c = c->next) {
            WinMgrSizeInfo ci;
            GetSizeLimits(&ci, c, window);
            d_along += ttb ? ci.desired_height : ci.desired_width;
            min_along += ttb ? ci.min_height : ci.min_width;
            // Capped after each child, so several unlimited children still add up to no more than
            // kWinMgrUnlimited.
            max_along = std::min(kWinMgrUnlimited, max_along + (ttb ? ci.max_height : ci.max_width));
            d_across = std::max(d_across, ttb ? ci.desired_width : ci.desired_height);
            min_across = std::max(min_across, ttb ? ci.min_width : ci.min_height);
            // Children share the extent across the group, so the tightest maximum and the largest
            // minimum apply to all of them.
            max_across = std::min(max_across, ttb ? ci.max_width : ci.max_height);
        }
        if (ttb) {
            info->desired_height = d_along, info->min_height = min_along, info->max_height = max_along;
            info->desired_width = d_across, info->min_width = min_across, info->max_width = max_across;
        } else {
            info->desired_width = d_along, info->min_width = min_along, info->max_width = max_along;
            info->desired_height = d_across, info->min_height = min_across, info->max_height = max_across;
        }
        const int mx2 = 2 * MarginX(rule->parameter), my2 = 2 * MarginY(rule->parameter);
        // A negative margin is wanted but can be given up: -4 adds 8 to the desired size and
        // nothing to the minimum, while 4 adds 8 to both.
        if (mx2 >= 0) info->min_width += mx2;
        if (my2 >= 0) info->min_height += my2;
        info->desired_width += std::abs(mx2);
        info->desired_height += std::abs(my2);
        return;
    }

    CWinMgrRule* parent = rule->parent;
    const bool ttb = parent ? parent->IsTopToBottom() : true;
    // These pointers select the parent's direction, so the cases below serve rows and columns
    // alike.
    int* d_along = ttb ? &info->desired_height : &info->desired_width;
    int* min_along = ttb ? &info->min_height : &info->min_width;
    int* max_along = ttb ? &info->max_height : &info->max_width;
    switch (rule->Type()) {
        case RuleFixed: {
            // 20 gives minimum, desired and maximum 20; -20 keeps desired and maximum at 20 but
            // lets the rule shrink to 0.
            const int size = std::abs(rule->parameter);
            *d_along = *max_along = size;
            *min_along = rule->parameter >= 0 ? rule->parameter : 0;
            break;
        }
        case RulePercent: {
            // The percentage is of the parent's whole rectangle, margins included: 25 of 400 is
            // 100.
            if (!parent) break;
            *d_along = Along(parent->rect, ttb) * rule->parameter / 100;
            if (ttb) {
                info->desired_width = parent->rect.Width();
            } else {
                info->desired_height = parent->rect.Height();
            }
            break;
        }
        case RuleToFit:
            // Width is in the low 16 bits, height in the high ones. A parameter of 0 keeps the
            // current size.
            if (rule->parameter != 0) {
                info->desired_width = rule->parameter & 0xFFFF;
                info->desired_height = (static_cast<std::uint32_t>(rule->parameter) >> 16) & 0xFFFF;
            }
            break;
        default:
            break;  // RuleRest keeps its current size
    }

    if (rule->control_id != 0 && window && window->HasControl(rule->control_id)) {
        // Before the window is shown its controls may not report as visible either, so then they
        // are all measured.
        if (window->IsControlVisible(rule->control_id) || !window->IsVisible()) {
            if (parent) {
                info->avail_width = parent->rect.Width();
                info->avail_height = parent->rect.Height();
            }
            QueryControlSize(info, window, rule->control_id);
        } else {
            // A hidden control of a shown window takes no space.
            info->desired_width = info->desired_height = 0;
        }
    }
    // The minimum is applied last and therefore wins over a smaller maximum.
    info->desired_width = UnsignedMax(info->min_width, UnsignedMin(info->desired_width, info->max_width));
    info->desired_height = UnsignedMax(info->min_height, UnsignedMin(info->desired_height, info->max_height));
}

// Hands out space in passes: minimums first, then what each child still wants, then the leftover
// to the RuleRest child. In a column 100 high, a RuleFixed of 30 takes 30 and a RuleRest with
// minimum 0 gets 70.
void CWinMgr::LayoutGroup(CWinMgrRule* group, IWinMgrWindow* window) {
    if (!group || !group->IsGroup()) return;
    WinRect rc = group->rect;
    const int mx = std::min(std::abs(MarginX(group->parameter)), rc.Width() / 2);
    const int my = std::min(std::abs(MarginY(group->parameter)), rc.Height() / 2);
    rc.left += mx, rc.right -= mx, rc.top += my, rc.bottom -= my;
    const bool ttb = group->IsTopToBottom();
    int remaining = Along(rc, ttb);

    CWinMgrRule* first = group + 1;
    if (first->IsTableEnd() || first->IsGroupEnd()) return;
    for (CWinMgrRule* c = first; c; c = c->next) {
        WinMgrSizeInfo ci;
        GetSizeLimits(&ci, c, window);
        // When space runs short, earlier children are served first and later ones get 0;
        // `remaining` never drops below 0 here.
        const int extent = std::max(0, std::min(ttb ? ci.min_height : ci.min_width, remaining));
        SetFarEdge(c, ttb, extent);
        remaining -= extent;
    }
    CWinMgrRule* rest = nullptr;
    for (CWinMgrRule* c = first; c; c = c->next) {
        if (c->Type() == RuleRest) {
            // With several RuleRest children only the last one takes the leftover; the others keep
            // their minimum.
            rest = c;
        } else {
            AdjustRuleSize(c, ttb, &remaining, window);
        }
    }
    if (rest) AdjustRuleSize(rest, ttb, &remaining, window);
    PositionGroupChildren(group, rc, ttb);
    // Nested groups come last because each starts from its own final rectangle.
    for (CWinMgrRule* c = first; c; c = c->next) {
        if (c->IsGroup()) LayoutGroup(c, window);
    }
}

void CWinMgr::AdjustRuleSize(CWinMgrRule* rule, bool ttb, int* remaining, IWinMgrWindow* window) {
    const int current = Along(rule->rect, ttb);
    int wanted;
    if (rule->Type() == RuleRest) {
        wanted = current + *remaining;
    } else {
        WinMgrSizeInfo info;
        GetSizeLimits(&info, rule, window);
        wanted = ttb ? info.desired_height : info.desired_width;
    }
    // A rule only grows from its minimum, and never past what is left: from 20, wanting 50 with 10
    // remaining, it ends at 30.
    const int grow = std::min(std::max(0, wanted - current), std::max(0, *remaining));
    SetFarEdge(rule, ttb, current + grow);
    *remaining -= grow;
}

// Packs the children without gaps in table order. Each one fills the group's full extent across
// the direction.
void CWinMgr::PositionGroupChildren(CWinMgrRule* group, const WinRect& rc, bool ttb) {
    int pos = ttb ? rc.top : rc.left;
    for (CWinMgrRule* c = group + 1; c && !c->IsTableEnd() && !c->IsGroupEnd(); c = c->next) {
        const int extent = Along(c->rect, ttb);
        if (ttb) {
            c->rect = WinRect{rc.left, pos, rc.right, pos + extent};
        } else {
            c->rect = WinRect{pos, rc.top, pos + extent, rc.bottom};
        }
        pos += extent;
    }
}

void CWinMgr::MoveControls(IWinMgrWindow* window) {
    if (!table_ || !window) return;
    int count = 0;
    // Counts all rules with a control, including controls the window turns out not to have, so it
    // is an upper bound on the moves.
    for (CWinMgrRule* r = table_; !r->IsTableEnd(); ++r) count += r->control_id != 0;
    if (count == 0) return;
    window->BeginMoves(count);
    for (CWinMgrRule* r = table_; !r->IsTableEnd(); ++r) {
        if (r->control_id != 0) {
            if (window->HasControl(r->control_id)) window->MoveControl(r->control_id, r->rect);
        } else {
            // Rules without a control, groups included, have their area invalidated instead.
            window->InvalidateRect(r->rect);
        }
    }
    window->EndMoves();
}

void CWinMgr::AddFrameMetrics(IWinMgrWindow* window, WinMgrSizeInfo* info) {
    if (!table_) return;
    GetSizeLimits(info, table_, window);
    if (window && window->IsVisible()) {
        info->min_width += window->FrameExtraWidth();
        info->min_height += window->FrameExtraHeight();
    }
}

void CWinMgr::GetMinMaxInfo(IWinMgrWindow* window, WinMgrMinMax* minmax) {
    if (!table_) return;
    WinMgrSizeInfo info;
    AddFrameMetrics(window, &info);
    minmax->min_track_width = info.min_width;
    minmax->min_track_height = info.min_height;
    minmax->max_track_width = info.max_width;
    minmax->max_track_height = info.max_height;
}

// Moves the bar and the two edges beside it, so what `prev` gains `next` loses and other siblings
// stay put. The distance is not limited here; SizerAllowedRect and ClampSizerPoint compute such
// limits. MoveControls must follow to show the result.
void CWinMgr::MoveSplitter(CWinMgrRule* sizer, int dx, int dy, IWinMgrWindow* window) {
    if (!table_ || !sizer || !sizer->parent || !sizer->previous || !sizer->next) return;
    CWinMgrRule* prev = sizer->previous;
    CWinMgrRule* next = sizer->next;
    if (sizer->parent->IsTopToBottom()) {
        prev->rect.bottom += dy;
        next->rect.top += dy;
        sizer->rect.top += dy, sizer->rect.bottom += dy;
    } else {
        prev->rect.right += dx;
        next->rect.left += dx;
        sizer->rect.left += dx, sizer->rect.right += dx;
    }
    if (prev->IsGroup()) LayoutGroup(prev, window);
    if (next->IsGroup()) LayoutGroup(next, window);
}

namespace controls {

// Each edge takes the stricter neighbour. With prev.left 0 and widths 50..300, next.right 400 and
// widths 80..400, x may run from max(50, 0) = 50 to min(300, 320) = 300.
WinRect SizerAllowedRect(const WinRect& prev, const WinMgrSizeInfo& pl, const WinRect& next,
                         const WinMgrSizeInfo& nl) {
    WinRect r;
    r.left = std::max(prev.left + pl.min_width, next.right - nl.max_width);
    r.top = std::max(prev.top + pl.min_height, next.bottom - nl.max_height);
    r.right = std::min(prev.left + pl.max_width, next.right - nl.min_width);
    r.bottom = std::min(prev.top + pl.max_height, next.bottom - nl.min_height);
    return r;
}

DragPoint ClampSizerPoint(DragPoint p, const WinRect& limits, bool horizontal_bar, DragPoint start) {
    // An empty range (neighbours already at their limits) pins the bar where it is.
    p.x = limits.right >= limits.left ? std::clamp(p.x, limits.left, limits.right) : start.x;
    p.y = limits.bottom >= limits.top ? std::clamp(p.y, limits.top, limits.bottom) : start.y;
    // A horizontal bar moves only up and down, so its x returns to the start; a vertical one keeps
    // its y.
    if (horizontal_bar) {
        p.x = start.x;
    } else {
        p.y = start.y;
    }
    return p;
}

}  // namespace controls
