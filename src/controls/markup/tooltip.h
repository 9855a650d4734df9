// The balloon tooltip window (CPPToolTip): markup text in a rounded balloon with an anchor and
// a soft shadow, over the album, contact and thumbnail panes, and the main frame's pop-ups
// shown by code (the inbox notice with its link).
//
// The show/hide logic lives in CPPToolTipModel (window-free); this class is its host: real
// timers, the cursor, the owner's windows, and the picture. The owner's mouse and key events
// reach the tooltip through an event filter limited to the owner's windows and the tooltip
// itself; RelayEvent stays for callers that forward events by hand.
//
// Before the balloon shows, the owner (with SetNotify(true)) receives the display notice
// synchronously: a TooltipNotifyMessage() message with a TooltipDisplayInfo record in lParam,
// whose text and point it may change. A hot link changing under the cursor repaints the
// tooltip (message 1125); a click on a link either sends the link target's message or opens
// an http, https or mailto address through the platform's launcher.
//
// The look: with a compositor the balloon, its text, border and soft shadow are one image
// with alpha on a transparent window; without one the window takes the balloon's shape,
// opaque and without the shadow. Fades use the composed alpha where the window is
// transparent and the window's transparency otherwise.
//
// Threading: UI thread only. The window belongs to its parent (destroyed with it); the tools'
// texts are copies.
#pragma once

#include <wx/image.h>
#include <wx/popupwin.h>
#include <wx/timer.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "controls/model/markup/html_drawer.h"
#include "controls/model/markup/tooltip_compose.h"
#include "controls/model/markup/tooltip_model.h"

// The notice code of TooltipDisplayInfo and the hot-link repaint message.
inline constexpr unsigned PPTN_DISPLAY = 1124;
inline constexpr unsigned kTooltipRepaintMessage = 1125;

// The number of the notification message that carries TooltipDisplayInfo (WM_NOTIFY).
unsigned TooltipNotifyMessage();

// The display notice: sent to the owner before the balloon shows; the owner may change the
// point (screen coordinates) and any member of the tool, above all the text.
struct TooltipDisplayInfo {
    wxWindow* from = nullptr;  // the tooltip
    int id = 0;                // its window id
    unsigned code = PPTN_DISPLAY;
    wxWindow* tool_window = nullptr;
    HtmlPoint* point = nullptr;
    TooltipTool* tool = nullptr;
};

// The tooltip's own pictures and texts by id from the program's resources.
class ResourceHtmlResources : public IHtmlResources {
  public:
    std::optional<Surface> LoadBitmap(int id) override;
    std::optional<Surface> LoadIcon(int id, int width, int height) override;
    std::string LoadString(int id) override;
};

// What the balloon looks like for one tool at one point: computed off screen, so that tests
// and the window share it.
struct TooltipPicture {
    TooltipPlacement placement;
    BalloonShape shape;
    wxImage balloon;  // opaque, window size without the shadow
    wxImage composed; // with alpha, larger by the shadow offset
};
TooltipPicture RenderTooltipPicture(CPPHtmlDrawer& drawer, const TooltipTool& tool, HtmlPoint point,
                                    const TooltipSizes& sizes, const TooltipShadow& shadow,
                                    const HtmlRect& screen, int transparency, ColorRef border_colour,
                                    int border_width = 1, int border_height = 1);

class CPPToolTip : public wxPopupWindow, private ITooltipHost {
  public:
    CPPToolTip();
    ~CPPToolTip() override;

    // Creates the (hidden) window over `parent`, its owner.
    bool Create(wxWindow* parent, bool balloon);
    // A tooltip never takes the keyboard. As a child that could, it would also make its owner
    // (a panel) hand its own focus on to its children, so that the owner could never be
    // focused at all.
    bool AcceptsFocus() const override { return false; }
    bool AcceptsFocusFromKeyboard() const override { return false; }

    void SetNotify(bool on) { model_->SetNotify(on); }
    void AddTool(wxWindow* window, const std::string& text, const HtmlRect* rect = nullptr, std::uint32_t id = 0);
    void AddToolInfo(wxWindow* window, const TooltipTool& tool);
    void RemoveAllTools() { model_->RemoveAllTools(); }
    void SetDelayTime(int kind, int milliseconds) { model_->SetDelayTime(kind, milliseconds); }
    void SetDefaultBehaviour(std::uint32_t bits) { model_->SetDefaultBehaviour(bits); }
    void SetDefaultEffect(int effect, std::uint8_t granularity) { model_->SetDefaultEffect(effect, granularity); }
    void SetTransparency(int percent) { model_->SetTransparency(percent); }
    void SetSize(int index, int value) { model_->SetSize(index, value); }
    void SetBalloonSizes(bool balloon) { model_->SetBalloonSizes(balloon); }
    void SetShadow(int dx, int dy, int darkness, bool soft, int blur_x, int blur_y);
    // A "msg" link sends (message, the link's text as a const std::string* in wParam, lparam)
    // to `window`; a null window clears the target.
    void SetLinkTarget(wxWindow* window, unsigned message, std::intptr_t lparam);

    // The owner's events, when they are not relayed by the filter.
    void RelayEvent(wxEvent& event);
    void HideTooltip() { model_->HideTooltip(); }
    void HideNow() { model_->HideNow(); }
    void PopupStringAt(wxPoint screen, int string_id, int icon_id, int icon_cx, int icon_cy);
    void PopupTextAt(wxPoint screen, const std::string& text, int icon_id, int icon_cx, int icon_cy);
    void PopupAt(wxPoint screen, const TooltipTool& tool);

    const CPPToolTipModel& Model() const { return *model_; }
    CPPToolTipModel& Model() { return *model_; }
    CPPHtmlDrawer& Drawer() { return drawer_; }
    // The picture of the current showing (empty while hidden); for tests.
    const TooltipPicture& Picture() const { return picture_; }
    bool UsesTransparentWindow() const { return transparent_; }
    // Where the pointer is; the toolkit's pointer by default (tests give their own).
    void SetCursorSource(std::function<wxPoint()> source) { cursor_source_ = std::move(source); }

    // ITooltipHost, public for the event filter and tests.
    bool IsCursorOverTooltip() override;

  private:
    class OwnerFilter;

    void StartTimer(int id, int milliseconds) override;
    void KillTimer(int id) override;
    HtmlPoint CursorPos() override;
    bool IsTooltipVisible() override { return IsShown(); }
    TooltipWindowId ChildWindowAt(HtmlPoint screen) override;
    TooltipWindowId ParentOf(TooltipWindowId window) override;
    HtmlPoint ScreenToClient(TooltipWindowId window, HtmlPoint screen) override;
    void NotifyDisplay(TooltipWindowId tool_window, HtmlPoint& point, TooltipTool& tool) override;
    void ShowTooltip(HtmlPoint point, const TooltipTool& tool, int transparency) override;
    void PaintTooltip(int transparency) override;
    void HideTooltipWindow() override;
    void MoveTooltipTo(HtmlPoint top_left) override;
    void ClickTooltip(HtmlPoint screen) override;

    bool BelongsToOwner(wxWindow* window) const;
    void OnPaint(wxPaintEvent& event);
    void OnTimerEvent(wxTimerEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnAppActivate(wxActivateEvent& event);
    wxBitmap CurrentBitmap(int transparency);

    std::unique_ptr<CPPToolTipModel> model_;
    CPPHtmlDrawer drawer_;
    ResourceHtmlResources resources_;
    wxWindow* owner_ = nullptr;
    std::unique_ptr<OwnerFilter> filter_;
    std::map<int, std::unique_ptr<wxTimer>> timers_;
    TooltipShadow shadow_;
    ColorRef border_colour_ = 0;
    int border_width_ = 1, border_height_ = 1;
    bool repaint_on_hot_link_ = true;
    bool transparent_ = false;
    int paint_transparency_ = 0;
    HtmlPoint shown_at_{};
    TooltipPicture picture_;
    wxWindow* link_window_ = nullptr;
    unsigned link_message_ = 0;
    std::intptr_t link_lparam_ = 0;
    std::function<wxPoint()> cursor_source_;
};
