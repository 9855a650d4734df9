#include "mainwnd/panes/main_container_pane.h"

CMainContainerPane::CMainContainerPane(wxWindow* parent, wxWindowID id)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxCLIP_CHILDREN | wxTAB_TRAVERSAL) {}
