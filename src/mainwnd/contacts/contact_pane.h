// CContactPane: the contact tree in the main window's right section.
// (A plain panel until the pane itself is built; the frame creates it with this constructor.)
#pragma once

#include <wx/panel.h>

class CContactPane : public wxPanel {
  public:
    CContactPane(wxWindow* parent, wxWindowID id);

};
