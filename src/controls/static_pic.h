// Picture statics: CStaticPic shows one picture shrunk to fit and centred on the dialog
// background, either a bitmap of the picture library or a rendition (decoded here by the
// picture library), optionally turned by quarter turns; CRoundedPic shows it clipped to a
// rectangle with rounded corners and an optional border; CRoundedFrame is a rounded panel
// (border and inner fill) that other controls sit on.
//
// A right press sends 1106 and a left double click 1108 to the owner (SetOwner, else the
// parent) with SendWindowMessage: wParam the bitmap pointer, lParam the rendition pointer,
// both possibly null. Setting a picture does not repaint: the owner refreshes.
//
// GTK draws overlapping siblings in no fixed order, so a rounded frame either becomes the
// parent of the controls it frames or is painted by its parent with DrawRoundedFrame.
//
// Threading: UI thread only. Ownership: the controls never own their bitmap or rendition;
// the owner keeps them alive while shown and clears them before freeing them.
#pragma once

#include <wx/image.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include "pictures/bitmap.h"

class CLiveImageObject;

// The one conversion of a picture library bitmap to a toolkit image (on the UI thread).
wxImage WxImageFromBitmap(const pictures::Bitmap& bitmap);

// Message numbers sent to the owner.
inline constexpr unsigned kStaticPicRightClick = 1106;
inline constexpr unsigned kStaticPicDoubleClick = 1108;

class CStaticPic : public wxWindow {
  public:
    CStaticPic(wxWindow* parent, int id, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize);

    void SetBitmap(const pictures::Bitmap* bitmap) { bitmap_ = bitmap; }
    const pictures::Bitmap* GetBitmap() const { return bitmap_; }
    void SetImage(const CLiveImageObject* image) { image_ = image; }
    const CLiveImageObject* GetImage() const { return image_; }
    // 90, 180, 270 or their negative equivalents; 0 or ±360 for none.
    void SetRotation(int degrees) { rotation_ = degrees; }
    int GetRotation() const { return rotation_; }
    void SetOwner(wxWindow* owner) { owner_ = owner; }

    // Paints the control as it shows on screen (also used off screen).
    virtual void DrawItem(wxDC& dc);
    virtual void PaintBackground(wxDC& dc);

  protected:
    // The picture as the control draws it, scaled and placed: false when there is none.
    bool PreparePicture(wxBitmap* out, wxPoint* at);

  private:
    void OnPaint(wxPaintEvent&);

    const pictures::Bitmap* bitmap_ = nullptr;
    const CLiveImageObject* image_ = nullptr;
    int rotation_ = 0;
    wxWeakRef<wxWindow> owner_;
};

class CRoundedPic : public CStaticPic {
  public:
    using CStaticPic::CStaticPic;
    void SetBorder(bool border) { border_ = border; }
    void DrawItem(wxDC& dc) override;

  private:
    bool border_ = false;
};

class CRoundedFrame : public CStaticPic {
  public:
    using CStaticPic::CStaticPic;
    void DrawItem(wxDC& dc) override { DrawFrame(dc); }
    void PaintBackground(wxDC& dc) override { DrawFrame(dc); }
    virtual void DrawFrame(wxDC& dc);
};

// A rounded frame on `rect` of `dc`: border in theme colour 30, inside theme colour 29.
void DrawRoundedFrame(wxDC& dc, const wxRect& rect);
