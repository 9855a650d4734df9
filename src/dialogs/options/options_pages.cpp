// The nine pages of the options dialog: each builds its controls, and adds what its table
// cannot say (the Identity checks, the adult-content password, the picture buttons, the
// enabling rules, the warnings' reset).
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/datectrl.h>
#include <wx/radiobut.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/taskbar.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include "controls/dialog/message_boxes.h"
#include "controls/lists/check_combo.h"
#include "controls/live_button.h"
#include "controls/static_pic.h"
#include "core/live_option.h"
#include "core/settings_table.h"
#include "core/string_table.h"
#include "database/db_files.h"
#include "database/db_thumbs.h"
#include "dialogs/account/prompts.h"
#include "dialogs/options/options_dlg.h"
#include "mainwnd/dialog_launcher.h"
#include "pictures/album_cards.h"
#include "services/online_status.h"

namespace {

constexpr int kWidth = 336;  // the page's usable width in dialog units

// The edit starts at a default position, so callers pass it to Place. It is a direct child of the
// page, as Control requires.
wxTextCtrl* AddEdit(COptionPage* page, int id, long style = 0) {
    return new wxTextCtrl(page, id, wxString(), wxDefaultPosition, wxDefaultSize, style);
}

// The filter stops letters while typing but sets no limit on the number and does not rule out an
// empty edit. Ranges are a matter for the table's checks.
wxTextCtrl* DigitsEdit(COptionPage* page, int id) {
    auto* edit = AddEdit(page, id);
    edit->SetValidator(wxTextValidator(wxFILTER_DIGITS));
    return edit;
}

// A spin beside a digits edit: it steps the number in the edit within its range.
wxSpinButton* AddSpin(COptionPage* page, int id, wxTextCtrl* edit, int low, int high) {
    // Edit and spin follow each other. The handlers hold plain pointers to both, which works
    // because both are children of the same page.
    auto* spin = new wxSpinButton(page, id, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL | wxSP_ARROW_KEYS);
    spin->SetRange(low, high);
    // ChangeValue sends no wxEVT_TEXT, so stepping the spin does not come back through the handler
    // below.
    spin->Bind(wxEVT_SPIN, [edit](wxSpinEvent& e) { edit->ChangeValue(wxString::Format("%d", e.GetPosition())); });
    // Typed or loaded text moves the spin. With a range of 1 to 120, 45 sets the spin to 45 and
    // the next step up gives 46, while 500 leaves it where it was. Loading goes through here as
    // well, so the spin has to be added in BuildControls, before the table loads.
    edit->Bind(wxEVT_TEXT, [edit, spin, low, high](wxCommandEvent& e) {
        const long long n = dialogs::LeadingInteger(edit->GetValue().utf8_string());
        if (n >= low && n <= high) spin->SetValue(static_cast<int>(n));
        // Passes the event on, so other handlers of the edit's text still run.
        e.Skip();
    });
    return spin;
}

// The spin at its natural size right of its edit (the desktop's spin buttons are wider than
// a dialog unit grid allows for).
void PlaceSpin(wxSpinButton* spin, wxTextCtrl* edit) {
    // The edit must already be placed, as its pixel rectangle is the reference. GetRight is the
    // last pixel inside: an edit at 100 with width 40 gives 139, so the spin starts at 142. A spin
    // 34 high beside an edit 24 high starts (24 - 34) / 2 = -5, that is 5 pixels above it.
    const wxRect r = edit->GetRect();
    const wxSize best = spin->GetBestSize();
    spin->SetSize(r.GetRight() + 3, r.y + (r.height - best.y) / 2, best.x, best.y);
}

// The width is in pixels, unlike the measures given to Place and Label, so callers convert first.
wxStaticText* Wrapped(COptionPage* page, const wxString& text, int width_px) {
    auto* label = new wxStaticText(page, wxID_ANY, text);
    label->Wrap(width_px);
    return label;
}

// --- Identity ----------------------------------------------------------------------------

class IdentityPage : public COptionPage {
  public:
    using COptionPage::COptionPage;

    // Acts only at OK; entering and leaving the page pass unchecked, so a half-filled password
    // change does not keep the user from looking at other pages.
    bool Validate(int mode) override {
        if (mode != -1) return true;
        dialogs::IdentityInput input;
        input.alias = Text(dialogs::kCtlIdentityAlias);
        input.email = Text(dialogs::kCtlIdentityEmail);
        input.current_password = Text(dialogs::kCtlCurrentPassword);
        input.new_password = Text(dialogs::kCtlNewPassword);
        input.confirmation = Text(dialogs::kCtlConfirmPassword);
        // The inputs are judged together against the store. A string id of zero means there is no
        // objection; any other id is the message to show.
        const dialogs::IdentityVerdict verdict = CheckIdentity(Store(), input);
        if (verdict.string_id) {
            ShowErrorBox(verdict.string_id);
            // Message 17020 sends the focus to the current password, and any other message sends
            // it to the confirmation.
            if (wxWindow* edit = Control(verdict.string_id == 17020 ? dialogs::kCtlCurrentPassword
                                                                    : dialogs::kCtlConfirmPassword))
                edit->SetFocus();
            return false;
        }
        // Recorded only once the whole check has passed. The new password travels in the changes
        // record to the update that runs after the dialog, and this method does not write it to
        // the store.
        if (verdict.identity_changed) Owner()->Changes().identity = true;
        if (verdict.password_change) Owner()->Changes().new_password = input.new_password;
        return true;
    }

  protected:
    // Each label is created just before its edit, because creation order is also the tab order and
    // a label's shortcut letter leads to the control after it.
    void BuildControls() override {
        auto* text = new wxStaticText(this, dialogs::kCtlDescription,
                                      wxString::FromUTF8(LoadTarvoString(dialogs::kIdentityTextStringId)));
        Place(text, 7, 7, kWidth, 56);
        text->Wrap(text->GetSize().x);
        Label("&Alias:", 7, 74, 80);
        Place(AddEdit(this, dialogs::kCtlIdentityAlias), 90, 72, 180, 12);
        Label("&Email address:", 7, 92, 80);
        Place(AddEdit(this, dialogs::kCtlIdentityEmail), 90, 90, 180, 12);
        Label("Current &password:", 7, 118, 80);
        Place(AddEdit(this, dialogs::kCtlCurrentPassword, wxTE_PASSWORD), 90, 116, 120, 12);
        Label("&New password:", 7, 136, 80);
        Place(AddEdit(this, dialogs::kCtlNewPassword, wxTE_PASSWORD), 90, 134, 120, 12);
        Label("&Confirm new:", 7, 154, 80);
        Place(AddEdit(this, dialogs::kCtlConfirmPassword, wxTE_PASSWORD), 90, 152, 120, 12);
    }
    // The fields can be edited only while online. Control's result is used unchecked, so each id
    // listed here must be created by BuildControls. Disabling does not take a field out of the
    // checks or the saving, since ReadControl ignores the enabled state.
    void AfterLoad() override {
        const bool online = IsOnline();
        for (int id : {dialogs::kCtlIdentityAlias, dialogs::kCtlIdentityEmail, dialogs::kCtlCurrentPassword,
                       dialogs::kCtlNewPassword, dialogs::kCtlConfirmPassword})
            Control(id)->Enable(online);
    }

  private:
    // A missing edit reads as an empty string, the same as an edit left blank.
    std::string Text(int id) const {
        auto* edit = dynamic_cast<wxTextCtrl*>(Control(id));
        return edit ? edit->GetValue().utf8_string() : std::string();
    }
};

// --- Chat and Privacy --------------------------------------------------------------------

class ChatPage : public COptionPage {
  public:
    using COptionPage::COptionPage;

  protected:
    void BuildControls() override {
        Label("Chat", 7, 7, 100);
        // wxRB_GROUP starts a new group, and the next radio joins it by being created without that
        // style. Another group put between them would separate the two.
        auto* everyone =
            new wxRadioButton(this, dialogs::kCtlChatEveryone, "I am available to chat with &everyone",
                              wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
        Place(everyone, 14, 22, kWidth - 14, 10);
        auto* contacts = new wxRadioButton(
            this, dialogs::kCtlChatContacts,
            "I am available to chat with &friends, family and colleagues in my contact list");
        Place(contacts, 14, 36, kWidth - 14, 10);
        // The order sets the stored index: everyone is 0, contacts is 1. The table's row must name
        // the first radio's id.
        AddRadioGroup({everyone, contacts});
        auto* away = new wxCheckBox(this, dialogs::kCtlSetAutoAway, "Set 'Away' status after");
        Place(away, 14, 56, 100, 10);
        minutes_ = DigitsEdit(this, dialogs::kCtlAutoAwayTime);
        // Placed before PlaceSpin runs, which reads the edit's rectangle.
        Place(minutes_, 116, 55, 30, 12);
        spin_ = AddSpin(this, dialogs::kCtlAutoAwaySpin, minutes_, 1, 120);
        PlaceSpin(spin_, minutes_);
        auto* after = new wxStaticText(this, wxID_ANY, "minutes of inactivity");
        // Positioned in pixels from the spin's real right edge, because the spin has its natural
        // width and no fixed place in dialog units. The vertical offset centres the text on the
        // edit.
        after->Move(spin_->GetRect().GetRight() + 6, minutes_->GetRect().y + (minutes_->GetRect().height - after->GetBestSize().y) / 2);
        Label("Privacy", 7, 84, 100);
        auto* ignored = new CDlgButton(this, dialogs::kCtlIgnoredList, "Manage &Ignored List...");
        Place(ignored, 14, 98, 100, 14);
        ignored->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { mainwnd::DialogLauncher().ManageBlocked(this); });
        // Fires on the user's clicks only; the loaded state is handled by AfterLoad.
        away->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { UpdateAway(); });
    }
    void AfterLoad() override { UpdateAway(); }

  private:
    // Only enables or disables. The minutes stay in the edit when the box is off, and are still
    // checked and saved at OK.
    void UpdateAway() {
        const bool on = static_cast<wxCheckBox*>(Control(dialogs::kCtlSetAutoAway))->GetValue();
        minutes_->Enable(on);
        spin_->Enable(on);
    }
    wxTextCtrl* minutes_ = nullptr;
    wxSpinButton* spin_ = nullptr;
};

// --- Pictures ----------------------------------------------------------------------------

class PicturesPage : public COptionPage {
  public:
    using COptionPage::COptionPage;

  protected:
    void BuildControls() override {
        Label("Pictures I share", 7, 7, 200);
        Label("Minimum &Size:", 14, 24, 80);
        // The string id names the list of value and label pairs; the table later reads the
        // selection back through the values AddCombo kept.
        AddCombo(dialogs::kCtlMinSize, 17002, 100, 22, 120);
        Label("Minimum &Colors:", 14, 42, 80);
        AddCombo(dialogs::kCtlMinColours, 17003, 100, 40, 120);
        Place(new wxCheckBox(this, dialogs::kCtlAllowOriginal,
                             "Allow remote viewers to download original picture files"),
              14, 60, kWidth - 14, 10);
        Label("Pictures I see", 7, 84, 200);
        Label("&Default Download Size:", 14, 101, 84);
        AddCombo(dialogs::kCtlDownloadSize, 17019, 100, 99, 120);
        adult_ = new wxCheckBox(this, dialogs::kCtlShowAdult, "Show content &marked as 'Adult'");
        Place(adult_, 14, 120, 200, 10);
        auto* set_password = new CDlgButton(this, dialogs::kCtlSetAdultPassword, "Set &Password...");
        Place(set_password, 220, 118, 70, 14);
        // A first wrap at 336 - 14 = 322 dialog units, converted to pixels. Place then gives the
        // label its final size, and the wrap is repeated against that width.
        auto* notice = Wrapped(this,
                               "Pictures with adult content must be marked as 'Adult'. A password keeps the adult "
                               "content setting from being changed by others using this computer.",
                               ConvertDialogToPixels(wxSize(kWidth - 14, 0)).x);
        Place(notice, 14, 140, kWidth - 14, 30);
        notice->Wrap(notice->GetSize().x);
        adult_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnAdult(); });
        set_password->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSetPassword(); });
    }

  private:
    // The box does not toggle by itself: with a password set, only after it was entered.
    void OnAdult() {
        // The click has already toggled the box when this runs, so its value is the wanted one. It
        // is put back while the password is asked for. From off, a click gives wanted = true and
        // the box returns to off; OK then turns it on, and Cancel leaves it off. The same holds
        // for switching off. SetValue sends no event, so this does not call itself, and the
        // setting is stored only with the page at OK.
        const bool wanted = adult_->GetValue();
        adult_->SetValue(!wanted);
        if (settings::HasShowAdultPassword(Store())) {
            CEnterPasswordDlg prompt(dialogs::AdultPasswordCheck(Store()), this);
            if (prompt.DoModal() != IDOK) return;
        }
        adult_->SetValue(wanted);
    }
    // Stored at once, whatever becomes of the dialog.
    void OnSetPassword() {
        // The prompt gets a check against the password now in the store, and nothing is written
        // unless it ends with OK.
        CSetPasswordDlg prompt(dialogs::AdultPasswordCheck(Store()), this);
        if (prompt.DoModal() != IDOK) return;
        if (!settings::SetShowAdultPassword(Store(), prompt.GetNewPassword()))
            ShowErrorBoxText("The password could not be stored.");
    }
    wxCheckBox* adult_ = nullptr;
};

// --- More about Me -----------------------------------------------------------------------

class MoreAboutMePage : public COptionPage {
  public:
    using COptionPage::COptionPage;

    // Compares the fields with the store, which works because OnOK saves only after this has run
    // on all pages. The flag is only raised here, not cleared, as the address pages share it. OnOK
    // resets it at the start of each attempt.
    bool Validate(int mode) override {
        if (mode == -1) {
            for (int id :
                 {dialogs::kCtlFullName, dialogs::kCtlGender, dialogs::kCtlBirthday, dialogs::kCtlBio}) {
                if (IsBindingChanged(id, true)) Owner()->Changes().profile = true;
            }
        }
        return true;
    }
    CStaticPic* GetPicture() const { return picture_; }

  protected:
    void BuildControls() override {
        Label("Full &name:", 7, 9, 60);
        Place(AddEdit(this, dialogs::kCtlFullName), 70, 7, 150, 12);
        Label("&Gender:", 7, 27, 60);
        AddCombo(dialogs::kCtlGender, 17004, 70, 25, 100);
        Label("&Birthday:", 7, 45, 60);
        // An invalid date can be held only with wxDP_ALLOWNONE; the picker then shows no birthday
        // until one is loaded or picked.
        Place(new wxDatePickerCtrl(this, dialogs::kCtlBirthday, wxInvalidDateTime, wxDefaultPosition,
                                   wxDefaultSize, wxDP_DROPDOWN | wxDP_ALLOWNONE | wxDP_SHOWCENTURY),
              70, 43, 100, 13);
        Label("Bio:", 7, 63, 60);
        Place(AddEdit(this, dialogs::kCtlBio), 70, 61, 150, 12);
        // The box is a plain frame behind its neighbours. The picture and buttons are children of
        // the page and not of the box, because Control searches direct children only.
        Place(new wxStaticBox(this, wxID_ANY, "Picture"), 228, 2, 106, 142);
        picture_ = new CStaticPic(this, dialogs::kCtlAvatarFrame);
        Place(picture_, 233, 16, 96, 96);
        auto* choose = new CDlgButton(this, dialogs::kCtlAvatarChoose, "&Choose...");
        // The buttons line up with the picture, which spans 233 to 329: Choose takes 233 to 279
        // and Remove 283 to 329.
        Place(choose, 233, 122, 46, 14);
        auto* remove = new CDlgButton(this, dialogs::kCtlAvatarRemove, "&Remove");
        Place(remove, 283, 122, 46, 14);
        choose->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnChoose(); });
        remove->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRemove(); });
    }
    // The picture is fetched by ShowPicture, not written by WriteControl. While offline the fields
    // and both picture buttons are disabled, but the picture still shows.
    void AfterLoad() override {
        ShowPicture();
        const bool online = IsOnline();
        for (int id : {dialogs::kCtlFullName, dialogs::kCtlGender, dialogs::kCtlBirthday, dialogs::kCtlBio,
                       dialogs::kCtlAvatarChoose, dialogs::kCtlAvatarRemove})
            Control(id)->Enable(online);
    }

  private:
    // Stays empty when the store fills in nothing, and the callers take empty as "no picture".
    std::string AvatarGuid() const {
        std::string guid;
        Store().GetString("AvatarFileGUID", &guid);
        return guid;
    }
    // Draws what the store says now, so callers write the new id first. An empty id, a missing or
    // empty thumbnail and a failed decode all end with a null bitmap.
    void ShowPicture() {
        // The old image is dropped before decoding. The bitmap is a member because the control is
        // given its address, which a local variable could not keep valid after the return.
        bitmap_ = pictures::Bitmap();
        bool shown = false;
        const std::string guid = AvatarGuid();
        std::vector<std::uint8_t> jpeg;
        if (!guid.empty() && DBGetDBThumbFromFileGuid(guid, &jpeg) && !jpeg.empty())
            shown = pictures::DecodeJpegToBitmap(jpeg.data(), jpeg.size(), &bitmap_);
        picture_->SetBitmap(shown ? &bitmap_ : nullptr);
        picture_->Refresh();
    }
    void OnChoose() {
        std::string folder, path;
        Store().GetString("LastAvatarDir", &folder);
        if (!mainwnd::DialogLauncher().PickPictureFile(this, false, &folder, &path)) return;
        // Remembered as soon as a file was picked, even if the file turns out to be unusable
        // below.
        Store().SetString("LastAvatarDir", folder);
        std::string path_guid, file_guid;
        // A file for which the database gives no id cannot become the picture, and the present one
        // stays.
        if (path.empty() || !DBGetFileGuidFromPath(path, &path_guid, &file_guid) || file_guid.empty()) return;
        // Picking the picture already in use must not raise the flag, or an update would be asked
        // for without a change.
        if (file_guid == AvatarGuid()) return;
        Store().SetString("AvatarFileGUID", file_guid);
        // Raised here and not in Validate, because the store already holds the new id and a
        // comparison at OK would find no difference.
        Owner()->Changes().picture = true;
        ShowPicture();
    }
    // With no picture set there is nothing to remove, so the flag stays as it is. Otherwise an
    // empty id is stored at once and ShowPicture clears the frame.
    void OnRemove() {
        if (AvatarGuid().empty()) return;
        Store().SetString("AvatarFileGUID", "");
        Owner()->Changes().picture = true;
        ShowPicture();
    }
    CStaticPic* picture_ = nullptr;
    pictures::Bitmap bitmap_;
};

// --- Physical and Electronic Address -----------------------------------------------------

class AddressPage : public COptionPage {
  public:
    // Keeps a copy of the rows for building, enabling and comparing the fields. The base
    // constructor builds no controls, so rows_ is filled before Create needs it.
    AddressPage(wxWindow* parent, COptionsDlg* owner, const dialogs::OptionsPageInfo& info,
                CLiveOption& store)
        : COptionPage(parent, owner, info, store), rows_(info.rows) {}

    // Any field that differs from the store marks the profile as changed; the page itself has no
    // objections to raise, and the table's checks run separately.
    bool Validate(int mode) override {
        if (mode == -1) {
            for (const dialogs::OptionBinding& row : rows_) {
                if (IsBindingChanged(row.control, true)) Owner()->Changes().profile = true;
            }
        }
        return true;
    }

  protected:
    void BuildControls() override {
        // One class serves both address pages, and the flag selects the labels.
        const bool physical = Flag() == dialogs::kPagePhysicalAddress;
        const char* labels[2] = {physical ? "&City:" : "&E-mail:", physical ? "Countr&y:" : "&Website:"};
        // Relies on at least two rows in the same order as the labels: City or E-mail first,
        // Country or Website second. The labels land at y 9 and 27, the edits at 7 and 25.
        for (int i = 0; i < 2; ++i) {
            Label(labels[i], 7, 9 + 18 * i, 60);
            Place(AddEdit(this, rows_[i].control), 70, 7 + 18 * i, 200, 12);
        }
    }
    // Both fields follow the online state, as on the other profile page, and each row's control
    // must exist by now.
    void AfterLoad() override {
        const bool online = IsOnline();
        for (const dialogs::OptionBinding& row : rows_) Control(row.control)->Enable(online);
    }

  private:
    std::vector<dialogs::OptionBinding> rows_;
};

// --- Connection and Traffic Limits -------------------------------------------------------

class ConnectionPage : public COptionPage {
  public:
    using COptionPage::COptionPage;

  protected:
    // The page adds no Validate or AfterLoad of its own, so what is accepted for the port depends
    // on the digits filter and the table's checks.
    void BuildControls() override {
        Label("Line &Speed:", 7, 9, 60);
        AddCombo(dialogs::kCtlLineSpeed, 17005, 70, 7, 100);
        Label("TCP &Port:", 7, 27, 60);
        Place(DigitsEdit(this, dialogs::kCtlHttpPort), 70, 25, 50, 12);
        Place(new wxCheckBox(this, dialogs::kCtlUseUpnp, "Use &UPNP port-forwarding if available"), 7, 47,
              kWidth, 10);
        Place(new wxCheckBox(this, dialogs::kCtlSearchLocal,
                             "Search for other Tarvo &users on your local network"),
              7, 61, kWidth, 10);
    }
};

// The values are loaded, checked and saved like any others, although the notice tells the user
// that they have no effect yet.
class TrafficPage : public COptionPage {
  public:
    using COptionPage::COptionPage;

  protected:
    void BuildControls() override {
        auto* notice = new wxStaticText(this, wxID_ANY,
                                        "These settings are not currently in effect.  Later versions of Tarvo may use "
                                        "these settings to limit the traffic to and from your computer.");
        Place(notice, 7, 7, kWidth, 24);
        notice->Wrap(notice->GetSize().x);
        // Pairs each edit with its spin, so that both lines are built by the same loop.
        const struct {
            const char* label;
            int edit, spin;
        } rows[] = {{"Maximum Number of Simultaneous &Downloads:", dialogs::kCtlMaxDownloads,
                     dialogs::kCtlMaxDownloadsSpin},
                    {"Maximum Number of Simultaneous &Uploads:", dialogs::kCtlMaxUploads,
                     dialogs::kCtlMaxUploadsSpin}};
        // The lines are 18 units apart: labels at y 40 and 58, edits at 38 and 56. The edit is
        // placed before PlaceSpin measures it, and the spin runs from 0 to 32.
        for (int i = 0; i < 2; ++i) {
            Label(rows[i].label, 7, 40 + 18 * i, 170);
            auto* edit = DigitsEdit(this, rows[i].edit);
            Place(edit, 180, 38 + 18 * i, 30, 12);
            PlaceSpin(AddSpin(this, rows[i].spin, edit, 0, 32), edit);
        }
    }
};

// --- Startup and Shutdown ----------------------------------------------------------------

class StartupPage : public COptionPage {
  public:
    using COptionPage::COptionPage;

  protected:
    void BuildControls() override {
        Label("Startup and shutdown", 7, 7, 200);
        Place(new wxCheckBox(this, dialogs::kCtlStartWithSession, "Start Tarvo when I &log in"), 14, 22,
              kWidth - 14, 10);
        Place(new wxCheckBox(this, dialogs::kCtlAutoLogin, "&Automatically connect to Tarvo Network"), 14, 36,
              kWidth - 14, 10);
        auto* tray =
            new wxCheckBox(this, dialogs::kCtlExitToTray, "Leave Tarvo running in the notification &area");
        Place(tray, 14, 50, kWidth - 14, 10);
        // The box is disabled but keeps its loaded value, which is saved back at OK, so the
        // preference survives for a desktop that does have the area.
        if (!wxTaskBarIcon::IsAvailable()) {
            // Without a notification area there is nowhere to stay: closing minimises instead.
            tray->Disable();
            Place(new wxStaticText(this, wxID_ANY, "(This desktop has no notification area: Tarvo minimises instead.)"),
                  26, 62, kWidth - 26, 8);
        }
        Label("Warnings", 7, 84, 200);
        Label("Show again every warning and question I chose not to be shown:", 14, 100, 250);
        auto* reset = new CDlgButton(this, dialogs::kCtlResetWarnings, "&Reset");
        Place(reset, 270, 97, 50, 14);
        // Empty until ShowCopyQuestion fills it from AfterLoad.
        copy_text_ = new wxStaticText(this, wxID_ANY, wxString());
        Place(copy_text_, 14, 120, 250, 8);
        copy_again_ = new CDlgButton(this, dialogs::kCtlResetCopyQuestion, "Ask a&gain");
        Place(copy_again_, 270, 117, 50, 14);
        reset->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            // At once, whatever becomes of the dialog.
            settings::DeclareConfirmOptions(Store(), false);
            // Read again from the store, so the line and its button show what the reset left
            // behind.
            ShowCopyQuestion();
        });
        // Also takes effect at once: Cancel does not bring the old answer back.
        copy_again_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            dialogs::ResetCopyQuestion(Store());
            ShowCopyQuestion();
        });
    }
    void AfterLoad() override { ShowCopyQuestion(); }

  private:
    // Three cases. Not silenced: the user is asked, whatever DoImageCopy says. Silenced with a
    // nonzero value: copied. Silenced with zero, or with no value found, as copy starts at 0: not
    // copied. The button is enabled only when there is a silenced question to bring back.
    void ShowCopyQuestion() {
        std::uint32_t copy = 0;
        Store().GetInt("DoImageCopy", &copy);
        const bool silenced = dialogs::CopyQuestionSilenced(Store());
        copy_text_->SetLabel(!silenced ? "Copying pictures into an album: I am asked each time."
                             : copy   ? "Copying pictures into an album: always copied, without asking."
                                      : "Copying pictures into an album: never copied, without asking.");
        copy_again_->Enable(silenced);
    }
    wxStaticText* copy_text_ = nullptr;
    CDlgButton* copy_again_ = nullptr;
};

}  // namespace

// Gives a page without controls; the caller has to run Create before using it. The parent window
// owns the result. Null means no page for this flag, and BuildTemplate then skips it.
COptionPage* MakeOptionPage(wxWindow* parent, COptionsDlg* owner, unsigned flag, CLiveOption& store) {
    const dialogs::OptionsPageInfo* info = dialogs::FindOptionsPage(flag);
    if (!info) return nullptr;
    switch (flag) {
        case dialogs::kPageIdentity: return new IdentityPage(parent, owner, *info, store);
        case dialogs::kPageChatPrivacy: return new ChatPage(parent, owner, *info, store);
        case dialogs::kPagePictures: return new PicturesPage(parent, owner, *info, store);
        case dialogs::kPageMoreAboutMe: return new MoreAboutMePage(parent, owner, *info, store);
        // Both flags share a class, which tells them apart by Flag() and takes its fields from the
        // page's rows.
        case dialogs::kPagePhysicalAddress:
        case dialogs::kPageElectronicAddress: return new AddressPage(parent, owner, *info, store);
        case dialogs::kPageConnection: return new ConnectionPage(parent, owner, *info, store);
        case dialogs::kPageTraffic: return new TrafficPage(parent, owner, *info, store);
        case dialogs::kPageStartup: return new StartupPage(parent, owner, *info, store);
        // Reached by a flag that has page information but no class here.
        default: return nullptr;
    }
}
