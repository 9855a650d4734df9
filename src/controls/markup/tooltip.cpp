/*
 * Turns a tool's HTML text into a balloon picture and shows it in a popup window. The
 * application-wide event filter passes the owner's mouse and key events to RelayEvent, which hands
 * them to model_ as moves, clicks or hiding events in screen coordinates. The model was given this
 * object as its host, through which windows are looked up, timers run and the balloon is shown,
 * faded or hidden. Showing renders everything into picture_, and painting, hit testing and fading
 * then work from that stored picture. Create must succeed before there is a window or a filter;
 * transparent_, settled there, chooses between a blended picture and a shaped window.
 */
#include "controls/markup/tooltip.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/display.h>
#include <wx/eventfilter.h>
#include <wx/frame.h>
#include <wx/region.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/statbox.h>

#include <algorithm>

#include "controls/markup/html_canvas_wx.h"
#include "controls/model/resources.h"
#include "controls/resource_images.h"
#include "controls/window_message.h"
#include "core/string_table.h"
#include "platform/url_opener.h"

namespace {

HtmlPoint ToHtml(const wxPoint& p) {
    return HtmlPoint{p.x, p.y};
}

// The id is the window's address, so null becomes 0 and WindowOf turns it back. It doesn't keep
// the window alive: an id must not be used after its window is destroyed.
TooltipWindowId IdOf(wxWindow* w) {
    return reinterpret_cast<TooltipWindowId>(w);
}
wxWindow* WindowOf(TooltipWindowId id) {
    return reinterpret_cast<wxWindow*>(id);
}

// The union of every monitor's area.
HtmlRect ScreenArea() {
    wxRect all;
    for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) all.Union(wxDisplay(i).GetGeometry());
    if (all.IsEmpty()) all = wxRect(0, 0, 1024, 768);
    // wxRect's right and bottom are the last pixels inside, while HtmlRect's edges lie one past
    // them: a screen 1024 wide at 0 has GetRight() 1023 and gives 1024 here.
    return HtmlRect{all.GetLeft(), all.GetTop(), all.GetRight() + 1, all.GetBottom() + 1};
}

// The balloon's outline as a window region, one rectangle per run of a row.
wxRegion OutlineRegion(const BalloonShape& shape, int width, int height) {
    const std::vector<std::uint8_t> inside = RasterizeBalloon(shape, width, height);
    wxRegion region;
    for (int y = 0; y < height; ++y) {
        int x = 0;
        // Each pass skips the pixels outside, then measures the run inside. A row 0 0 1 1 1 0
        // gives start 2 and x 5, so a rectangle 3 wide; the next pass reaches the end with start
        // equal to x and adds nothing.
        while (x < width) {
            while (x < width && !inside[static_cast<std::size_t>(y) * width + x]) ++x;
            const int start = x;
            while (x < width && inside[static_cast<std::size_t>(y) * width + x]) ++x;
            if (x > start) region.Union(start, y, x - start, 1);
        }
    }
    return region;
}

ColorRef FromWx(const wxColour& c) {
    return MakeColorRef(c.Red(), c.Green(), c.Blue());
}

}  // namespace

unsigned TooltipNotifyMessage() {
    return 0x004E;
}

std::optional<Surface> ResourceHtmlResources::LoadBitmap(int id) {
    // Looked up first, so an unknown id gives nullopt and the loader is never asked for it.
    if (!controls::FindResourceQuietly(controls::ResourceKind::kBitmap, id)) return std::nullopt;
    return SurfaceFromImage(LoadResourceImage(id, -1, -1));
}

std::optional<Surface> ResourceHtmlResources::LoadIcon(int id, int width, int height) {
    if (!controls::FindResourceQuietly(controls::ResourceKind::kIcon, id)) return std::nullopt;
    const int w = width > 0 ? width : IconSize();
    const int h = height > 0 ? height : IconSize();
    // The icon is loaded for the larger side and then brought to the exact size. A request for 16
    // by 32 loads at 32 and, if that comes back as 32 by 32, is rescaled to 16 by 32.
    wxImage image = wxBitmap(LoadResourceIcon(id, std::max(w, h))).ConvertToImage();
    if (image.GetWidth() != w || image.GetHeight() != h) image.Rescale(w, h, wxIMAGE_QUALITY_HIGH);
    return SurfaceFromImage(image, true);
}

std::string ResourceHtmlResources::LoadString(int id) {
    return LoadTarvoString(id);
}

// Works in a fixed order, since each step needs the one before: the text's size gives the body,
// the body gives the placement, and the placement gives the window size and outline. Then
// background, text and frame are painted on top of each other. The result holds both the plain
// balloon and the version blended with shadow and transparency.
TooltipPicture RenderTooltipPicture(CPPHtmlDrawer& drawer, const TooltipTool& tool, HtmlPoint point,
                                    const TooltipSizes& sizes, const TooltipShadow& shadow,
                                    const HtmlRect& screen, int transparency, ColorRef border_colour,
                                    int border_width, int border_height) {
    TooltipPicture out;
    HtmlSize size;
    {
        // Measuring needs a device context but draws nothing that is kept, so one pixel is enough.
        wxBitmap scratch(1, 1, 24);
        wxMemoryDC dc(scratch);
        WxHtmlCanvas canvas(dc);
        size = drawer.Measure(canvas, tool.text);
    }
    const int mx = sizes[TOOLTIP_MARGIN_X], my = sizes[TOOLTIP_MARGIN_Y];
    // Text and body share one origin. A text of 100 by 20 with margins 10 and 5 gives text 10, 5,
    // 110, 25 and body 0, 0, 120, 30; PlaceTooltip's own rectangles are used from there on.
    const HtmlRect text{mx, my, mx + size.cx, my + size.cy};
    const HtmlRect body{0, 0, size.cx + 2 * mx, size.cy + 2 * my};
    out.placement = PlaceTooltip(tool.placement, point, body, text, sizes, screen);
    // A bitmap can't have a zero side, so an empty result still gets one pixel.
    const int w = std::max(1, out.placement.window.Width());
    const int h = std::max(1, out.placement.window.Height());
    out.shape = MakeBalloonRegion(out.placement.placement, out.placement.anchor, w, h, sizes);

    Surface background = PaintBalloonBackground(w, h, out.placement.body, out.placement.placement, tool);
    wxBitmap bitmap(ImageFromSurface(background), 24);
    {
        // The inner block ends the memory DC's hold on the bitmap; it must be released before
        // ConvertToImage reads the pixels.
        wxMemoryDC dc(bitmap);
        WxHtmlCanvas canvas(dc);
        drawer.Draw(canvas, tool.text, out.placement.text);
    }
    Surface balloon = SurfaceFromImage(bitmap.ConvertToImage());
    FrameBalloon(balloon, out.shape, border_colour, border_width, border_height);
    out.balloon = ImageFromSurface(balloon);
    out.composed = ImageFromSurface(ComposeBalloonRgba(balloon, out.shape, shadow, transparency), true);
    return out;
}

// Relays the owner's mouse and key events (and the application losing the focus) to the
// tooltip before any handler sees them, the way a message pre-translation would.
class CPPToolTip::OwnerFilter : public wxEventFilter {
  public:
    // wxWidgets keeps the bare pointer in a global list, so the destructor has to take it out
    // again.
    explicit OwnerFilter(CPPToolTip& tip) : tip_(tip) { wxEvtHandler::AddFilter(this); }
    ~OwnerFilter() override { wxEvtHandler::RemoveFilter(this); }

    int FilterEvent(wxEvent& event) override {
        const wxEventType type = event.GetEventType();
        if (type == wxEVT_ACTIVATE_APP) {
            if (!static_cast<wxActivateEvent&>(event).GetActive()) tip_.HideNow();
            return Event_Skip;
        }
        if (type == wxEVT_MOTION || type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_DCLICK ||
            type == wxEVT_RIGHT_DOWN || type == wxEVT_RIGHT_DCLICK || type == wxEVT_MIDDLE_DOWN ||
            type == wxEVT_MIDDLE_DCLICK || type == wxEVT_MOUSEWHEEL || type == wxEVT_KEY_DOWN) {
            auto* window = wxDynamicCast(event.GetEventObject(), wxWindow);
            if (window && tip_.BelongsToOwner(window)) tip_.RelayEvent(event);
        }
        // Event_Skip lets normal processing go on: the filter watches events and consumes none.
        return Event_Skip;
    }

  private:
    CPPToolTip& tip_;
};

namespace {

// The desktop's tooltip colours, unless its theme draws tooltips dark (GTK's default theme
// does): the balloons' texts bring their own colours made for a light balloon (red titles,
// blue links) and plain text is drawn in the window text colour, so on a dark balloon they
// would be unreadable. Then the balloon is the classic pale yellow with a black border.
bool DarkTooltips() { return wxSystemSettings::GetColour(wxSYS_COLOUR_INFOBK).GetLuminance() < 0.5; }

wxColour BalloonBackground() {
    return DarkTooltips() ? wxColour(255, 255, 225) : wxSystemSettings::GetColour(wxSYS_COLOUR_INFOBK);
}

wxColour BalloonBorder() {
    return DarkTooltips() ? *wxBLACK : wxSystemSettings::GetColour(wxSYS_COLOUR_INFOTEXT);
}

}  // namespace

CPPToolTip::CPPToolTip()
    : model_(std::make_unique<CPPToolTipModel>(static_cast<ITooltipHost&>(*this), FromWx(BalloonBackground()))),
      drawer_(WxSystemColour),
      border_colour_(FromWx(BalloonBorder())) {
    drawer_.SetResources(&resources_);
}

CPPToolTip::~CPPToolTip() {
    // The filter goes first, so no event is relayed to an object being torn down. The timers name
    // this window as their handler and are stopped for the same reason.
    filter_.reset();
    for (auto& [id, timer] : timers_) timer->Stop();
}

bool CPPToolTip::Create(wxWindow* parent, bool balloon) {
    if (!parent) return false;
    // A transparent background must be asked for before the window exists.
    transparent_ = parent->IsTransparentBackgroundSupported();
    if (transparent_) SetBackgroundStyle(wxBG_STYLE_TRANSPARENT);
    // SetShape works only on a window created with wxFRAME_SHAPED, so the style is asked for
    // exactly when there is no transparency.
    if (!wxPopupWindow::Create(parent, wxBORDER_NONE | (transparent_ ? 0 : wxFRAME_SHAPED))) return false;
    if (!transparent_) SetBackgroundStyle(wxBG_STYLE_PAINT);
    owner_ = parent;
    model_->SetBalloonSizes(balloon);
    drawer_.SetRepaintTarget([this](int) {
        // Handled as its own message, after the cursor handling that changed the hot link.
        SendWindowMessage(this, kTooltipRepaintMessage);
    });
    drawer_.SetLinkTarget([this](const std::string& target) {
        // The message carries the address of `target`, not a copy: a receiver that wants to keep
        // the string must copy it.
        if (link_window_) SendWindowMessage(link_window_, link_message_, reinterpret_cast<std::intptr_t>(&target), link_lparam_);
    });
    drawer_.SetOpenTarget([](const std::string& url) { platform::OpenUrl(url); });
    Bind(wxEVT_PAINT, &CPPToolTip::OnPaint, this);
    Bind(wxEVT_TIMER, &CPPToolTip::OnTimerEvent, this);
    Bind(wxEVT_MOTION, &CPPToolTip::OnMotion, this);
    Bind(controls::EVT_WINDOW_MESSAGE, [this](controls::WindowMessageEvent& e) {
        if (e.GetMessage() != kTooltipRepaintMessage) {
            e.Skip();
            return;
        }
        // A hot link changed: draw the text again, fully opaque.
        if (repaint_on_hot_link_ && IsShown()) {
            // Renders the whole picture again at the same point, because the hot link's look is
            // part of the stored pixels.
            ShowTooltip(shown_at_, model_->DisplayedTool(), 0);
        }
        e.SetResult(1);
    });
    // Comes last, when the window and owner_ that BelongsToOwner compares with are set. A failed
    // Create therefore leaves no filter behind.
    filter_ = std::make_unique<OwnerFilter>(*this);
    return true;
}

void CPPToolTip::AddTool(wxWindow* window, const std::string& text, const HtmlRect* rect, std::uint32_t id) {
    model_->AddTool(IdOf(window), text, rect, id);
}

void CPPToolTip::AddToolInfo(wxWindow* window, const TooltipTool& tool) {
    model_->AddToolInfo(IdOf(window), tool);
}

void CPPToolTip::SetShadow(int dx, int dy, int darkness, bool soft, int blur_x, int blur_y) {
    shadow_ = TooltipShadow{dx, dy, std::min(darkness, 100), soft, blur_x, blur_y};
}

void CPPToolTip::SetLinkTarget(wxWindow* window, unsigned message, std::intptr_t lparam) {
    link_window_ = window;
    link_message_ = window ? message : 0;
    link_lparam_ = window ? lparam : 0;
}

void CPPToolTip::RelayEvent(wxEvent& event) {
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_KEY_DOWN) {
        model_->RelayHidingEvent();
        return;
    }
    auto* mouse = dynamic_cast<wxMouseEvent*>(&event);
    auto* window = wxDynamicCast(event.GetEventObject(), wxWindow);
    if (!mouse || !window) return;
    // Mouse positions are relative to the window that received the event, which may be any
    // descendant of the owner; screen coordinates make them comparable.
    const HtmlPoint screen = ToHtml(window->ClientToScreen(mouse->GetPosition()));
    if (type == wxEVT_MOTION) {
        model_->RelayMouseMove(screen);
    } else if (type == wxEVT_LEFT_DOWN) {
        model_->RelayLeftButtonDown(screen);
    } else {
        // The remaining relayed events land here: double clicks, right and middle buttons, and the
        // wheel.
        model_->RelayHidingEvent();
    }
}

void CPPToolTip::PopupStringAt(wxPoint screen, int string_id, int icon_id, int icon_cx, int icon_cy) {
    PopupTextAt(screen, LoadTarvoString(string_id), icon_id, icon_cx, icon_cy);
}

void CPPToolTip::PopupTextAt(wxPoint screen, const std::string& text, int icon_id, int icon_cx, int icon_cy) {
    model_->PopupTextAt(ToHtml(screen), text, icon_id, icon_cx, icon_cy);
}

void CPPToolTip::PopupAt(wxPoint screen, const TooltipTool& tool) {
    model_->PopupAt(ToHtml(screen), tool);
}

bool CPPToolTip::BelongsToOwner(wxWindow* window) const {
    for (wxWindow* w = window; w; w = w->GetParent()) {
        // Compared before the top-level test, so an owner that is itself a frame still matches. A
        // dialog opened from the owner does not: the walk stops at the dialog and never reaches
        // its parent.
        if (w == owner_ || w == this) return true;
        if (w->IsTopLevel()) return false;
    }
    return false;
}

bool CPPToolTip::IsCursorOverTooltip() {
    if (!IsShown() || !picture_.balloon.IsOk()) return false;
    // The window is shaped (or transparent outside the balloon): only the outline counts.
    const HtmlPoint cursor = CursorPos();
    // Qualified because this class's own ScreenToClient, which takes a window id, hides the one
    // from wxWindow.
    const wxPoint p = wxWindow::ScreenToClient(wxPoint(cursor.x, cursor.y));
    return picture_.shape.Contains(p.x, p.y);
}

void CPPToolTip::StartTimer(int id, int milliseconds) {
    auto& timer = timers_[id];
    if (!timer) timer = std::make_unique<wxTimer>(this, id);
    // The timer repeats until KillTimer, and starting an id again restarts the same object with
    // the new interval. Zero or negative intervals become 1 ms.
    timer->Start(std::max(milliseconds, 1), wxTIMER_CONTINUOUS);
}

void CPPToolTip::KillTimer(int id) {
    // Stopped but kept in the map, so a timer can be killed from its own handler without
    // destroying the object whose event is running.
    if (auto it = timers_.find(id); it != timers_.end()) it->second->Stop();
}

HtmlPoint CPPToolTip::CursorPos() {
    return ToHtml(cursor_source_ ? cursor_source_() : wxGetMousePosition());
}

TooltipWindowId CPPToolTip::ChildWindowAt(HtmlPoint screen) {
    if (!owner_) return 0;
    const wxPoint p(screen.x, screen.y);
    // Depth first, a window before its children: the outermost child under the point wins.
    std::function<wxWindow*(wxWindow*)> find = [&](wxWindow* parent) -> wxWindow* {
        for (wxWindow* child : parent->GetChildren()) {
            // A skipped child is left out with everything inside it, since the search below is not
            // reached.
            if (child == this || child->IsTopLevel() || !child->IsShown() || !child->IsEnabled()) continue;
            // (The language's cast: the toolkit's casts down before it checks.)
            if (dynamic_cast<wxStaticBox*>(child)) continue;
            if (child->GetScreenRect().Contains(p)) return child;
            // Reached only when the child's own rectangle misses the point. With a button inside a
            // panel, a point on the button gives the panel.
            if (wxWindow* inner = find(child)) return inner;
        }
        return nullptr;
    };
    wxWindow* hit = find(owner_);
    return IdOf(hit ? hit : owner_);
}

TooltipWindowId CPPToolTip::ParentOf(TooltipWindowId window) {
    wxWindow* w = WindowOf(window);
    // The climb ends at a top-level window with 0, so it never crosses into the window that opened
    // a dialog.
    return w && !w->IsTopLevel() ? IdOf(w->GetParent()) : 0;
}

HtmlPoint CPPToolTip::ScreenToClient(TooltipWindowId window, HtmlPoint screen) {
    wxWindow* w = WindowOf(window);
    if (!w) return screen;
    wxPoint p = w->ScreenToClient(wxPoint(screen.x, screen.y));
    // Adds the scroll offset, giving a place in the scrolled content: client y 10 in a window
    // scrolled down by 200 pixels becomes 210.
    if (auto* scrolled = dynamic_cast<wxScrollHelper*>(w)) p = scrolled->CalcUnscrolledPosition(p);
    return ToHtml(p);
}

void CPPToolTip::NotifyDisplay(TooltipWindowId tool_window, HtmlPoint& point, TooltipTool& tool) {
    if (!owner_) return;
    TooltipDisplayInfo info;
    // The owner gets pointers to the caller's point and tool, so it can change both in place.
    // `info` lives on this stack frame, so nothing may hold on to it after the message returns.
    info.from = this;
    info.id = GetId();
    info.tool_window = WindowOf(tool_window);
    info.point = &point;
    info.tool = &tool;
    SendWindowMessage(owner_, TooltipNotifyMessage(), GetId(), reinterpret_cast<std::intptr_t>(&info));
}

void CPPToolTip::ShowTooltip(HtmlPoint point, const TooltipTool& tool, int transparency) {
    shown_at_ = point;
    paint_transparency_ = transparency;
    TooltipShadow shadow = shadow_;
    if (!transparent_) shadow.dx = shadow.dy = 0;  // no compositor: no shadow to blend
    picture_ = RenderTooltipPicture(drawer_, tool, point, model_->Sizes(), shadow, ScreenArea(), transparency,
                                    border_colour_, border_width_, border_height_);
    const wxImage& shown = transparent_ ? picture_.composed : picture_.balloon;
    // The anchor is the place in the picture that must land on `point`: with point 300, 200 and
    // anchor 20, 40 the window goes to 280, 160.
    wxWindow::SetSize(point.x - picture_.placement.anchor.x, point.y - picture_.placement.anchor.y, shown.GetWidth(),
            shown.GetHeight());
    if (!transparent_) {
        SetShape(OutlineRegion(picture_.shape, shown.GetWidth(), shown.GetHeight()));
        // Transparency is a percentage and the window wants opacity from 0 to 255: 0 gives 255, 25
        // gives 191, 100 gives 0.
        if (CanSetTransparent()) SetTransparent(static_cast<wxByte>(255 * (100 - transparency) / 100));
    }
    if (!IsShown()) Show();
    Raise();
    Refresh(false);
}

// Changes only the transparency. The blended picture is composed again from the stored balloon,
// without measuring or drawing the text, and the value is remembered even when nothing is shown.
void CPPToolTip::PaintTooltip(int transparency) {
    paint_transparency_ = std::clamp(transparency, 0, 100);
    if (!IsShown() || !picture_.balloon.IsOk()) return;
    if (transparent_) {
        TooltipShadow shadow = shadow_;
        picture_.composed = ImageFromSurface(
            ComposeBalloonRgba(SurfaceFromImage(picture_.balloon), picture_.shape, shadow, paint_transparency_),
            true);
    } else if (CanSetTransparent()) {
        SetTransparent(static_cast<wxByte>(255 * (100 - paint_transparency_) / 100));
    }
    Refresh(false);
}

void CPPToolTip::HideTooltipWindow() {
    if (IsShown()) Hide();
    // With an empty picture, IsCursorOverTooltip answers false and CurrentBitmap returns an
    // invalid bitmap, which OnPaint leaves undrawn.
    picture_ = TooltipPicture{};
}

void CPPToolTip::MoveTooltipTo(HtmlPoint top_left) {
    Move(top_left.x, top_left.y);
}

void CPPToolTip::ClickTooltip(HtmlPoint screen) {
    const wxPoint p = wxWindow::ScreenToClient(wxPoint(screen.x, screen.y));
    drawer_.OnClick(HtmlPoint{p.x, p.y});
}

// The argument is unused: transparency is already in the composed picture or set on the window
// itself.
wxBitmap CPPToolTip::CurrentBitmap(int) {
    const wxImage& shown = transparent_ ? picture_.composed : picture_.balloon;
    return shown.IsOk() ? wxBitmap(shown) : wxBitmap();
}

void CPPToolTip::OnPaint(wxPaintEvent&) {
    // A paint handler must create its wxPaintDC even when there is nothing to draw. The bitmap is
    // fetched after the model's call, so a picture replaced during that call is the one painted.
    wxPaintDC dc(this);
    model_->OnPaint();
    wxBitmap bitmap = CurrentBitmap(paint_transparency_);
    if (bitmap.IsOk()) dc.DrawBitmap(bitmap, 0, 0, transparent_);
}

void CPPToolTip::OnTimerEvent(wxTimerEvent& event) {
    model_->OnTimer(event.GetId());
}

void CPPToolTip::OnMotion(wxMouseEvent& event) {
    // The drawer changes the hot link (and asks for a repaint) and says whether a link is here.
    const bool link = drawer_.OnSetCursor(HtmlPoint{event.GetX(), event.GetY()});
    SetCursor(link ? wxCursor(wxCURSOR_HAND) : wxCursor(wxCURSOR_ARROW));
    event.Skip();
}
