// The main pane: the frame's client area above the activity strip, in three columns: the
// album section on the left, the workspace in the middle and the contact section on the
// right. A section (CLiveListPane) collapses to a 20-px column with an upright tab that opens
// it again; the small collapse buttons in the two gaps close them. The named events
// UI_SET_ALBUM_COLLAPSE and UI_SET_CONTACT_COLLAPSE ([0 expand | 1 collapse | 2 toggle]) set
// them too. Every new frame starts with both sections open; the state is not stored.
//
// Threading: UI thread only. Ownership: children of the frame.
#pragma once

#include <wx/bitmap.h>
#include <wx/window.h>

#include <memory>
#include <utility>
#include <vector>

#include "controls/model/win_mgr.h"

class CAlbumPane;
class CCollapseBtn;
class CContactPane;
class CWorkspacePane;
class ArgList;

namespace controls {
class WindowMessageEvent;
class WxWindowTarget;
}  // namespace controls

class CLiveListPane : public wxWindow {
  public:
    static constexpr int kCollapsedWidth = 20;
    static constexpr int kExpandedWidthDu = 110;

    CLiveListPane(wxWindow* parent, int id, const wxString& name);

    bool IsCollapsed() const { return collapsed_; }
    // Collapsed hides the hosted pane and shows the tab; the parent lays out again.
    void SetCollapsed(bool collapsed);
    void ToggleCollapsed() { SetCollapsed(!collapsed_); }
    void SetHostedPane(wxWindow* pane);
    wxWindow* GetHostedPane() const { return hosted_; }
    void SetTabImage(const wxBitmap& image);
    CCollapseBtn* GetTabButton() const { return tab_; }
    // The width the section asks for: 20 px collapsed, else 110 dialog units.
    int WantedWidth() const;

  private:
    void OnSize(wxSizeEvent& event);
    void OnMessage(controls::WindowMessageEvent& event);

    CCollapseBtn* tab_ = nullptr;
    bool collapsed_ = false;
    wxWindow* hosted_ = nullptr;
};

class CLiveMainPane : public wxWindow {
  public:
    static constexpr int kMargin = 8;
    static constexpr int kGap = 12;

    CLiveMainPane(wxWindow* parent, int id);
    ~CLiveMainPane() override;

    CAlbumPane* GetAlbumPane() const { return album_pane_; }
    CContactPane* GetContactPane() const { return contact_pane_; }
    CLiveListPane* GetAlbumListPane() const { return album_section_; }
    CLiveListPane* GetContactListPane() const { return contact_section_; }
    CWorkspacePane* GetWorkspacePane() const { return workspace_; }
    CCollapseBtn* GetAlbumCollapseButton() const { return album_collapse_; }
    CCollapseBtn* GetContactCollapseButton() const { return contact_collapse_; }

    // Lays the three columns out over the client area and places the collapse buttons.
    void Relayout();
    // 0 expands, 1 collapses, 2 toggles; anything else is ignored.
    static void ApplyCollapseValue(CLiveListPane* section, std::intptr_t value);

    // Screen rectangles (inflated by 2 px) the panes draw their frames around.
    wxRect GetAlbumSectionScreenRect() const;
    wxRect GetWorkspaceScreenRect() const;
    wxRect GetContactPaneScreenRect() const;

  private:
    void OnMessage(controls::WindowMessageEvent& event);
    void OnPaint(wxPaintEvent& event);
    void PlaceCollapseButton(CCollapseBtn* button, CLiveListPane* section, int gap_left);

    CWinMgrRule rules_[10];
    std::unique_ptr<CWinMgr> win_mgr_;
    CAlbumPane* album_pane_ = nullptr;
    CContactPane* contact_pane_ = nullptr;
    CLiveListPane* album_section_ = nullptr;
    CLiveListPane* contact_section_ = nullptr;
    CWorkspacePane* workspace_ = nullptr;
    CCollapseBtn* album_collapse_ = nullptr;
    CCollapseBtn* contact_collapse_ = nullptr;
    std::shared_ptr<controls::WxWindowTarget> target_;
    std::vector<std::pair<unsigned, int>> subscriptions_;  // (message, subscription id)
};
