/*
 * Runs the dialogs that lead to a new profile, and turns form input and service replies into
 * results those dialogs can act on. CreateNewAccount drives the UI interface in a loop until it
 * has a record to judge or the user gives up, and writes the profile only when that record carries
 * a client id. The functions after it keep no state of their own: the form checks give 0 or a
 * string id, the request builders turn typed values into messages, and the reply readers reduce a
 * result code and a message to an outcome or an error text.
 */
#include "dialogs/model/account/account_creation.h"

#include "core/log_window.h"
#include "core/string_table.h"
#include "core/text_helpers.h"
#include "dialogs/model/account/server_error_text.h"
#include "messages/srvmsg.h"
#include "messages/srvmsg_account.h"
#include "net/net_addresses.h"
#include "platform/ascii.h"

namespace dialogs {

namespace {

constexpr int kOk = 1;
constexpr int kCancel = 2;

}  // namespace

std::string ConnectErrorText() {
    // Kept here: the string table's entry of this message's number is another text.
    return "An error occurred connecting to the Tarvo server.";
}

std::string ProfileWriteErrorText() {
    return "Your Tarvo account was made, but Tarvo could not save it on this computer. Make sure your settings "
           "folder can be written, then sign in with your new username and password.";
}

// In the loop, a break leaves with a record to judge, while a continue or the end of the body
// shows the form again. The id is handed out only after the profile was written, so on false the
// caller's string is untouched.
bool CreateNewAccount(IAccountCreationUi& ui, std::string* profile_id) {
    UserProfileRecord record;
    for (;;) {
        // The form edits a copy, so its changes count only once it returns OK. After a cancelled
        // existing-account sign-in the form therefore shows the last submitted values again.
        UserProfileRecord form = record;
        form.password.clear();
        const int result = ui.RunRegisterForm(&form);
        if (result == kCancel) return false;
        if (result == kFormSignInExisting) {
            UserProfileRecord existing;
            if (ui.RunSignInExisting(&existing) != kOk) continue;
            // The whole record is replaced, so nothing typed earlier into the registration form
            // reaches the profile.
            record = existing;
            break;
        }
        if (result != kOk) continue;
        record.username = form.username;
        record.password = form.password;
        record.email_address = form.email_address;
        record.screen_name = form.screen_name;
        std::vector<std::string> suggestions;
        const int created = ui.RunCreateProgress(&record, &suggestions);
        if (created == kOk) break;
        if (created == kCreateNameTaken) {
            std::string chosen;
            const int pick = ui.RunSuggestName(suggestions, &chosen);
            if (pick == kOk) {
                // An empty choice blanks the user name in the next form, while the e-mail address
                // and screen name stay as submitted.
                record.username = chosen;
                continue;
            }
            if (pick == kCancel) {
                // With the id cleared, the check after the loop returns false, so cancelling the
                // suggestions ends the whole flow instead of going back to the form.
                record.client_guid.clear();
                break;
            }
        }
    }
    if (record.client_guid.empty()) return false;
    record.client_guid = platform::AsciiUpper(record.client_guid);
    if (!ui.WriteUserProfile(record)) {
        // Going on would start a profile without its account: the user would be asked for
        // an account again at every start, with this one made but out of reach.
        ui.ShowError(ProfileWriteErrorText());
        return false;
    }
    *profile_id = record.client_guid;
    return true;
}

int ValidateRegistration(RegistrationInput* input) {
    input->username = platform::AsciiLower(input->username);
    // Only the first failure is reported, so the order decides the message: differing passwords
    // with an empty user name give 8211, not 8192.
    if (input->password != input->confirmation) return kPasswordsDifferStringId;
    if (input->username.empty()) return kNoUsernameStringId;
    if (input->password.empty()) return kNoPasswordStringId;
    if (!IsValidUsername(input->username)) return kBadUsernameStringId;
    // The e-mail address is optional: an empty one passes, and only a typed one is checked.
    if (!input->email_address.empty() && !IsValidEmailAddress(input->email_address)) return kBadEmailStringId;
    return 0;
}

int ValidateExistingSignIn(const std::string& username, const std::string& password) {
    if (username.empty()) return kNoUsernameStringId;
    if (password.empty()) return kNoPasswordStringId;
    if (!IsValidUsername(username)) return kBadUsernameStringId;
    return 0;
}

int ValidateSignIn(const std::string& username, const std::string& password) {
    // The lower-cased name is a temporary, so the caller's text stays as typed. An empty name has
    // no check of its own here; IsValidUsername decides it.
    if (!IsValidUsername(platform::AsciiLower(username))) return kBadUsernameStringId;
    if (password.empty()) return kNoPasswordStringId;
    return 0;
}

CreateAccountOutcome ReadCreateAccountReply(int result, const srvmsg::Message* reply) {
    CreateAccountOutcome out;
    // Null unless the exchange succeeded, so a message passed along with a nonzero result is not
    // read as an answer.
    const srvmsg::Response* response = result == 0 && reply ? reply->response.get() : nullptr;
    if (response && response->CreateAccountResponse) {
        const auto& created = *response->CreateAccountResponse;
        if (created.ClientGUID && !created.ClientGUID->empty()) {
            out.kind = CreateAccountOutcome::kCreated;
            out.client_guid = *created.ClientGUID;
        } else {
            // A creation response without a client id means the name is taken, even when it brings
            // no suggestions.
            out.kind = CreateAccountOutcome::kNameTaken;
            out.suggestions = created.SuggestedName;
        }
        return out;
    }
    out.kind = CreateAccountOutcome::kFailed;
    out.error_text = GetServerErrorText(result, result == 0 ? reply : nullptr);
    // A reply with neither an answer nor an error would otherwise leave the user waiting
    // for something that never comes.
    if (result == 0 && !(response && response->ACK && !response->ACK->Error.empty())) {
        LogPrintf("Creating an account: the service's reply holds no answer.\n");
    }
    // The fallback is filled in before the cause is appended, so that the cause follows a full
    // sentence.
    if (out.error_text.empty()) out.error_text = ConnectErrorText();
    if (result != 0) out.error_text = AppendFailureCause(out.error_text, net::LastServiceFailure());
    return out;
}

bool ReadValidateAccountReply(int result, const srvmsg::Message* reply, std::string* client_guid,
                              std::string* error_text) {
    // The tests run from the outside in, each guarding the pointer the next one follows. An empty
    // client id counts as a failure.
    if (result == 0 && reply && reply->response && reply->response->ValidateAccountResponse &&
        !reply->response->ValidateAccountResponse->ClientGUID.empty()) {
        *client_guid = reply->response->ValidateAccountResponse->ClientGUID;
        return true;
    }
    *error_text = GetServerErrorText(result, reply);
    if (error_text->empty()) *error_text = ConnectErrorText();
    if (result != 0) *error_text = AppendFailureCause(*error_text, net::LastServiceFailure());
    return false;
}

std::unique_ptr<srvmsg::Message> MakeCreateAccountRequest(const UserProfileRecord& record) {
    auto message = std::make_unique<srvmsg::Message>();
    message->request = std::make_unique<srvmsg::Request>();
    auto create = std::make_unique<srvmsg::CreateAccount>();
    create->Username = record.username;
    create->Password = record.password;
    create->Email = record.email_address;
    create->Alias = record.screen_name;
    message->request->CreateAccount = std::move(create);
    return message;
}

std::unique_ptr<srvmsg::Message> MakeValidateAccountRequest(const std::string& username,
                                                            const std::string& password) {
    auto message = std::make_unique<srvmsg::Message>();
    message->request = std::make_unique<srvmsg::Request>();
    auto validate = std::make_unique<srvmsg::ValidateAccount>();
    validate->Username = username;
    validate->Password = password;
    message->request->ValidateAccount = std::move(validate);
    return message;
}

}  // namespace dialogs
