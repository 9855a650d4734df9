// CWatchedDlg: the "Albums" dialog where the user lists the disk folders to watch and
// chooses how the albums made from them are created (private, offline, adult content).
// A thin view over pictures::CWatchedDlgLogic: OK hands the list and the three check
// boxes to the logic, which stores them, makes the albums, rescans and watches the folders
// again; the entries that could not be watched are named in one message. Cancel (Escape,
// the close box) changes nothing.
//
// The folder list is a list select box: its buddy strip's "New" opens an empty line whose
// "..." button picks a folder (the line can also be typed), "Delete" removes the chosen
// line; lines are edited in place and reordered by dragging.
//
// Threading: UI thread only; modal use (DoModal). The folder chooser and the message box
// can be replaced (tests drive the dialog without a person).
#pragma once

#include <functional>
#include <string>

#include "controls/lists/list_select_box.h"
#include "controls/dialog/tarvo_dlg.h"
#include "pictures/watched_dlg_logic.h"

class wxCheckBox;
class CListSelectBoxBuddy;

// The folder list: its browse button asks the dialog's folder chooser.
class CWatchedFolderList : public CListSelectBox {
  public:
    CWatchedFolderList(wxWindow* parent, wxWindowID id, std::function<std::string()> choose_folder);

  protected:
    void OnBrowseButton(int item) override;

  private:
    std::function<std::string()> choose_folder_;
};

inline constexpr int IDD_WATCHED_FOLDERS = 5145;
inline constexpr int IDC_WATCHED_CAPTION = 4118;
inline constexpr int IDC_WATCHED_LIST = 4191;
inline constexpr int IDC_WATCHED_PRIVATE = 4133;
inline constexpr int IDC_WATCHED_OFFLINE = 4124;
inline constexpr int IDC_WATCHED_ADULT = 4147;

// The program's own services for the dialog's logic: the user's settings, the watched-folder
// scanner and notifications, the album helpers' CreateAlbum and the contacts' album-update
// broadcast.
pictures::WatchedDlgServices DefaultWatchedDlgServices();

class CWatchedDlg : public CTarvoDlg {
  public:
    explicit CWatchedDlg(wxWindow* parent, pictures::WatchedDlgServices services = DefaultWatchedDlgServices());

    // Asks for a folder; "" when the user cancels. A wxDirDialog by default.
    std::function<std::string(wxWindow* parent)> choose_folder;
    // Shows the message naming the folders that could not be watched.
    std::function<void(const std::string& text)> show_failure;

    pictures::CWatchedDlgLogic& GetLogic() { return logic_; }
    CWatchedFolderList* GetList() const { return list_; }
    CListSelectBoxBuddy* GetBuddy() const { return buddy_; }
    wxCheckBox* GetCheck(int id) const;

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;

  private:
    void OnOK();

    pictures::CWatchedDlgLogic logic_;
    CListSelectBoxBuddy* buddy_ = nullptr;
    CWatchedFolderList* list_ = nullptr;
    wxCheckBox* private_ = nullptr;
    wxCheckBox* offline_ = nullptr;
    wxCheckBox* adult_ = nullptr;
};
