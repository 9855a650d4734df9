#include "app/gui/about_dlg.h"

#include <wx/stattext.h>

#include "controls/dialog/tarvo_dlg.h"
#include "controls/live_button.h"
#include "controls/static_link.h"
#include "dialogs/account/doc_viewers.h"

namespace {

constexpr int kAboutTitleString = 8005;  // "About Tarvo"
constexpr int kAboutBannerBitmap = 14178;

// The About box: the product and its version, what it is, its licence, and a link that opens
// the acknowledgements instead of a web page.
class CAboutDlg : public CTarvoDlg {
  public:
    explicit CAboutDlg(wxWindow* parent) : CTarvoDlg(5148, parent, kAboutTitleString, kAboutBannerBitmap) {
        SetTemplate(220, 118, "Tarvo");
        SetEscapeResult(IDOK);
    }

  protected:
    void BuildTemplate() override {
        auto text = [this](int id, const wxString& label, int y, int height) {
            const wxRect r = DluRect(7, y, 206, height);
            auto* t = new wxStaticText(this, id, label, r.GetPosition(), r.GetSize());
            t->Wrap(r.width);
            return t;
        };
        text(2110, "Tarvo 1.5", 7, 9)->SetFont(GetFont().Bold());
        text(wxID_ANY, "Share picture albums with your contacts.", 20, 9);
        text(wxID_ANY, "Copyright Qarn.", 32, 9);
        // The program's licence (LICENSE) grants rights rather than reserving them.
        text(wxID_ANY,
             "Tarvo is free software under the GNU General Public License, version 3 or (at your option) any "
             "later version. It comes with no warranty.",
             44, 28);
        wxRect r = DluRect(7, 78, 120, 9);
        link_ = new CStaticLink(this, 4047, "Acknowledgements", r.GetPosition(), r.GetSize());
        r = DluRect(163, 97, 50, 14);
        (new CDlgButton(this, IDOK, "OK", r.GetPosition(), r.GetSize()))->SetDefault();
    }
    bool OnInitDialog() override {
        const bool result = CTarvoDlg::OnInitDialog();
        link_->SetClickCallback([](CStaticLink* link, std::intptr_t) { ShowAcknowledgements(link->GetParent()); }, 0);
        return result;
    }

  private:
    CStaticLink* link_ = nullptr;
};

}  // namespace

// The dialogs' acknowledgements: they list what this build links.
void ShowAcknowledgements(wxWindow* parent) {
    CAckDlg dlg(parent);
    dlg.DoModal();
}

void ShowAboutBox(wxWindow* parent) {
    CAboutDlg dlg(parent);
    dlg.DoModal();
}
