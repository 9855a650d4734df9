// CHtmlWnd: the base of the program's HTML panes: an embedded web view (WebKit) as a
// borderless child, without the engine's context menu, with or without scroll bars, that
// sends its parent message 1025 (wParam 0, lParam 0, SendWindowMessage) whenever a page has
// finished loading.
//
// Pages come from the program's own resources by id (LoadResourcePage) or as text
// (LoadPageText); links may lead only to http and https addresses and back to the pages the
// pane loaded itself: anything else (file:, javascript:, other schemes) is refused.
//
// Threading: UI thread only. Ownership: the window belongs to its parent.
#pragma once

#include <wx/panel.h>

#include <set>
#include <string>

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

  protected:
    virtual void OnDocumentComplete(wxWebViewEvent& e);

  private:
    void OnNavigating(wxWebViewEvent& e);

    wxWebView* view_ = nullptr;
    bool scroll_bars_ = true;
    std::set<std::string> own_pages_;
};

