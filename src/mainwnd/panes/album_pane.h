// CAlbumPane: the album tree in the main window's left section.
// (A plain panel until the pane itself is built; the frame creates it with this constructor.)
#pragma once

#include <wx/panel.h>

class CAlbumPane : public wxPanel {
  public:
    CAlbumPane(wxWindow* parent, wxWindowID id);

};
