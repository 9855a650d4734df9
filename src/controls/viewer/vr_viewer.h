// CVRViewer: the single-picture view's zoomable viewer: a picture window that shows one
// picture at a zoom and pans it by dragging, and an optional toolbar (first, last, back to
// thumbnails; actual size, fit, zoom in, zoom out; rotate left and right; previous, next).
// Zooming and panning are its own; everything else goes to the owner (the parent given to
// Create) as a queued EVT_VIEWER_COMMAND event whose int is the owner code
// (controls/model/viewer_model.h: ViewerCode) and whose id is the viewer's.
//
// The picture is a pictures::SharedBitmap that a loader may still be filling. Painting copies
// only the visible part, nearest neighbour, straight into the pixels of a window-sized drawing
// surface, under the picture's lock and only when the picture's generation or the view
// changed: no worker ever touches a toolkit bitmap and the whole picture is never rescaled or
// copied. The surface is used as a ring: a pan of a still picture moves only where the view
// starts in it and copies only the strips that came into view, and the surface is drawn in
// up to four pieces.
//
// Threading: UI thread only. Ownership: the viewer holds a reference to the picture; giving
// the picture up drops it (a loader still writing keeps its own). The load hooks belong to
// whoever loads the pictures and must outlive the viewer or be cleared.
#pragma once

#include <wx/bitmap.h>
#include <wx/event.h>
#include <wx/graphics.h>
#include <wx/panel.h>
#include <wx/toolbar.h>
#include <wx/window.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "controls/model/viewer/viewer_model.h"
#include "pictures/shared_bitmap.h"

wxDECLARE_EVENT(EVT_VIEWER_COMMAND, wxCommandEvent);

// What giving up a picture asks of its loader.
struct ViewerLoadHooks {
    std::function<void()> cancel_load;  // stop decoding the shown picture
    std::function<void()> join_fetch;   // wait for the remote fetch of it to end
};

class CVRViewer;

class CVRViewerClient : public wxWindow {
  public:
    explicit CVRViewerClient(CVRViewer* viewer);
    bool Create(wxWindow* parent, int id);

    // Shows `picture` (null shows nothing) at the fit zoom.
    void SetPicture(pictures::SharedBitmapPtr picture);
    bool HasPicture() const { return picture_ != nullptr; }
    // Cancels the load, tells the owner (code 9) and drops the picture; nothing without one.
    void ReleasePicture();
    // Drops the picture after the fetch ended, without telling the owner.
    void DropPicture();

    void ZoomTo(int zoom);
    int GetFitZoom() const { return view_.Fit(); }
    const controls::ViewerView& View() const { return view_; }

    // Paints the picture window's picture on `dc` (also for off-screen checks).
    void PaintOn(wxDC& dc);
    // How many times the visible part was copied from the picture (for tests).
    int CopyCount() const { return copies_; }
    // How many paints kept the last copy and copied only the strips that came into view.
    int ScrollCount() const { return scrolls_; }

  private:
    void RefreshPictureSize();
    void OnPaint(wxPaintEvent&);
    void OnLeftDown(wxMouseEvent& e);
    void OnMotion(wxMouseEvent& e);
    void OnLeftUp(wxMouseEvent& e);
    void OnLeftDClick(wxMouseEvent& e);
    void OnRightUp(wxMouseEvent& e);
    void OnSize(wxSizeEvent& e);
    void StopDragging();
    // Bring the copy of `visible` (zoomed-picture pixels) up to date; `still` when only the view
    // moved since the last copy. False when the picture has no pixels yet (or, for the surface,
    // when the toolkit's surface is not one we can write).
    bool UpdateSurface(wxGraphicsContext& gc, const controls::WinRect& visible, bool still);
    bool UpdateBitmap(const controls::WinRect& visible, bool still);

    CVRViewer* viewer_;
    controls::ViewerView view_;
    bool dragging_ = false;
    int drag_scroll_x_ = 0, drag_scroll_y_ = 0;
    int drag_mouse_x_ = 0, drag_mouse_y_ = 0;
    pictures::SharedBitmapPtr picture_;

    // The last copy (zoomed-picture pixels at cache_zoom_) and what it was copied from: in the
    // drawing surface where the toolkit lets us write one, else in a bitmap.
    wxGraphicsBitmap surface_;
    int surface_w_ = 0, surface_h_ = 0;
    int ring_x_ = 0, ring_y_ = 0;  // where the view's top-left pixel lies in surface_
    wxBitmap cache_;
    controls::WinRect cache_rect_;
    int cache_zoom_ = 0;
    std::uint64_t shown_generation_ = 0;
    const pictures::SharedBitmap* shown_picture_ = nullptr;
    int copies_ = 0;
    int scrolls_ = 0;
};

class CVRViewer : public wxWindow {
  public:
    static constexpr int kToolbarHolderId = 3;
    static constexpr int kToolbarId = 1;
    static constexpr int kMoreToolbarsId = 4;  // and on: the bars of the further groups
    static constexpr int kClientId = 2;

    explicit CVRViewer(unsigned groups);
    // A hidden child of `parent` (the owner); false when the window cannot be made.
    bool Create(const wxRect& rect, wxWindow* parent, int id);

    void SetLoadHooks(ViewerLoadHooks hooks) { hooks_ = std::move(hooks); }
    const ViewerLoadHooks& LoadHooks() const { return hooks_; }

    // Flags: bit 0 first of its list, bit 1 last.
    void SetPicture(pictures::SharedBitmapPtr picture, int flags, bool loading);
    // A decoder filled more rows of the shown picture.
    void UpdateProgress(int rows);

    // Runs a toolbar command (20001-20011) as a click would.
    void RunCommand(int command);
    void ZoomStep(int direction);
    void UpdateZoomButtons();
    void RecalcLayout();

    // Queues owner code `code`.
    void PostToOwner(int code);

    CVRViewerClient* Client() { return client_; }
    // Each group of tools has a bar of its own; the bars fill rows from the left as the view's
    // width allows, each row centred, so that a narrow view cuts no tool. ToolBar is the first.
    wxToolBar* ToolBar() { return bars_.empty() ? nullptr : bars_.front(); }
    const std::vector<wxToolBar*>& ToolBars() const { return bars_; }
    // The bar that holds `command`; null when none does.
    wxToolBar* ToolBarWith(int command);
    wxWindow* ToolbarHolder() { return holder_; }
    wxRect PictureArea() const { return picture_area_; }

  private:
    void OnSize(wxSizeEvent& e);
    void OnLeftDClick(wxMouseEvent& e);
    void BuildToolbar();
    void EnableTool(int command, bool enable);

    unsigned groups_;
    CVRViewerClient* client_ = nullptr;
    wxPanel* holder_ = nullptr;
    std::vector<wxToolBar*> bars_;  // one a group, in order
    wxRect picture_area_;
    wxWindow* owner_ = nullptr;
    int flags_ = 0;
    ViewerLoadHooks hooks_;
};

// The toolbar's images cut from a strip of 30-pixel-wide images (cyan shows the background):
// the `index`th image as a bitmap with a mask.
wxBitmap ViewerToolImage(int strip_id, int index);
