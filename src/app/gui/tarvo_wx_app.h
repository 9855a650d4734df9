// The wxWidgets application: owns the toolkit's side of start-up and the event loop and
// hands everything else to the application spine.
#pragma once

#include <wx/app.h>

class TarvoWxApp : public wxApp {
public:
    bool OnInit() override;
    int OnExit() override;
};

wxDECLARE_APP(TarvoWxApp);
