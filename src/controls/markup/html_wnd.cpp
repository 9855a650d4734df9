#include "controls/markup/html_wnd.h"

#include <wx/sizer.h>
#include <wx/webview.h>

#include <algorithm>
#include <cctype>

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

// The name of the script message handler that carries element clicks.
constexpr char kClickHandler[] = "tarvoClick";

// Reports clicks on the watched elements (ids in the JSON array `ids`) to the handler.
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
           "if(n.id&&ids.indexOf(n.id)>=0){"
           "var h=(window.webkit&&window.webkit.messageHandlers&&window.webkit.messageHandlers." +
           kClickHandler + ")||window." + kClickHandler +
           ";if(h)h.postMessage(n.id);return;}}},true);})();";
}

bool IsPlainId(const std::string& id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '-';
    });
}

}  // namespace

bool CHtmlWnd::CreateChild(wxWindow* parent, int id, bool scroll_bars) {
    scroll_bars_ = scroll_bars;
    if (!wxWebView::IsBackendAvailable(wxWebViewBackendDefault)) return false;
    if (!wxPanel::Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE)) return false;
    view_ = wxWebView::New(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxWebViewBackendDefault,
                           wxBORDER_NONE);
    if (!view_) {
        Destroy();
        return false;
    }
    view_->EnableContextMenu(false);
    if (!scroll_bars_) view_->AddUserScript(kNoScrollBars, wxWEBVIEW_INJECT_AT_DOCUMENT_END);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(view_, 1, wxEXPAND);
    SetSizer(sizer);
    view_->Bind(wxEVT_WEBVIEW_NAVIGATING, &CHtmlWnd::OnNavigating, this);
    view_->Bind(wxEVT_WEBVIEW_LOADED, &CHtmlWnd::OnDocumentComplete, this);
    SetId(id);
    return true;
}

bool CHtmlWnd::MayNavigate(const std::string& url) const {
    return platform::IsOpenableUrl(url) || IsOwnPage(url);
}

bool CHtmlWnd::IsOwnPage(const std::string& url) const { return own_pages_.count(url) != 0; }

bool CHtmlWnd::SetElementClickHandler(std::vector<std::string> element_ids,
                                      std::function<void(const std::string& element_id)> handler) {
    if (!view_) return false;
    element_ids.erase(std::remove_if(element_ids.begin(), element_ids.end(),
                                     [](const std::string& id) { return !IsPlainId(id); }),
                      element_ids.end());
    const bool first = !click_handler_;
    click_ids_ = std::move(element_ids);
    click_handler_ = std::move(handler);
    if (!first) return true;
    if (!view_->AddScriptMessageHandler(kClickHandler)) return false;
    view_->Bind(wxEVT_WEBVIEW_SCRIPT_MESSAGE_RECEIVED, &CHtmlWnd::OnScriptMessage, this);
    return view_->AddUserScript(wxString::FromUTF8(ClickScript(click_ids_)), wxWEBVIEW_INJECT_AT_DOCUMENT_END);
}

void CHtmlWnd::OnScriptMessage(wxWebViewEvent& e) {
    const std::string id = e.GetString().utf8_string();
    if (!click_handler_ || std::find(click_ids_.begin(), click_ids_.end(), id) == click_ids_.end()) return;
    if (!IsOwnPage(view_->GetCurrentURL().utf8_string())) return;
    click_handler_(id);
}

void CHtmlWnd::OnNavigating(wxWebViewEvent& e) {
    if (!MayNavigate(e.GetURL().utf8_string())) e.Veto();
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
    if (!view_) return;
    const std::string base = kPageBase + page_name;
    own_pages_.insert(base);
    own_pages_.insert("about:blank");
    view_->SetPage(wxString::FromUTF8(html), wxString::FromUTF8(base));
}

void CHtmlWnd::LoadURL(const std::string& url) {
    if (view_ && platform::IsOpenableUrl(url)) view_->LoadURL(wxString::FromUTF8(url));
}
