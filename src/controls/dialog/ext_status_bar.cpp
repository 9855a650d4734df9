#include "controls/dialog/ext_status_bar.h"

#include <wx/settings.h>

#include "controls/model/dialog/strip_model.h"

namespace {

int Metric(wxSystemMetric metric, int fallback) {
    const int v = wxSystemSettings::GetMetric(metric);
    return v > 0 ? v : fallback;
}

}  // namespace

CExtStatusControlBar::CExtStatusControlBar(wxWindow* parent, int id, long style) : wxStatusBar(parent, id, style) {
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        e.Skip();
        RepositionControls();
    });
}

CExtStatusControlBar::~CExtStatusControlBar() {
    for (PaneControl& c : controls_) {
        if (!c.window) continue;
        c.window->Hide();
        if (c.auto_destroy) c.window->Destroy();
    }
}

void CExtStatusControlBar::SetPanes(const std::vector<unsigned>& ids) {
    panes_.clear();
    for (unsigned id : ids) panes_.push_back({id, 100, 0, {}});
    if (!panes_.empty()) panes_.back().style |= controls::kPaneStretch;
    SetFieldsCount(static_cast<int>(panes_.size()));
    ApplyWidths();
}

int CExtStatusControlBar::CommandToIndex(unsigned id) const {
    for (std::size_t i = 0; i < panes_.size(); ++i) {
        if (panes_[i].id == id) return static_cast<int>(i);
    }
    return -1;
}

void CExtStatusControlBar::ApplyWidths() {
    if (panes_.empty()) return;
    // A pane's width is what it shows; its field adds the toolkit's border (inside which the
    // field's rectangle lies) and the edge the hosted controls keep off (RepositionControls)
    // on both sides, so a 16-px icon pane holds 16 px.
    const int edge = Metric(wxSYS_EDGE_X, 2) + GetBorderX();
    std::vector<int> widths, styles;
    for (const StatusBarPaneInfo& p : panes_) {
        widths.push_back((p.style & controls::kPaneStretch) ? -1 : p.width + 2 * edge);
        styles.push_back((p.style & controls::kPaneNoBorders) ? wxSB_FLAT : wxSB_NORMAL);
    }
    SetStatusWidths(static_cast<int>(widths.size()), widths.data());
    SetStatusStyles(static_cast<int>(styles.size()), styles.data());
}

bool CExtStatusControlBar::AddPaneControl(wxWindow* control, unsigned pane_id, bool auto_destroy) {
    if (CommandToIndex(pane_id) < 0) return false;
    controls_.push_back({control, pane_id, auto_destroy});
    RepositionControls();
    return true;
}

bool CExtStatusControlBar::GetPaneInfoEx(int index, StatusBarPaneInfo* info) const {
    if (index < 0 || index >= PaneCount()) return false;
    *info = panes_[static_cast<std::size_t>(index)];
    return true;
}

bool CExtStatusControlBar::SetPaneInfoEx(int index, const StatusBarPaneInfo& info) {
    if (index < 0 || index >= PaneCount()) return false;
    panes_[static_cast<std::size_t>(index)] = info;
    ApplyWidths();
    EnablePaneControls(index, (info.style & controls::kPaneDisabled) == 0);
    SetStatusText(wxString::FromUTF8(info.text), index);
    RepositionControls();
    return true;
}

void CExtStatusControlBar::EnablePaneControls(int index, bool enable) {
    if (index < 0 || index >= PaneCount()) return;
    const unsigned id = panes_[static_cast<std::size_t>(index)].id;
    for (PaneControl& c : controls_) {
        if (c.window && c.pane_id == id) c.window->Enable(enable);
    }
}

void CExtStatusControlBar::RepositionControls() {
    const int edge = Metric(wxSYS_EDGE_X, 2);
    const int small_icon = Metric(wxSYS_SMALLICON_X, 16);
    for (PaneControl& c : controls_) {
        if (!c.window) continue;
        const int index = CommandToIndex(c.pane_id);
        wxRect item;
        if (index < 0 || !GetFieldRect(index, item)) continue;
        const StatusBarPaneInfo& pane = panes_[static_cast<std::size_t>(index)];
        controls::StatusPaneGeometry g;
        g.item = {item.GetLeft(), item.GetTop(), item.GetRight() + 1, item.GetBottom() + 1};
        g.last = index == PaneCount() - 1;
        g.style = pane.style;
        g.width = pane.width;
        g.bar_right = GetClientSize().x;
        g.size_grip = HasFlag(wxSTB_SIZEGRIP);
        g.edge = edge;
        g.small_icon = small_icon;
        const controls::WinRect r = controls::StatusPaneControlRect(g);
        // Showing is the owner's business: two controls may share a pane and take turns.
        c.window->SetSize(r.left, r.top, std::max(r.Width(), 0), std::max(r.Height(), 0));
        // Painted with the rest of the window at its next paint: painting each control at once
        // here drew the window again per control, several times in one turn at each step of
        // the sign-in.
        c.window->Refresh();
    }
}
