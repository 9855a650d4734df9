// The thumbnail renderers: how a thumbnail control measures its cells and draws one item on
// any wxDC. CRenderBase holds the drawing procedure (background, picture or placeholder,
// drop shadow, selection rings, label) as virtual steps; each style answers some of them
// differently: CThumbRenderSmall, CThumbRenderMedium, CThumbRenderLarge, CThumbRenderHuge
// (grids of 64, 96, 128, 192 pixels), CThumbRenderAlbum (one album a row: its card and its
// details), CThumbRenderDetail (one picture a row with its details) and CPreRender (one
// large picture). The numbers are in mainwnd/model/thumbs/thumb_geometry.h.
//
// A picture without thumbnail is asked for: the renderer queues a request (with a reference
// on the object) and asks its control to answer them (CThumbCtrlBase::PostThumbRequests).
//
// Decoded pictures: every style shows the 96 x 96 renditions (on a doubled screen a member's
// own pictures drawn larger than that show a larger rendition their control asks for, see
// CThumbCtrlBase::FinerRenditionOf); their decoded, turned and
// scaled bitmaps sit in one small least-recently-used cache keyed by the rendition and the
// drawn size (ThumbBitmapCache), so a repaint or a scroll never decodes a JPEG again while
// the cell stays in the cache. The cache's size bounds the memory, not the album's.
//
// A renderer is bound to one control for one measurement or one drawing call and may serve
// several controls in turn. Threading: UI thread only. The renderer does not own the
// control, the collection or the image cache.
#pragma once

#include <wx/bitmap.h>
#include <wx/graphics.h>
#include <wx/image.h>

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "controls/model/theme_tables.h"
#include "database/picture_services.h"
#include "mainwnd/model/thumbs/thumb_geometry.h"
#include "mainwnd/model/thumbs/thumb_items.h"

class CLiveCollection;
class CLiveObject;
class CThumbCtrlBase;
class wxDC;
class wxWindow;

// Decoded thumbnails ready to draw, least recently used dropped first.
class ThumbBitmapCache {
  public:
    explicit ThumbBitmapCache(std::size_t capacity) : capacity_(capacity) {}
    // The rendition's picture turned clockwise by `rotation` and drawn w x h (0 x 0: its own
    // size); an invalid bitmap when the bytes do not decode (remembered, not tried again).
    wxBitmap Get(const RenditionPtr& rendition, int rotation, int w, int h);
    // Draws that picture at (x, y), through the context's own copy where `dc` has a graphics
    // context; false when the bytes do not decode. On a screen of `scale` device pixels per
    // pixel the picture is made that many times larger and drawn w x h, at device pixels.
    bool Draw(const RenditionPtr& rendition, int rotation, int w, int h, wxDC& dc, int x, int y, int scale = 1);
    // The turned picture's own size; false when it does not decode.
    bool SizeOf(const RenditionPtr& rendition, int rotation, int* w, int* h);
    // Pictures about to be drawn (nearest first), each with its turn: a worker thread decodes
    // those not held yet into plain pixel buffers, which a later Get, Draw or SizeOf takes
    // instead of decoding on this thread. Replaces what an earlier call asked for and has not
    // started; at most `kAheadLimit` are asked for or held at a time.
    struct AheadPicture {
        RenditionPtr rendition;
        int rotation = 0;
    };
    static constexpr std::size_t kAheadLimit = 320;
    void DecodeAhead(std::vector<AheadPicture> pictures);
    std::size_t GetCount() const;
    std::size_t GetCapacity() const { return capacity_; }
    // Decodes on this thread, and pictures taken from those decoded ahead.
    std::size_t GetDecodeCount() const { return decodes_; }
    std::size_t GetAheadTakenCount() const { return ahead_taken_; }
    std::size_t GetBytesHeld() const;
    void Clear();

  private:
    struct Impl;
    Impl& impl();
    void* Lookup(const RenditionPtr& rendition, int rotation, int w, int h);
    std::size_t capacity_;
    std::size_t decodes_ = 0, ahead_taken_ = 0;
    std::shared_ptr<Impl> impl_;
};
// The cache the renderers share.
ThumbBitmapCache& SharedThumbBitmaps();

// Whole cells of the grid styles as drawn (background, shadow, picture, rings, label), so a
// repaint of a cell that has not changed is one bitmap copy. A cell is known by the
// renderer, the object, the rendition shown, its size, turn, selection and name; a cell
// still waiting for its thumbnail is never kept (it must keep asking).
class ThumbCellCache {
  public:
    struct Key {
        const void* renderer = nullptr;
        const void* object = nullptr;
        RenditionPtr rendition;
        int width = 0, height = 0, rotation = 0;
        bool selected = false, focus = false;
        std::string name;
        int scale = 1;  // device pixels per pixel of the cell: its image is width x height times this
        RenditionPtr finer;  // the larger rendition a doubled screen shows instead, when made
        bool operator==(const Key& o) const {
            return renderer == o.renderer && object == o.object && rendition == o.rendition && finer == o.finer &&
                   width == o.width &&
                   height == o.height && rotation == o.rotation && selected == o.selected && focus == o.focus &&
                   name == o.name && scale == o.scale;
        }
    };
    explicit ThumbCellCache(std::size_t capacity) : capacity_(capacity) {}
    // Keeps the cell as drawn (an earlier one under the key is replaced).
    void Put(const Key& key, const wxImage& image);
    bool Contains(const Key& key) const;
    // Copies that found their cell, and those that did not (the cell was drawn then).
    std::size_t GetHitCount() const { return hits_; }
    std::size_t GetMissCount() const { return misses_; }
    // Copies the cell kept under `key` to `dc` at (x, y); false when none is kept. The copy
    // goes through the context's own picture of the cell, made once, where the context has
    // one (a toolkit bitmap is otherwise converted on every copy).
    bool DrawCell(const Key& key, wxDC& dc, int x, int y);
    std::size_t GetCount() const;
    std::size_t GetBytesHeld() const;
    void Clear();

  private:
    struct Impl;
    std::size_t capacity_;
    std::size_t hits_ = 0, misses_ = 0;
    std::shared_ptr<Impl> impl_;
};
ThumbCellCache& SharedThumbCells();

class CRenderBase {
  public:
    explicit CRenderBase(int style);
    virtual ~CRenderBase();
    CRenderBase(const CRenderBase&) = delete;
    CRenderBase& operator=(const CRenderBase&) = delete;

    int GetStyle() const { return style_; }
    const mainwnd::ThumbStyleSpec& Spec() const { return spec_; }

    virtual int GetThumbWidth() const { return spec_.thumb_width; }
    virtual int GetImageWidth() const { return spec_.image_width > 0 ? spec_.image_width : GetThumbWidth(); }
    virtual int GetThumbHeight() const { return spec_.thumb_height; }
    int GetGap() const { return spec_.gap; }
    int GetLabelHeight() const { return label_height_; }
    int GetInset() const { return spec_.inset; }
    COLORREF GetBackColor() const { return colours_[0]; }
    COLORREF GetSelTextColor() const { return colours_[1]; }
    COLORREF GetTextColor() const { return colours_[2]; }
    COLORREF GetFrameColor() const { return colours_[3]; }
    COLORREF GetSelFrameColor() const { return colours_[4]; }
    bool HasSelectionLook() const { return spec_.selection_look; }
    bool HasLabel() const { return spec_.label; }

    void SetTargetCtrl(CThumbCtrlBase* ctrl) { ctrl_ = ctrl; }
    CThumbCtrlBase* GetTargetCtrl() const { return ctrl_; }
    wxWindow* GetTargetWindow() const;
    void SetCollection(CLiveCollection* collection) { collection_ = collection; }
    void SetImageCache(IImageCache* cache) { cache_ = cache; }
    IImageCache* GetImageCache() const { return cache_; }

    // The distance between cells, as the control lays them out.
    void GetCellExtent(int* width, int* height) const;

    // Whether whole cells may be kept (grid styles), and the key of an object's cell.
    bool CachesCells() const { return spec_.thumb_width > 0 && !spec_.package_picture; }
    ThumbCellCache::Key CellKeyOf(CLiveObject* object, bool selected, bool focus, int width, int height) const;

    // Draws list item `item` of the bound control; 0 when nothing was drawn.
    virtual int DrawItem(bool selected, bool focus, int item, wxDC& dc);
    // Draws `object` (reference held by the caller) in the given rectangles, without
    // queueing a request: the drag icon and tests.
    int DrawObject(CLiveObject* object, const mainwnd::ThumbItemRects& rects, bool selected, bool focus, wxDC& dc);

    // The object's thumbnail when it is known (its own or the image cache's) and the turn it is
    // drawn with; null without queueing a request.
    RenditionPtr KnownRenditionOf(CLiveObject* object, int* rotation);

    // Queues a request for the object's thumbnail; the caller has taken a reference, which
    // is dropped at once when no control is bound.
    void QueueRequest(CLiveObject* object, int priority);
    mainwnd::ThumbRequestQueue& Requests() { return requests_; }
    // Drops every pending request (releasing their references).
    void ClearRequests();

  protected:
    struct DrawState {
        mainwnd::ThumbItemRects rects;
        bool selected = false, focus = false;
        wxDC* dc = nullptr;
        CLiveObject* object = nullptr;
        RenditionPtr rendition;           // the object's, or the explicit one
        bool explicit_rendition = false;  // the album card
    };

    // The shared steps; `state_` holds the item being drawn.
    int Render();
    // Render() with `state_` set for one item and cleared afterwards; `object` may be null for
    // an explicit rendition (the album card), which is then drawn unturned.
    int RenderWith(CLiveObject* object, RenditionPtr rendition, bool explicit_rendition,
                   const mainwnd::ThumbItemRects& rects, bool selected, bool focus, wxDC& dc);
    virtual void DrawBackground(bool sel, bool foc);
    virtual void DrawImage(const RenditionPtr& picture, bool sel, bool foc, bool real);
    virtual void DrawLabel(bool sel, bool foc);
    virtual void DrawPlaceholder(bool sel, bool foc);
    // `covered`: an opaque picture is drawn over `rect` next (the rings may then be filled).
    void DrawShadow(wxDC& dc, const mainwnd::ThumbRect& rect, bool sel, bool covered);
    void DrawFocus();
    // The object's rendition: its own, the image cache's, or a request queued (null).
    RenditionPtr RenditionFor(CLiveObject* object, int item);
    // The object at list item `item` (a reference for the caller), or null.
    CLiveObject* ObjectAt(int item) const;

    DrawState state_;
    CThumbCtrlBase* ctrl_ = nullptr;
    CLiveCollection* collection_ = nullptr;
    IImageCache* cache_ = nullptr;
    int label_height_ = 15;

  private:
    const int style_;
    mainwnd::ThumbStyleSpec spec_;
    COLORREF colours_[5];
    wxBitmap placeholder_;
    wxBitmap placeholder_scaled_;  // the placeholder at the size last drawn, when not its own
    mainwnd::ThumbRequestQueue requests_;
    // Labels as drawn, by file name: the text (shortened to fit `room`) and its width.
    struct LabelFit {
        wxString text;
        int room = 0, width = 0;
    };
    std::unordered_map<std::string, LabelFit> labels_;
    // The label font's character advances (tenths of a pixel; 0: not measured yet), and the
    // room a name's estimated width must leave to be drawn without measuring it whole.
    int advances_[256] = {};
    // The filled shadow rings around an opaque picture, by size and selection.
    struct ShadowPlate {
        int width = 0, height = 0, scale = 1;
        bool selected = false;
        wxBitmap bitmap;
    };
    std::vector<ShadowPlate> shadow_plates_;
    std::size_t next_plate_ = 0;
    static constexpr int kLabelSlack = 6;
    // The label's width from those advances; -1 when it must be measured whole.
    int EstimateLabelWidth(const wxString& text, wxDC& dc);
};

class CThumbRenderSmall : public CRenderBase {
  public:
    CThumbRenderSmall() : CRenderBase(mainwnd::kThumbStyleSmall) {}
};
class CThumbRenderMedium : public CRenderBase {
  public:
    CThumbRenderMedium() : CRenderBase(mainwnd::kThumbStyleMedium) {}
};
class CThumbRenderLarge : public CRenderBase {
  public:
    CThumbRenderLarge() : CRenderBase(mainwnd::kThumbStyleLarge) {}
};
class CThumbRenderHuge : public CRenderBase {
  public:
    CThumbRenderHuge() : CRenderBase(mainwnd::kThumbStyleHuge) {}
};

// One album a row: its card and six lines about it.
class CThumbRenderAlbum : public CRenderBase {
  public:
    CThumbRenderAlbum() : CRenderBase(mainwnd::kThumbStyleAlbum) {}
    int GetThumbWidth() const override;
    int GetThumbHeight() const override;
    int DrawItem(bool selected, bool focus, int item, wxDC& dc) override;
};

// One picture a row with its name, description, date, resolution and size.
class CThumbRenderDetail : public CRenderBase {
  public:
    CThumbRenderDetail() : CRenderBase(mainwnd::kThumbStyleDetail) {}
    int GetThumbWidth() const override;
    int DrawItem(bool selected, bool focus, int item, wxDC& dc) override;
};

// One large picture filling the view (script-package albums).
class CPreRender : public CRenderBase {
  public:
    CPreRender() : CRenderBase(mainwnd::kThumbStylePre) {}
    int GetThumbWidth() const override;
    int GetThumbHeight() const override { return fallback_height_; }
    void SetFallbackSize(int width, int height) {
        fallback_width_ = width;
        fallback_height_ = height;
    }
    // A script-package file shows the picture it is, decoded once per file; anything else as
    // the base draws it.
    int DrawItem(bool selected, bool focus, int item, wxDC& dc) override;

  private:
    wxBitmap PackagePicture(const std::string& file_guid);
    std::map<std::string, wxBitmap> packages_;  // by file GUID; invalid: does not decode
    int fallback_width_ = 96;
    int fallback_height_ = 96;
};
