// CThumbViewer: the thumbnail list of the main container pane.
// (A plain panel until the pane itself is built; the frame creates it with this constructor.)
#pragma once

#include <wx/panel.h>

class CThumbViewer : public wxPanel {
  public:
    CThumbViewer(wxWindow* parent, wxWindowID id);

};
