/*
 * Edits the list of watched folders and the three flags for albums made from them. The state lives
 * in logic_, a pictures::CWatchedDlgLogic, which reaches settings, albums and the folder watcher
 * through the services table built here. OnInitDialog loads logic_ and copies it into the
 * controls; OnOK copies the controls back and calls Apply. Between the two, edits stay in the
 * controls, so closing the dialog any other way passes nothing on.
 */
#include "dialogs/albums/watched_dlg.h"

#include <wx/checkbox.h>
#include <wx/dirdlg.h>
#include <wx/stattext.h>

#include <algorithm>

#include "controls/lists/check_combo.h"
#include "controls/live_button.h"
#include "controls/dialog/message_boxes.h"
#include "core/global_collections.h"
#include "core/live_option.h"
#include "database/db_tables.h"
#include "pictures/watched_folders.h"
#include "services/album_records.h"
#include "services/server/server_config.h"

// The functions capture nothing, so the table does not depend on a dialog's lifetime. The global
// settings and album collection are looked up at each call, not when the table is made.
pictures::WatchedDlgServices DefaultWatchedDlgServices() {
    pictures::WatchedDlgServices s;
    s.create_album = [](const std::string& name, const std::string& description, const std::string& type_map,
                        bool priv, bool offline, bool adult) {
        services::NewAlbum album;
        album.name = name;
        album.description = description;
        album.image_types = type_map;
        album.is_private = priv;
        album.offline = offline;
        album.adult = adult;
        // The row is needed only for the call and is dropped afterwards; the caller gets just
        // CreateAlbum's result.
        CT_AlbumInfo row;
        return services::CreateAlbum(album, &row, nullptr, g_pAlbumCollection);
    };
    s.get_setting = [](const std::string& name, std::uint32_t* value) { return g_userOptions.GetInt(name, value); };
    s.set_setting = [](const std::string& name, std::uint32_t value) { g_userOptions.SetInt(name, value); };
    s.deregister_notifications = [] { pictures::DeregisterWatchedFolderNotifications(); };
    s.register_notifications = [] { pictures::WatchWatchedFoldersAgain(); };
    s.rescan = [](std::function<void(int)> done) { return pictures::RescanWatchedFolders(std::move(done)); };
    // Runs on the watched-folder thread: the broadcast only queues its requests.
    s.broadcast_album_update = [] { services::BroadcastAlbumUpdate(); };
    return s;
}

CWatchedFolderList::CWatchedFolderList(wxWindow* parent, wxWindowID id, std::function<std::string()> choose_folder)
    : CListSelectBox(parent, id), choose_folder_(std::move(choose_folder)) {
    SetEditStyle(kEditStyleBrowse);
}

void CWatchedFolderList::OnBrowseButton(int) {
    // The chosen folder goes into the open line; Enter (or leaving it) keeps it.
    const std::string folder = choose_folder_ ? choose_folder_() : std::string();
    // An empty string means the chooser was cancelled, and the text in the open line then stays as
    // it was.
    if (!folder.empty()) SetEditText(folder);
}

// The services move into logic_, which is their only user here. The two functions set below are
// public hooks that may be replaced before the dialog runs; both are checked before use, so an
// empty one switches its step off.
CWatchedDlg::CWatchedDlg(wxWindow* parent, pictures::WatchedDlgServices services)
    : CTarvoDlg(IDD_WATCHED_FOLDERS, parent, 8321, 14174), logic_(std::move(services)) {
    SetTemplate(355, 266, "Albums");
    choose_folder = [](wxWindow* owner) {
        wxDirDialog chooser(owner, "Choose a folder to watch", wxEmptyString, wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
        // The path is kept as UTF-8, and cancelling gives "", which OnBrowseButton takes as no
        // choice.
        return chooser.ShowModal() == wxID_OK ? std::string(chooser.GetPath().utf8_str()) : std::string();
    };
    show_failure = [](const std::string& text) { ShowErrorBoxText(text); };
}

// Creates the controls at fixed places in dialog units, inside a template of 355 by 266. The
// members set here are used unchecked by OnInitDialog and OnOK, so they must exist before either
// runs.
void CWatchedDlg::BuildTemplate() {
    auto at = [this](int x, int y, int w, int h) { return DluRect(x, y, w, h); };
    auto place = [&](wxWindow* w, const wxRect& r) {
        w->SetPosition(r.GetPosition());
        w->SetSize(r.GetSize());
    };
    place(new CGrpBox(this, 4087, "Choose disk folders"), at(6, 3, 342, 180));
    place(new wxStaticText(this, wxID_ANY,
                           "Tarvo monitors watched folders and adds new pictures to same-named albums. "),
          at(14, 16, 327, 8));
    place(new wxStaticText(this, wxID_ANY, "Add or remove folders from the list below."), at(14, 30, 327, 8));
    buddy_ = new CListSelectBoxBuddy(this, IDC_WATCHED_CAPTION);
    buddy_->SetLabel("Watched folders:");
    place(buddy_, at(14, 46, 327, 15));
    // The list gets a wrapper rather than a copy of choose_folder, so a function assigned after
    // the controls are built is still the one called. The wrapper also supplies this dialog as the
    // chooser's owner.
    list_ = new CWatchedFolderList(this, IDC_WATCHED_LIST,
                                   [this] { return choose_folder ? choose_folder(this) : std::string(); });
    place(list_, at(14, 63, 327, 113));
    // The caption works on the list through this link, so it can be set only once both controls
    // exist.
    buddy_->SetListBox(list_);
    place(new CGrpBox(this, 4088, "Access and content for albums created from folders"), at(6, 186, 342, 55));
    place(new wxStaticText(this, wxID_ANY, "Access:", wxDefaultPosition, wxDefaultSize, wxALIGN_RIGHT),
          at(8, 199, 27, 8));
    private_ = new wxCheckBox(this, IDC_WATCHED_PRIVATE, "Keep albums pri&vate ");
    place(private_, at(38, 199, 302, 10));
    offline_ = new wxCheckBox(this, IDC_WATCHED_OFFLINE, "Leave albums o&ffline");
    place(offline_, at(38, 212, 303, 10));
    place(new wxStaticText(this, wxID_ANY, "Rating:", wxDefaultPosition, wxDefaultSize, wxALIGN_RIGHT),
          at(8, 225, 27, 8));
    adult_ = new wxCheckBox(this, IDC_WATCHED_ADULT, "Folders may contain &adult content");
    place(adult_, at(38, 225, 301, 10));
    auto* ok = new CDlgButton(this, IDOK, "&OK");
    place(ok, at(152, 246, 50, 14));
    ok->SetDefault();

    ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });
}

// Load must come before the copying, since the list and the check boxes are filled from what it
// leaves in logic_.
bool CWatchedDlg::OnInitDialog() {
    if (!CTarvoDlg::OnInitDialog()) return false;
    logic_.Load();
    for (const std::string& folder : logic_.folders) list_->AddItem(folder);
    private_->SetValue(logic_.keep_private);
    offline_->SetValue(logic_.leave_offline);
    adult_->SetValue(logic_.adult_content);
    return true;
}

// Gives the check box for one of the three control ids, and null for any other id, so callers must
// check the result.
wxCheckBox* CWatchedDlg::GetCheck(int id) const {
    switch (id) {
        case IDC_WATCHED_PRIVATE: return private_;
        case IDC_WATCHED_OFFLINE: return offline_;
        case IDC_WATCHED_ADULT: return adult_;
        default: return nullptr;
    }
}

// Takes over the controls, applies them and closes. The folder list is rebuilt from the rows, so a
// folder whose row was removed is gone from logic_.folders when Apply runs.
void CWatchedDlg::OnOK() {
    // A line still being edited counts as the user typed it.
    if (list_->Model().EditOpen()) list_->EndEdit(false);
    logic_.folders.clear();
    // Compares without trailing slashes, so "/pics/a/" and "/pics/a" are one folder. The size
    // check keeps "/" from shrinking to nothing. Letter case counts, and links are not resolved.
    // The arguments are copies, so the stored text keeps its slashes.
    auto same_folder = [](std::string a, std::string b) {
        while (a.size() > 1 && a.back() == '/') a.pop_back();
        while (b.size() > 1 && b.back() == '/') b.pop_back();
        return a == b;
    };
    // The first spelling wins: the rows "/pics/a/", "" and "/pics/a" leave just "/pics/a/". Order
    // is otherwise kept. Each row is compared with all folders kept so far, which is fine for a
    // list typed by hand.
    for (int i = 0; i < list_->GetCount(); ++i) {
        const std::string line = list_->GetLineText(i);
        // One row per folder, however often it was listed.
        if (line.empty() || std::any_of(logic_.folders.begin(), logic_.folders.end(),
                                        [&](const std::string& f) { return same_folder(f, line); }))
            continue;
        logic_.folders.push_back(line);
    }
    logic_.keep_private = private_->GetValue();
    logic_.leave_offline = offline_->GetValue();
    logic_.adult_content = adult_->GetValue();
    // Called last, once the folders and all three flags are in logic_, because it takes no
    // arguments and works from those fields.
    const pictures::CWatchedDlgLogic::Outcome outcome = logic_.Apply();
    // Folders that failed are reported in one message. The dialog then closes with IDOK all the
    // same, so the opener cannot tell from the result that some failed.
    if (!outcome.failed.empty() && show_failure) show_failure(pictures::CWatchedDlgLogic::FailureMessage(outcome.failed));
    if (IsModal()) EndModal(IDOK);
}
