// CWinMgr: lays out the child windows of a resizable window from a static table of rules,
// nested groups stacking their children top to bottom or side by side, with leaves that are
// fixed, a percentage of their group, the space left over, or sized to fit their control.
// Controls take part by answering WM_WINMGR (code 1) with their desired, minimum and maximum
// sizes; a sizer bar reports a dragged boundary with code 2.
//
// The engine works on an abstract window (IWinMgrWindow), so the arithmetic runs without a
// display; controls/win_mgr_ui.h adapts a wxWindow. Rectangles keep the exclusive right and
// bottom edges of RECT.
//
// A table is checked when it is linked: it must start with one group, close every group with
// GroupEnd and end with a zero record. A malformed table is logged and laid out as empty
// (nothing moves), instead of reading outside the table.
//
// Threading: UI thread, like the window it lays out. Ownership: the rule table belongs to the
// owning window (usually a static array) and outlives the manager; the manager writes the
// rectangles and links into it.
#pragma once

#include <cstdint>
#include <string>

namespace controls {

struct WinRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const WinRect&) const = default;
};

}  // namespace controls

using controls::WinRect;

enum : std::uint16_t {
    RuleFixed = 1,
    RulePercent = 2,
    RuleRest = 3,
    RuleToFit = 4,
    GroupTopToBottom = 0x10,
    GroupLeftToRight = 0x20,
    GroupEnd = 0x00F0,
};
inline constexpr std::uint32_t kWinMgrSpacerId = 0xFFFFFFFF;
inline constexpr int kWinMgrUnlimited = 0x7FFF;

// Packs the two signed margins of a group into its parameter.
constexpr std::int32_t WinMgrMargins(int horizontal, int vertical) {
    return static_cast<std::int32_t>(
        (static_cast<std::uint32_t>(static_cast<std::uint16_t>(vertical)) << 16) |
        static_cast<std::uint16_t>(horizontal));
}
// Packs a fit-to-control size (width low, height high).
constexpr std::int32_t WinMgrSize(int width, int height) {
    return WinMgrMargins(width, height);
}

struct CWinMgrRule {
    CWinMgrRule* next = nullptr;
    CWinMgrRule* previous = nullptr;
    WinRect rect;
    std::uint16_t flags = 0;
    std::uint32_t control_id = 0;
    std::int32_t parameter = 0;
    CWinMgrRule* parent = nullptr;  // set when linked

    CWinMgrRule() = default;
    CWinMgrRule(std::uint16_t f, std::uint32_t id, std::int32_t p) : flags(f), control_id(id), parameter(p) {}

    int Type() const { return flags & 0x0F; }
    bool IsTableEnd() const { return flags == 0; }
    bool IsGroupEnd() const { return flags == GroupEnd; }
    bool IsGroup() const { return (flags & 0xF0) != 0 && flags != GroupEnd; }
    bool IsTopToBottom() const { return (flags & 0xF0) == GroupTopToBottom; }
};

struct WinMgrSizeInfo {
    int avail_width = 0, avail_height = 0;
    int desired_width = 0, desired_height = 0;
    int min_width = 0, min_height = 0;
    int max_width = kWinMgrUnlimited, max_height = kWinMgrUnlimited;
};

// The record a WM_WINMGR message points to (lParam); wParam is the control id.
struct WinMgrQuery {
    std::uintptr_t sender = 0;  // always 0
    std::uint32_t control_id = 0;
    std::uint32_t code = 0;  // 1 size query, 2 sizer bar moved
    WinMgrSizeInfo size;     // code 1
    int dx = 0, dy = 0;      // code 2
};
inline constexpr std::uint32_t kWinMgrQuerySize = 1;
inline constexpr std::uint32_t kWinMgrSizerMoved = 2;

// What the layout needs of the window it lays out.
class IWinMgrWindow {
  public:
    virtual ~IWinMgrWindow() = default;
    virtual WinRect ClientRect() = 0;
    virtual bool IsVisible() = 0;
    virtual bool HasControl(std::uint32_t id) = 0;
    virtual bool IsControlVisible(std::uint32_t id) = 0;
    // The control's rectangle in the window's client coordinates.
    virtual WinRect ControlRect(std::uint32_t id) = 0;
    // WM_WINMGR code 1 to the window itself, then to the control; true when answered.
    virtual bool AskWindowForSize(std::uint32_t id, WinMgrSizeInfo* info) = 0;
    virtual bool AskControlForSize(std::uint32_t id, WinMgrSizeInfo* info) = 0;
    // One batch of moves: Begin, then Move/Invalidate per record, then End.
    virtual void BeginMoves(int count) {}
    virtual void MoveControl(std::uint32_t id, const WinRect& rect) = 0;
    virtual void InvalidateRect(const WinRect& rect) {}
    virtual void EndMoves() {}
    // Extra size of the frame around the client area (caption, borders); 0 for child windows.
    virtual int FrameExtraWidth() { return 0; }
    virtual int FrameExtraHeight() { return 0; }
};

struct WinMgrMinMax {
    int min_track_width = 0, min_track_height = 0;
    int max_track_width = kWinMgrUnlimited, max_track_height = kWinMgrUnlimited;
};

class CWinMgr {
  public:
    explicit CWinMgr(CWinMgrRule* table);
    virtual ~CWinMgr() = default;

    // False for a malformed table (see TableError); such a manager lays nothing out.
    bool IsValid() const { return table_ != nullptr; }
    const std::string& TableError() const { return error_; }
    CWinMgrRule* Root() const { return table_; }

    CWinMgrRule* FindRule(std::uint32_t control_id) const;
    virtual void ReadControlRects(IWinMgrWindow* window);
    void InitToFitSizes(IWinMgrWindow* window);
    void LayoutClient(IWinMgrWindow* window);
    virtual void MoveControls(IWinMgrWindow* window);
    virtual void GetSizeLimits(WinMgrSizeInfo* info, CWinMgrRule* rule, IWinMgrWindow* window);
    virtual void LayoutGroup(CWinMgrRule* group, IWinMgrWindow* window);
    virtual void AdjustRuleSize(CWinMgrRule* rule, bool top_to_bottom, int* remaining, IWinMgrWindow* window);
    virtual void PositionGroupChildren(CWinMgrRule* group, const WinRect& rc, bool top_to_bottom);
    void GetMinMaxInfo(IWinMgrWindow* window, WinMgrMinMax* minmax);
    void AddFrameMetrics(IWinMgrWindow* window, WinMgrSizeInfo* info);
    void MoveSplitter(CWinMgrRule* sizer, int dx, int dy, IWinMgrWindow* window);
    bool QueryControlSize(WinMgrSizeInfo* info, IWinMgrWindow* window, std::uint32_t control_id);

    // Checks a table's shape; false with the reason when it is malformed.
    static bool ValidateTable(const CWinMgrRule* table, std::string* error);

  private:
    bool LinkRules();

    CWinMgrRule* table_;
    std::string error_;
};

namespace controls {

// Where a sizer bar between `prev` and `next` may put the boundary (parent client coordinates):
// from the two neighbours' rectangles and size limits.
WinRect SizerAllowedRect(const WinRect& prev, const WinMgrSizeInfo& prev_limits, const WinRect& next,
                         const WinMgrSizeInfo& next_limits);

// Clamps a drag point into `limits` and keeps only the bar's axis: a horizontal bar moves in y,
// a vertical bar in x (the other coordinate stays `start`'s).
struct DragPoint {
    int x = 0, y = 0;
    bool operator==(const DragPoint&) const = default;
};
DragPoint ClampSizerPoint(DragPoint p, const WinRect& limits, bool horizontal_bar, DragPoint start);

}  // namespace controls
