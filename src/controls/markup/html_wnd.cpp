#include "controls/markup/html_wnd.h"

#include <wx/dcclient.h>
#include <wx/sizer.h>
#include <wx/webview.h>

#include <algorithm>
#include <cctype>

#include "controls/markup/web_engine.h"
#include "controls/model/resources.h"
#include "controls/window_message.h"
#include "platform/url_opener.h"

namespace {

// The pane's own pages live under this base. A query, not a fragment: the engine takes a load
// whose address differs from the shown one only after "#" as a move within the same page, so
// a second page of the pane would never replace the first.
constexpr char kPageBase[] = "about:blank?tarvo-page-";

constexpr char kNoScrollBars[] =
    "(function(){var s=document.createElement('style');"
    "s.textContent='html,body{overflow:hidden !important}';"
    "(document.head||document.documentElement).appendChild(s);})();";

// A click on a watched element asks the view to go to this scheme followed by the element's
// id; the pane refuses the move and calls the handler instead. A script message handler would
// do the same, but registering one makes the toolkit run a script and wait for the engine's
// process to start, which held up the main window's first paint by half a second and more.
constexpr char kClickScheme[] = "tarvo-click:";

// Reports clicks on the watched elements (ids in the JSON array `ids`) to the pane.
std::string ClickScript(const std::vector<std::string>& ids) {
    std::string list = "[";
    for (const std::string& id : ids) {
        if (list.size() > 1) list += ",";
        list += "'" + id + "'";
    }
    list += "]";
    return std::string("(function(){var ids=") + list +
           ";document.addEventListener('click',function(ev){"
           "for(var n=ev.target;n&&n!==document;n=n.parentNode){"
           "if(n.id&&ids.indexOf(n.id)>=0){ev.preventDefault();"
           "window.location.href='" +
           kClickScheme + "'+n.id;return;}}},true);})();";
}

// How long after the first paint the view is made: the window shows first, and a close asked
// for at once (a signal at start-up) comes before the engine is started.
constexpr int kMakeViewAfterMs = 300;
bool g_forgo_waiting_views = false;  // UI thread only

bool IsPlainId(const std::string& id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '-';
    });
}

}  // namespace

bool CHtmlWnd::CreateChild(wxWindow* parent, int id, bool scroll_bars) {
    scroll_bars_ = scroll_bars;
    // Whether there is an engine is learnt when the view is made: asking loads it.
    if (!wxPanel::Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE)) return false;
    SetSizer(new wxBoxSizer(wxVERTICAL));
    SetId(id);
    // Starting the engine takes a few hundred milliseconds, more than the rest of the main
    // window: the view is made once the pane, or the window it sits in while the pane is
    // shown, has been painted, so that the window shows first.
    Bind(wxEVT_PAINT, &CHtmlWnd::OnPaint, this);
    parent->Bind(wxEVT_PAINT, &CHtmlWnd::OnParentPaint, this);
    make_timer_.SetOwner(this);
    Bind(
        wxEVT_TIMER,
        [this](wxTimerEvent&) {
            if (!g_forgo_waiting_views) MakeView();
        },
        make_timer_.GetId());
    return true;
}

void CHtmlWnd::ForgoWaitingViews() { g_forgo_waiting_views = true; }

void CHtmlWnd::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    MakeViewSoon();
}

void CHtmlWnd::OnParentPaint(wxPaintEvent& e) {
    e.Skip();
    // A pane kept hidden (the main container showing an album) starts no engine: the engine's
    // start holds the UI thread for tens of milliseconds in one call, and its processes take
    // memory, for a page nobody sees. Shown later, its own paint makes the view.
    if (IsShownOnScreen()) MakeViewSoon();
}

void CHtmlWnd::MakeViewSoon() {
    if (view_wanted_) return;
    view_wanted_ = true;
    make_timer_.StartOnce(kMakeViewAfterMs);
}

void CHtmlWnd::MakeView() {
    if (view_ || view_failed_) return;
    view_wanted_ = true;
    view_ = controls::web::NewView(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
    if (!view_) {
        view_failed_ = true;
        if (on_view_made_) on_view_made_(nullptr);
        return;
    }
    view_->EnableContextMenu(false);
    if (!scroll_bars_) view_->AddUserScript(kNoScrollBars, wxWEBVIEW_INJECT_AT_DOCUMENT_END);
    if (click_handler_)
        view_->AddUserScript(wxString::FromUTF8(ClickScript(click_ids_)), wxWEBVIEW_INJECT_AT_DOCUMENT_END);
    GetSizer()->Add(view_, 1, wxEXPAND);
    Layout();
    view_->Bind(controls::web::EvtNavigating(), &CHtmlWnd::OnNavigating, this);
    view_->Bind(controls::web::EvtLoaded(), &CHtmlWnd::OnDocumentComplete, this);
    if (on_view_made_) on_view_made_(view_);
    if (pending_load_) {
        const std::function<void()> load = std::move(pending_load_);
        pending_load_ = nullptr;
        load();
    }
}

wxWebView* CHtmlWnd::WebView() {
    MakeView();
    return view_;
}

void CHtmlWnd::OnViewMade(std::function<void(wxWebView* view)> callback) {
    on_view_made_ = std::move(callback);
    if (view_) on_view_made_(view_);
}

bool CHtmlWnd::MayNavigate(const std::string& url) const {
    return platform::IsOpenableUrl(url) || IsOwnPage(url);
}

bool CHtmlWnd::IsOwnPage(const std::string& url) const { return own_pages_.count(url) != 0; }

bool CHtmlWnd::SetElementClickHandler(std::vector<std::string> element_ids,
                                      std::function<void(const std::string& element_id)> handler) {
    if (view_failed_) return false;
    element_ids.erase(std::remove_if(element_ids.begin(), element_ids.end(),
                                     [](const std::string& id) { return !IsPlainId(id); }),
                      element_ids.end());
    const bool first = !click_handler_;
    click_ids_ = std::move(element_ids);
    click_handler_ = std::move(handler);
    // A view still to be made takes the script when it is made.
    if (!first || !view_) return true;
    return view_->AddUserScript(wxString::FromUTF8(ClickScript(click_ids_)), wxWEBVIEW_INJECT_AT_DOCUMENT_END);
}

void CHtmlWnd::OnElementClick(const std::string& id) {
    if (!click_handler_ || std::find(click_ids_.begin(), click_ids_.end(), id) == click_ids_.end()) return;
    if (!IsOwnPage(view_->GetCurrentURL().utf8_string())) return;
    click_handler_(id);
}

void CHtmlWnd::OnNavigating(wxWebViewEvent& e) {
    const std::string url = e.GetURL().utf8_string();
    if (url.rfind(kClickScheme, 0) == 0) {
        e.Veto();
        OnElementClick(url.substr(sizeof kClickScheme - 1));
        return;
    }
    if (!MayNavigate(url)) e.Veto();
}

void CHtmlWnd::OnDocumentComplete(wxWebViewEvent& e) {
    e.Skip();
    SendWindowMessage(GetParent(), kHtmlPageLoaded, 0, 0);
}

bool CHtmlWnd::LoadResourcePage(int page_id) {
    const controls::ResourceData data = controls::FindResource(controls::ResourceKind::kPage, page_id);
    if (!data) return false;
    LoadPageText(std::string(reinterpret_cast<const char*>(data.data), data.size), std::to_string(page_id));
    return true;
}

void CHtmlWnd::LoadPageText(const std::string& html, const std::string& page_name) {
    if (view_failed_) return;
    const std::string base = kPageBase + page_name;
    own_pages_.insert(base);
    own_pages_.insert("about:blank");
    if (!view_) {
        pending_load_ = [this, html, base] { view_->SetPage(wxString::FromUTF8(html), wxString::FromUTF8(base)); };
        return;
    }
    view_->SetPage(wxString::FromUTF8(html), wxString::FromUTF8(base));
}

void CHtmlWnd::LoadURL(const std::string& url) {
    if (view_failed_ || !platform::IsOpenableUrl(url)) return;
    if (!view_) {
        pending_load_ = [this, url] { view_->LoadURL(wxString::FromUTF8(url)); };
        return;
    }
    view_->LoadURL(wxString::FromUTF8(url));
}
