// Making a new account (or adding an existing one) and the profile it starts: the loop of the
// registration form, the creation request, the name suggestions and the existing-account
// sign-in, as a plain state machine over the dialogs' results; the checks of the forms; and
// what the service's answers mean.
//
// The loop keeps one record. The registration form comes back filled from it (never with a
// password) after every detour: a taken name with its suggestions, a failed request, a
// cancelled existing-account sign-in. The profile is written once, at the end, and only with
// a client id from the service; when it cannot be written the user is told and no profile
// is started.
//
// Threading: UI thread (the interface's calls run dialogs). Ownership: nothing kept.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dialogs/model/account/profiles.h"

namespace srvmsg {
struct Message;
}

namespace dialogs {

// Dialog results of the loop besides 1 (OK) and 2 (cancel).
inline constexpr int kFormSignInExisting = 100;
inline constexpr int kCreateNameTaken = 101;

// String ids of the forms' messages.
inline constexpr int kPasswordsDifferStringId = 8211;
inline constexpr int kNoUsernameStringId = 8192;
inline constexpr int kNoPasswordStringId = 8191;
inline constexpr int kBadUsernameStringId = 8327;
inline constexpr int kBadEmailStringId = 8205;

// The dialogs of the loop.
class IAccountCreationUi {
  public:
    virtual ~IAccountCreationUi() = default;
    // The registration form shown with the record's user name, e-mail address and screen
    // name; on 1 the record holds the four typed values (user name lower-cased).
    // 1 create, 2 cancel, 100 sign in with an existing account.
    virtual int RunRegisterForm(UserProfileRecord* record) = 0;
    // The existing-account sign-in; on 1 the record is the account (an empty client id when
    // an update stopped it).
    virtual int RunSignInExisting(UserProfileRecord* record) = 0;
    // The creation request for the record; 1 (the record holds the new client id, or none
    // when an update stopped it), 101 (name taken: `suggestions`), anything else failed.
    virtual int RunCreateProgress(UserProfileRecord* record, std::vector<std::string>* suggestions) = 0;
    // The name suggestions; 1 with the chosen name (empty: the user types another).
    virtual int RunSuggestName(const std::vector<std::string>& suggestions, std::string* chosen) = 0;
    virtual bool WriteUserProfile(const UserProfileRecord& record) = 0;
    virtual void ShowError(const std::string& text) = 0;
};

// True when a profile was written; `profile_id` is then its id (upper case).
bool CreateNewAccount(IAccountCreationUi& ui, std::string* profile_id);

// What the user typed into the registration form.
struct RegistrationInput {
    std::string username;
    std::string screen_name;
    std::string password;
    std::string confirmation;
    std::string email_address;
};
// 0 when the form may be sent, else the string id of the first failed check (passwords
// differ, no user name, no password, invalid user name, invalid e-mail address). The user
// name is lower-cased in place first.
int ValidateRegistration(RegistrationInput* input);
// The existing-account sign-in: no user name, no password, invalid user name (as typed).
int ValidateExistingSignIn(const std::string& username, const std::string& password);
// The sign-in dialog: invalid user name (checked lower-cased), then no password.
int ValidateSignIn(const std::string& username, const std::string& password);

// The service's answer to a creation request.
struct CreateAccountOutcome {
    enum Kind { kCreated, kNameTaken, kFailed } kind = kFailed;
    std::string client_guid;
    std::vector<std::string> suggestions;
    std::string error_text;  // kFailed: what to tell the user
};
CreateAccountOutcome ReadCreateAccountReply(int result, const srvmsg::Message* reply);

// The service's answer to an existing-account check: true with the client id, else the text
// for the status line.
bool ReadValidateAccountReply(int result, const srvmsg::Message* reply, std::string* client_guid,
                              std::string* error_text);

// The requests, built from the record (creation) or the typed values.
std::unique_ptr<srvmsg::Message> MakeCreateAccountRequest(const UserProfileRecord& record);
std::unique_ptr<srvmsg::Message> MakeValidateAccountRequest(const std::string& username, const std::string& password);

// The text of a failed exchange with nothing better to say.
std::string ConnectErrorText();
// The text when a new profile could not be written.
std::string ProfileWriteErrorText();

}  // namespace dialogs
