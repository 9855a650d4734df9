#include "controls/live_button.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/renderer.h>
#include <wx/settings.h>

#include <map>

#include "controls/resource_images.h"
#include "controls/look.h"
#include "controls/theme.h"
#include "controls/win_mgr_ui.h"
#include "controls/window_message.h"
#include "core/registered_messages.h"

namespace {
// The colour the skins' faces are drawn in, around which text and rings are chosen.
wxColour SkinFace() {
    return wxColour(236, 240, 247);
}

const controls::SkinKind& KindRecord(int kind) {
    return controls::kSkinKinds[kind >= 0 && kind <= 2 ? kind : 0];
}

// The skins, decoded once per process: a button builds its faces again at every new size, and
// decoding the same picture each time was the larger part of that (a window's buttons share
// the three skins). UI thread only; kept to the end of the process.
const wxImage& SkinImage(int skin_id, int scale, bool* found) {
    struct Skin {
        wxImage image;
        bool found = false;
    };
    static auto* skins = new std::map<std::pair<int, int>, Skin>;
    auto [it, added] = skins->try_emplace(std::make_pair(skin_id, scale));
    if (added) it->second.image = LoadResourceImage(skin_id, 4, 4, &it->second.found, scale);
    *found = it->second.found;
    return it->second.image;
}
}  // namespace

unsigned TitleButtonPaintBkgndMessage() {
    static const unsigned msg = core::RegisterMessage("TitleButtonPaintBkgnd");
    return msg;
}

CLiveButton::CLiveButton(wxWindow* parent, int id, const wxString& label, const wxPoint& pos,
                         const wxSize& size, int kind) {
    SetKind(kind);
    Create(parent, id, label, pos, size);
}

bool CLiveButton::Create(wxWindow* parent, int id, const wxString& label, const wxPoint& pos,
                         const wxSize& size) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (!wxControl::Create(parent, id, pos, size, wxBORDER_NONE | wxWANTS_CHARS)) return false;
    wxControl::SetLabel(label);
    SetInitialSize(size);
    BindEvents();
    return true;
}

void CLiveButton::SetKind(int kind) {
    kind_ = kind >= 0 && kind <= 2 ? kind : 0;
}

void CLiveButton::SetBackgroundIndex(int theme_index) {
    background_index_ = theme_index;
    Refresh();
}

void CLiveButton::SetBitmap(const wxBitmap& image) {
    image_ = image;
    InvalidateBestSize();
    Refresh();
}

void CLiveButton::SetTextCentered(bool centered) {
    centered_ = centered;
    Refresh();
}

void CLiveButton::SetDefault() {
    default_ = true;
    if (wxWindow* tlw = wxGetTopLevelParent(this)) {
        for (wxWindow* c : tlw->GetChildren()) {
            if (auto* b = dynamic_cast<CLiveButton*>(c); b && b != this) b->default_ = false;
        }
    }
}

void CLiveButton::SetLabel(const wxString& label) {
    wxControl::SetLabel(label);
    InvalidateBestSize();
    Refresh();
}

bool CLiveButton::Enable(bool enable) {
    const bool changed = wxControl::Enable(enable);
    const bool was_pressed = mouse_down_ || key_down_;
    if (!enable) mouse_down_ = key_down_ = false;
    // Update-UI handlers enable their buttons after every burst of events: a face that did not
    // change is not drawn again (nor the status bar or pane behind it).
    if (changed || was_pressed != (mouse_down_ || key_down_)) Refresh();
    return changed;
}

void CLiveButton::BindEvents() {
    Bind(wxEVT_PAINT, &CLiveButton::OnPaint, this);
    for (auto type : {wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW, wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_MOTION,
                      wxEVT_LEFT_DCLICK}) {
        Bind(type, &CLiveButton::OnMouse, this);
    }
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) {
        mouse_down_ = false;
        Refresh();
    });
    Bind(wxEVT_KEY_DOWN, &CLiveButton::OnKey, this);
    Bind(wxEVT_KEY_UP, &CLiveButton::OnKey, this);
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
        Refresh();
        e.Skip();
    });
    Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
        key_down_ = false;
        Refresh();
        e.Skip();
    });
    // The faces are made again at the next paint, for the size the button has then: a window
    // laid out several times before it shows (a tab as tall as its pane, at each layout pass of
    // the main window's start) builds them once, not once a pass.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        Refresh();
        e.Skip();
    });
    Bind(controls::EVT_WINDOW_MESSAGE, &CLiveButton::OnMessage, this);
}

void CLiveButton::OnMessage(controls::WindowMessageEvent& m) {
    if (m.GetMessage() != WinMgrMessage() || m.GetWParam() != GetId()) return m.Skip();
    const wxSize pref = GetPreferredSize();
    const controls::Extent min = controls::ButtonMinimumSize(KindRecord(kind_));
    if (!AnswerWinMgrSize(m.GetLParam(), pref.x, pref.y, min.w, min.h)) return m.Skip();
    m.SetResult(1);
}

void CLiveButton::OnMouse(wxMouseEvent& event) {
    const wxEventType t = event.GetEventType();
    if (t == wxEVT_ENTER_WINDOW || t == wxEVT_MOTION) {
        hover_ = wxRect(GetClientSize()).Contains(event.GetPosition());
    } else if (t == wxEVT_LEAVE_WINDOW) {
        hover_ = false;
    } else if ((t == wxEVT_LEFT_DOWN || t == wxEVT_LEFT_DCLICK) && IsEnabled()) {
        mouse_down_ = true;
        hover_ = true;
        if (!HasCapture()) CaptureMouse();
        SetFocus();
    } else if (t == wxEVT_LEFT_UP && mouse_down_) {
        mouse_down_ = false;
        if (HasCapture()) ReleaseMouse();
        const bool inside = wxRect(GetClientSize()).Contains(event.GetPosition());
        Refresh();
        if (inside) Click();
        return;
    }
    Refresh();
    event.Skip();
}

void CLiveButton::OnKey(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    if (!IsEnabled()) return event.Skip();
    if (event.GetEventType() == wxEVT_KEY_DOWN) {
        if (key == WXK_SPACE) {
            key_down_ = true;
            Refresh();
            return;
        }
        if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) return Click();
    } else if (key == WXK_SPACE && key_down_) {
        key_down_ = false;
        Refresh();
        return Click();
    }
    event.Skip();
}

void CLiveButton::Click() {
    if (!IsEnabled()) return;
    wxCommandEvent click(wxEVT_BUTTON, GetId());
    click.SetEventObject(this);
    ProcessWindowEvent(click);
}

wxChar CLiveButton::GetMnemonic() const {
    const wxString label = GetLabel();
    for (size_t i = 0; i + 1 < label.length(); ++i) {
        if (label[i] == '&') {
            if (label[i + 1] == '&') {
                ++i;
                continue;
            }
            return static_cast<wxChar>(wxToupper(label[i + 1]));
        }
    }
    return 0;
}

wxSize CLiveButton::GetImageSize() const {
    // In window units: a 2x render for a doubled display is as large as its 1x picture.
    return image_.IsOk() ? image_.GetLogicalSize() : wxSize(0, 0);
}

wxSize CLiveButton::GetPreferredSize() const {
    controls::Extent text;
    const wxString label = wxControl::RemoveMnemonics(GetLabel());
    if (!label.empty()) {
        // Measured with the window's own text layout: a drawing context on the window would
        // cost a surface on the display server at every layout pass.
        const wxFont font = GetFont().IsOk() ? GetFont() : GetTheme().GetFont(0);
        int w = 0, h = 0;
        GetTextExtent(label, &w, &h, nullptr, nullptr, &font);
        text = {w, h};
    }
    const wxSize is = GetImageSize();
    const controls::Extent e = controls::ButtonPreferredSize(KindRecord(kind_), text, {is.x, is.y});
    return wxSize(e.w, e.h);
}

wxSize CLiveButton::DoGetBestSize() const {
    return GetPreferredSize();
}

bool CLiveButton::RebuildFaces() {
    const wxSize size = GetClientSize();
    if (!face_state_.NeedsBuild(size.x, size.y)) return true;
    // On a doubled display the faces are cut from the skin's 2x render at device pixels, so
    // the borders stay as crisp as at 1x.
    const int scale = ArtScaleOf(this);
    controls::SkinKind k = KindRecord(kind_);
    for (int* border : {&k.border_top, &k.border_bottom, &k.border_left, &k.border_right}) *border *= scale;
    bool found = false;
    const wxImage& skin = SkinImage(k.skin_id, scale, &found);
    const int w = size.x * scale, h = size.y * scale;
    bool ok = found && size.x > 0 && size.y > 0;
    if (ok) {
        ++face_builds_;
        for (int n = 0; n < 4; ++n) {
            wxImage face(w, h);
            face.SetRGB(wxRect(0, 0, w, h), 255, 0, 255);
            for (const auto& b : controls::NineGridBlits(k, skin.GetWidth(), skin.GetHeight(), n, w, h)) {
                wxImage piece = skin.GetSubImage(wxRect(b.src.x, b.src.y, b.src.w, b.src.h));
                if (b.src.w != b.dst.w || b.src.h != b.dst.h)
                    piece.Rescale(b.dst.w, b.dst.h, wxIMAGE_QUALITY_NEAREST);
                face.Paste(piece, b.dst.x, b.dst.y);
            }
            face.SetMaskColour(255, 0, 255);
            faces_[n] = wxBitmap(face, -1, scale);
        }
    }
    face_state_.Built(size.x, size.y, ok);
    return ok;
}

controls::ButtonFace CLiveButton::TEST_CurrentFace() const {
    const bool pressed = (mouse_down_ && hover_) || key_down_;
    return controls::ChooseButtonFace(pressed, !IsEnabled(), hover_);
}

void CLiveButton::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    PaintTo(dc);
}

void CLiveButton::PaintTo(wxDC& dc) {
    const wxSize size = GetClientSize();
    const wxRect rc(size);
    wxColour bg;
    if (background_index_ >= 0) {
        bg = GetTheme().GetWxColor(background_index_);
    } else if (wxWindow* from = NotifyTarget(this, owner_.get())) {
        bg = from->GetBackgroundColour();
    } else {
        bg = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    }
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(bg));
    dc.DrawRectangle(0, 0, size.x + 1, size.y + 1);

    RebuildFaces();
    const controls::ButtonFace face = TEST_CurrentFace();
    if (face_state_.built() && faces_[face].IsOk()) dc.DrawBitmap(faces_[face], 0, 0, true);

    // The default button (the one Enter presses) has a border in the palette's accent blue; the
    // button with the keyboard focus a ring inside its face. Both read on the skin's light faces.
    if (default_ && IsEnabled()) {
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.SetPen(wxPen(GetTheme().GetWxColor(8), 2));
        dc.DrawRoundedRectangle(1, 1, size.x - 2, size.y - 2, 3);
    }
    if (HasFocus()) DrawFocusRing(dc, wxRect(3, 3, size.x - 6, size.y - 6), SkinFace());

    const controls::SkinKind& k = KindRecord(kind_);
    const wxSize image = GetImageSize();
    const wxString label = GetLabel();
    if (!label.empty()) {
        dc.SetFont(GetFont().IsOk() ? GetFont() : GetTheme().GetFont(0));
        // The faces are fixed light artwork: their text is the palette's black, and a disabled
        // one a grey that stays legible there whatever grey the desktop's theme uses.
        dc.SetTextForeground(IsEnabled() ? GetTheme().GetWxColor(15) : DimText(SkinFace()));
        dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
        wxRect tr(k.text_left, k.text_top, size.x - k.text_left - k.text_right - image.x,
                  size.y - k.text_top - k.text_bottom);
        int accel = -1;
        wxString shown = wxControl::RemoveMnemonics(label);
        for (size_t i = 0, j = 0; i < label.length(); ++i, ++j) {
            if (label[i] != '&') continue;
            if (i + 1 < label.length() && label[i + 1] != '&') accel = static_cast<int>(j);
            ++i;
        }
        const wxString fitted = wxControl::Ellipsize(shown, dc, wxELLIPSIZE_END, std::max(0, tr.width));
        if (fitted != shown) accel = -1;
        dc.DrawLabel(fitted, tr,
                     (centered_ ? wxALIGN_CENTER_HORIZONTAL : wxALIGN_LEFT) | wxALIGN_CENTER_VERTICAL, accel);
    }
    if (image.x > 0 && image.y > 0) {
        const wxBitmap bmp = IsEnabled() ? image_ : image_.ConvertToDisabled();
        int x, y;
        if (label.empty()) {
            const int w = size.x - k.image_left - k.image_right, h = size.y - k.image_top - k.image_bottom;
            x = k.image_left + (w - image.x) / 2;
            y = k.image_top + (h - image.y) / 2;
        } else {
            x = size.x - k.image_right - image.x;
            y = k.image_top;
        }
        dc.DrawBitmap(bmp, x, y, true);
    }
}

CTitleButton::CTitleButton(wxWindow* parent, int id, const wxString& label, const wxPoint& pos,
                           const wxSize& size) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    wxControl::Create(parent, id, pos, size, wxBORDER_NONE);
    wxControl::SetLabel(label);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxAutoBufferedPaintDC dc(this);
        PaintTo(dc);
    });
    Disable();  // a title never takes the focus or a click
}

void CTitleButton::PaintTo(wxDC& dc) {
    const wxRect rc(GetClientSize());
    dc.SetFont(GetTheme().GetFont(3));
    SendWindowMessage(NotifyTarget(this, owner_.get()), TitleButtonPaintBkgndMessage(),
                      reinterpret_cast<std::intptr_t>(static_cast<wxDC*>(&dc)), 0);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetTextForeground(GetTheme().GetWxColor(13));
    const wxString text = wxControl::Ellipsize(GetLabel(), dc, wxELLIPSIZE_END, rc.width);
    dc.DrawLabel(text, rc, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
}
