/*
 * Shows one picture at a zoom above an optional toolbar, turning mouse and tool input into view
 * changes or queued owner events. The view state (window size, picture size, zoom, scroll) is what
 * painting works from: zooming and dragging change it and ask for a repaint, and the paint derives
 * its rectangles from it. The scaled visible part is kept as a bitmap and resampled only when it
 * no longer matches. The outer window handles layout and commands, the inner one the picture
 * reference and dragging. Create must succeed before pictures or commands are passed in.
 */
#include "controls/vr_viewer.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>

#include <string>

#include "controls/resource_images.h"
#include "controls/theme.h"
#include "core/string_table.h"

wxDEFINE_EVENT(EVT_VIEWER_COMMAND, wxCommandEvent);

namespace {

constexpr int kToolImageWidth = 30;
constexpr int kToolImageCount = 11;
constexpr int kViewerBackground = 18;
constexpr int kMargin = 8;
constexpr int kCursorId = 150;

}  // namespace

// The index must lie in 0 to 10, since the cut has to stay inside the strip: index 2 takes columns
// 60 to 89. The height comes from the loaded strip, not from the 24 asked for.
wxBitmap ViewerToolImage(int strip_id, int index) {
    wxImage strip = LoadResourceImage(strip_id, kToolImageWidth * kToolImageCount, 24);
    const int h = strip.GetHeight();
    wxImage one = strip.GetSubImage(wxRect(index * kToolImageWidth, 0, kToolImageWidth, h));
    one.SetMaskColour(0, 255, 255);  // cyan shows what lies behind
    return wxBitmap(one);
}

// ---- the picture window ----

CVRViewerClient::CVRViewerClient(CVRViewer* viewer) : viewer_(viewer) {}

bool CVRViewerClient::Create(wxWindow* parent, int id) {
    // The paint handler draws through wxAutoBufferedPaintDC, which requires this style; it also
    // stops a separate background erase that would flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (!wxWindow::Create(parent, id, wxDefaultPosition, wxDefaultSize, wxFULL_REPAINT_ON_RESIZE)) return false;
    SetCursor(LoadResourceCursor(kCursorId, wxCURSOR_HAND));
    Bind(wxEVT_PAINT, &CVRViewerClient::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &CVRViewerClient::OnLeftDown, this);
    Bind(wxEVT_MOTION, &CVRViewerClient::OnMotion, this);
    Bind(wxEVT_LEFT_UP, &CVRViewerClient::OnLeftUp, this);
    Bind(wxEVT_LEFT_DCLICK, &CVRViewerClient::OnLeftDClick, this);
    Bind(wxEVT_RIGHT_UP, &CVRViewerClient::OnRightUp, this);
    Bind(wxEVT_SIZE, &CVRViewerClient::OnSize, this);
    // The capture is already gone when this arrives, so only the flag is cleared; calling
    // ReleaseMouse here would be wrong.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { dragging_ = false; });
    // Swallowed: the other buttons and the wheel do nothing here.
    for (const auto type : {wxEVT_RIGHT_DOWN, wxEVT_RIGHT_DCLICK, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP,
                            wxEVT_MIDDLE_DCLICK, wxEVT_MOUSEWHEEL}) {
        Bind(type, [](wxMouseEvent&) {});
    }
    // The size handler was bound only after the window was made, so the view gets its first size
    // here.
    const wxSize size = GetClientSize();
    view_.window_w = size.x;
    view_.window_h = size.y;
    return true;
}

// Accepts null: the sizes stay 0 and painting leaves just the white background. Forgetting the
// last copied picture forces a new copy even if the new picture has the old one's address and
// generation.
void CVRViewerClient::SetPicture(pictures::SharedBitmapPtr picture) {
    StopDragging();
    picture_ = std::move(picture);
    shown_picture_ = nullptr;
    view_.picture_w = view_.picture_h = 0;
    RefreshPictureSize();
    view_.zoom = 0;
    view_.ZoomTo(controls::kZoomFit);
    Refresh(false);
}

// Runs before each zoom and paint because a loader may set the size after the picture was handed
// over. The scroll is clamped only when the size really changed.
void CVRViewerClient::RefreshPictureSize() {
    if (!picture_) {
        view_.picture_w = view_.picture_h = 0;
        return;
    }
    int w = 0, h = 0;
    picture_->Size(&w, &h);
    if (w != view_.picture_w || h != view_.picture_h) {
        view_.picture_w = w;
        view_.picture_h = h;
        view_.Clamp();
    }
}

// Cancels before joining, so that the wait is for work already told to stop. The release code is
// only queued, so the owner handles it after the picture has been dropped. A second call finds no
// picture and posts nothing.
void CVRViewerClient::ReleasePicture() {
    if (!picture_) return;
    const ViewerLoadHooks& hooks = viewer_->LoadHooks();
    if (hooks.cancel_load) hooks.cancel_load();
    if (hooks.join_fetch) hooks.join_fetch();
    viewer_->PostToOwner(controls::kViewerReleased);
    DropPicture();
}

void CVRViewerClient::DropPicture() {
    // A fetch still writing holds its own reference; this only lets go of ours.
    StopDragging();
    picture_.reset();
    // This raw pointer is only compared, never followed, and does not keep the picture alive.
    shown_picture_ = nullptr;
    shown_ = wxBitmap();
    view_.picture_w = view_.picture_h = 0;
    Refresh(false);
}

void CVRViewerClient::ZoomTo(int zoom) {
    RefreshPictureSize();
    view_.ZoomTo(zoom);
    Refresh(false);
}

void CVRViewerClient::PaintOn(wxDC& dc) {
    RefreshPictureSize();
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    const controls::ViewerPaint p = controls::ViewerPaintRects(view_);
    if (!picture_ || !p.draw || p.dest.Width() <= 0 || p.dest.Height() <= 0) return;
    // Read before the pixels: if a loader writes in between, the copy is filed under the older
    // generation and the next paint copies again. Read afterwards, it could mark missing rows as
    // shown.
    const std::uint64_t generation = picture_->Generation();
    // The copy is reused only if picture, generation, source and destination all match, so a plain
    // re-exposure costs one bitmap draw.
    if (!shown_.IsOk() || shown_picture_ != picture_.get() || generation != shown_generation_ ||
        !(shown_source_ == p.source) || !(shown_dest_ == p.dest)) {
        const int dw = p.dest.Width(), dh = p.dest.Height();
        wxImage part(dw, dh, false);
        bool copied = false;
        picture_->Read([&](const pictures::Bitmap& b) {
            // Four bytes a pixel are needed, so 100 by 50 takes 20000; a smaller buffer is not
            // sampled. The cast makes the product size_t, which avoids int overflow.
            if (b.Empty() || b.pixels.size() < static_cast<std::size_t>(b.width) * b.height * 4) return;
            // The last argument is the row length in bytes of the packed RGB image: 200 pixels
            // make 600.
            controls::SampleNearest(b.pixels.data(), b.width, b.height, p.source, dw, dh, part.GetData(), dw * 3);
            copied = true;
        });
        // Nothing is recorded for a failed copy, so the next paint tries again.
        if (!copied) return;
        shown_ = wxBitmap(part);
        shown_picture_ = picture_.get();
        shown_generation_ = generation;
        shown_source_ = p.source;
        shown_dest_ = p.dest;
        ++copies_;
    }
    dc.DrawBitmap(shown_, p.dest.left, p.dest.top, false);
    // The frame as four filled strips: exact on every drawing back end.
    const controls::WinRect& f = p.frame;
    // Without a pen the brush alone fills the strips. Right and bottom are exclusive: a right of
    // 110 puts the last strip at x 109.
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(*wxBLACK_BRUSH);
    dc.DrawRectangle(f.left, f.top, f.Width(), 1);
    dc.DrawRectangle(f.left, f.bottom - 1, f.Width(), 1);
    dc.DrawRectangle(f.left, f.top, 1, f.Height());
    dc.DrawRectangle(f.right - 1, f.top, 1, f.Height());
}

void CVRViewerClient::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    PaintOn(dc);
}

// Records the scroll and mouse position that the whole drag is measured from. The capture keeps
// motion and the button release coming when the pointer leaves the window; it is taken once
// because StopDragging releases it once.
void CVRViewerClient::OnLeftDown(wxMouseEvent& e) {
    drag_scroll_x_ = view_.scroll_x;
    drag_scroll_y_ = view_.scroll_y;
    drag_mouse_x_ = e.GetX();
    drag_mouse_y_ = e.GetY();
    dragging_ = true;
    if (!HasCapture()) CaptureMouse();
}

// Offsets count from the press, not from the previous event, so rounding or clamping cannot build
// up. A press at (100, 80) moved to (130, 70) passes +30 and -10.
void CVRViewerClient::OnMotion(wxMouseEvent& e) {
    if (!dragging_) return;
    view_.DragTo(drag_scroll_x_, drag_scroll_y_, e.GetX() - drag_mouse_x_, e.GetY() - drag_mouse_y_);
    Refresh(false);
}

// May be called with no drag under way: ReleaseMouse is reached only while this window holds the
// capture.
void CVRViewerClient::StopDragging() {
    dragging_ = false;
    if (HasCapture()) ReleaseMouse();
}

void CVRViewerClient::OnLeftUp(wxMouseEvent&) { StopDragging(); }

// With a picture shown, the owner receives the release code first and the double-click code
// second.
void CVRViewerClient::OnLeftDClick(wxMouseEvent&) {
    ReleasePicture();
    viewer_->PostToOwner(controls::kViewerDoubleClick);
}

void CVRViewerClient::OnRightUp(wxMouseEvent&) {
    StopDragging();
    viewer_->PostToOwner(controls::kViewerRightClick);
}

// No repaint is asked for here; the full-repaint style given at creation brings one.
void CVRViewerClient::OnSize(wxSizeEvent& e) {
    const wxSize size = GetClientSize();
    view_.window_w = size.x;
    view_.window_h = size.y;
    view_.Clamp();
    e.Skip();
}

// ---- the viewer ----

CVRViewer::CVRViewer(unsigned groups) : groups_(groups) {}

bool CVRViewer::Create(const wxRect& rect, wxWindow* parent, int id) {
    // Hiding before creation makes the window come up hidden.
    Hide();
    if (!wxWindow::Create(parent, id, rect.GetPosition(), rect.GetSize(), wxFULL_REPAINT_ON_RESIZE)) return false;
    owner_ = parent;
    SetBackgroundColour(GetTheme().GetWxColor(kViewerBackground));
    if (groups_ != 0) BuildToolbar();
    client_ = new CVRViewerClient(this);
    if (!client_->Create(this, kClientId)) {
        // Clearing the pointer matters as well as deleting, since RecalcLayout and UpdateProgress
        // test it.
        delete client_;
        client_ = nullptr;
        return false;
    }
    Bind(wxEVT_SIZE, &CVRViewer::OnSize, this);
    Bind(wxEVT_LEFT_DCLICK, &CVRViewer::OnLeftDClick, this);
    Bind(wxEVT_RIGHT_DOWN, [](wxMouseEvent&) {});
    // Lays out once by hand, because size events sent before the binding above were not handled.
    RecalcLayout();
    return true;
}

void CVRViewer::BuildToolbar() {
    holder_ = new wxPanel(this, kToolbarHolderId);
    holder_->SetBackgroundColour(GetTheme().GetWxColor(kViewerBackground));
    toolbar_ = new wxToolBar(holder_, kToolbarId, wxDefaultPosition, wxDefaultSize,
                             wxTB_FLAT | wxTB_HORIZONTAL | wxTB_NODIVIDER);
    toolbar_->SetBackgroundColour(GetTheme().GetWxColor(kViewerBackground));
    const wxBitmap probe = ViewerToolImage(153, 0);
    toolbar_->SetToolBitmapSize(probe.GetSize());
    // The toolkit has no separate hot images; the normal and disabled strips are used.
    for (const controls::ViewerToolItem& item : controls::ViewerToolItems(groups_)) {
        // Command 0 marks a separator; any other command number is also the tool's id and the id
        // of its tip string.
        if (item.command == 0) {
            toolbar_->AddSeparator();
            continue;
        }
        std::string tip = LoadTarvoString(item.command);
        if (tip.size() > 80) tip.resize(80);
        toolbar_->AddTool(item.command, wxString(), ViewerToolImage(153, item.image),
                          ViewerToolImage(152, item.image), wxITEM_NORMAL, wxString::FromUTF8(tip));
    }
    // Must follow the last added tool, or the bar would not show them.
    toolbar_->Realize();
    toolbar_->Bind(wxEVT_TOOL, [this](wxCommandEvent& e) { RunCommand(e.GetId()); });
    // Right clicks would customise the bar elsewhere; here they do nothing.
    for (const auto type : {wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_RIGHT_DCLICK}) {
        toolbar_->Bind(type, [](wxMouseEvent&) {});
    }
}

// With an 800 by 600 window and a 300 by 40 bar, the bar goes to (250, 552) and the picture area
// is 784 by 536 at (8, 8), which leaves 8 pixels above the bar. Without a bar the height is 584.
// Negative sizes become 0.
void CVRViewer::RecalcLayout() {
    if (!client_) return;
    const wxSize size = GetClientSize();
    int bottom = size.y;
    if (toolbar_) {
        const wxSize tb = toolbar_->GetBestSize();
        const int y = size.y - tb.y - kMargin;
        holder_->SetSize((size.x - tb.x) / 2, y, tb.x, tb.y);
        toolbar_->SetSize(0, 0, tb.x, tb.y);
        holder_->Show();
        toolbar_->Show();
        bottom = y;
    }
    picture_area_ = wxRect(kMargin, kMargin, std::max(size.x - 2 * kMargin, 0), std::max(bottom - 2 * kMargin, 0));
    client_->SetSize(picture_area_);
    client_->Show();
}

void CVRViewer::SetPicture(pictures::SharedBitmapPtr picture, int flags, bool /*loading*/) {
    client_->SetPicture(std::move(picture));
    flags_ = flags;
    if (toolbar_) {
        const controls::NavButtons nav = controls::NavButtonStates(flags);
        toolbar_->EnableTool(20001, nav.first);
        toolbar_->EnableTool(20002, nav.previous);
        toolbar_->EnableTool(20004, nav.last);
        toolbar_->EnableTool(20003, nav.next);
        // Comes after the client has the new picture, because the fit zoom depends on it.
        UpdateZoomButtons();
    }
}

// A repaint is enough: painting rereads the size and notices the changed generation itself.
void CVRViewer::UpdateProgress(int /*rows*/) {
    if (client_) client_->Refresh(false);
}

// Queuing lets the current handler finish before the owner reacts. wxQueueEvent takes ownership of
// the event, so it is not deleted here.
void CVRViewer::PostToOwner(int code) {
    if (!owner_) return;
    auto* event = new wxCommandEvent(EVT_VIEWER_COMMAND, GetId());
    event->SetInt(code);
    event->SetEventObject(this);
    wxQueueEvent(owner_, event);
}

void CVRViewer::ZoomStep(int direction) {
    const int zoom = client_->View().zoom;
    const int next = controls::NextZoomStep(zoom, client_->GetFitZoom(), direction);
    // An unchanged step means no repaint.
    if (next != zoom) client_->ZoomTo(next);
}

void CVRViewer::UpdateZoomButtons() {
    if (!toolbar_) return;
    const controls::ZoomButtons b = controls::ZoomButtonStates(client_->View().zoom, client_->GetFitZoom());
    toolbar_->EnableTool(20006, b.fit);
    toolbar_->EnableTool(20005, b.actual);
    toolbar_->EnableTool(20007, b.in);
    toolbar_->EnableTool(20008, b.out);
}

void CVRViewer::RunCommand(int command) {
    switch (command) {
        case 20001:
        case 20002:
        case 20003:
        case 20004:
        case 20011:
            // Releasing first puts the release code ahead of the command's own code in the owner's
            // queue.
            client_->ReleasePicture();
            PostToOwner(controls::ViewerCommandCode(command));
            break;
        case 20009:
        case 20010:
            // The owner turns the picture and hands a new one; the old one goes once its
            // fetch is over, without the release code.
            if (client_->HasPicture()) {
                // Only the fetch is waited for; unlike ReleasePicture, this path does not call
                // cancel_load.
                if (hooks_.join_fetch) hooks_.join_fetch();
                client_->DropPicture();
            }
            PostToOwner(controls::ViewerCommandCode(command));
            break;
        case 20005:
            client_->ZoomTo(1000);
            break;
        case 20006:
            client_->ZoomTo(controls::kZoomFit);
            break;
        case 20007:
            ZoomStep(+1);
            break;
        case 20008:
            ZoomStep(-1);
            break;
        default:
            // Unknown commands leave without touching the buttons.
            return;
    }
    UpdateZoomButtons();
}

void CVRViewer::OnSize(wxSizeEvent& e) {
    RecalcLayout();
    e.Skip();
}

// Handles double clicks outside the picture window, such as on the margins; the picture is kept,
// unlike a double click on it.
void CVRViewer::OnLeftDClick(wxMouseEvent&) { PostToOwner(controls::kViewerDoubleClick); }
