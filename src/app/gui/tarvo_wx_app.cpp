#include "app/gui/tarvo_wx_app.h"

#include <wx/frame.h>

bool TarvoWxApp::OnInit() {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Tarvo");
    frame->Show();
    return true;
}

int TarvoWxApp::OnExit() { return 0; }
