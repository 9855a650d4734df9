// The layout manager (controls/model/win_mgr.h) on real windows, and CSizerBar, the splitter
// that sits in a rule table between two rules.
//
// WxWinMgrWindow shows a wxWindow to the engine: its direct children by id, their visibility
// and rectangles, WM_WINMGR size queries (to the window first, then to the control, with
// SendWindowMessage), and one frozen batch of moves.
//
// CSizerBar: pressing the mouse on the bar starts a drag; a thin tracker window follows the
// cursor within the limits the two neighbours' sizes allow (GTK cannot draw inverted on the
// screen); releasing the button sends the parent WM_WINMGR code 2 with the offsets. Escape or
// the loss of the mouse capture ends the drag silently. The parent then calls
// CWinMgr::MoveSplitter and CWinMgr::MoveControls.
//
// Threading: UI thread only. Ownership: the bar keeps a pointer to the layout manager, which
// belongs to the parent window and outlives the bar.
#pragma once

#include <wx/window.h>

// wx's weak references need the window class declared first.
#include <wx/weakref.h>

#include "controls/model/win_mgr.h"

class WxWinMgrWindow : public IWinMgrWindow {
  public:
    explicit WxWinMgrWindow(wxWindow* window) : window_(window) {}

    WinRect ClientRect() override;
    bool IsVisible() override;
    bool HasControl(std::uint32_t id) override;
    bool IsControlVisible(std::uint32_t id) override;
    WinRect ControlRect(std::uint32_t id) override;
    bool AskWindowForSize(std::uint32_t id, WinMgrSizeInfo* info) override;
    bool AskControlForSize(std::uint32_t id, WinMgrSizeInfo* info) override;
    void BeginMoves(int count) override;
    void MoveControl(std::uint32_t id, const WinRect& rect) override;
    void InvalidateRect(const WinRect& rect) override;
    void EndMoves() override;
    int FrameExtraWidth() override;
    int FrameExtraHeight() override;

    // The direct child with this id, or null (0 and the spacer id name none).
    wxWindow* Child(std::uint32_t id) const;

  private:
    bool Ask(wxWindow* target, std::uint32_t id, WinMgrSizeInfo* info);
    wxWindow* window_;
};

// Answers a WM_WINMGR size query (code 1) from a control: fills `query` and returns true.
bool AnswerWinMgrSize(std::intptr_t lparam, int desired_w, int desired_h, int min_w, int min_h);

class CSizerBar : public wxWindow {
  public:
    CSizerBar() = default;
    ~CSizerBar() override;
    // A bar at `rect` of `parent` whose moves apply to `mgr`'s rule with id `id`.
    bool Create(long style, wxWindow* parent, CWinMgr* mgr, int id, const wxRect& rect);

    // Sends the parent WM_WINMGR code 2 with the offsets.
    void NotifyMoved(int dx, int dy);

    bool IsDragging() const { return dragging_; }
    // 1 horizontal (wider than high), 0 vertical, decided on first use.
    int Orientation();

  private:
    void OnLeftDown(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void EndDrag();
    controls::DragPoint Constrain(wxPoint p) const;
    void PlaceTracker();

    CWinMgr* mgr_ = nullptr;
    int orientation_ = -1;
    bool dragging_ = false;
    controls::DragPoint start_, current_;
    WinRect limits_;
    wxWindow* tracker_ = nullptr;
    wxWindowRef focus_before_;
};
