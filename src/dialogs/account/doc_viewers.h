// Three read-only viewers with one close button:
//  - CRichReadDlg: a document shipped with the program (the e-mail and privacy policy), an
//    HTML page shown in a wxHtmlWindow: selectable and copyable, never editable. Its links
//    and the "more information" link open http(s) addresses in the browser; the viewer
//    itself never navigates. A document that is missing leaves the viewer empty.
//  - CFlashHostDlg: a movie from the web in a web view; when no web view can be made (no
//    backend), DoModal opens the movie in the browser instead and answers IDCANCEL. A movie
//    that cannot be loaded shows a page of the program's own saying so, not the engine's.
//  - CAckDlg: the acknowledgements of the works this build links
//    (dialogs/model/account/acknowledgements.h).
//
// Threading: UI thread only. Ownership: on the caller's stack.
#pragma once

#include <functional>
#include <string>

#include <wx/gdicmn.h>

#include "controls/dialog/tarvo_dlg.h"

class wxHtmlWindow;
class wxWebView;
class CStaticLink;

inline constexpr int IDD_DOCUMENT = 14060;
inline constexpr int IDC_DOCUMENT_TEXT = 12081;
inline constexpr int IDC_DOCUMENT_MORE_INFO = 4079;
inline constexpr int IDD_MOVIE = 14107;
inline constexpr int IDC_MOVIE_VIEW = 12100;
inline constexpr int IDD_ACKNOWLEDGEMENTS = 14053;
// The e-mail and privacy policy among the program's pages.
inline constexpr int kPolicyPageId = 14060;

// Opens an address in the desktop's browser; true when it was handed over.
using BrowserOpener = std::function<bool(const std::string& url)>;

class CRichReadDlg : public CTarvoDlg {
  public:
    CRichReadDlg(int caption_string_id, wxWindow* parent);
    // A page shipped inside the program (resources/pages/<id>.html).
    void SetPageId(int page_id) { page_id_ = page_id; }
    // A file in the program's folder, shown as HTML.
    void SetFileName(const std::string& name) { file_name_ = name; }
    void SetMoreInfoURL(const std::string& url) { more_info_url_ = url; }

    BrowserOpener open_url;
    wxHtmlWindow* GetView() const { return view_; }
    CStaticLink* GetMoreInfoLink() const { return link_; }

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;

  private:
    int page_id_ = 0;
    std::string file_name_;
    std::string more_info_url_;
    wxHtmlWindow* view_ = nullptr;
    CStaticLink* link_ = nullptr;
};

class CFlashHostDlg : public CTarvoDlg {
  public:
    CFlashHostDlg(const std::string& movie_url, int title_string_id, int caption_string_id, wxWindow* parent);
    // Shows the movie; without a web view hands it to the browser and answers IDCANCEL.
    int DoModal();

    // Makes the view playing `url` at `rect`; null when none can be made.
    std::function<wxWindow*(wxWindow* parent, int id, const std::string& url, const wxRect& rect)> make_view;
    BrowserOpener open_url;
    wxWindow* GetMovieView() const { return view_; }

  protected:
    void BuildTemplate() override;

  private:
    std::string url_;
    wxWindow* view_ = nullptr;
    wxWebView* web_view_ = nullptr;  // view_, when the default maker made it with the web engine
    std::string unreachable_page_;  // once the movie failed: the page shown in its place
};

class CAckDlg : public CTarvoDlg {
  public:
    explicit CAckDlg(wxWindow* parent);

  protected:
    void BuildTemplate() override;
};
