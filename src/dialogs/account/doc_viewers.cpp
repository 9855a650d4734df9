#include "dialogs/account/doc_viewers.h"

#include <wx/html/htmlwin.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/webview.h>

#include "controls/live_button.h"
#include "controls/markup/web_engine.h"
#include "controls/static_link.h"
#include "core/string_table.h"
#include "dialogs/model/account/acknowledgements.h"
#include "net/net_addresses.h"
#include "platform/url_opener.h"

namespace {

constexpr int kInfoBannerBitmapId = 14178;
constexpr int kDocViewersFormBanner = 14177;

BrowserOpener DefaultOpener() {
    return [](const std::string& url) { return platform::IsOpenableUrl(url) && OpenURL(url); };
}

}  // namespace

// ---- CRichReadDlg

CRichReadDlg::CRichReadDlg(int caption_string_id, wxWindow* parent)
    : CTarvoDlg(IDD_DOCUMENT, parent, caption_string_id, kInfoBannerBitmapId), open_url(DefaultOpener()) {
    SetTemplate(330, 230, "Tarvo");
}

void CRichReadDlg::BuildTemplate() {
    const wxRect r = DluRect(7, 7, 316, 192);
    view_ = new wxHtmlWindow(this, IDC_DOCUMENT_TEXT, r.GetPosition(), r.GetSize(),
                             wxHW_SCROLLBAR_AUTO | wxBORDER_SUNKEN);
    const wxRect l = DluRect(7, 208, 200, 10);
    link_ = new CStaticLink(this, IDC_DOCUMENT_MORE_INFO, "Click here for more information", l.GetPosition(),
                            l.GetSize());
    const wxRect b = DluRect(273, 206, 50, 14);
    (new CDlgButton(this, IDOK, "&Close", b.GetPosition(), b.GetSize()))->SetDefault();
    // The document is read, never followed: its links go to the browser.
    view_->Bind(wxEVT_HTML_LINK_CLICKED, [this](wxHtmlLinkEvent& e) {
        const std::string href(e.GetLinkInfo().GetHref().utf8_str());
        if (open_url && platform::IsOpenableUrl(href)) open_url(href);
    });
}

bool CRichReadDlg::OnInitDialog() {
    const bool result = CTarvoDlg::OnInitDialog();
    link_->Show(!more_info_url_.empty());
    link_->SetLink(more_info_url_);
    link_->SetClickCallback(
        [](CStaticLink* link, std::intptr_t owner) {
            auto* dlg = reinterpret_cast<CRichReadDlg*>(owner);
            if (dlg->open_url) dlg->open_url(link->GetLink());
        },
        reinterpret_cast<std::intptr_t>(this));
    view_->SetPage(wxString::FromUTF8(dialogs::LoadShippedDocument(page_id_, file_name_)));
    return result;
}

// ---- CFlashHostDlg

CFlashHostDlg::CFlashHostDlg(const std::string& movie_url, int title_string_id, int caption_string_id,
                             wxWindow* parent)
    : CTarvoDlg(IDD_MOVIE, parent, caption_string_id, kDocViewersFormBanner), open_url(DefaultOpener()),
      url_(movie_url) {
    SetTemplate(467, 300, wxString::FromUTF8(std::string(LoadTarvoString(title_string_id))));
    make_view = [this](wxWindow* parent, int id, const std::string& url, const wxRect& rect) -> wxWindow* {
        web_view_ = controls::web::NewView(parent, id, wxString::FromUTF8(url), rect.GetPosition(), rect.GetSize(), 0);
        if (web_view_) web_view_->EnableContextMenu(false);
        return web_view_;
    };
}

void CFlashHostDlg::BuildTemplate() {
    if (make_view) view_ = make_view(this, IDC_MOVIE_VIEW, url_, DluRect(7, 7, 453, 272));
    if (wxWebView* web = view_ && view_ == web_view_ ? web_view_ : nullptr) {
        // The web engine's own error page would show its raw message (a resolver error for a
        // site that is not there); the viewer says in its own words that the page cannot be
        // reached. The engine puts its page up after the error is told, so ours goes up again
        // whenever a page other than ours ("about:blank") finishes loading after the error.
        auto show = [web, this] { web->SetPage(wxString::FromUTF8(unreachable_page_), wxString()); };
        web->Bind(controls::web::EvtError(), [this, show](wxWebViewEvent& event) {
            if (event.GetInt() == wxWEBVIEW_NAV_ERR_USER_CANCELLED || !unreachable_page_.empty()) return;
            unreachable_page_ =
                dialogs::UnreachablePageHtml(GetBannerCaption(), url_, event.GetString().utf8_string());
            CallAfter(show);
        });
        web->Bind(controls::web::EvtLoaded(), [this, show](wxWebViewEvent& event) {
            if (!unreachable_page_.empty() && event.GetURL() != "about:blank") CallAfter(show);
            event.Skip();
        });
    }
    const wxRect b = DluRect(410, 282, 50, 14);
    (new CDlgButton(this, IDOK, "&Close", b.GetPosition(), b.GetSize()))->SetDefault();
}

int CFlashHostDlg::DoModal() {
    if (!CreateDialog()) return IDCANCEL;
    if (!view_) {
        if (open_url) open_url(url_);
        return IDCANCEL;
    }
    return ShowModal();
}

// ---- CAckDlg

CAckDlg::CAckDlg(wxWindow* parent)
    : CTarvoDlg(IDD_ACKNOWLEDGEMENTS, parent, 6268, kInfoBannerBitmapId) {
    SetTemplate(280, 40, "Acknowledgements");
}

// The lines are laid out top to bottom at the width they wrap to, and the dialog grows to
// hold them: the list follows what the build links, so its length is not fixed.
void CAckDlg::BuildTemplate() {
    const wxRect area = DluRect(7, 7, 266, 8);
    const int gap = DluRect(0, 0, 0, 4).height;
    int y = area.y;
    auto add = [&](const std::string& text, int indent) {
        auto* t = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(text), wxPoint(area.x + indent, y));
        t->Wrap(area.width - indent);
        t->SetSize(t->GetBestSize());
        y += t->GetSize().y + gap;
    };
    add(dialogs::AcknowledgementTrademarkLine(), 0);
    new wxStaticLine(this, wxID_ANY, wxPoint(area.x, y), wxSize(area.width, 1));
    y += gap + 1;
    add(dialogs::AcknowledgementIntro(), 0);
    for (const std::string& line : dialogs::AcknowledgementLines()) add(line, area.x);
    const wxSize button = DluRect(0, 0, 50, 14).GetSize();
    (new CDlgButton(this, IDOK, "&OK", wxPoint((GetClientSize().x - button.x) / 2, y + gap), button))->SetDefault();
    SetClientSize(GetClientSize().x, y + 2 * gap + button.y + gap);
}
