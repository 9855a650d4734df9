/*
 * Gives the program's web views their engine, either linked in or opened with dlopen on first
 * need. In the second build Load() obtains one table of functions and event tags from the module,
 * and Available, NewView and the event getters all work through it. The outcome of the first
 * attempt, good or bad, stands for the rest of the run.
 */
#include "controls/markup/web_engine.h"

#ifndef TARVO_WEBENGINE_LINKED
#include <dlfcn.h>
#endif

#include <string>

#include "controls/markup/web_engine_api.h"
#include "core/log_window.h"
#include "platform/xdg.h"

namespace controls::web {

#ifdef TARVO_WEBENGINE_LINKED

bool Available() { return wxWebView::IsBackendAvailable(wxWebViewBackendDefault); }

bool Loaded() { return true; }

wxWebView* NewView(wxWindow* parent, int id, const wxString& url, const wxPoint& pos, const wxSize& size,
                   long style) {
    if (!Available()) return nullptr;
    return wxWebView::New(parent, id, url, pos, size, wxWebViewBackendDefault, style);
}

const wxEventTypeTag<wxWebViewEvent>& EvtNavigating() { return wxEVT_WEBVIEW_NAVIGATING; }
const wxEventTypeTag<wxWebViewEvent>& EvtLoaded() { return wxEVT_WEBVIEW_LOADED; }
const wxEventTypeTag<wxWebViewEvent>& EvtError() { return wxEVT_WEBVIEW_ERROR; }
const wxEventTypeTag<wxWebViewEvent>& EvtTitleChanged() { return wxEVT_WEBVIEW_TITLE_CHANGED; }

#else

namespace {

// Null both before the first attempt and after a failed one; g_tried tells the two apart.
const TarvoWebEngineApi* g_api = nullptr;  // UI thread only
bool g_tried = false;

// Tries each folder in turn and keeps the first table it gets; the reasons for failures are joined
// into one log line, written once.
const TarvoWebEngineApi* Load() {
    if (g_tried) return g_api;
    g_tried = true;
    std::string error;
    for (const std::string& folder : {platform::ProgramDir(), std::string(TARVO_WEBENGINE_BUILD_DIR)}) {
        const std::string path = folder + "/" + kWebEngineModule;
        // Kept for the rest of the run: views and their events live in it.
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            // dlerror may return null, which must not be appended to a std::string.
            const char* why = dlerror();
            if (why) error += std::string(error.empty() ? "" : "; ") + why;
            continue;
        }
        auto* entry = reinterpret_cast<const TarvoWebEngineApi* (*)()>(dlsym(module, kTarvoWebEngineEntry));
        g_api = entry ? entry() : nullptr;
        if (g_api) return g_api;
        error += std::string(error.empty() ? "" : "; ") + path + " has no entry point";
    }
    LogPrintf("No web engine: %s\n", error.c_str());
    return nullptr;
}

}  // namespace

// A loaded module is not enough: its own check is asked on every call.
bool Available() {
    const TarvoWebEngineApi* api = Load();
    return api && api->available();
}

// Reads the pointer without calling Load(), so asking never starts the load.
bool Loaded() { return g_api != nullptr; }

wxWebView* NewView(wxWindow* parent, int id, const wxString& url, const wxPoint& pos, const wxSize& size,
                   long style) {
    if (!Available()) return nullptr;
    // g_api is set here, since Available() has just gone through Load().
    return g_api->make_view(parent, id, url, pos, size, style);
}

// The tags come from the table because naming wxEVT_WEBVIEW_* here would need a link to the
// engine's library. Load() is dereferenced unchecked, so call these only once NewView has returned
// a view.
const wxEventTypeTag<wxWebViewEvent>& EvtNavigating() { return *Load()->navigating; }
const wxEventTypeTag<wxWebViewEvent>& EvtLoaded() { return *Load()->loaded; }
const wxEventTypeTag<wxWebViewEvent>& EvtError() { return *Load()->error; }
const wxEventTypeTag<wxWebViewEvent>& EvtTitleChanged() { return *Load()->title_changed; }

#endif  // TARVO_WEBENGINE_LINKED

}  // namespace controls::web
