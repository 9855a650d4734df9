// CHtmlWnd: the base of the program's HTML panes: an embedded web view (WebKit) as a
// borderless child, without the engine's context menu, with or without scroll bars, that
// sends its parent message 1025 (wParam 0, lParam 0, SendWindowMessage) whenever a page has
// finished loading.
//
// Pages come from the program's own resources by id (LoadResourcePage) or as text
// (LoadPageText); links may lead only to http and https addresses and back to the pages the
// pane loaded itself: anything else (file:, javascript:, other schemes) is refused.
//
// SetElementClickHandler: a click on a page element with one of the given ids (or on anything
// inside it) calls the handler once with that id, through a script message handler. Only
// clicks on the pane's own pages count: a web page the pane shows cannot raise them.
//
// Threading: UI thread only. Ownership: the window belongs to its parent.
#pragma once

#include <wx/panel.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

class wxWebView;
class wxWebViewEvent;

inline constexpr unsigned kHtmlPageLoaded = 1025;

class CHtmlWnd : public wxPanel {
  public:
    CHtmlWnd() = default;
    // False (no id given) when the web view cannot be made.
    bool CreateChild(wxWindow* parent, int id, bool scroll_bars);

    bool LoadResourcePage(int page_id);
    void LoadPageText(const std::string& html, const std::string& page_name);
    void LoadURL(const std::string& url);

    wxWebView* WebView() { return view_; }
    bool ScrollBarsAllowed() const { return scroll_bars_; }
    // Whether the pane lets the view go to `url`.
    bool MayNavigate(const std::string& url) const;
    // Whether `url` is one of the pages the pane loaded itself.
    bool IsOwnPage(const std::string& url) const;
    // False when the view cannot pass script messages.
    bool SetElementClickHandler(std::vector<std::string> element_ids,
                                std::function<void(const std::string& element_id)> handler);

  protected:
    virtual void OnDocumentComplete(wxWebViewEvent& e);

  private:
    void OnNavigating(wxWebViewEvent& e);
    void OnScriptMessage(wxWebViewEvent& e);

    wxWebView* view_ = nullptr;
    bool scroll_bars_ = true;
    std::set<std::string> own_pages_;
    std::vector<std::string> click_ids_;
    std::function<void(const std::string&)> click_handler_;
};

