// The instant album builder: CScanAlbumLiteDlg (folder, sub-folders, access and content of the
// new albums, "Options...", "Start Scan!"), CScanOptionsFull (album naming, minimum size and
// colours, ignored folders) and CScanningDlg (the scan's progress while dialogs::ScanJob runs
// on its worker; "Cancel Scan" asks it to stop after the current picture).
//
// The scanning dialog never waits for the worker: the job's updates arrive through the UI
// hand-off and the last one ends the dialog. The builder then says what the scan filed, in
// place of its first line. Folders on removable, network or CD drives are
// offered to be copied first (DecideImageCopy).
//
// Threading: UI thread only; modal use (DoModal).
#pragma once

#include <array>
#include <memory>
#include <string>

#include "controls/dialog/tarvo_dlg.h"
#include "dialogs/model/pictures/scan_worker.h"

class wxCheckBox;
class wxChoice;
class wxRadioButton;
class wxStaticText;
class wxTextCtrl;
class CStaticPic;
class CListSelectBox;
class CListSelectBoxBuddy;

namespace dialogs {

inline constexpr int IDD_SCAN_ALBUM_LITE = 5133;
inline constexpr int IDD_SCAN_OPTIONS = 5137;
inline constexpr int IDD_SCANNING = 14063;
inline constexpr int IDC_SCAN_FOLDER = 4066;
inline constexpr int IDC_SCAN_BROWSE = 4082;
inline constexpr int IDC_SCAN_SUBDIRS = 4178;
inline constexpr int IDC_SCAN_PRIVATE = 4133;
inline constexpr int IDC_SCAN_OFFLINE = 4124;
inline constexpr int IDC_SCAN_ADULT = 4147;
inline constexpr int IDC_SCAN_OPTIONS = 4167;
inline constexpr int IDC_SCAN_START = 4162;
inline constexpr int IDC_SCAN_CLOSE = 4049;
inline constexpr int IDC_SCANNING_FOLDER = 4052;
inline constexpr int IDC_SCANNING_LAST_ALBUM = 4053;
inline constexpr int IDC_SCANNING_NEW_ALBUMS = 4050;
inline constexpr int IDC_SCANNING_PICTURES = 4054;

class CScanningDlg : public CTarvoDlg {
  public:
    CScanningDlg(wxWindow* parent, ScanParameters params, ScanServices services = {});
    ~CScanningDlg() override;
    int GetChangeCount() const { return change_count_; }
    // Why the scan stopped because its work could not be stored ("" when it did not).
    const std::string& GetStoreFailure() const { return store_failure_; }
    // What the scan did, as its last update told it (counts, last album made, cancelled).
    const ScanSummary& GetSummary() const { return summary_; }
    // The job while the dialog runs (tests).
    ScanJob* GetJob() const { return job_.get(); }

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;

  private:
    void OnProgress(ScanProgress progress);

    ScanParameters params_;
    ScanServices services_;
    std::shared_ptr<ScanJob> job_;
    int change_count_ = 0;
    std::string store_failure_;
    ScanSummary summary_;
    wxStaticText* folder_ = nullptr;
    wxStaticText* last_album_ = nullptr;
    wxStaticText* new_albums_ = nullptr;
    wxStaticText* pictures_ = nullptr;
    std::array<CStaticPic*, 8> previews_{};
    std::array<pictures::Bitmap, 8> bitmaps_;
};

class CScanOptionsFull : public CTarvoDlg {
  public:
    explicit CScanOptionsFull(wxWindow* parent);

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;

  private:
    void OnOK();

    wxRadioButton* by_folder_ = nullptr;
    wxRadioButton* by_date_ = nullptr;
    wxChoice* size_ = nullptr;
    wxChoice* colours_ = nullptr;
    CListSelectBoxBuddy* buddy_ = nullptr;
    CListSelectBox* ignored_ = nullptr;
};

class CScanAlbumLiteDlg : public CTarvoDlg {
  public:
    // `folder` (may be empty) replaces the folder scanned last; `text` (may be empty) replaces
    // the first line of the explanation.
    CScanAlbumLiteDlg(wxWindow* parent, const std::string& caption, const std::string& folder,
                      const std::string& text = "");

    // The scan's services (tests give a fixed profile); the mounts decide the copy question.
    ScanServices services;
    // Asks whether to copy first: 6 yes, 7 no, anything else cancels (DecideImageCopy unless set).
    std::function<int(wxWindow* parent)> decide_copy;

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;

  private:
    bool SaveScanSettings();
    void StartScan();
    void Browse();

    std::string preset_folder_;
    std::string text_;
    wxStaticText* intro_ = nullptr;  // the first line; says what the last scan filed
    wxTextCtrl* folder_ = nullptr;
    wxCheckBox* subdirs_ = nullptr;
    wxCheckBox* private_ = nullptr;
    wxCheckBox* offline_ = nullptr;
    wxCheckBox* adult_ = nullptr;
};

}  // namespace dialogs
