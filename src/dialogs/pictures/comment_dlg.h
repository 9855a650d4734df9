// CCommentDlg: a comment on a contact's picture. It shows the picture (turned as its record
// says; a double click opens its properties, read-only), its name, description and owner, and
// returns the typed text
// (at most 4998 characters: longer typing or pasting is cut back at once). The caller sends
// a non-empty comment to the owner.
//
// Threading: UI thread only. Ownership: on the caller's stack; the file and owner rows are
// the caller's and outlive the dialog.
#pragma once

#include <string>

#include "controls/dialog/tarvo_dlg.h"
#include "pictures/bitmap.h"

class CRoundedPic;
class CT_ContactBaseInfo;
class CT_FileInfo;
class wxTextCtrl;
namespace controls {
class WindowMessageEvent;
}

inline constexpr int IDD_COMMENT = 14154;
inline constexpr int IDC_COMMENT_PICTURE = 4096;
inline constexpr int IDC_COMMENT_FILE_NAME = 12158;
inline constexpr int IDC_COMMENT_DESCRIPTION = 12139;
inline constexpr int IDC_COMMENT_OWNER = 12145;
inline constexpr int IDC_COMMENT_TEXT = 4070;
inline constexpr std::size_t kCommentMaxLength = 4998;

class CCommentDlg : public CTarvoDlg {
  public:
    explicit CCommentDlg(wxWindow* parent);
    ~CCommentDlg() override;

    void SetFileInfo(const CT_FileInfo* file) { file_ = file; }
    void SetOwner(const CT_ContactBaseInfo* owner) { owner_ = owner; }
    const std::string& GetComment() const { return comment_; }
    wxTextCtrl* GetCommentEdit() const { return edit_; }
    CRoundedPic* GetPicture() const { return picture_; }
    // The properties of the shown picture (what a double click on it does).
    void OpenPictureProperties();

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;

  private:
    void LimitComment();
    void OnMessage(controls::WindowMessageEvent& m);

    const CT_FileInfo* file_ = nullptr;
    const CT_ContactBaseInfo* owner_ = nullptr;
    std::string comment_;
    std::string shown_guid_;
    pictures::Bitmap bitmap_;
    CRoundedPic* picture_ = nullptr;
    wxTextCtrl* edit_ = nullptr;
    bool cut_pending_ = false;
};
