// The web engine behind the program's web views, loaded when the first view is wanted.
//
// The engine's libraries (the engine itself, its script engine, its media, speech and network
// libraries) are most of what a start would otherwise map and relocate, and take tens of
// megabytes for a session that never shows a page. The program does not link them: a small
// module of its own (kWebEngineModule) links them and hands over the few entry points the
// views need. It is looked for beside the program, then in the program folder of the build
// that made it (copies of the program in a test's or benchmark's folder find it there); not
// found, there is no engine and every view here is null, as on a system without one. A
// sanitizer build links the engine instead (TARVO_WEBENGINE_LINKED), and Loaded() is then
// always true.
//
// Everything else a view offers is reached through wxWebView's virtual functions, which need
// no link to the engine's libraries.
//
// Threading: UI thread only (the loaded engine is the toolkit's, and so is every view).
#pragma once

#include <wx/webview.h>

namespace controls::web {

inline constexpr char kWebEngineModule[] = "libtarvo_webengine.so";

// Whether a view can be made; loads the engine on the first call.
bool Available();
// Whether the engine has been loaded (asks nothing of it).
bool Loaded();
// A new view (the toolkit's default engine), null when none can be made.
wxWebView* NewView(wxWindow* parent, int id, const wxString& url, const wxPoint& pos, const wxSize& size,
                   long style);

// The views' events, to bind on a view made by NewView (the engine is loaded by then).
const wxEventTypeTag<wxWebViewEvent>& EvtNavigating();
const wxEventTypeTag<wxWebViewEvent>& EvtLoaded();
const wxEventTypeTag<wxWebViewEvent>& EvtError();
const wxEventTypeTag<wxWebViewEvent>& EvtTitleChanged();

}  // namespace controls::web
