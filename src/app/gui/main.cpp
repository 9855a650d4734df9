#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <wx/app.h>

#include "app/gui/deferred_gl.h"
#include "app/gui/tarvo_wx_app.h"
#include "app/process_singletons.h"
#include "platform/signal_watch.h"
#include "services/net_core_control.h"

wxIMPLEMENT_APP_NO_MAIN(TarvoWxApp);

int main(int argc, char** argv) {
    // Before the toolkit's own start, which can take a while, so the time to end counts from
    // a signal's arrival.
    platform::StartSignalWatch();
    // Balloon tooltips and pop-ups are placed at screen positions, which Wayland does not
    // give to clients: run on X11 (XWayland) unless the user chose a backend.
    if (std::getenv("WAYLAND_DISPLAY") && !std::getenv("GDK_BACKEND")) setenv("GDK_BACKEND", "x11", 0);
    SetProgramArguments(argc, argv);
    // No window of the start draws with GL: the toolkit starts it when a web view first asks.
    deferred_gl::DeferToolkitGl(deferred_gl::DisplayForToolkit(std::vector<std::string>(argv + 1, argv + argc)));
    CreateProcessSingletons();
    const int code = wxEntry(argc, argv);
    // No window is left: the removals of the router's forwardings, handed over when the network
    // stopped, get a moment to reach the router (a mapping left behind ends with its lease).
    FinishRouterWork(std::chrono::seconds(2));
    deferred_gl::EndToolkitGlDeferral();
    DestroyProcessSingletons();
    platform::NoteOrderlyEnd(code);
    return code;
}
