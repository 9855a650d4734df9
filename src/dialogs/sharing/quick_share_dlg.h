// CQuickShareDlg: "share an album" in three steps: recipients (e-mail addresses, members and
// contact groups), the album (with up to eight thumbnails) and a personal message; "Share!"
// records the invitations and hands the album to the hosted-upload pool. A thin view over
// dialogs::sharing (quick_share_rules.h), which holds the list, the expansion and the share.
//
// The recipient records and the thumbnail cells are the dialog's own, so nothing outlives it
// and two dialogs would not disturb each other. The hosting limits are fetched by a worker
// that never touches the dialog (see quick_share_rules.h).
//
// Threading: UI thread only; modal use (DoModal: IDOK after a share was started). Tests
// replace the side effects (ports, capacity) and the settings store before DoModal.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "controls/dialog/tarvo_dlg.h"
#include "dialogs/model/sharing/quick_share_rules.h"
#include "pictures/bitmap.h"

class CLiveOption;
class CImageListCtrl;
class CRoundedPic;
class wxCheckBox;
class wxImageList;
class wxStaticText;
class wxTextCtrl;
namespace controls {
class WxWindowTarget;
class WindowMessageEvent;
}  // namespace controls

inline constexpr int IDD_QUICK_SHARE = 14110;
inline constexpr int IDC_QS_RECIPIENTS = 4108;
inline constexpr int IDC_QS_ADD_EMAIL = 4202;
inline constexpr int IDC_QS_ADD_CONTACTS = 4174;
inline constexpr int IDC_QS_REMOVE = 4150;
inline constexpr int IDC_QS_BROWSE = 12107;
inline constexpr int IDC_QS_ALBUM_NAME = 12116;
inline constexpr int IDC_QS_MESSAGE = 4070;
inline constexpr int IDC_QS_REMEMBER = 4037;
inline constexpr int IDC_QS_SHARE = 12108;
inline constexpr int kQuickShareThumbIds[8] = {4096, 4097, 4098, 4099, 4100, 4196, 4102, 4103};

// The picture library's thumbnail of `file_guid`, turned as the picture's record says; false
// when there is none. (The inbox shows a commented picture the same way.)
bool LoadTurnedThumbnail(const std::string& file_guid, pictures::Bitmap* out);

class CQuickShareDlg : public CTarvoDlg {
  public:
    explicit CQuickShareDlg(wxWindow* parent, CLiveOption* store = nullptr);
    ~CQuickShareDlg() override;

    // Presets, before DoModal.
    void SetAlbumGuid(const std::string& album_guid);
    void SetRecipientContact(const std::string& guid, const std::string& name, bool online);
    void SetRecipientGroup(const std::string& guid, const std::string& name);

    // Side effects (the database and upload pool, the service) unless a test replaces them.
    dialogs::sharing::SharePorts ports;
    dialogs::sharing::CapacityRequest capacity;
    // Whether a member is online now (IsContactOnline by default).
    std::function<bool(const std::string& guid)> is_online;

    // Adds what an e-mail chooser or the contacts chooser ended with (the buttons call these).
    void AddEmailRecipients(const std::vector<dialogs::sharing::RecipientRecord>& chosen);
    void AddChosenRecipients(const std::vector<dialogs::sharing::RecipientRecord>& chosen);

    const std::string& GetAlbumGuid() const { return album_guid_; }
    const dialogs::sharing::RecipientList& GetRecipients() const { return recipients_; }
    const dialogs::sharing::HostingLimits& GetLimits() const { return limits_; }
    const dialogs::sharing::ShareOutcome& GetLastOutcome() const { return outcome_; }
    std::shared_ptr<dialogs::sharing::HostingLimitsMailbox> GetLimitsMailbox() const { return mailbox_; }
    CImageListCtrl* GetList() const { return list_; }
    wxTextCtrl* GetMessageEdit() const { return message_; }
    wxCheckBox* GetRememberBox() const { return remember_; }
    wxStaticText* GetAlbumLabel() const { return album_name_; }

    void OnShare();
    void OnRemove();

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;

  private:
    void OnAddEmail();
    void OnAddContacts();
    void OnBrowse();
    bool BrowseForAlbum();
    void ShowAlbum();
    void ShowThumbnails(const std::vector<std::string>& files);
    void ClearThumbnails();
    void FillList();
    void UpdateRemove();
    void LoadShareMessage();
    void SaveShareMessage();
    bool ConfirmEmptyProfile();
    bool ConfirmPrivateAlbum();
    void OnMessageChanged();
    void OnWindowMessage(controls::WindowMessageEvent& event);

    CLiveOption* store_;
    std::string album_guid_;
    dialogs::sharing::RecipientList recipients_;
    dialogs::sharing::HostingLimits limits_;
    dialogs::sharing::ShareOutcome outcome_;
    std::shared_ptr<dialogs::sharing::HostingLimitsMailbox> mailbox_;
    std::shared_ptr<controls::WxWindowTarget> target_;
    std::unique_ptr<wxImageList> images_;
    std::array<pictures::Bitmap, 8> thumbs_;
    std::array<CRoundedPic*, 8> cells_{};
    std::vector<std::string> thumb_files_;
    CImageListCtrl* list_ = nullptr;
    wxStaticText* album_name_ = nullptr;
    wxTextCtrl* message_ = nullptr;
    wxCheckBox* remember_ = nullptr;
    bool limiting_ = false;
};
