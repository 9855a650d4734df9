/*
 * Drives the account-creation flow, the input checks and the message readers and builders without
 * a window or a service. The flow tests queue dialog results in a scripted UI, call
 * CreateNewAccount, and then look at what the UI was shown, what was sent and what was written.
 * The form, progress, suggestion and sign-in dialogs talk to the flow through numeric results and
 * one shared profile record, so the order of the queued results decides the path taken. The reply
 * tests build messages in memory and hand them to the readers together with a network status, and
 * the request tests compare serialized XML.
 */
#include "dialogs/model/account/account_creation.h"

#include <gtest/gtest.h>

#include <deque>

#include "core/string_table.h"
#include "messages/srvmsg.h"
#include "messages/srvmsg_account.h"
#include "messages/xml_binding.h"
#include "net/net_result.h"
#include "net/service_failure.h"

namespace account_creation_test {

// Each dialog answers from its own queue (2 when the queue is empty) and the forms record
// what they were shown.
struct ScriptedLoop : dialogs::IAccountCreationUi {
    // One scripted answer of the registration form. The typed values reach the record only when
    // result is 1; with any other result they are ignored.
    struct Form {
        int result;
        dialogs::RegistrationInput typed;
    };
    std::deque<Form> forms;
    std::deque<std::pair<int, dialogs::UserProfileRecord>> existing;
    std::deque<std::pair<int, std::string>> progress;  // result, client id given
    // Handed out whenever the progress dialog answers 101. The name in the suggest queue is
    // scripted separately and is not checked against this list.
    std::vector<std::string> suggestions = {"ann1", "ann2"};
    std::deque<std::pair<int, std::string>> suggest;   // result, chosen name
    bool write_ok = true;

    // The record as the form received it, copied before any typed value goes in, so it shows what
    // the flow had prefilled.
    std::vector<dialogs::UserProfileRecord> shown_forms;
    std::vector<dialogs::UserProfileRecord> sent;
    std::vector<dialogs::UserProfileRecord> written;
    std::vector<std::string> errors;

    int RunRegisterForm(dialogs::UserProfileRecord* record) override {
        shown_forms.push_back(*record);
        // Answering 2, a cancel, once the script runs out ends a flow that loops more often than
        // planned, where it would otherwise go round for good.
        if (forms.empty()) return 2;
        Form f = forms.front();
        forms.pop_front();
        // Only four values are copied: the repeated password has no place in the record.
        if (f.result == 1) {
            record->username = f.typed.username;
            record->password = f.typed.password;
            record->email_address = f.typed.email_address;
            record->screen_name = f.typed.screen_name;
        }
        return f.result;
    }
    int RunSignInExisting(dialogs::UserProfileRecord* record) override {
        if (existing.empty()) return 2;
        auto [result, r] = existing.front();
        existing.pop_front();
        // Replaces the whole record, so anything the form left in it is gone and names missing
        // from the scripted record end up empty.
        if (result == 1) *record = r;
        return result;
    }
    int RunCreateProgress(dialogs::UserProfileRecord* record, std::vector<std::string>* names) override {
        // Recorded before the result is looked at, so failed and refused requests count as sent
        // too.
        sent.push_back(*record);
        if (progress.empty()) return 2;
        auto [result, guid] = progress.front();
        progress.pop_front();
        // The id may be empty even with result 1; that is how a test plays a creation that stopped
        // for an update.
        if (result == 1) record->client_guid = guid;
        if (result == 101) *names = suggestions;
        return result;
    }
    // The chosen name is overwritten whatever the result, so the result alone tells whether it was
    // picked.
    int RunSuggestName(const std::vector<std::string>&, std::string* chosen) override {
        if (suggest.empty()) return 2;
        auto [result, name] = suggest.front();
        suggest.pop_front();
        *chosen = name;
        return result;
    }
    bool WriteUserProfile(const dialogs::UserProfileRecord& record) override {
        // A refused write leaves no trace here, so an empty list means that no profile was stored.
        if (write_ok) written.push_back(record);
        return write_ok;
    }
    void ShowError(const std::string& text) override { errors.push_back(text); }
};

// A confirmed form. The values are in the order user name, screen name, password, repeated
// password, email address.
ScriptedLoop::Form Typed(const std::string& user) { return {1, {user, "Ann", "pw", "pw", "ann@example.org"}}; }

// Lower-case letters on purpose: they make it visible where the id is turned into upper case and
// where it is passed on as received.
const std::string kGuid = "0123456789abcdef0123456789abcdef";

// The shortest path: one form, one request, one write. The id handed to the caller is the
// service's id in upper case, and the record carries the typed values unchanged.
TEST(AccountCreation, CreatesWritesOnceAndHandsOnTheIdInUpperCase) {
    ScriptedLoop ui;
    ui.forms = {Typed("ann")};
    ui.progress = {{1, kGuid}};
    std::string id;
    ASSERT_TRUE(dialogs::CreateNewAccount(ui, &id));
    EXPECT_EQ(id, "0123456789ABCDEF0123456789ABCDEF");
    ASSERT_EQ(ui.written.size(), 1u);
    EXPECT_EQ(ui.written[0].username, "ann");
    EXPECT_EQ(ui.written[0].password, "pw");
    EXPECT_EQ(ui.written[0].screen_name, "Ann");
    EXPECT_EQ(ui.written[0].email_address, "ann@example.org");
}

// Three rounds. The first "ann" gets result 2 and returns to the form; the second gets 101, and
// the picked "ann1" goes into the form; the third sends "ann1" and gets the id.
TEST(AccountCreation, DetoursComeBackToTheFormWithTheTypedValuesButNoPassword) {
    ScriptedLoop ui;
    // a failed request, then a taken name whose first suggestion is taken, then created
    ui.forms = {Typed("ann"), Typed("ann"), Typed("ann1")};
    ui.progress = {{2, ""}, {101, ""}, {1, kGuid}};
    ui.suggest = {{1, "ann1"}};
    std::string id;
    ASSERT_TRUE(dialogs::CreateNewAccount(ui, &id));
    ASSERT_EQ(ui.shown_forms.size(), 3u);
    EXPECT_EQ(ui.shown_forms[0].username, "");
    EXPECT_EQ(ui.shown_forms[1].username, "ann") << "after the failed request";
    EXPECT_EQ(ui.shown_forms[1].screen_name, "Ann");
    EXPECT_EQ(ui.shown_forms[1].email_address, "ann@example.org");
    EXPECT_EQ(ui.shown_forms[2].username, "ann1") << "the suggestion goes into the form, not to the service";
    // The scripted form puts "pw" into the record on each round, so the flow has to blank it
    // before showing the form again.
    for (const auto& f : ui.shown_forms) EXPECT_EQ(f.password, "");
    // One request for each confirmed form: the failed one, the taken name and the creation.
    // Picking a suggestion sends nothing by itself.
    EXPECT_EQ(ui.sent.size(), 3u);
    ASSERT_EQ(ui.written.size(), 1u);
    EXPECT_EQ(ui.written[0].username, "ann1");
}

// Each way out without a profile must return false, leave the caller's id empty and write nothing.
// Only the failed write is reported through ShowError; cancelling and stopping for an update stay
// silent.
TEST(AccountCreation, EndsWithoutAProfile) {
    struct Case {
        const char* what;
        std::deque<ScriptedLoop::Form> forms;
        std::deque<std::pair<int, std::string>> progress;
        std::deque<std::pair<int, std::string>> suggest;
        bool write_ok;
        // How many messages the flow itself must show through ShowError.
        std::size_t errors;
    } cases[] = {
        {"the form cancelled", {{2, {}}}, {}, {}, true, 0},
        {"the suggestions cancelled", {Typed("ann")}, {{101, ""}}, {{2, ""}}, true, 0},
        {"stopped for an update (no client id)", {Typed("ann")}, {{1, ""}}, {}, true, 0},
        {"the profile cannot be written: said, and no start", {Typed("ann")}, {{1, kGuid}}, {}, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedLoop ui;
        ui.forms = c.forms;
        ui.progress = c.progress;
        ui.suggest = c.suggest;
        ui.write_ok = c.write_ok;
        std::string id;
        EXPECT_FALSE(dialogs::CreateNewAccount(ui, &id));
        EXPECT_EQ(id, "");
        EXPECT_TRUE(ui.written.empty());
        EXPECT_EQ(ui.errors.size(), c.errors);
    }
}

// Result 100 from the form leads to the sign-in for an existing account. The first sign-in is
// cancelled with 2 and brings the form back; the second returns 1 and its record is written
// directly, with the capital in "Bert" kept and no creation request sent.
TEST(AccountCreation, AnExistingAccountIsWrittenWithoutNames) {
    ScriptedLoop ui;
    dialogs::UserProfileRecord existing;
    existing.client_guid = kGuid;
    existing.username = "Bert";
    existing.password = "pw";
    ui.forms = {{100, {}}, {100, {}}};
    ui.existing = {{2, {}}, {1, existing}};
    std::string id;
    ASSERT_TRUE(dialogs::CreateNewAccount(ui, &id));
    EXPECT_EQ(ui.shown_forms.size(), 2u) << "a cancelled sign-in shows the form again";
    ASSERT_EQ(ui.written.size(), 1u);
    EXPECT_EQ(ui.written[0].username, "Bert");
    EXPECT_EQ(ui.written[0].screen_name, "");
    EXPECT_EQ(ui.written[0].email_address, "");
    EXPECT_TRUE(ui.sent.empty());
}

// Rows with several faults fix which one is reported. Differing passwords come before a missing
// name, a missing name before a missing password, and a malformed name before a malformed email
// address. An empty email address is accepted, and 0 means that nothing was found.
TEST(AccountForms, ChecksInOrder) {
    struct Case {
        dialogs::RegistrationInput in;
        int expected;
    } cases[] = {
        {{"", "", "", "", ""}, 0 + dialogs::kNoUsernameStringId},
        {{"", "", "a", "b", "bad"}, dialogs::kPasswordsDifferStringId},
        {{"ann", "", "Pass", "pass", ""}, dialogs::kPasswordsDifferStringId},  // letter case counts
        {{"ann", "", "", "", "bad"}, dialogs::kNoPasswordStringId},
        {{"an", "", "pw", "pw", "bad"}, dialogs::kBadUsernameStringId},
        {{"an n", "", "pw", "pw", ""}, dialogs::kBadUsernameStringId},
        {{"ann", "", "pw", "pw", "ann@"}, dialogs::kBadEmailStringId},
        {{"Ann.B_1-x", "", "pw", "pw", ""}, 0},
        {{"ann", "", "pw", "pw", "ann@example.org"}, 0},
    };
    // Copied, not taken by const reference, because ValidateRegistration gets a pointer and may
    // change the input. The trace text is built first and so shows the name as typed.
    for (auto c : cases) {
        SCOPED_TRACE(c.in.username + "/" + c.in.password + "/" + c.in.email_address);
        EXPECT_EQ(dialogs::ValidateRegistration(&c.in), c.expected);
    }
    // The check also lowers the name in place, so the caller goes on with "ann" after typing
    // "ANN".
    dialogs::RegistrationInput upper{"ANN", "", "pw", "pw", ""};
    dialogs::ValidateRegistration(&upper);
    EXPECT_EQ(upper.username, "ann");

    // Here both fields must be filled before the form of the name is looked at: "ab" without a
    // password reports the password, and only with one does it report the name.
    EXPECT_EQ(dialogs::ValidateExistingSignIn("", ""), dialogs::kNoUsernameStringId);
    EXPECT_EQ(dialogs::ValidateExistingSignIn("ab", ""), dialogs::kNoPasswordStringId);
    EXPECT_EQ(dialogs::ValidateExistingSignIn("ab", "pw"), dialogs::kBadUsernameStringId);
    EXPECT_EQ(dialogs::ValidateExistingSignIn("Ann", "pw"), 0);

    // The opposite order to the existing-account check: the same "ab" without a password reports
    // the name here.
    EXPECT_EQ(dialogs::ValidateSignIn("ab", ""), dialogs::kBadUsernameStringId) << "the name first";
    EXPECT_EQ(dialogs::ValidateSignIn("a b", "pw"), dialogs::kBadUsernameStringId);
    EXPECT_EQ(dialogs::ValidateSignIn("ANN", ""), dialogs::kNoPasswordStringId);
    EXPECT_EQ(dialogs::ValidateSignIn("ANN", "pw"), 0) << "capitals pass, the check runs lowered";
}

// Builds a reply whose Response is empty until fill adds an answer. The caller owns the message
// and must keep it alive while a reader uses the raw pointer.
std::unique_ptr<srvmsg::Message> ReplyWith(const std::function<void(srvmsg::Response&)>& fill) {
    auto m = std::make_unique<srvmsg::Message>();
    m->response = std::make_unique<srvmsg::Response>();
    fill(*m->response);
    return m;
}

// What the reply holds decides the outcome: a client id means created, suggested names mean the
// name is taken, and an ACK with an error or no answer at all means failed. A status other than
// TNC_OK decides before any of that.
TEST(AccountReplies, WhatTheServiceAnswered) {
    std::string guid, error;
    const auto created = ReplyWith([](srvmsg::Response& r) {
        r.CreateAccountResponse = std::make_unique<srvmsg::CreateAccountResponse>();
        r.CreateAccountResponse->ClientGUID = kGuid;
    });
    auto out = dialogs::ReadCreateAccountReply(TNC_OK, created.get());
    EXPECT_EQ(out.kind, dialogs::CreateAccountOutcome::kCreated);
    // The reader passes the id on in the service's letter case; the upper case comes later, in
    // CreateNewAccount.
    EXPECT_EQ(out.client_guid, kGuid);

    const auto taken = ReplyWith([](srvmsg::Response& r) {
        r.CreateAccountResponse = std::make_unique<srvmsg::CreateAccountResponse>();
        r.CreateAccountResponse->SuggestedName = {"a1", "a2"};
    });
    out = dialogs::ReadCreateAccountReply(TNC_OK, taken.get());
    EXPECT_EQ(out.kind, dialogs::CreateAccountOutcome::kNameTaken);
    EXPECT_EQ(out.suggestions, (std::vector<std::string>{"a1", "a2"}));

    const auto refused = ReplyWith([](srvmsg::Response& r) {
        r.ACK = std::make_unique<srvmsg::ACK>();
        r.ACK->Error.emplace_back();
        // Error code 4002 must give the text of string 8339, both here and in the existing-account
        // check further down.
        r.ACK->Error.back().ErrorCode = 4002;
    });
    out = dialogs::ReadCreateAccountReply(TNC_OK, refused.get());
    EXPECT_EQ(out.kind, dialogs::CreateAccountOutcome::kFailed);
    EXPECT_EQ(out.error_text, LoadTarvoString(8339));

    const auto nothing = ReplyWith([](srvmsg::Response&) {});
    out = dialogs::ReadCreateAccountReply(TNC_OK, nothing.get());
    EXPECT_EQ(out.kind, dialogs::CreateAccountOutcome::kFailed) << "a reply without an answer ends the wait";
    EXPECT_EQ(out.error_text, dialogs::ConnectErrorText());

    // The recorded failure lives outside the objects of this test. The readers add its host name
    // to their error text until it is cleared.
    net::RecordServiceFailure("https://secure.tarvo.example/Qarn/msh", net::ServiceFailure::Cause::kNameNotResolved);
    // Gets the successful reply from above, to show that a failed status wins over a usable client
    // id.
    out = dialogs::ReadCreateAccountReply(TNC_CommFailure, created.get());
    EXPECT_EQ(out.kind, dialogs::CreateAccountOutcome::kFailed) << "a failed exchange whatever it holds";
    const std::string unresolved = std::string(LoadTarvoString(6276)) +
                                   "\n\nThe name of the server secure.tarvo.example could not be resolved.";
    EXPECT_EQ(out.error_text, unresolved);
    // The existing-account check shows it too; a code without a text of its own gets the
    // dialogs' own, still naming the server.
    EXPECT_FALSE(dialogs::ReadValidateAccountReply(TNC_CommFailure, nullptr, &guid, &error));
    EXPECT_EQ(error, unresolved);
    EXPECT_FALSE(dialogs::ReadValidateAccountReply(TNC_ConnectError, nullptr, &guid, &error));
    EXPECT_EQ(error, dialogs::ConnectErrorText() + "\n\nThe name of the server secure.tarvo.example could not be resolved.");
    // Ends the effect of the recorded failure; the last check below expects the plain connect text
    // with no server named.
    net::ClearServiceFailure();

    const auto valid = ReplyWith([](srvmsg::Response& r) {
        r.ValidateAccountResponse = std::make_unique<srvmsg::ValidateAccountResponse>();
        r.ValidateAccountResponse->ClientGUID = kGuid;
    });
    // Uses the same reply shapes as the creation reader, but answers with a bool and fills either
    // guid or error.
    EXPECT_TRUE(dialogs::ReadValidateAccountReply(TNC_OK, valid.get(), &guid, &error));
    EXPECT_EQ(guid, kGuid);
    EXPECT_FALSE(dialogs::ReadValidateAccountReply(TNC_OK, refused.get(), &guid, &error));
    EXPECT_EQ(error, LoadTarvoString(8339));
    EXPECT_FALSE(dialogs::ReadValidateAccountReply(TNC_OK, nothing.get(), &guid, &error));
    EXPECT_EQ(error, dialogs::ConnectErrorText());
}

// The service reads the creation's children in this order, from the record's fields.
TEST(AccountReplies, TheRequestsAsSent) {
    // Xerces has to be running before the first message is serialized, and it is stopped only
    // after the last one.
    ASSERT_TRUE(InitializeXerces());
    dialogs::UserProfileRecord record;
    record.username = "ann";
    // The "<" has to come out as "&lt;", or the password would break the XML around it.
    record.password = "p<w";
    record.email_address = "ann@example.org";
    record.screen_name = "Ann A.";
    const std::string create = SerializeToString(*dialogs::MakeCreateAccountRequest(record));
    // Searched as one unbroken piece, so a changed order, an extra child or whitespace between the
    // elements fails it, while the envelope around it is left open. The screen name travels as
    // Alias.
    EXPECT_NE(create.find("<CreateAccount><Username>ann</Username><Password>p&lt;w</Password><Email>ann@example.org"
                          "</Email><Alias>Ann A.</Alias></CreateAccount>"),
              std::string::npos)
        << create;
    const std::string validate = SerializeToString(*dialogs::MakeValidateAccountRequest("Bert", "pw"));
    EXPECT_NE(validate.find("<ValidateAccount><Username>Bert</Username><Password>pw</Password></ValidateAccount>"),
              std::string::npos)
        << validate;
    TerminateXerces();
}

}  // namespace account_creation_test
