/*
 * Builds the form for an album's name, description, content types, privacy, offline state and
 * adult mark, and moves those values between the controls, a record and the user's options.
 * BuildTemplate creates the controls, LoadChoices fills them from the record or from remembered
 * options, and StoreChoices reads them back. The member choices_ is the common copy between these
 * steps, and it is also what the picture chooser receives. Options and outside windows are reached
 * through AlbumFormServices, where an empty entry is skipped. The full variant adds a second group
 * with two buttons that open other windows.
 */
#include "dialogs/albums/new_album_dlg.h"

#include <wx/checkbox.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "controls/lists/check_combo.h"
#include "controls/live_button.h"
#include "controls/resource_images.h"
#include "controls/static_link.h"
#include "core/live_option.h"
#include "database/db_tables.h"
#include "mainwnd/dialog_launcher.h"
#include "mainwnd/frame/frame_commands_binding.h"

namespace {

// Used for a new album when the option LastImageTypeMap cannot be read.
constexpr const char* kDefaultTypeMap = "000000000000000000000000000001";

// The bitmaps of the three icons beside the check boxes: checked, unchecked.
constexpr int kIconBitmaps[3][2] = {{3162, 14026}, {14027, 14028}, {14029, 14030}};

}  // namespace

// The first index picks the check box and the second its state, with checked in column 0. For
// which = 1 and an unchecked box this loads bitmap 14028. An index outside 0 to 2 gives an empty
// bitmap.
wxBitmap OptionIconBitmap(int which, bool checked) {
    if (which < 0 || which > 2) return wxBitmap();
    return LoadResourceBitmap(kIconBitmaps[which][checked ? 0 : 1], 16, 16);
}

AlbumFormServices DefaultAlbumFormServices() {
    AlbumFormServices s;
    s.get_int = [](const std::string& name, std::uint32_t* v) { return g_userOptions.GetInt(name, v); };
    s.set_int = [](const std::string& name, std::uint32_t v) { g_userOptions.SetInt(name, v); };
    s.get_string = [](const std::string& name, std::string* v) { return g_userOptions.GetString(name, v); };
    s.set_string = [](const std::string& name, const std::string& v) { g_userOptions.SetString(name, v); };
    s.choose_pictures = [](wxWindow* form, const dialogs::AlbumChoices& c, std::string* folder,
                           std::string* album_guid) {
        mainwnd::IDialogLauncher::NewAlbumChoice album;
        album.name = c.name;
        album.description = c.description;
        album.type_map = c.type_map;
        album.is_private = c.is_private;
        album.offline = c.offline;
        album.adult = c.adult;
        return mainwnd::DialogLauncher().ChoosePicturesForNewAlbum(form, form, album, folder, album_guid);
    };
    // The frame's builder: the pictures it files into the album on the screen show at once.
    s.open_builder = [](wxWindow* parent) { mainwnd::RunInstantAlbumBuilder(parent, std::string()); };
    s.open_watched = [](wxWindow* parent) { mainwnd::DialogLauncher().OpenWatchedFolders(parent); };
    return s;
}

// The record is kept as a pointer and written to by StoreChoices, so it must outlive the dialog;
// it may be null, and then nothing is written back. The template id picks the wording and the
// height, while the mode decides where the first values come from.
CAddAlbumDlg::CAddAlbumDlg(int mode, CT_AlbumInfo* record, int template_id, const std::string& caption,
                           wxWindow* parent, bool fill_only, AlbumFormServices services)
    : CTarvoDlg(template_id, parent, caption, 14174),
      services_(std::move(services)),
      mode_(mode),
      record_(record),
      fill_only_(fill_only) {
    const char* title = template_id == IDD_ALBUM_PROPERTIES ? "Properties"
                        : template_id == IDD_ALBUM_FULL     ? "Albums"
                                                            : "Album";
    // The full form is 48 units taller to make room for the extra group: its buttons start at 192
    // and end at 206 of 214, against 144 and 158 of 166 in the other forms.
    SetTemplate(290, template_id == IDD_ALBUM_FULL ? 214 : 166, title);
}

// Gives the check box for one of the three option ids and null for other ids.
wxCheckBox* CAddAlbumDlg::GetCheck(int id) const {
    switch (id) {
        case IDC_ALBUM_PRIVATE:
            return private_;
        case IDC_ALBUM_OFFLINE:
            return offline_;
        case IDC_ALBUM_ADULT:
            return adult_;
        default:
            return nullptr;
    }
}

// The fallback is returned whenever the service is missing or reports no value, whatever the call
// may have left in the variable.
std::uint32_t CAddAlbumDlg::IntSetting(const std::string& name, std::uint32_t fallback) const {
    std::uint32_t v = fallback;
    if (!services_.get_int || !services_.get_int(name, &v)) return fallback;
    return v;
}

std::string CAddAlbumDlg::StringSetting(const std::string& name, const std::string& fallback) const {
    std::string v;
    if (!services_.get_string || !services_.get_string(name, &v)) return fallback;
    return v;
}

// Creates the controls but leaves them without album values; LoadChoices fills them later.
// Controls inside the group have the box as their parent, so their positions count from its
// corner.
void CAddAlbumDlg::BuildTemplate() {
    auto place = [](wxWindow* w, const wxRect& r) {
        w->SetPosition(r.GetPosition());
        w->SetSize(r.GetSize());
    };
    const int t = GetTemplateId();
    const bool properties = t == IDD_ALBUM_PROPERTIES;
    const char* group = properties            ? "Album properties"
                        : t == IDD_ALBUM_FULL ? "Create individual album"
                                              : "Album information";
    auto* box = new CGrpBox(this, 4090, group);
    const wxRect box_rect = DluRect(7, 4, 276, 134);
    place(box, box_rect);
    // Inside the box: dialog units relative to the box.
    auto in = [this](int x, int y, int w, int h) { return DluRect(x, y, w, h); };
    auto label = [&](const char* text, int y) {
        place(new wxStaticText(box, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, wxALIGN_RIGHT),
              in(6, y + 2, 50, 9));
    };
    // The prompt is read once, at this point, and the label is not kept, so the text has to be set
    // before the form is built.
    place(new wxStaticText(box, wxID_ANY, wxString::FromUTF8(prompt_)), in(8, 13, 262, 9));
    label("&Name:", 27);
    name_ = new wxTextCtrl(box, IDC_ALBUM_NAME);
    name_->SetMaxLength(dialogs::kAlbumNameMax);
    place(name_, in(60, 26, 208, 13));
    label("&Description:", 44);
    description_ = new wxTextCtrl(box, IDC_ALBUM_DESCRIPTION);
    description_->SetMaxLength(dialogs::kAlbumDescriptionMax);
    place(description_, in(60, 43, 208, 13));
    label("Con&tent:", 61);
    content_ = new CCheckComboBox(box, IDC_ALBUM_CONTENT);
    place(content_, in(60, 60, 208, 13));
    const char* texts[3] = {
        properties ? "Keep album &private (only visible to those I invite)" : "Keep album private",
        properties ? "O&ffline (album is visible only to me)" : "Leave album offline",
        properties ? "Album may contain &adult pictures" : "Album may contain adult content"};
    // The index 0, 1, 2 means private, offline, adult here, in the texts, in the icon table and in
    // UpdateIcons. A change of order has to be made in all of them.
    const int check_ids[3] = {IDC_ALBUM_PRIVATE, IDC_ALBUM_OFFLINE, IDC_ALBUM_ADULT};
    wxCheckBox** checks[3] = {&private_, &offline_, &adult_};
    label("Access:", 78);
    label("Rating:", 106);
    for (int i = 0; i < 3; ++i) {
        // The rows fall at 79, 93 and 107. The "Access" label stands beside the first and, with
        // its offset of 2, the "Rating" label at 108 stands beside the third.
        const int y = 79 + i * 14;
        icons_[i] = new wxStaticBitmap(box, kOptionIconIds[i], OptionIconBitmap(i, false));
        place(icons_[i], in(60, y, 10, 10));
        *checks[i] = new wxCheckBox(box, check_ids[i], texts[i]);
        place(*checks[i], in(74, y, 196, 10));
        (*checks[i])->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { UpdateIcons(); });
    }

    // The group box ends at 4 + 134 = 138, so the extra part starts 4 units below it. It is made
    // before the buttons and so comes before them in the tab order.
    BuildExtra(142);
    const int buttons_y = GetTemplateId() == IDD_ALBUM_FULL ? 192 : 144;
    // A new album goes on to choosing pictures. An existing one, or a form that is only to be
    // filled in, gets an OK button that stores the values and closes.
    if (IsNewForm() && !fill_only_) {
        auto* choose = new CDlgButton(this, IDC_ALBUM_CHOOSE, "C&hoose...");
        place(choose, DluRect(169, buttons_y, 56, 14));
        choose->SetDefault();
        choose->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnChoose(); });
    } else {
        auto* ok = new CDlgButton(this, IDC_ALBUM_OK, "&OK");
        place(ok, DluRect(169, buttons_y, 56, 14));
        ok->SetDefault();
        ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            if (!StoreChoices()) return;
            if (IsModal()) EndModal(IDOK);
        });
    }
    auto* cancel = new CDlgButton(this, IDCANCEL, GetTemplateId() == IDD_ALBUM_FULL ? "&Close" : "&Cancel");
    place(cancel, DluRect(229, buttons_y, 54, 14));
    // Closes without calling StoreChoices, so what was typed since the last storing is dropped.
    cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (IsModal()) EndModal(IDCANCEL);
    });
}

// The order matters: the content list needs its entries before LoadChoices sets their marks by
// index, and the name lock is settled before the focus is placed.
bool CAddAlbumDlg::OnInitDialog() {
    if (!CTarvoDlg::OnInitDialog()) return false;
    InitGroupIconCombo(content_);
    for (int id = 8303; id <= 8306; ++id) content_->AddStringResource(id);
    LoadChoices();
    const bool existing = mode_ == kExistingAlbum && record_;
    if (existing && !fill_only_ && dialogs::AlbumNameLocked(record_, several_)) name_->Disable();
    // A separate test, because the one above applies to existing albums only, while the full form
    // runs in new-album mode and may still come with a record.
    if (GetTemplateId() == IDD_ALBUM_FULL && record_ && record_->AI_ViewTyp.Value() == "0001")
        name_->Disable();
    // A disabled field cannot take the focus, so the description gets it when the name is locked.
    if (name_->IsEnabled()) {
        name_->SetFocus();
        name_->SelectAll();
    } else {
        description_->SetFocus();
    }
    return true;
}

// Fills choices_ and then the controls, from the record of an existing album or else from the
// options kept by earlier forms.
void CAddAlbumDlg::LoadChoices() {
    const bool existing = mode_ == kExistingAlbum && record_;
    if (existing) {
        choices_ = dialogs::ReadAlbumChoices(*record_);
    } else {
        const std::uint32_t counter = IntSetting("LastAlbumCounter", 0);
        // The counter moves on when the form opens, not when an album is made, so a cancelled form
        // uses up its number too. With 4 stored, the name is made from 4 and 5 is saved.
        if (services_.set_int) services_.set_int("LastAlbumCounter", counter + 1);
        choices_.name = dialogs::DefaultAlbumName(counter);
        choices_.type_map = StringSetting("LastImageTypeMap", kDefaultTypeMap);
        choices_.adult = IntSetting("DefaultImageRating", 0) != 0;
        // With nothing remembered a new album starts out private, online and without the adult
        // mark.
        choices_.is_private = IntSetting("PreferenceAccess", 1) != 0;
        choices_.offline = IntSetting("PreferenceOffline", 0) != 0;
    }
    name_->ChangeValue(wxString::FromUTF8(choices_.name));
    description_->ChangeValue(wxString::FromUTF8(choices_.description));
    for (int i = 0; i < dialogs::kContentTypeCount; ++i)
        content_->SetItemData(i, dialogs::ContentChecked(choices_.type_map, i) ? 1 : 0);
    private_->SetValue(choices_.is_private);
    offline_->SetValue(choices_.offline);
    adult_->SetValue(choices_.adult);
    // Setting a check box from code sends no check box event, so the icons have to be brought into
    // line by hand.
    UpdateIcons();
}

void CAddAlbumDlg::UpdateIcons() {
    const wxCheckBox* boxes[3] = {private_, offline_, adult_};
    for (int i = 0; i < 3; ++i) {
        if (!icons_[i] || !boxes[i]) continue;
        icons_[i]->SetBitmap(OptionIconBitmap(i, boxes[i]->GetValue()));
    }
}

// Copies the controls into choices_, then into the options and, if there is one, the record. The
// options are written for existing albums as well, so editing one also sets what the next new
// album starts with. The option names must match those LoadChoices reads.
bool CAddAlbumDlg::StoreChoices() {
    choices_.name = name_->GetValue().utf8_string();
    choices_.description = description_->GetValue().utf8_string();
    std::array<bool, dialogs::kContentTypeCount> checks{};
    for (int i = 0; i < dialogs::kContentTypeCount; ++i) checks[i] = content_->GetItemData(i) != 0;
    // The new map is worked out from the present one together with the check marks, so
    // choices_.type_map must still hold the loaded value here.
    choices_.type_map = dialogs::ApplyContentChecks(choices_.type_map, checks);
    choices_.is_private = private_->GetValue();
    choices_.offline = offline_->GetValue();
    choices_.adult = adult_->GetValue();
    if (services_.set_string) services_.set_string("LastImageTypeMap", choices_.type_map);
    if (services_.set_int) {
        services_.set_int("DefaultImageRating", choices_.adult ? 1 : 0);
        services_.set_int("PreferenceAccess", choices_.is_private ? 1 : 0);
        services_.set_int("PreferenceOffline", choices_.offline ? 1 : 0);
    }
    if (record_) dialogs::WriteAlbumChoices(choices_, record_);
    return true;
}

// Stores first, so that the chooser gets what the controls show now. Without a chooser service the
// result counts as not finished, and the form stays open.
void CAddAlbumDlg::OnChoose() {
    StoreChoices();
    std::string folder = StringSetting("LastAlbumBrowsedFolder", std::string());
    std::string album_guid;
    const bool finished =
        services_.choose_pictures && services_.choose_pictures(this, choices_, &folder, &album_guid);
    // The folder is remembered even if the user came back without finishing, so the next attempt
    // starts from it.
    if (services_.set_string) services_.set_string("LastAlbumBrowsedFolder", folder);
    if (!finished) return;  // "Back": the form stays with its values
    // Set only after the chooser has finished, so it keeps its earlier value when the user goes
    // back.
    created_guid_ = album_guid;
    StoreChoices();
    if (IsModal()) EndModal(IDOK);
}

CAddAlbumDlgFull::CAddAlbumDlgFull(CT_AlbumInfo* record, const std::string& caption, wxWindow* parent,
                                   AlbumFormServices services)
    : CAddAlbumDlg(kNewAlbum, record, IDD_ALBUM_FULL, caption, parent, false, std::move(services)) {}

// Adds the second group under the album box. With top = 142 and a height of 44 it ends at 186, 6
// units above the button row at 192.
void CAddAlbumDlgFull::BuildExtra(int top) {
    auto place = [](wxWindow* w, const wxRect& r) {
        w->SetPosition(r.GetPosition());
        w->SetSize(r.GetSize());
    };
    auto* box = new CGrpBox(this, 4092, "Add many albums at once");
    place(box, DluRect(7, top, 276, 44));
    place(new wxStaticText(box, wxID_ANY,
                           "Make albums from the folders on disk, once or whenever they change."),
          DluRect(8, 12, 262, 9));
    auto* builder = new CDlgButton(box, IDC_ALBUM_BUILDER, "Instant Album &Builder...");
    place(builder, DluRect(8, 25, 125, 14));
    auto* watch = new CDlgButton(box, IDC_ALBUM_WATCH, "&Watch Folders...");
    // Starts at 143, since the first button ends at 8 + 125 = 133 and 10 units are left between
    // them.
    place(watch, DluRect(143, 25, 125, 14));
    // Both leave this form open.
    builder->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (services_.open_builder) services_.open_builder(this);
    });
    watch->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (services_.open_watched) services_.open_watched(this);
    });
}
