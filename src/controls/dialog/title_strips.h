// The strips at the top of panes:
// - CWorkspaceTitleWnd: a coloured band with its window text centred (theme font 9);
//   CSegmentedTitleWnd: a title line (font 9) over a smaller subtitle line (font 10). The band
//   is the colour set (palette colour 27 unless changed) on a light desktop and the desktop's
//   window colour on a dark one; its text reads on it (controls/look.h).
// - CHeaderInfoCtrl: the white header with an icon, a bold title, a link text under it and a
//   separator; a press on the link sends "HeaderInfoCtrlLinkClicked" (wParam the control's
//   id, lParam the control) to the owner and the hand cursor shows over the link.
// - CBitmapTabCtrl: equal tabs drawn from two bitmaps (5001 normal, 5002 selected; magenta
//   shows the strip's background), centred; selecting a tab by mouse or by SelectTab sends
//   "BitmapTabCtrlTabClicked" (wParam the index, lParam the tab's value) to the owner.
// Each answers the layout manager's size query (WM_WINMGR code 1 for its own id).
//
// Threading: UI thread only. Ownership: windows belong to their parents; the header's icon
// is the caller's and must outlive it.
#pragma once

#include <wx/bitmap.h>
#include <wx/cursor.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <cstdint>
#include <string>

#include "controls/model/dialog/strip_model.h"
#include "controls/model/theme_tables.h"
#include "controls/window_message.h"

class CWorkspaceTitleWnd : public wxWindow {
  public:
    CWorkspaceTitleWnd();
    bool Create(wxWindow* parent, int id);
    void SetBkColor(COLORREF color) { background_ = color; }
    COLORREF GetBkColor() const { return background_; }

    virtual void Paint(wxDC& dc);
    // Fills the size query; false for other queries.
    virtual bool OnSizeQuery(std::intptr_t wparam, std::intptr_t lparam);
    // The least height the strip needs with the theme's fonts.
    virtual int MinHeight() const;

  private:
    void OnMessage(controls::WindowMessageEvent& m);
    COLORREF background_;
};

class CSegmentedTitleWnd : public CWorkspaceTitleWnd {
  public:
    void SetTitle(const std::string& title) { title_ = title; }
    void SetSubtitle(const std::string& subtitle) { subtitle_ = subtitle; }
    const std::string& GetTitle() const { return title_; }
    const std::string& GetSubtitle() const { return subtitle_; }
    void Paint(wxDC& dc) override;
    int MinHeight() const override;

  private:
    std::string title_, subtitle_;
};

class CHeaderInfoCtrl : public wxWindow {
  public:
    static constexpr int kMinHeight = 50;

    CHeaderInfoCtrl() = default;
    bool Create(wxWindow* parent, int id);
    void SetOwner(wxWindow* owner) { owner_ = owner; }

    void SetTitleId(int string_id);
    void SetTitle(const std::string& title);
    void SetLinkTextId(int string_id);
    void SetLinkText(const std::string& text);
    void SetIcon(const wxBitmap& icon);
    // Where the owner places a menu or tooltip for the link.
    wxRect GetLinkScreenRect() const;
    wxRect GetLinkRect() const { return link_rect_; }

    void Paint(wxDC& dc);

  private:
    void OnLeftDown(wxMouseEvent& e);
    void OnMotion(wxMouseEvent& e);
    void Changed();

    std::string title_, link_text_;
    wxBitmap icon_;
    wxCursor hand_;
    wxRect link_rect_;  // client coordinates; empty until painted
    wxWeakRef<wxWindow> owner_;
};

class CBitmapTabCtrl : public wxWindow {
  public:
    CBitmapTabCtrl();
    bool Create(wxWindow* parent, int id);
    void SetOwner(wxWindow* owner) { owner_ = owner; }
    void SetBkColor(COLORREF color);

    void InsertTab(const std::string& label, std::uint32_t value, int index);
    void DeleteAllTabs();
    int GetTabCount() const { return tabs_.Count(); }
    int GetSelectedTab() const { return tabs_.Selected(); }
    // An index that names no tab is ignored.
    void SelectTab(int index);
    const controls::BitmapTabs& Tabs() const { return tabs_; }

    void Paint(wxDC& dc);

  private:
    void OnLeftDown(wxMouseEvent& e);
    void Notify();

    controls::BitmapTabs tabs_;
    wxBitmap normal_, selected_;
    COLORREF background_;
    wxWeakRef<wxWindow> owner_;
};

// The registered numbers of the two notifications.
unsigned HeaderInfoLinkClickedMessage();
unsigned BitmapTabClickedMessage();
