#include "dialogs/albums/watched_dlg.h"

#include <wx/checkbox.h>
#include <wx/dirdlg.h>
#include <wx/listbox.h>
#include <wx/stattext.h>

#include "controls/check_combo.h"
#include "controls/live_button.h"
#include "controls/message_boxes.h"
#include "core/live_option.h"
#include "core/log_window.h"
#include "database/db_tables.h"
#include "pictures/watched_folders.h"

pictures::WatchedDlgServices DefaultWatchedDlgServices() {
    pictures::WatchedDlgServices s;
    s.create_album = [](const std::string& name, const std::string&, const std::string&, bool priv, bool offline,
                        bool adult) {
        CT_AlbumInfo row;
        return pictures::CreateFolderAlbum(name, priv, offline, adult, &row);
    };
    s.get_setting = [](const std::string& name, std::uint32_t* value) { return g_userOptions.GetInt(name, value); };
    s.set_setting = [](const std::string& name, std::uint32_t value) { g_userOptions.SetInt(name, value); };
    s.deregister_notifications = [] { pictures::DeregisterWatchedFolderNotifications(); };
    s.register_notifications = [] { pictures::RegisterWatchedFolderNotifications(nullptr); };
    s.rescan = [](std::function<void(int)> done) { return pictures::RescanWatchedFolders(std::move(done)); };
    // The contacts learn of album changes from the sharing services once they run.
    s.broadcast_album_update = [] { LogPrintf("Watched folders: albums changed\n"); };
    return s;
}

CWatchedDlg::CWatchedDlg(wxWindow* parent, pictures::WatchedDlgServices services)
    : CTarvoDlg(IDD_WATCHED_FOLDERS, parent, 8321, 14174), logic_(std::move(services)) {
    SetTemplate(355, 266, "Albums");
    choose_folder = [](wxWindow* owner) {
        wxDirDialog chooser(owner, "Choose a folder to watch", wxEmptyString, wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
        return chooser.ShowModal() == wxID_OK ? std::string(chooser.GetPath().utf8_str()) : std::string();
    };
    show_failure = [](const std::string& text) { ShowErrorBoxText(text); };
}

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
    // The list's buddy strip: its caption, and the two actions a list select box would offer.
    place(new wxStaticText(this, IDC_WATCHED_CAPTION, "Watched folders:"), at(14, 48, 200, 10));
    auto* add = new CDlgButton(this, IDC_WATCHED_ADD, "A&dd...");
    place(add, at(235, 46, 50, 14));
    auto* remove = new CDlgButton(this, IDC_WATCHED_REMOVE, "&Remove");
    place(remove, at(291, 46, 50, 14));
    list_ = new wxListBox(this, IDC_WATCHED_LIST, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_SINGLE);
    place(list_, at(14, 63, 327, 113));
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

    add->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAdd(); });
    remove->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRemove(); });
    ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });
}

bool CWatchedDlg::OnInitDialog() {
    if (!CTarvoDlg::OnInitDialog()) return false;
    logic_.Load();
    for (const std::string& folder : logic_.folders) list_->Append(wxString::FromUTF8(folder));
    private_->SetValue(logic_.keep_private);
    offline_->SetValue(logic_.leave_offline);
    adult_->SetValue(logic_.adult_content);
    return true;
}

wxCheckBox* CWatchedDlg::GetCheck(int id) const {
    switch (id) {
        case IDC_WATCHED_PRIVATE: return private_;
        case IDC_WATCHED_OFFLINE: return offline_;
        case IDC_WATCHED_ADULT: return adult_;
        default: return nullptr;
    }
}

void CWatchedDlg::OnAdd() {
    const std::string folder = choose_folder ? choose_folder(this) : std::string();
    if (folder.empty()) return;
    const wxString entry = wxString::FromUTF8(folder);
    int at = list_->FindString(entry, true);
    if (at == wxNOT_FOUND) at = list_->Append(entry);
    list_->SetSelection(at);
}

void CWatchedDlg::OnRemove() {
    const int at = list_->GetSelection();
    if (at == wxNOT_FOUND) return;
    list_->Delete(static_cast<unsigned>(at));
    if (list_->GetCount() > 0) list_->SetSelection(std::min<int>(at, static_cast<int>(list_->GetCount()) - 1));
}

void CWatchedDlg::OnOK() {
    logic_.folders.clear();
    for (unsigned i = 0; i < list_->GetCount(); ++i) logic_.folders.emplace_back(list_->GetString(i).utf8_str());
    logic_.keep_private = private_->GetValue();
    logic_.leave_offline = offline_->GetValue();
    logic_.adult_content = adult_->GetValue();
    const pictures::CWatchedDlgLogic::Outcome outcome = logic_.Apply();
    if (!outcome.failed.empty() && show_failure) show_failure(pictures::CWatchedDlgLogic::FailureMessage(outcome.failed));
    if (IsModal()) EndModal(IDOK);
}
