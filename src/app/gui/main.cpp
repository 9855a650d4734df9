#include <signal.h>
#include <stdlib.h>

#include <cstdlib>

#include <wx/app.h>

#include "app/gui/tarvo_wx_app.h"
#include "app/process_singletons.h"

wxIMPLEMENT_APP_NO_MAIN(TarvoWxApp);

int main(int argc, char** argv) {
    // Blocked before the toolkit starts any thread, so only the watcher thread takes them.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // Balloon tooltips and pop-ups are placed at screen positions, which Wayland does not
    // give to clients: run on X11 (XWayland) unless the user chose a backend.
    if (std::getenv("WAYLAND_DISPLAY") && !std::getenv("GDK_BACKEND")) setenv("GDK_BACKEND", "x11", 0);
    SetProgramArguments(argc, argv);
    CreateProcessSingletons();
    const int code = wxEntry(argc, argv);
    DestroyProcessSingletons();
    return code;
}
