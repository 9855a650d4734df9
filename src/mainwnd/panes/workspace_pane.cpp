#include "mainwnd/panes/workspace_pane.h"

CWorkspacePane::CWorkspacePane(wxWindow* parent, wxWindowID id)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxCLIP_CHILDREN | wxTAB_TRAVERSAL) {}
