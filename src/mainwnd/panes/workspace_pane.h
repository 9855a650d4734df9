// CWorkspacePane: the main window's middle column (button strip, search strip, main container).
// (A plain panel until the pane itself is built; the frame creates it with this constructor.)
#pragma once

#include <wx/panel.h>

class CMainContainerPane;

class CWorkspacePane : public wxPanel {
  public:
    CWorkspacePane(wxWindow* parent, wxWindowID id);

    // The main container pane (null until the pane makes it).
    CMainContainerPane* GetMainContainerPane() const { return nullptr; }
};
