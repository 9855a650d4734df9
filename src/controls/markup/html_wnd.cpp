#include "controls/markup/html_wnd.h"

#include <wx/sizer.h>
#include <wx/webview.h>

#include <algorithm>
#include <cctype>

#include "controls/model/resources.h"
#include "controls/window_message.h"
#include "platform/url_opener.h"

namespace {

// The pane's own pages live under this base, which no outside link can name.
constexpr char kPageBase[] = "about:blank#tarvo-page-";

constexpr char kNoScrollBars[] =
    "(function(){var s=document.createElement('style');"
    "s.textContent='html,body{overflow:hidden !important}';"
    "(document.head||document.documentElement).appendChild(s);})();";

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
    return platform::IsOpenableUrl(url) || own_pages_.count(url) != 0;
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
