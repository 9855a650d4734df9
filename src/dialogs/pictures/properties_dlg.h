// CFilePropDlg: the details of a picture (name, size, date, colour depth, resolution) and the
// description and content choices of one or several of the user's own pictures, edited
// together (dialogs/model/pictures/properties_rules.h). A contact's picture, or one whose row
// is not local, is only looked at. OK writes the changed rows (WasChanged tells); the opener
// redraws and marks the albums.
//
// Threading: UI thread only; rows are read and written through the database queue (waited
// for). Ownership: on the caller's stack; the record given is copied.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "controls/dialog/tarvo_dlg.h"
#include "dialogs/model/pictures/properties_rules.h"

class CCheckComboBox;
class CT_FileInfo;
class wxCheckBox;
class wxTextCtrl;

inline constexpr int IDD_FILE_PROPERTIES = 14074;
inline constexpr int IDD_FILE_PROPERTIES_REMOTE = 5168;
inline constexpr int IDC_PROP_NAME = 12017;
inline constexpr int IDC_PROP_SIZE = 12012;
inline constexpr int IDC_PROP_DATE = 12013;
inline constexpr int IDC_PROP_DEPTH = 12015;
inline constexpr int IDC_PROP_RESOLUTION = 12016;
inline constexpr int IDC_PROP_SEVERAL_1 = 12043;
inline constexpr int IDC_PROP_SEVERAL_2 = 12044;
inline constexpr int IDC_PROP_DESCRIPTION = 12010;
inline constexpr int IDC_PROP_CONTENT = 12011;
inline constexpr int IDC_PROP_OVERWRITE = 4187;

class CFilePropDlg : public CTarvoDlg {
  public:
    CFilePropDlg(bool remote, wxWindow* parent);
    ~CFilePropDlg() override;

    void SetFileGuids(const std::vector<std::string>& guids) { guids_ = guids; }
    // The first file's record (null: read from the database).
    void SetFileInfo(const CT_FileInfo* row);
    bool WasChanged() const { return changed_; }

    wxTextCtrl* GetDescriptionEdit() const { return description_; }
    CCheckComboBox* GetContentCombo() const { return content_; }
    wxCheckBox* GetOverwriteCheck() const { return overwrite_; }

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;

  private:
    void OnOK();
    void ShowDetails(bool several);

    bool remote_;
    std::vector<std::string> guids_;
    std::unique_ptr<CT_FileInfo> row_;
    bool have_row_ = false;
    bool editable_ = false;
    bool several_ = false;
    bool changed_ = false;
    dialogs::PictureText loaded_;
    wxTextCtrl* description_ = nullptr;
    CCheckComboBox* content_ = nullptr;
    wxCheckBox* overwrite_ = nullptr;
};
