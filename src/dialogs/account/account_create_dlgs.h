// Account creation: the registration form, the creation request's progress, the name
// suggestions and the sign-in with an existing account, run by dialogs::CreateNewAccount
// through the loop of dialogs/model/account/account_creation.h.
//
// The two dialogs that talk to the service first fetch the network directory
// (RegisterNetworkDirectoryHandler with a question relay): a newer version is offered on the
// UI thread (OfferAutoUpdate) while the directory worker waits for the answer; a stop for an
// update ends the dialog with IDOK and no client id; the end of the fetch, failed or not,
// sends the request. The service's answer comes back on a result event posted to the
// window, weakly held: a closed dialog drops it, and so does the relay.
//
// Threading: UI thread only; the relay's calls come from the directory worker. Ownership:
// dialogs on the caller's stack; the profile store outlives them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/dialog/tarvo_dlg.h"
#include "core/live_event.h"
#include "dialogs/model/account/account_creation.h"

class CLiveOption;
class wxRadioButton;
class wxStaticText;
class wxTextCtrl;
class CStaticLink;
class CDlgButton;
namespace controls {
class WxWindowTarget;
class WindowMessageEvent;
}  // namespace controls
namespace services {
class IUpdateQuestion;
}
namespace srvmsg {
struct Message;
}

inline constexpr int IDD_GUEST_REGISTER = 5125;
inline constexpr int IDD_CREATE_PROGRESS = 14136;
inline constexpr int IDD_SUGGEST_NAME = 14149;
inline constexpr int IDD_SIGN_IN_EXISTING = 14129;
inline constexpr int IDC_REG_USERNAME = 4076;
inline constexpr int IDC_REG_SCREEN_NAME = 4062;
inline constexpr int IDC_REG_PASSWORD = 4068;
inline constexpr int IDC_REG_CONFIRM = 4069;
inline constexpr int IDC_REG_EMAIL = 4065;
inline constexpr int IDC_REG_CREATE = 4027;
inline constexpr int IDC_REG_EXISTING = 12133;
inline constexpr int IDC_REG_PRIVACY = 12147;
inline constexpr int IDC_REG_MOVIE_HOW = 4030;
inline constexpr int IDC_REG_MOVIE_BENEFITS = 4034;
inline constexpr int IDC_REG_WELCOME = 12151;
inline constexpr int IDC_ACCOUNT_STATUS = 4203;
inline constexpr int IDC_EXISTING_SIGN_IN = 12124;
inline constexpr int IDC_EXISTING_LOST_PASSWORD = 12174;
inline constexpr int kSuggestRadioIds[] = {4143, 12132, 12134, 12135, 12137};

// What the two network dialogs need of the network; the defaults are the program's.
struct AccountNetwork {
    // Starts the directory fetch with `question`; the network core's result code.
    std::function<int(services::IUpdateQuestion* question)> register_directory;
    // Sends `request` (owned from here on) with its answer to `event`; false when refused.
    std::function<bool(srvmsg::Message* request, CLiveEvent* event)> send;
    // The update offer; 1 when the installer was started.
    std::function<int(wxWindow* parent, const std::string& url, bool required)> offer_update;
};
AccountNetwork DefaultAccountNetwork();

class CGuestRegisterDlg : public CTarvoDlg {
  public:
    // `global`: where the inviter's names are read (null: none).
    CGuestRegisterDlg(const dialogs::UserProfileRecord& record, CLiveOption* global = nullptr);
    // The typed values after IDOK (user name lower-cased, no client id).
    const dialogs::UserProfileRecord& GetRecord() const { return record_; }
    wxTextCtrl* GetEdit(int id) const;
    wxStaticText* GetWelcome() const { return welcome_; }

    // Asked when the user closes the form (Escape or the close box); false keeps it open with
    // what was typed. Unset: the form closes.
    std::function<bool()> confirm_close;

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;
    bool QueryClose() override { return !confirm_close || confirm_close(); }

  private:
    void OnCreate();
    void PlayMovie(int url_string_id, int caption_string_id);

    dialogs::UserProfileRecord record_;
    CLiveOption* global_;
    wxStaticText* welcome_ = nullptr;
};

// The common part of the two dialogs that send a request after the directory fetch.
class CAccountNetworkDlg : public CTarvoDlg {
  public:
    CAccountNetworkDlg(int template_id, int caption_string_id, const char* event_label, AccountNetwork network);
    ~CAccountNetworkDlg() override;

  protected:
    void StartDirectoryPhase();
    void SetStatus(const std::string& text);
    virtual void SendRequest() = 0;
    virtual void OnAnswer(int result, const srvmsg::Message* reply) = 0;
    void Subscribe();
    bool Send(std::unique_ptr<srvmsg::Message> request);

    AccountNetwork network_;
    CLiveEvent result_event_;
    wxStaticText* status_ = nullptr;

  private:
    struct Sink;
    void OnMessage(controls::WindowMessageEvent& m);

    std::shared_ptr<controls::WxWindowTarget> target_;
    std::shared_ptr<Sink> sink_;
    bool stopped_ = false;
};

class CCreateAccountProgressDlg : public CAccountNetworkDlg {
  public:
    explicit CCreateAccountProgressDlg(dialogs::UserProfileRecord* record,
                                       AccountNetwork network = DefaultAccountNetwork());
    const std::vector<std::string>& GetSuggestions() const { return suggestions_; }

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;
    void SendRequest() override;
    void OnAnswer(int result, const srvmsg::Message* reply) override;

  private:
    dialogs::UserProfileRecord* record_;
    std::vector<std::string> suggestions_;
};

class CSuggestNameDlg : public CTarvoDlg {
  public:
    explicit CSuggestNameDlg(const std::vector<std::string>& suggestions);
    const std::string& GetChosenName() const { return chosen_; }
    // Radio i (null when it was not made).
    wxRadioButton* GetRadio(int i) const { return i >= 0 && i < 5 ? radios_[i] : nullptr; }

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;

  private:
    void Choose(int i);

    std::vector<std::string> suggestions_;
    std::string chosen_;
    wxRadioButton* radios_[5] = {};
};

class CSignInExistingDlg : public CAccountNetworkDlg {
  public:
    explicit CSignInExistingDlg(AccountNetwork network = DefaultAccountNetwork());
    const dialogs::UserProfileRecord& GetRecord() const { return record_; }
    wxTextCtrl* GetUserEdit() const { return user_; }
    wxTextCtrl* GetPasswordEdit() const { return password_; }
    wxStaticText* GetStatus() const { return status_; }

  protected:
    void BuildTemplate() override;
    bool OnInitDialog() override;
    void SendRequest() override;
    void OnAnswer(int result, const srvmsg::Message* reply) override;

  private:
    void OnSignIn();
    void SetInputEnabled(bool enable);

    dialogs::UserProfileRecord record_;
    std::string typed_user_, typed_password_;
    wxTextCtrl* user_ = nullptr;
    wxTextCtrl* password_ = nullptr;
};

namespace dialogs {

// The account-creation loop over these dialogs; true with the new profile's id. While
// `ending` answers true (the program was asked to end) every dialog counts as cancelled and
// none is shown. With `closing_ends_program` (no profile to start without the new one),
// closing the registration form first asks whether to end Tarvo (EndWithoutAccountQuestion).
bool CreateNewAccount(const ProfileStore& store, std::string* profile_id,
                      const AccountNetwork& network = DefaultAccountNetwork(),
                      std::function<bool()> ending = nullptr, bool closing_ends_program = false);

// The question asked then: Yes ends Tarvo, No (and Escape) goes back to the form.
std::string EndWithoutAccountQuestion();

// A dialog's result as the loops read it: a dialog ended from outside (wxID_CANCEL, as the
// program's end does) is a cancel.
int LoopResult(int result);

}  // namespace dialogs
