// The program's push buttons, painted from a skin of four faces (normal, pressed, hot,
// disabled) stretched to the button's size as a nine-grid, with the text and an optional
// image on top. They are not native buttons, so they do themselves what a native button does:
// focus, Space and Enter, the "&" mnemonic (through the dialog base), the default button, and
// a wxEVT_BUTTON with the button's id on a click.
//
// CLiveButton kind 0 (panes), CDlgButton kind 1 (dialogs), CCollapseBtn kind 2 (collapse
// buttons). The background behind the face's transparent (magenta) pixels is the owner's
// background colour (SetOwner), else the parent's, unless a theme brush is chosen with
// SetBackgroundIndex. CTitleButton draws only its text and asks its owner (or parent) to
// paint its background with the registered message "TitleButtonPaintBkgnd" (wParam the
// wxDC*).
//
// The faces are built once per client size, by the first paint at that size; a build that
// fails (no skin) is retried at the next paint. The size query WM_WINMGR code 1 answers the preferred and minimum sizes.
//
// Threading: UI thread only. Ownership: windows belong to their parent.
#pragma once

#include <wx/bitmap.h>
#include <wx/control.h>
#include <wx/weakref.h>

#include "controls/model/skin_faces.h"
#include "controls/wx_window_target.h"

class CLiveButton : public wxControl {
  public:
    CLiveButton() = default;
    CLiveButton(wxWindow* parent, int id, const wxString& label, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, int kind = controls::kButtonKindNormal);
    bool Create(wxWindow* parent, int id, const wxString& label, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize);

    // Chooses the skin, margins and size answers; before Create.
    void SetKind(int kind);
    int GetKind() const { return kind_; }
    // The window told about the background and notices; the parent when not set.
    void SetOwner(wxWindow* owner) { owner_ = owner; }
    // Paints the background with a theme brush instead of the owner's colour (-1: owner's).
    void SetBackgroundIndex(int theme_index);
    void SetBitmap(const wxBitmap& image);
    // Horizontally centred text (the dialogs' buttons) or left-aligned.
    void SetTextCentered(bool centered);
    // Marks the button the dialog's Enter presses.
    void SetDefault();
    bool IsDefault() const { return default_; }

    wxSize GetPreferredSize() const;
    bool RebuildFaces();
    wxSize GetImageSize() const;
    // The mnemonic letter (upper case) of the label, or 0.
    wxChar GetMnemonic() const;
    // Presses the button as a click would: wxEVT_BUTTON with its id, when enabled.
    void Click();

    // Paints the button as it looks now into `dc` (size of the client area).
    void PaintTo(wxDC& dc);
    // For tests: how many times the faces were built; the state flags painting uses.
    int TEST_FaceBuilds() const { return face_builds_; }
    bool TEST_IsHot() const { return hover_; }
    controls::ButtonFace TEST_CurrentFace() const;

    bool AcceptsFocus() const override { return IsEnabled() && IsShown(); }
    bool AcceptsFocusFromKeyboard() const override { return AcceptsFocus(); }
    bool Enable(bool enable = true) override;
    void SetLabel(const wxString& label) override;

  protected:
    wxSize DoGetBestSize() const override;

  private:
    // The font of the label: the button's own, else the toolkit's default for such controls.
    wxFont TextFont() const;
    void BindEvents();
    void OnPaint(wxPaintEvent& event);
    void OnMouse(wxMouseEvent& event);
    void OnKey(wxKeyEvent& event);
    void OnMessage(controls::WindowMessageEvent& event);

    int kind_ = controls::kButtonKindNormal;
    wxWeakRef<wxWindow> owner_;
    int background_index_ = -1;
    wxBitmap image_;
    wxBitmap faces_[4];
    controls::FaceBuildState face_state_;
    int face_builds_ = 0;
    bool hover_ = false;
    bool mouse_down_ = false;
    bool key_down_ = false;
    bool centered_ = true;
    bool default_ = false;
};

class CDlgButton : public CLiveButton {
  public:
    CDlgButton(wxWindow* parent, int id, const wxString& label, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize)
        : CLiveButton(parent, id, label, pos, size, controls::kButtonKindDialog) {}
};

class CCollapseBtn : public CLiveButton {
  public:
    CCollapseBtn(wxWindow* parent, int id, const wxPoint& pos = wxDefaultPosition,
                 const wxSize& size = wxDefaultSize)
        : CLiveButton(parent, id, wxString(), pos, size, controls::kButtonKindCollapse) {}
};

// A section title drawn as a disabled button: theme font 3, theme colour 13, left-aligned.
class CTitleButton : public wxControl {
  public:
    CTitleButton(wxWindow* parent, int id, const wxString& label, const wxPoint& pos = wxDefaultPosition,
                 const wxSize& size = wxDefaultSize);
    void SetOwner(wxWindow* owner) { owner_ = owner; }
    void PaintTo(wxDC& dc);
    bool AcceptsFocus() const override { return false; }

  private:
    wxWeakRef<wxWindow> owner_;
};

// The registered number of "TitleButtonPaintBkgnd".
unsigned TitleButtonPaintBkgndMessage();
