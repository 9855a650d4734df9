/*
 * Lets the user choose a folder in a tree and, where allowed, make a sub-folder there. The
 * remembered folder links the two dialogs: CFolderAddDlg stores the path it made through its copy
 * of the settings functions, and CShellBrowseDlg reads that path back when it rebuilds its tree.
 * In between, path_ follows the tree's selection, and the opener reads it after OK.
 * EnableNewFolderButton only sets a flag, so call it before DoModal for the button to show from
 * the start.
 */
#include "dialogs/pictures/shell_browse_dlg.h"

#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "controls/lists/shell_tree.h"
#include "controls/live_button.h"
#include "core/live_option.h"
#include "dialogs/model/pictures/shell_browse_rules.h"
#include "controls/gui_helpers.h"

// Each call goes to g_userOptions afresh, so a folder stored by one dialog is seen by the next
// read in another.
ShellBrowseSettings DefaultShellBrowseSettings() {
    ShellBrowseSettings s;
    s.get_last_folder = [] {
        std::string folder;
        g_userOptions.GetString("LastShellBrowsedFolder", &folder);
        return folder;
    };
    s.set_last_folder = [](const std::string& folder) {
        g_userOptions.SetString("LastShellBrowsedFolder", folder);
    };
    return s;
}

namespace {
}  // namespace

CShellBrowseDlg::CShellBrowseDlg(wxWindow* parent, ShellBrowseSettings settings)
    : CTarvoDlg(IDD_SHELL_BROWSE, parent, 8096, 14174), settings_(std::move(settings)) {
    SetTemplate(220, 210, "Disk Folder");
}

void CShellBrowseDlg::BuildTemplate() {
    // Hidden (dot) folders are listed too: a folder the user keeps pictures in may be one.
    tree_ = new CShellTreeCtrl(this, IDC_SHELL_BROWSE_TREE);
    Place(tree_, DluRect(7, 7, 206, 172));
    auto* add = new CDlgButton(this, IDC_SHELL_BROWSE_NEW, "&New Folder...");
    Place(add, DluRect(7, 187, 70, 14));
    auto* ok = new CDlgButton(this, IDOK, "&OK");
    Place(ok, DluRect(109, 187, 50, 14));
    ok->SetDefault();
    Place(new CDlgButton(this, IDCANCEL, "&Cancel"), DluRect(163, 187, 50, 14));
    add->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { NewFolder(); });
    // Either settings function may be left unset; calling an empty std::function would throw,
    // hence the test before each use.
    ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        // An OK without a folder does not forget the folder chosen last time.
        if (!path_.empty() && settings_.set_last_folder) settings_.set_last_folder(path_);
        if (IsModal()) EndModal(IDOK);
    });
    tree_->Bind(wxEVT_TREE_SEL_CHANGED, &CShellBrowseDlg::OnSelChanged, this);
}

bool CShellBrowseDlg::OnInitDialog() {
    if (!CTarvoDlg::OnInitDialog()) return false;
    Reload();
    tree_->SetFocus();
    return true;
}

// Runs at the start and again after a folder was made. The remembered path is read first, because
// filling the tree can change the selection and with it path_.
void CShellBrowseDlg::Reload() {
    path_ = settings_.get_last_folder ? settings_.get_last_folder() : std::string();
    std::vector<std::filesystem::path> roots;
    std::vector<std::string> labels;
    // HOME may be unset, and a null pointer must not become a std::string, so it turns into "".
    const char* home = std::getenv("HOME");
    for (const dialogs::FolderRoot& root : dialogs::BrowseRoots(dialogs::ReadMountInfo(), home ? home : "")) {
        roots.emplace_back(root.path);
        labels.push_back(root.label);
    }
    tree_->Populate(roots, labels);
    // A remembered folder that the tree cannot select is dropped, so that OK does not hand back a
    // path the user never saw chosen. On success the button is left to OnSelChanged.
    if (path_.empty() || !tree_->SelectPath(path_)) {
        path_.clear();
        UpdateNewFolderButton();
    }
}

void CShellBrowseDlg::OnSelChanged(wxTreeEvent& event) {
    path_ = tree_->GetItemPath(event.GetItem()).string();
    UpdateNewFolderButton();
}

// Without permission from the opener the button is hidden; with it, the button stays visible and
// is greed out by folder.
void CShellBrowseDlg::UpdateNewFolderButton() {
    SetControlVisible(IDC_SHELL_BROWSE_NEW, allow_new_folder_);
    if (allow_new_folder_) SetControlEnabled(IDC_SHELL_BROWSE_NEW, dialogs::CanMakeFolderIn(path_));
}

void CShellBrowseDlg::NewFolder() {
    // Checked again here because the method is public and the folder may have changed on disk
    // since the button was enabled.
    if (!allow_new_folder_ || !dialogs::CanMakeFolderIn(path_)) return;
    CFolderAddDlg add(this, settings_);
    add.SetParentFolder(path_);
    if (add.DoModal() == IDOK) Reload();
}

CFolderAddDlg::CFolderAddDlg(wxWindow* parent, ShellBrowseSettings settings)
    : CTarvoDlg(IDD_FOLDER_ADD, parent, 6232, 14174), settings_(std::move(settings)) {
    SetTemplate(200, 52, "Disk Folder");
}

void CFolderAddDlg::BuildTemplate() {
    Place(new wxStaticText(this, wxID_ANY, "New folder:"), DluRect(7, 9, 50, 9));
    name_ = new wxTextCtrl(this, IDC_FOLDER_ADD_NAME);
    Place(name_, DluRect(58, 7, 135, 13));
    auto* ok = new CDlgButton(this, IDOK, "&OK");
    Place(ok, DluRect(89, 31, 50, 14));
    ok->SetDefault();
    Place(new CDlgButton(this, IDCANCEL, "&Cancel"), DluRect(143, 31, 50, 14));
    ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });
    name_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { SetControlEnabled(IDOK, !name_->GetValue().empty()); });
}

bool CFolderAddDlg::OnInitDialog() {
    if (!CTarvoDlg::OnInitDialog()) return false;
    // No text event has come yet for the empty name field, so OK starts disabled by hand.
    SetControlEnabled(IDOK, false);
    name_->SetFocus();
    return true;
}

void CFolderAddDlg::OnOK() {
    std::string path;
    // A refused name or a failed creation returns before anything is stored, so new_folder_ and
    // the remembered folder only ever name a folder that was made.
    if (!dialogs::NewFolderPath(parent_folder_, name_->GetValue().utf8_string(), &path)) return;
    if (!dialogs::MakeNewFolder(path)) return;
    new_folder_ = path;
    if (settings_.set_last_folder) settings_.set_last_folder(path);
    if (IsModal()) EndModal(IDOK);
}
