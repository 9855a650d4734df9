/*
 * Shows a picture that can be zoomed and dragged, with optional tool bars below it. The outer
 * window handles layout and commands; its child holds the shared picture, the view (zoom and
 * scroll) and a copy of the visible part. Commands and mouse moves only change the view and ask
 * for a repaint. PaintOn then decides how much of the last copy still holds and renews it through
 * UpdateSurface or, failing that, UpdateBitmap. What the owner must act on is queued to it as
 * EVT_VIEWER_COMMAND, so Create has to succeed before the viewer is used.
 */
#include "controls/viewer/vr_viewer.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/rawbmp.h>

#include <dlfcn.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

// The few calls on the toolkit's drawing surfaces that the viewer needs to write a surface's
// pixels in place. cairo's headers are not part of the build; the toolkit has loaded the
// library already, so the functions are looked up there once. Without them the viewer
// copies through a toolkit bitmap, which costs a conversion of the whole view per copy.
struct SurfaceCalls {
    // These signatures must match cairo's C functions, with the surface as an opaque pointer: a
    // lookup by name checks no types.
    unsigned char* (*data)(void*) = nullptr;
    int (*stride)(void*) = nullptr;
    int (*format)(void*) = nullptr;
    int (*width)(void*) = nullptr;
    int (*height)(void*) = nullptr;
    void (*flush)(void*) = nullptr;
    void (*mark_dirty)(void*) = nullptr;
    // All or nothing: a single missing function switches the whole in-place path off.
    bool Ok() const { return data && stride && format && width && height && flush && mark_dirty; }
};

template <typename F>
void Find(F* fn, const char* name) {
    *fn = reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

const SurfaceCalls& Surface() {
    // The lookup runs once, at the first call. A function not found stays null for the rest of the
    // run and is not looked for again.
    static const SurfaceCalls calls = [] {
        SurfaceCalls c;
        Find(&c.data, "cairo_image_surface_get_data");
        Find(&c.stride, "cairo_image_surface_get_stride");
        Find(&c.format, "cairo_image_surface_get_format");
        Find(&c.width, "cairo_image_surface_get_width");
        Find(&c.height, "cairo_image_surface_get_height");
        Find(&c.flush, "cairo_surface_flush");
        Find(&c.mark_dirty, "cairo_surface_mark_dirty");
        return c;
    }();
    return calls;
}

// 32 bits a pixel with the top byte unused: on a little-endian machine the bytes B G R X, the
// picture library's own layout.
constexpr int kSurfaceRgb24 = 1;

// The parts of [from, to) (view coordinates, 0 <= from <= to <= size) as they lie in a ring of
// `size` starting at `origin`: up to two runs, each as {view start, ring start, length}.
struct Run {
    int view, ring, length;
};
// With size 10 and origin 3 the wrap is at 7, so [0, 10) gives {0, 3, 7} and {7, 0, 3}. The range
// [8, 10) lies wholly past the wrap and gives only {8, 1, 2}. An origin of 0 or a range on one
// side of the wrap yields one run, an empty range none.
int RingRuns(int from, int to, int origin, int size, Run runs[2]) {
    const int wrap = size - origin;  // the first view coordinate that wraps to the ring's start
    int n = 0;
    if (from < std::min(to, wrap)) runs[n++] = {from, from + origin, std::min(to, wrap) - from};
    const int second = std::max(from, wrap);
    if (second < to) runs[n++] = {second, second - wrap, to - second};
    return n;
}

bool PicturePixelsOk(const pictures::Bitmap& b) {
    // The samplers get a bare pointer without a length, so a buffer shorter than its width and
    // height claim must be refused here.
    return !b.Empty() && b.pixels.size() >= static_cast<std::size_t>(b.width) * b.height * 4;
}

wxImage ViewerToolStrip(int strip_id) { return LoadResourceImage(strip_id, kToolImageWidth * kToolImageCount, 24); }

wxBitmap ToolImageFromStrip(const wxImage& strip, int index) {
    // Image 2 is cut from x = 60. GetSubImage makes a copy, so the alpha written below does not
    // touch the shared strip.
    wxImage one = strip.GetSubImage(wxRect(index * kToolImageWidth, 0, kToolImageWidth, strip.GetHeight()));
    // Cyan shows what lies behind, as an alpha channel: a doubled window scale draws the hidden
    // pixels of a masked image black.
    if (!one.HasAlpha()) one.InitAlpha();
    const unsigned char* rgb = one.GetData();
    unsigned char* alpha = one.GetAlpha();
    for (int i = 0; i < one.GetWidth() * one.GetHeight(); ++i) {
        // Only exact cyan (0, 255, 255) is cleared; a near shade stays visible.
        if (rgb[3 * i] == 0 && rgb[3 * i + 1] == 255 && rgb[3 * i + 2] == 255) alpha[i] = 0;
    }
    return wxBitmap(one);
}

}  // namespace

wxBitmap ViewerToolImage(int strip_id, int index) { return ToolImageFromStrip(ViewerToolStrip(strip_id), index); }

// ---- the picture window ----

CVRViewerClient::CVRViewerClient(CVRViewer* viewer) : viewer_(viewer) {}

bool CVRViewerClient::Create(wxWindow* parent, int id) {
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
    // The capture is already gone at this point, so only the flag is reset and ReleaseMouse must
    // not be called.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { dragging_ = false; });
    // Swallowed: the other buttons and the wheel do nothing here.
    for (const auto type : {wxEVT_RIGHT_DOWN, wxEVT_RIGHT_DCLICK, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP,
                            wxEVT_MIDDLE_DCLICK, wxEVT_MOUSEWHEEL}) {
        Bind(type, [](wxMouseEvent&) {});
    }
    // Gives the view its first window size without waiting for a size event.
    const wxSize size = GetClientSize();
    view_.window_w = size.x;
    view_.window_h = size.y;
    return true;
}

// Swaps the picture without calling the load hooks or telling the owner; giving up a load is the
// work of ReleasePicture. The size is zeroed first so that RefreshPictureSize treats any real size
// as a change and clamps the view.
void CVRViewerClient::SetPicture(pictures::SharedBitmapPtr picture) {
    StopDragging();
    picture_ = std::move(picture);
    // A new picture may be allocated at the old one's address, so the remembered pointer is
    // cleared to keep PaintOn from taking the old copy for current.
    shown_picture_ = nullptr;
    view_.picture_w = view_.picture_h = 0;
    RefreshPictureSize();
    view_.zoom = 0;
    view_.ZoomTo(controls::kZoomFit);
    Refresh(false);
}

// A picture's size is read again before each paint and zoom instead of being trusted from
// SetPicture. The view is clamped only when the size differs, so an unchanged picture keeps its
// scroll position.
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

// Does nothing without a picture, so a repeated call posts no second release code. The code is
// only queued, which means the owner handles it after DropPicture has finished.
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
    shown_picture_ = nullptr;
    // Both kinds of copy are freed, so an idle viewer holds no pixels.
    cache_ = wxBitmap();
    surface_ = wxGraphicsBitmap();
    view_.picture_w = view_.picture_h = 0;
    Refresh(false);
}

void CVRViewerClient::ZoomTo(int zoom) {
    // The zoom is worked out from the picture's size, so that has to be current first.
    RefreshPictureSize();
    view_.ZoomTo(zoom);
    Refresh(false);
}

// Brings the surface up to date for `visible`, given in zoomed picture coordinates. `still` says
// that picture, generation and zoom match the last copy, so at most the scroll differs. The
// surface is used as a ring: scrolling moves its origin and samples only the strips that came into
// view. False sends PaintOn to UpdateBitmap.
bool CVRViewerClient::UpdateSurface(wxGraphicsContext& gc, const controls::WinRect& visible, bool still) {
    const SurfaceCalls& calls = Surface();
    const int w = visible.Width(), h = visible.Height();
    if (surface_.IsNull() || surface_w_ != w || surface_h_ != h) {
        surface_ = gc.GetRenderer()->CreateBitmapFromImage(wxImage(w, h, true));
        surface_w_ = w;
        surface_h_ = h;
        // A new surface holds none of the earlier pixels, so neither the early return nor the
        // scroll may rely on them.
        still = false;
        void* native = !surface_.IsNull() ? surface_.GetNativeBitmap() : nullptr;
        // The pixels are written directly, so any other format or size than the expected one would
        // corrupt the picture or run past its memory.
        if (!native || calls.format(native) != kSurfaceRgb24 || calls.width(native) != w ||
            calls.height(native) != h) {
            surface_ = wxGraphicsBitmap();
            return false;
        }
    }
    // Same picture, zoom and place: the surface is already right, as when another window uncovers
    // this one.
    if (still && cache_rect_ == visible) return true;
    void* native = surface_.GetNativeBitmap();
    const int stride = calls.stride(native);
    const int dx = visible.left - cache_rect_.left, dy = visible.top - cache_rect_.top;
    // A shift by the full width or height leaves nothing to reuse: with w = 400, dx = 399 still
    // keeps one column, dx = 400 none.
    const bool scroll = still && std::abs(dx) < w && std::abs(dy) < h;
    bool copied = false;
    // cairo must finish its pending drawing before the memory is written from outside, and
    // mark_dirty afterwards tells it that the pixels have changed.
    calls.flush(native);
    std::uint8_t* base = calls.data(native);
    picture_->Read([&](const pictures::Bitmap& b) {
        if (!base || !PicturePixelsOk(b)) return;
        copied = true;
        if (scroll) {
            // The second modulo keeps the origin in [0, w) for moves to the left. With w = 100, an
            // origin of 95 and dx = 10 give 5; an origin of 5 and dx = -10 give -5, then 95.
            // Pixels still in view stay where they are in memory.
            ring_x_ = ((ring_x_ + dx) % w + w) % w;
            ring_y_ = ((ring_y_ + dy) % h + h) % h;
        } else {
            // A full copy starts the ring at 0, so the view lies in one piece again.
            ring_x_ = ring_y_ = 0;
        }
        // Copies the view's [x0, x1) x [y0, y1) to where it lies in the ring.
        const auto sample = [&](int x0, int y0, int x1, int y1) {
            Run xs[2], ys[2];
            const int nx = RingRuns(x0, x1, ring_x_, w, xs), ny = RingRuns(y0, y1, ring_y_, h, ys);
            for (int j = 0; j < ny; ++j) {
                for (int i = 0; i < nx; ++i) {
                    const controls::WinRect zoomed{visible.left + xs[i].view, visible.top + ys[j].view,
                                                   visible.left + xs[i].view + xs[i].length,
                                                   visible.top + ys[j].view + ys[j].length};
                    // The sampler starts at the run's first ring pixel. Rows are stepped by the
                    // surface's own stride, which may be wider than w * 4.
                    std::uint8_t* out = base + static_cast<std::size_t>(ys[j].ring) * stride +
                                        static_cast<std::size_t>(xs[i].ring) * 4;
                    controls::SampleZoomedBgrx(b.pixels.data(), b.width, b.height, view_.zoom, zoomed, out, stride);
                }
            }
        };
        if (!scroll) return sample(0, 0, w, h);
        // The rows that came in across the whole width, then the columns beside the rest.
        if (dy > 0) sample(0, h - dy, w, h);
        if (dy < 0) sample(0, 0, w, -dy);
        // Leaves out the rows just filled, so the corner is not sampled twice. With h = 100, dy =
        // 30 fills rows 70 to 99 and leaves [0, 70) for the columns; dy = -30 fills 0 to 29 and
        // leaves [30, 100).
        const int r0 = std::max(0, -dy), r1 = h - std::max(0, dy);
        if (dx > 0) sample(w - dx, r0, w, r1);
        if (dx < 0) sample(0, r0, -dx, r1);
    });
    calls.mark_dirty(native);
    if (!copied) return false;
    cache_rect_ = visible;
    ++(scroll ? scrolls_ : copies_);
    return true;
}

// The fallback without a ring: any scroll samples the whole view again. It returns false when the
// picture has no usable pixels, and cache_rect_ is then left alone.
bool CVRViewerClient::UpdateBitmap(const controls::WinRect& visible, bool still) {
    const int w = visible.Width(), h = visible.Height();
    if (still && cache_.IsOk() && cache_rect_ == visible) return true;
    if (!cache_.IsOk() || cache_.GetWidth() != w || cache_.GetHeight() != h) cache_ = wxBitmap(w, h, 24);
    // GTK's native pixel layout is R G B, three bytes a pixel, as the sampler writes it.
    static_assert(wxNativePixelFormat::SizePixel == 3 && wxNativePixelFormat::RED == 0 &&
                      wxNativePixelFormat::BLUE == 2,
                  "the sampler writes packed R G B");
    bool copied = false;
    wxNativePixelData data(cache_);
    // Where the bitmap gives no direct access to its pixels, the view is sampled into an image and
    // converted.
    if (data) {
        std::uint8_t* pixels = &data.GetPixels().Red();
        const int stride = data.GetRowStride();
        picture_->Read([&](const pictures::Bitmap& b) {
            if (!PicturePixelsOk(b)) return;
            controls::SampleZoomed(b.pixels.data(), b.width, b.height, view_.zoom, visible, pixels, stride);
            copied = true;
        });
    } else {
        wxImage part(w, h, false);
        picture_->Read([&](const pictures::Bitmap& b) {
            if (!PicturePixelsOk(b)) return;
            // An image's rows are packed without padding, hence a stride of exactly w * 3.
            controls::SampleZoomed(b.pixels.data(), b.width, b.height, view_.zoom, visible, part.GetData(), w * 3);
            copied = true;
        });
        if (copied) cache_ = wxBitmap(part);
    }
    if (!copied) return false;
    cache_rect_ = visible;
    ++copies_;
    return true;
}

// Uses the DC passed in and reads the picture's size anew, since a load may have changed it since
// the last paint. With no picture or nothing to draw, the whole surface is cleared to white.
void CVRViewerClient::PaintOn(wxDC& dc) {
    RefreshPictureSize();
    const controls::ViewerPaint p = controls::ViewerPaintRects(view_);
    const controls::WinRect& d = p.dest;
    const auto clear = [&dc] {
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
    };
    if (!picture_ || !p.draw || d.Width() <= 0 || d.Height() <= 0) return clear();
    const controls::WinRect visible{view_.scroll_x, view_.scroll_y, view_.scroll_x + d.Width(),
                                    view_.scroll_y + d.Height()};
    // Read before the pixels are copied: a change made during the copy then differs from the
    // stored number, and the next paint copies again. Read afterwards, it could pass old pixels
    // off as current.
    const std::uint64_t generation = picture_->Generation();
    // Only the view moved since the last copy: the pixels already copied are still right.
    const bool still = shown_picture_ == picture_.get() && generation == shown_generation_ &&
                       cache_zoom_ == view_.zoom;
    wxGraphicsContext* gc = dc.GetGraphicsContext();
    // The tests run from left to right, so UpdateSurface is entered only with a context and a full
    // set of calls. The byte order matters because the sampler writes B G R X bytes while cairo
    // reads whole 32-bit words.
    const bool on_surface = std::endian::native == std::endian::little && gc && Surface().Ok() &&
                            UpdateSurface(*gc, visible, still);
    if (on_surface) {
        // Only one kind of copy is kept. Both paths share cache_rect_, so a leftover from the
        // other path could be mistaken for the pixels of that rectangle.
        cache_ = wxBitmap();
    } else {
        surface_ = wxGraphicsBitmap();
        if (!UpdateBitmap(visible, still)) {
            // Makes `still` false at the next paint, so nothing of the failed copy is reused.
            shown_picture_ = nullptr;
            cache_ = wxBitmap();
            return clear();
        }
    }
    shown_picture_ = picture_.get();
    shown_generation_ = generation;
    cache_zoom_ = view_.zoom;

    // Only the window around the picture is cleared: the picture covers the rest.
    const int ww = std::max(view_.window_w, d.right), wh = std::max(view_.window_h, d.bottom);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(*wxWHITE_BRUSH);
    // The strips above and below take the full width and so own the corners; those at the sides
    // are only as high as the picture. For a window of 800 x 600 and a picture from (100, 50) to
    // (700, 550) they are two of 800 x 50 and two of 100 x 500.
    if (d.top > 0) dc.DrawRectangle(0, 0, ww, d.top);
    if (wh > d.bottom) dc.DrawRectangle(0, d.bottom, ww, wh - d.bottom);
    if (d.left > 0) dc.DrawRectangle(0, d.top, d.left, d.Height());
    if (ww > d.right) dc.DrawRectangle(d.right, d.top, ww - d.right, d.Height());

    if (on_surface) {
        // The ring in up to four pieces: each piece of the window shows the surface shifted.
        Run xs[2], ys[2];
        const int w = d.Width(), h = d.Height();
        const int nx = RingRuns(0, w, ring_x_, w, xs), ny = RingRuns(0, h, ring_y_, h, ys);
        for (int j = 0; j < ny; ++j) {
            for (int i = 0; i < nx; ++i) {
                const int x = d.left + xs[i].view, y = d.top + ys[j].view;
                const bool whole = nx == 1 && ny == 1;
                // DrawBitmap puts down the whole surface, so with more than one piece each is
                // clipped to its own part. With w = 100 and a ring origin of 30, the first piece
                // draws the surface at d.left - 30 and shows 70 columns; the second draws it at
                // d.left + 70 and shows 30.
                if (!whole) {
                    gc->PushState();
                    gc->Clip(x, y, xs[i].length, ys[j].length);
                }
                gc->DrawBitmap(surface_, x - xs[i].ring, y - ys[j].ring, w, h);
                if (!whole) gc->PopState();
            }
        }
    } else {
        dc.DrawBitmap(cache_, d.left, d.top, false);
    }
    // The frame as four filled strips: exact on every drawing back end.
    const controls::WinRect& f = p.frame;
    // The transparent pen set for the margins is still in force; the one-pixel strips rely on it
    // to keep their width.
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

// Remembers the scroll and mouse position at the press. Each move is measured from there, not from
// the previous move, so clamping at an edge does not add up to an offset. The capture keeps moves
// and the release coming when the pointer leaves the window.
void CVRViewerClient::OnLeftDown(wxMouseEvent& e) {
    drag_scroll_x_ = view_.scroll_x;
    drag_scroll_y_ = view_.scroll_y;
    drag_mouse_x_ = e.GetX();
    drag_mouse_y_ = e.GetY();
    dragging_ = true;
    if (!HasCapture()) CaptureMouse();
}

void CVRViewerClient::OnMotion(wxMouseEvent& e) {
    if (!dragging_) return;
    view_.DragTo(drag_scroll_x_, drag_scroll_y_, e.GetX() - drag_mouse_x_, e.GetY() - drag_mouse_y_);
    Refresh(false);
}

// Also called when the picture is replaced or dropped, so that a drag in progress does not leave
// the mouse captured.
void CVRViewerClient::StopDragging() {
    dragging_ = false;
    if (HasCapture()) ReleaseMouse();
}

void CVRViewerClient::OnLeftUp(wxMouseEvent&) { StopDragging(); }

void CVRViewerClient::OnLeftDClick(wxMouseEvent&) {
    // Released first, so with a picture loaded the owner gets the release code before the double
    // click.
    ReleasePicture();
    viewer_->PostToOwner(controls::kViewerDoubleClick);
}

void CVRViewerClient::OnRightUp(wxMouseEvent&) {
    StopDragging();
    viewer_->PostToOwner(controls::kViewerRightClick);
}

void CVRViewerClient::OnSize(wxSizeEvent& e) {
    const wxSize size = GetClientSize();
    view_.window_w = size.x;
    view_.window_h = size.y;
    // A larger window can leave the old scroll position out of range.
    view_.Clamp();
    e.Skip();
}

// ---- the viewer ----

CVRViewer::CVRViewer(unsigned groups) : groups_(groups) {}

bool CVRViewer::Create(const wxRect& rect, wxWindow* parent, int id) {
    // Hiding before the window exists makes Create build it invisible. RecalcLayout shows the
    // children only; the caller shows the viewer.
    Hide();
    if (!wxWindow::Create(parent, id, rect.GetPosition(), rect.GetSize(), wxFULL_REPAINT_ON_RESIZE)) return false;
    owner_ = parent;
    SetBackgroundColour(GetTheme().GetWxColor(kViewerBackground));
    if (groups_ != 0) BuildToolbar();
    client_ = new CVRViewerClient(this);
    if (!client_->Create(this, kClientId)) {
        delete client_;
        // Back to null, which is what RecalcLayout, UpdateProgress and ShowViewerNotice test for.
        client_ = nullptr;
        return false;
    }
    Bind(wxEVT_SIZE, &CVRViewer::OnSize, this);
    Bind(wxEVT_LEFT_DCLICK, &CVRViewer::OnLeftDClick, this);
    Bind(wxEVT_RIGHT_DOWN, [](wxMouseEvent&) {});
    // The size handler was bound only after the window was made, so the first layout is asked for
    // directly.
    RecalcLayout();
    return true;
}

void CVRViewer::BuildToolbar() {
    holder_ = new wxPanel(this, kToolbarHolderId);
    holder_->SetBackgroundColour(GetTheme().GetWxColor(kViewerBackground));
    // Each strip decoded once for the whole bar (the main window makes a viewer at its start).
    const wxImage normal = ViewerToolStrip(153);
    const wxImage disabled = ViewerToolStrip(152);
    const wxBitmap probe = ToolImageFromStrip(normal, 0);
    const auto make_bar = [&](int id) {
        auto* bar = new wxToolBar(holder_, id, wxDefaultPosition, wxDefaultSize,
                                  wxTB_FLAT | wxTB_HORIZONTAL | wxTB_NODIVIDER);
        bar->SetBackgroundColour(GetTheme().GetWxColor(kViewerBackground));
        bar->SetToolBitmapSize(probe.GetSize());
        bar->Bind(wxEVT_TOOL, [this](wxCommandEvent& e) { RunCommand(e.GetId()); });
        // Right clicks would customise the bar elsewhere; here they do nothing.
        for (const auto type : {wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_RIGHT_DCLICK}) {
            bar->Bind(type, [](wxMouseEvent&) {});
        }
        return bar;
    };
    // The toolkit has no separate hot images; the normal and disabled strips are used. A
    // separator between groups starts the next group's bar.
    for (const controls::ViewerToolItem& item : controls::ViewerToolItems(groups_)) {
        // Command 0 is a separator: it opens a new bar and adds no tool. The first bar gets
        // kToolbarId; for the second, bars_.size() is 1, so its id is kMoreToolbarsId + 0.
        if (bars_.empty() || item.command == 0) {
            bars_.push_back(
                make_bar(bars_.empty() ? kToolbarId : kMoreToolbarsId + static_cast<int>(bars_.size()) - 1));
            if (item.command == 0) continue;
        }
        std::string tip = LoadTarvoString(item.command);
        if (tip.size() > 80) tip.resize(80);
        bars_.back()->AddTool(item.command, wxString(), ToolImageFromStrip(normal, item.image),
                              ToolImageFromStrip(disabled, item.image), wxITEM_NORMAL,
                              wxString::FromUTF8(tip));
    }
    // A tool bar shows its tools only once realised, so this comes after the last AddTool.
    for (wxToolBar* bar : bars_) bar->Realize();
}

// The tools are spread over several bars, so each is searched. Null means that the command's group
// was not asked for, and EnableTool then does nothing.
wxToolBar* CVRViewer::ToolBarWith(int command) {
    for (wxToolBar* bar : bars_) {
        if (bar->FindById(command)) return bar;
    }
    return nullptr;
}

void CVRViewer::EnableTool(int command, bool enable) {
    if (wxToolBar* bar = ToolBarWith(command)) bar->EnableTool(command, enable);
}

// Works from the bottom up: the bars take the height they need and the picture gets what is left.
// Without a client nothing is placed.
void CVRViewer::RecalcLayout() {
    if (!client_) return;
    const wxSize size = GetClientSize();
    int bottom = size.y;
    if (!bars_.empty()) {
        // The bars in rows: each row takes bars while they fit beside each other (a row holds one
        // at least), and is centred in the holder, as wide as the widest row.
        constexpr int kGroupGap = 8;
        const int room = std::max(size.x - 2 * kMargin, 0);
        struct Row {
            std::size_t first = 0, end = 0;
            int width = 0, height = 0;
        };
        std::vector<Row> rows;
        for (std::size_t i = 0; i < bars_.size(); ++i) {
            const wxSize best = bars_[i]->GetBestSize();
            // With room for 300 and bars of 120, 150 and 90, the first two need 120 + 8 + 150 =
            // 278 and share a row; the third would reach 376 and starts another. A bar wider than
            // the room still gets a row to itself.
            if (rows.empty() || rows.back().width + kGroupGap + best.x > room) {
                rows.push_back({i, i, 0, 0});
            } else {
                rows.back().width += kGroupGap;
            }
            rows.back().end = i + 1;
            rows.back().width += best.x;
            rows.back().height = std::max(rows.back().height, best.y);
        }
        wxSize holder(0, 0);
        for (const Row& row : rows) {
            holder.x = std::max(holder.x, row.width);
            holder.y += row.height;
        }
        const int y = size.y - holder.y - kMargin;
        holder_->SetSize((size.x - holder.x) / 2, y, holder.x, holder.y);
        int top = 0;
        for (const Row& row : rows) {
            // Centres a row within the widest one: a row of 90 in a holder of 278 starts at x =
            // 94.
            int x = (holder.x - row.width) / 2;
            for (std::size_t i = row.first; i < row.end; ++i) {
                const wxSize best = bars_[i]->GetBestSize();
                bars_[i]->SetSize(x, top, best.x, best.y);
                bars_[i]->Show();
                x += best.x + kGroupGap;
            }
            top += row.height;
        }
        holder_->Show();
        bottom = y;
    }
    // Leaves a margin above and below the picture: with the bars at y = 500 it starts at 8 and is
    // 484 high. The lower limit of 0 keeps a very small window from giving a negative size.
    picture_area_ = wxRect(kMargin, kMargin, std::max(size.x - 2 * kMargin, 0), std::max(bottom - 2 * kMargin, 0));
    client_->SetSize(picture_area_);
    client_->Show();
}

// Needs the client that a successful Create leaves. The picture is set before the buttons are
// updated, because UpdateZoomButtons reads the new picture's zoom and fit.
void CVRViewer::SetPicture(pictures::SharedBitmapPtr picture, int flags, bool /*loading*/) {
    client_->SetPicture(std::move(picture));
    flags_ = flags;
    if (!bars_.empty()) {
        const controls::NavButtons nav = controls::NavButtonStates(flags);
        EnableTool(20001, nav.first);
        EnableTool(20002, nav.previous);
        EnableTool(20004, nav.last);
        EnableTool(20003, nav.next);
        UpdateZoomButtons();
    }
}

void CVRViewer::UpdateProgress(int /*rows*/) {
    // The row count is not needed: the repaint compares the picture's generation and copies again
    // if it has changed.
    if (client_) client_->Refresh(false);
}

void CVRViewer::PostToOwner(int code) {
    if (!owner_) return;
    auto* event = new wxCommandEvent(EVT_VIEWER_COMMAND, GetId());
    event->SetInt(code);
    event->SetEventObject(this);
    // The queue takes ownership of the event and delivers it from the event loop, so the current
    // handler finishes before the owner reacts.
    wxQueueEvent(owner_, event);
}

void CVRViewer::ZoomStep(int direction) {
    const int zoom = client_->View().zoom;
    const int next = controls::NextZoomStep(zoom, client_->GetFitZoom(), direction);
    // An unchanged step means there is nowhere further to go, and the repaint is skipped.
    if (next != zoom) client_->ZoomTo(next);
}

void CVRViewer::UpdateZoomButtons() {
    if (bars_.empty()) return;
    const controls::ZoomButtons b = controls::ZoomButtonStates(client_->View().zoom, client_->GetFitZoom());
    EnableTool(20006, b.fit);
    EnableTool(20005, b.actual);
    EnableTool(20007, b.in);
    EnableTool(20008, b.out);
}

void CVRViewer::RunCommand(int command) {
    switch (command) {
        case 20001:
        case 20002:
        case 20003:
        case 20004:
        case 20011:
            // The release code is queued ahead of the command's own code, so the owner has let go
            // of the old picture's load before it picks the next.
            client_->ReleasePicture();
            PostToOwner(controls::ViewerCommandCode(command));
            break;
        case 20009:
        case 20010:
            // The owner turns the picture and hands a new one; the old one goes once its
            // fetch is over, without the release code.
            if (client_->HasPicture()) {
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
            // An unknown command posts nothing and leaves the zoom buttons alone.
            return;
    }
    UpdateZoomButtons();
}

void CVRViewer::OnSize(wxSizeEvent& e) {
    // Resizing the client here raises its own size event, which is how the view learns the new
    // window size.
    RecalcLayout();
    e.Skip();
}

// Reached by double clicks on the viewer's own area around the picture. Unlike the client's
// handler, it keeps the picture and posts no release code.
void CVRViewer::OnLeftDClick(wxMouseEvent&) { PostToOwner(controls::kViewerDoubleClick); }
