/*
 * Lays out the warning's controls by hand inside the frame its base class provides. It has no
 * handlers of its own: the setting, the store and the answer to the buttons are left to
 * CNoProfileDlg, which shares check_ with it.
 */
#include "dialogs/sharing/share_private_dlg.h"

#include <wx/checkbox.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "controls/live_button.h"
#include "controls/resource_images.h"

CSharePrivateDlg::CSharePrivateDlg(const char* setting, wxWindow* parent, CLiveOption* store)
    : CNoProfileDlg(IDD_SHARE_PRIVATE, 6349, 14179, setting, parent, store) {
    SetTemplate(260, 112, "Share");
    SetEscapeResult(IDCANCEL);
}

void CSharePrivateDlg::BuildTemplate() {
    const wxRect icon = DluRect(7, 7, 21, 20);
    new wxStaticBitmap(this, wxID_ANY, LoadResourceIcon(6112, 32), icon.GetPosition(), wxSize(32, 32));
    const wxRect text = DluRect(36, 7, 217, 68);
    auto* t =
        new wxStaticText(this, wxID_ANY,
                         "You are about to share a private album.\n\nThis allows recipients to view your "
                         "private albums.\n\nIf this is what you intend, choose OK.  To select another album "
                         "or change the recipient list, choose Cancel.",
                         text.GetPosition(), text.GetSize());
    t->Wrap(text.width);
    const wxRect c = DluRect(36, 78, 217, 10);
    check_ = new wxCheckBox(this, 4189, "Do not &warn me again about private sharing", c.GetPosition(),
                            c.GetSize());
    // Created whatever the setting is, so check_ is there in every case; nothing in this class
    // shows or enables it again.
    check_->Hide();
    check_->Disable();
    // Both buttons are 50 units wide: 75 to 125 and 135 to 185, which centres the pair on 130,
    // half of the 260 unit width.
    auto button = [this](int id, const char* label, int x) {
        const wxRect r = DluRect(x, 93, 50, 14);
        return new CDlgButton(this, id, label, r.GetPosition(), r.GetSize());
    };
    // The ids are IDYES and IDNO although the labels say OK and Cancel, so the Cancel button stays
    // distinct from Escape's IDCANCEL.
    button(IDYES, "&OK", 75)->SetDefault();
    button(IDNO, "&Cancel", 135);
}
