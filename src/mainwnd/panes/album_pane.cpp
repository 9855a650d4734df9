#include "mainwnd/panes/album_pane.h"

CAlbumPane::CAlbumPane(wxWindow* parent, wxWindowID id)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxCLIP_CHILDREN | wxTAB_TRAVERSAL) {}
