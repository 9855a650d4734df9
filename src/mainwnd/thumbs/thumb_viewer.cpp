#include "mainwnd/thumbs/thumb_viewer.h"

CThumbViewer::CThumbViewer(wxWindow* parent, wxWindowID id)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxCLIP_CHILDREN | wxTAB_TRAVERSAL) {}
