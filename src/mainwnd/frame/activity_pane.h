// CActivityPane: the collapsible strip along the bottom of the main window, a launcher for
// the installed script packages. The package manager places packages in a tree of named
// nodes; the strip shows the sub-nodes of the top-level node "activities" as tabs and the
// chosen node's content in one centred row: its sub-nodes as folders (a double click opens
// one) and its packages, by their list order, as icons, or as wide banners when the icon
// part is a bitmap. A click
// on a package runs its "DoubleClick" step once; the second press of a double click is part
// of the same gesture and runs nothing more. A package whose icon cannot be read is left out
// and the packages after it are still listed.
//
// Threading: UI thread only; the manager copies its records under its own lock.
// Ownership: a child of the frame; the package manager outlives it.
#pragma once

#include <wx/bitmap.h>
#include <wx/window.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/model/win_mgr.h"

class CBitmapTabCtrl;
class CLiveButton;

namespace controls {
class WindowMessageEvent;
class WxWindowTarget;
}  // namespace controls
namespace VantrelScriptedPackage {
class CPackageManager;
}

class CActivityPane : public wxWindow {
  public:
    static constexpr int kCollapsedHeight = 30;
    static constexpr int kExpandedHeight = 115;
    static constexpr std::uint32_t kFolderBit = 0x80000000u;
    static constexpr int kItemTop = 6;
    static constexpr int kIconSize = 48;
    static constexpr int kDefaultSpacing = 75;

    struct Item {
        std::string label;
        wxBitmap image;
        bool banner = false;
        std::uint32_t data = 0;  // package index, or node id | kFolderBit
        std::uint16_t order = 0;  // a package's list order (lower first)
        wxRect rect;             // in the list's client coordinates
    };

    // `packages` null: the program's one manager. The strip reads it while it lives.
    CActivityPane(wxWindow* parent, int id, VantrelScriptedPackage::CPackageManager* packages = nullptr);
    ~CActivityPane() override;

    int GetDesiredHeight() const { return collapsed_ ? kCollapsedHeight : kExpandedHeight; }
    bool IsCollapsed() const { return collapsed_; }
    // Shows the other collapse icon and makes the frame lay out again; nothing when unchanged.
    void SetCollapsed(bool collapsed);

    const std::vector<Item>& Items() const { return items_; }
    CBitmapTabCtrl* GetTabs() const { return tabs_; }
    wxWindow* GetList() const { return list_; }
    // The node shown (the last of the navigation stack), -1 when none.
    int CurrentNode() const { return stack_.empty() ? -1 : stack_.back(); }
    // A click (double: the second press of a double click) on the list at `p`.
    void ClickListAt(const wxPoint& p, bool double_click);
    // Lets go of the package manager (the frame is closing; the manager may go before this
    // window is deleted). The strip shows nothing new afterwards.
    void Detach();
    // The runner of package steps (tests record them); the default runs them in the manager.
    void SetStepRunner(std::function<void(int index, const std::string& step)> runner) { runner_ = std::move(runner); }

  private:
    void Layout_();
    void Arrange();
    bool FindActivitiesNode();
    int BuildTabs();
    void Fill(bool only_missing);
    void ClearList();
    void OnTabClicked(std::uint32_t node);
    void OnMessage(controls::WindowMessageEvent& event);
    void OnPaint(wxPaintEvent& event);
    void PaintList(wxPaintEvent& event);
    int HitItem(const wxPoint& p) const;

    VantrelScriptedPackage::CPackageManager* packages_;
    CWinMgrRule rules_[6];
    std::unique_ptr<CWinMgr> win_mgr_;
    CBitmapTabCtrl* tabs_ = nullptr;
    wxWindow* list_ = nullptr;
    CLiveButton* collapse_ = nullptr;
    wxBitmap folder_icon_;
    wxBitmap expanded_icon_, collapsed_icon_;
    std::deque<int> stack_;
    int activities_node_ = -1;
    bool collapsed_ = false;
    std::vector<Item> items_;
    std::shared_ptr<controls::WxWindowTarget> target_;
    int subscription_ = 0;
    std::function<void(int index, const std::string& step)> runner_;
};
