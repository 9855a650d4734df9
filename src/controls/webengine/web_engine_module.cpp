// The web engine module: the only part of the program linked with the engine's libraries
// (see controls/markup/web_engine.h), loaded on the first web view.
#include "controls/markup/web_engine_api.h"

namespace {

bool Available() { return wxWebView::IsBackendAvailable(wxWebViewBackendDefault); }

wxWebView* MakeView(wxWindow* parent, int id, const wxString& url, const wxPoint& pos, const wxSize& size,
                    long style) {
    return wxWebView::New(parent, id, url, pos, size, wxWebViewBackendDefault, style);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const TarvoWebEngineApi* TarvoWebEngine() {
    static const TarvoWebEngineApi api = {&Available,
                                          &MakeView,
                                          &wxEVT_WEBVIEW_NAVIGATING,
                                          &wxEVT_WEBVIEW_LOADED,
                                          &wxEVT_WEBVIEW_ERROR,
                                          &wxEVT_WEBVIEW_TITLE_CHANGED};
    return &api;
}
