/*
 * Draws pictures and rounded frames in small static windows. Each paint runs through the virtual
 * DrawItem, which fills the background first and then, for the picture controls, asks
 * PreparePicture for a scaled bitmap and its position. Nothing prepared is kept, so each paint
 * decodes and scales afresh from the pointers set by the owner. Mouse presses are passed to the
 * owner together with both source pointers.
 */
#include "controls/static_pic.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>

#include <string>

#include "controls/model/dialog/strip_model.h"
#include "controls/resource_images.h"
#include "controls/look.h"
#include "controls/theme.h"
#include "controls/window_message.h"
#include "database/picture_services.h"
#include "pictures/decoders.h"

namespace {

constexpr int kCornerRadius = 3;  // corners of 6 x 6

// Whether (x, y) lies inside the rounded rectangle (l, t, r, b), r and b exclusive.
bool InsideRounded(int x, int y, int l, int t, int r, int b, int radius) {
    if (x < l || y < t || x >= r || y >= b) return false;
    // The distance is taken from the nearest corner's centre; beside a straight edge dx or dy is
    // 0, so the pixel passes. With l = t = 1 and radius 3 the centre is (4, 4): pixel (1, 1) gives
    // 9 + 9 = 18, above 9 and outside, while (2, 2) gives 4 + 4 = 8 and is inside.
    const int cx = x < l + radius ? l + radius : (x >= r - radius ? r - radius - 1 : x);
    const int cy = y < t + radius ? t + radius : (y >= b - radius ? b - radius - 1 : y);
    const int dx = x - cx, dy = y - cy;
    return dx * dx + dy * dy <= radius * radius;
}

}  // namespace

wxImage WxImageFromBitmap(const pictures::Bitmap& bitmap) {
    // The invalid image returned for an empty bitmap is what PreparePicture's IsOk test catches.
    if (bitmap.Empty()) return wxImage();
    // The false skips clearing the memory, since the loop below writes every pixel.
    wxImage image(bitmap.width, bitmap.height, false);
    unsigned char* out = image.GetData();
    const std::uint8_t* in = bitmap.pixels.data();
    // Widened before multiplying so that a large picture does not overflow an int.
    const std::size_t n = static_cast<std::size_t>(bitmap.width) * bitmap.height;
    // Four bytes B G R X become three bytes R G B; the fourth is dropped. The source rows are
    // taken to follow each other without padding.
    for (std::size_t i = 0; i < n; ++i, in += 4, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
    }
    return image;
}

CStaticPic::CStaticPic(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size) {
    // The buffered paint DC in OnPaint expects this style, which also stops the toolkit from
    // erasing the window before each paint.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, id, pos, size, wxFULL_REPAINT_ON_RESIZE);
    Bind(wxEVT_PAINT, &CStaticPic::OnPaint, this);
    Bind(wxEVT_RIGHT_DOWN, [this](wxMouseEvent&) {
        // owner_ is a weak reference: once the owner window is destroyed it reads as null instead
        // of dangling.
        SendWindowMessage(NotifyTarget(this, owner_.get()), kStaticPicRightClick,
                          reinterpret_cast<std::intptr_t>(bitmap_), reinterpret_cast<std::intptr_t>(image_));
    });
    Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent&) {
        SendWindowMessage(NotifyTarget(this, owner_.get()), kStaticPicDoubleClick,
                          reinterpret_cast<std::intptr_t>(bitmap_), reinterpret_cast<std::intptr_t>(image_));
    });
}

void CStaticPic::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    DrawItem(dc);
}

void CStaticPic::PaintBackground(wxDC& dc) {
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(DialogBackground()));
    dc.DrawRectangle(wxPoint(0, 0), GetClientSize());
}

// A rendition wins over a bitmap when both are set, and a rendition that has no bytes or fails to
// decode does not fall back to the bitmap. The rotation is applied to renditions only. On false,
// `out` and `at` are left untouched.
bool CStaticPic::PreparePicture(wxBitmap* out, wxPoint* at) {
    wxImage picture;
    if (image_) {
        if (!image_->HasBytes()) return false;
        pictures::Bitmap decoded;
        pictures::PictureInfo info;
        std::string error;
        if (!pictures::DecodeAny(image_->GetJpeg().data(), image_->GetLength(), &info, &decoded, &error)) {
            return false;
        }
        const int turn = controls::StaticPicTurn(rotation_);
        // Turned before the fit is worked out, because a quarter turn swaps width and height and
        // StaticPicRect must see the final shape.
        picture = WxImageFromBitmap(turn ? pictures::Rotate(decoded, turn) : decoded);
    } else if (bitmap_) {
        picture = WxImageFromBitmap(*bitmap_);
    }
    if (!picture.IsOk()) return false;
    const wxSize size = GetClientSize();
    const controls::WinRect r = controls::StaticPicRect(size.x, size.y, picture.GetWidth(), picture.GetHeight());
    if (r.Width() <= 0 || r.Height() <= 0) return false;
    // The place is worked out in window units; the picture is scaled to the device pixels of
    // that place, so a doubled display shows all the detail the picture has.
    const int scale = ArtScaleOf(this);
    // A place of 100 x 75 units at scale 2 needs 200 x 150 pixels; a picture of exactly that size
    // skips the resampling and keeps its pixels as they are.
    if (r.Width() * scale != picture.GetWidth() || r.Height() * scale != picture.GetHeight()) {
        picture.Rescale(r.Width() * scale, r.Height() * scale, wxIMAGE_QUALITY_HIGH);
    }
    *out = wxBitmap(picture, -1, scale);
    *at = wxPoint(r.left, r.top);
    return true;
}

void CStaticPic::DrawItem(wxDC& dc) {
    PaintBackground(dc);
    wxBitmap picture;
    wxPoint at;
    if (PreparePicture(&picture, &at)) dc.DrawBitmap(picture, at, false);
}

void CRoundedPic::DrawItem(wxDC& dc) {
    PaintBackground(dc);
    const wxSize size = GetClientSize();
    wxBitmap picture;
    wxPoint at;
    if (PreparePicture(&picture, &at)) {
        // The clip: the picture keeps only its pixels inside the rounded rectangle.
        const int scale = ArtScaleOf(this);
        wxImage image = picture.ConvertToImage();
        // Starts every pixel of a plain picture opaque, so the loop only has to clear those
        // outside the shape.
        image.InitAlpha();
        for (int y = 0; y < image.GetHeight(); ++y) {
            for (int x = 0; x < image.GetWidth(); ++x) {
                // Device pixels are taken back to window units before the test: at scale 2, x = 4
                // and x = 5 both count as at.x + 2. The shape starts at (1, 1), so row 0 and
                // column 0 of the window are cut off, in step with the border below.
                if (!InsideRounded(at.x + x / scale, at.y + y / scale, 1, 1, size.x, size.y, kCornerRadius))
                    image.SetAlpha(x, y, 0);
            }
        }
        dc.DrawBitmap(wxBitmap(image, -1, scale), at, true);
    }
    if (border_) {
        // The border comes after the picture so that it lies on top of the picture's edge. It is
        // drawn even when there is no picture.
        dc.SetPen(wxPen(GetTheme().GetWxColor(30)));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawRoundedRectangle(1, 1, size.x - 1, size.y - 1, kCornerRadius);
    }
}

// The border is not a line but the rim of a filled shape: a second shape, one unit smaller on each
// side, covers all but the edge. Deflate changes the rectangle it is called on, hence the copy.
void DrawRoundedFrame(wxDC& dc, const wxRect& rect) {
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(GetTheme().GetBrush(30));
    dc.DrawRoundedRectangle(rect, kCornerRadius);
    dc.SetBrush(GetTheme().GetBrush(29));
    wxRect inner = rect;
    dc.DrawRoundedRectangle(inner.Deflate(1), kCornerRadius);
}

void CRoundedFrame::DrawFrame(wxDC& dc) {
    // Outside the corners the parent's colour shows.
    dc.SetPen(*wxTRANSPARENT_PEN);
    // The parent is used without a test, so a rounded frame must have one.
    dc.SetBrush(wxBrush(GetParent()->GetBackgroundColour()));
    dc.DrawRectangle(wxPoint(0, 0), GetClientSize());
    DrawRoundedFrame(dc, wxRect(GetClientSize()));
}
