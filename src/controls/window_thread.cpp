#include "controls/window_thread.h"

#include <wx/thread.h>

#include <cstdio>
#include <cstdlib>

#include "core/log_window.h"

core::WindowThreadToken WindowThreadTokens::Take() {
    if (!wxIsMainThread()) {
        // Also on the standard error: the log may have no reader, and the program ends now.
        std::fprintf(stderr, "Fault: a look-up without a reference was made off the window thread.\n");
        LogPrintf("Fault: a look-up without a reference was made off the window thread.\n");
        std::abort();
    }
    return core::WindowThreadToken();
}
