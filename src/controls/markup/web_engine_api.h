// Private to the controls: what the web engine module (controls/webengine) hands to the
// program that loads it (controls/markup/web_engine.h). Both are built from this header in one
// build, so the table is read as it was written.
#pragma once

#include <wx/webview.h>

struct TarvoWebEngineApi {
    bool (*available)();
    wxWebView* (*make_view)(wxWindow* parent, int id, const wxString& url, const wxPoint& pos, const wxSize& size,
                            long style);
    const wxEventTypeTag<wxWebViewEvent>* navigating;
    const wxEventTypeTag<wxWebViewEvent>* loaded;
    const wxEventTypeTag<wxWebViewEvent>* error;
    const wxEventTypeTag<wxWebViewEvent>* title_changed;
};

// The module's one entry point.
inline constexpr char kTarvoWebEngineEntry[] = "TarvoWebEngine";
extern "C" const TarvoWebEngineApi* TarvoWebEngine();
