// The program's own folder chooser ("Disk Folder"): a folder tree with OK and Cancel and, when
// the opener allows it, "New Folder..." which makes a sub-folder of the chosen folder
// (CFolderAddDlg). The New Folder button is enabled only on a folder the user can write to.
//
// The last folder chosen is kept in the setting LastShellBrowsedFolder (default: the home
// folder), where the next browse starts; the add dialog stores the folder it made there, so
// the reloaded tree shows it selected. OK without a folder keeps the setting as it was.
//
// Threading: UI thread only; modal use (DoModal). The tree reads the disk on this thread.
#pragma once

#include <functional>
#include <string>

#include "controls/dialog/tarvo_dlg.h"

class CShellTreeCtrl;
class wxTextCtrl;
class wxTreeEvent;

inline constexpr int IDD_SHELL_BROWSE = 5142;
inline constexpr int IDC_SHELL_BROWSE_TREE = 4182;
inline constexpr int IDC_SHELL_BROWSE_NEW = 4;
inline constexpr int IDD_FOLDER_ADD = 5165;
inline constexpr int IDC_FOLDER_ADD_NAME = 4067;

// Where the two dialogs keep the last folder; the program's default is the user's settings.
struct ShellBrowseSettings {
    std::function<std::string()> get_last_folder;
    std::function<void(const std::string& folder)> set_last_folder;
};
ShellBrowseSettings DefaultShellBrowseSettings();

class CShellBrowseDlg : public CTarvoDlg {
  public:
    explicit CShellBrowseDlg(wxWindow* parent, ShellBrowseSettings settings = DefaultShellBrowseSettings());

    void EnableNewFolderButton(bool enable) { allow_new_folder_ = enable; }
    // The chosen folder after OK ("" when the selection has no folder).
    const std::string& GetFolderPath() const { return path_; }

    CShellTreeCtrl* GetTree() const { return tree_; }
    // Runs "New Folder..." (tests call it as a click does).
    void NewFolder();

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;

  private:
    void Reload();
    void OnSelChanged(wxTreeEvent& event);
    void UpdateNewFolderButton();

    ShellBrowseSettings settings_;
    bool allow_new_folder_ = false;
    std::string path_;
    CShellTreeCtrl* tree_ = nullptr;
};

class CFolderAddDlg : public CTarvoDlg {
  public:
    explicit CFolderAddDlg(wxWindow* parent, ShellBrowseSettings settings = DefaultShellBrowseSettings());

    void SetParentFolder(const std::string& folder) { parent_folder_ = folder; }
    // The folder made (after OK).
    const std::string& GetNewFolder() const { return new_folder_; }
    wxTextCtrl* GetNameEdit() const { return name_; }
    // OK: makes the folder and closes; stays open when it cannot be made.
    void OnOK();

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;

  private:
    ShellBrowseSettings settings_;
    std::string parent_folder_;
    std::string new_folder_;
    wxTextCtrl* name_ = nullptr;
};
