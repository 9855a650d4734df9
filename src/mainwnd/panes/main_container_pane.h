// CMainContainerPane: the workspace's content (pages, thumbnails, the picture browser).
// (A plain panel until the pane itself is built; the frame creates it with this constructor.)
#pragma once

#include <wx/panel.h>

class CThumbViewer;

class CMainContainerPane : public wxPanel {
  public:
    CMainContainerPane(wxWindow* parent, wxWindowID id);

    // The thumbnail list (null until the pane makes it).
    CThumbViewer* GetThumbViewer() const { return nullptr; }
};
