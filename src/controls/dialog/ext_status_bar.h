// CExtStatusControlBar: the main window's status bar, whose panes can host child windows (a
// button, an icon, an animation) kept inside their panes at every size, and whose pane
// settings are read and written as one record so an owner can change a width and keep the
// id, style and text.
//
// Panes are named by command ids (SetPanes). A pane's width is that of its content (a hosted
// control gets exactly it); the field is wider by the edge on both sides. Style bits are the
// kPane* values of controls/model/strip_model.h: no borders, disabled (disables the pane's
// controls), stretch.
//
// Threading: UI thread only. Ownership: hosted controls are children of the bar; the bar
// hides them when it goes and destroys those added with auto_destroy. A control destroyed
// by someone else is skipped from then on.
#pragma once

#include <wx/statusbr.h>
#include <wx/weakref.h>

#include <string>
#include <vector>

struct StatusBarPaneInfo {
    unsigned id = 0;
    int width = 0;
    unsigned style = 0;
    std::string text;
};

class CExtStatusControlBar : public wxStatusBar {
  public:
    CExtStatusControlBar(wxWindow* parent, int id = wxID_ANY, long style = wxSTB_DEFAULT_STYLE);
    ~CExtStatusControlBar() override;

    // One pane per id, in order; the last one stretches.
    void SetPanes(const std::vector<unsigned>& ids);
    int CommandToIndex(unsigned id) const;
    int PaneCount() const { return static_cast<int>(panes_.size()); }

    // False when the bar has no pane `pane_id`.
    bool AddPaneControl(wxWindow* control, unsigned pane_id, bool auto_destroy);
    // False (record untouched) for an index outside the panes.
    bool GetPaneInfoEx(int index, StatusBarPaneInfo* info) const;
    bool SetPaneInfoEx(int index, const StatusBarPaneInfo& info);
    void EnablePaneControls(int index, bool enable);
    void RepositionControls();

  private:
    struct PaneControl {
        wxWeakRef<wxWindow> window;
        unsigned pane_id = 0;
        bool auto_destroy = false;
    };
    void ApplyWidths();

    std::vector<StatusBarPaneInfo> panes_;
    std::vector<PaneControl> controls_;
};
