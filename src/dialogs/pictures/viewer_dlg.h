// CViewDlg: the "Picture" viewer. Shows one of the user's pictures at up to 640 x 480, turned
// by its stored rotation, with the file's name in the banner. Given a list of pictures it
// shows first, previous, next and last buttons (each enabled only where it leads somewhere).
// Close, a double click or a right click on the picture closes it.
//
// The picture is loaded on a worker (pictures::LoadLocalPictureForFile waits for the database
// and the disk) and posted back; a picture that cannot be loaded leaves the area empty and the
// banner as it was, and navigation stays possible.
//
// Threading: UI thread only; modal use. Ownership: the dialog keeps its own copy of the list.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "controls/dialog/tarvo_dlg.h"
#include "dialogs/model/pictures/viewer_rules.h"

class CStaticPic;
class wxBitmapButton;

inline constexpr int IDD_VIEWER = 14105;
inline constexpr int IDC_VIEWER_PICTURE = 10147;
inline constexpr int IDC_VIEWER_FIRST = 12157;
inline constexpr int IDC_VIEWER_PREVIOUS = 12161;
inline constexpr int IDC_VIEWER_NEXT = 12163;
inline constexpr int IDC_VIEWER_LAST = 12159;

class CViewDlg : public CTarvoDlg {
  public:
    CViewDlg(wxWindow* parent, const std::string& caption);
    ~CViewDlg() override;

    void SetFileGuid(const std::string& guid) { file_guid_ = guid; }
    // The pictures to move through; the first is shown first.
    void SetFileList(const std::vector<std::string>& guids);

    // How a picture is loaded (on the worker); tests replace it.
    dialogs::CViewerLoadWorker::Load load = dialogs::LoadViewerPicture;

    const std::string& GetFileGuid() const { return file_guid_; }
    int GetIndex() const { return index_; }
    CStaticPic* GetPicture() const { return picture_; }
    wxBitmapButton* GetNavButton(int id) const;
    // Pictures shown so far (for tests).
    int TEST_Shown() const { return shown_; }
    // Moves as the buttons do.
    void Move(dialogs::ViewerMove move);

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;

  private:
    void LoadCurrent();
    void OnLoaded(const std::string& guid, const dialogs::ViewerPicture& picture);
    void UpdateNavigation();
    void Close();

    std::string file_guid_;
    std::vector<std::string> list_;
    int index_ = 0;
    CStaticPic* picture_ = nullptr;
    std::array<wxBitmapButton*, 4> nav_{};
    pictures::Bitmap shown_bitmap_;
    std::unique_ptr<dialogs::CViewerLoadWorker> worker_;
    int shown_ = 0;
    bool busy_ = false;
};

// The viewer on one of the user's pictures; nothing opens when the file has no path.
void ShowPictureViewer(wxWindow* parent, const std::string& file_guid);
// The viewer on a list of pictures, the first shown first.
void ShowPictureViewerForItem(wxWindow* parent, const std::vector<std::string>& file_guids);
