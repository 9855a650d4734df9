// CWatchedDlg: the "Albums" dialog where the user lists the disk folders to watch and
// chooses how the albums made from them are created (private, offline, adult content).
// A thin view over pictures::CWatchedDlgLogic: OK hands the list and the three check
// boxes to the logic, which stores them, makes the albums, rescans and watches the folders
// again; the entries that could not be watched are named in one message. Cancel (Escape,
// the close box) changes nothing.
//
// The folder list is a plain list box with "Add..." (a folder chooser) and "Remove" beside
// its caption.
//
// Threading: UI thread only; modal use (DoModal). The folder chooser and the message box
// can be replaced (tests drive the dialog without a person).
#pragma once

#include <functional>
#include <string>

#include "controls/tarvo_dlg.h"
#include "pictures/watched_dlg_logic.h"

class wxCheckBox;
class wxListBox;

inline constexpr int IDD_WATCHED_FOLDERS = 5145;
inline constexpr int IDC_WATCHED_CAPTION = 4118;
inline constexpr int IDC_WATCHED_LIST = 4191;
inline constexpr int IDC_WATCHED_ADD = 4192;
inline constexpr int IDC_WATCHED_REMOVE = 4193;
inline constexpr int IDC_WATCHED_PRIVATE = 4133;
inline constexpr int IDC_WATCHED_OFFLINE = 4124;
inline constexpr int IDC_WATCHED_ADULT = 4147;

// The program's own services for the dialog's logic: the user's settings, the watched-folder
// scanner and notifications, and the album maker.
pictures::WatchedDlgServices DefaultWatchedDlgServices();

class CWatchedDlg : public CTarvoDlg {
  public:
    explicit CWatchedDlg(wxWindow* parent, pictures::WatchedDlgServices services = DefaultWatchedDlgServices());

    // Asks for a folder; "" when the user cancels. A wxDirDialog by default.
    std::function<std::string(wxWindow* parent)> choose_folder;
    // Shows the message naming the folders that could not be watched.
    std::function<void(const std::string& text)> show_failure;

    pictures::CWatchedDlgLogic& GetLogic() { return logic_; }
    wxListBox* GetList() const { return list_; }
    wxCheckBox* GetCheck(int id) const;

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;

  private:
    void OnAdd();
    void OnRemove();
    void OnOK();

    pictures::CWatchedDlgLogic logic_;
    wxListBox* list_ = nullptr;
    wxCheckBox* private_ = nullptr;
    wxCheckBox* offline_ = nullptr;
    wxCheckBox* adult_ = nullptr;
};
