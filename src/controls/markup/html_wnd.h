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
// inside it) calls the handler once with that id: the page's script asks to go to
// "tarvo-click:<id>", which the pane refuses and turns into the call. Only clicks on the
// pane's own pages count: a web page the pane shows cannot raise them.
//
// The engine's view is made a moment after the pane (or its parent, while the pane is shown) is
// first painted (starting the engine is slower than the rest of a window), or at once when
// WebView() is asked for; a pane that stays hidden makes none. Pages asked for before are
// loaded then, the last one only.
//
// Threading: UI thread only. Ownership: the window belongs to its parent.
#pragma once

#include <wx/panel.h>
#include <wx/timer.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

class wxWebView;
class wxWebViewEvent;
class wxPaintEvent;

inline constexpr unsigned kHtmlPageLoaded = 1025;

class CHtmlWnd : public wxPanel {
  public:
    CHtmlWnd() = default;
    // False when the pane's window cannot be made. Whether there is a web engine shows when the
    // view is made (OnViewMade's callback is then given null, and pages are not shown).
    bool CreateChild(wxWindow* parent, int id, bool scroll_bars);

    bool LoadResourcePage(int page_id);
    void LoadPageText(const std::string& html, const std::string& page_name);
    void LoadURL(const std::string& url);

    // The view, made now if it was not yet; null when the engine could not make one.
    wxWebView* WebView();
    // Whether the view has been made (without making it).
    bool HasView() const { return view_ != nullptr; }
    // Called with the view once it is made (at once if it is), with null if it cannot be.
    void OnViewMade(std::function<void(wxWebView* view)> callback);
    bool ScrollBarsAllowed() const { return scroll_bars_; }
    // Whether the pane lets the view go to `url`.
    bool MayNavigate(const std::string& url) const;
    // Whether `url` is one of the pages the pane loaded itself.
    bool IsOwnPage(const std::string& url) const;
    // False when the view cannot take the page script.
    bool SetElementClickHandler(std::vector<std::string> element_ids,
                                std::function<void(const std::string& element_id)> handler);
    // The program is ending: a view still waiting to be made after its first paint is not
    // made any more (starting the engine then would only hold the end up). WebView() still
    // makes one.
    static void ForgoWaitingViews();

  protected:
    virtual void OnDocumentComplete(wxWebViewEvent& e);

  private:
    void OnNavigating(wxWebViewEvent& e);
    void OnElementClick(const std::string& id);
    void OnPaint(wxPaintEvent& e);
    void OnParentPaint(wxPaintEvent& e);
    void MakeViewSoon();
    void MakeView();

    wxWebView* view_ = nullptr;
    wxTimer make_timer_;  // makes the view a moment after the first paint
    bool view_wanted_ = false;
    bool view_failed_ = false;
    std::function<void()> pending_load_;
    std::function<void(wxWebView*)> on_view_made_;
    bool scroll_bars_ = true;
    std::set<std::string> own_pages_;
    std::vector<std::string> click_ids_;
    std::function<void(const std::string&)> click_handler_;
};

