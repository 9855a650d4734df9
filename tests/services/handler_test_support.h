// Shared pieces of the response-handler, inbox and album tests: a profile database with its thread, a user
// option store in a private home, and recording stand-ins for the dialogs and the
// neighbouring services.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/live_option.h"
#include "database/db_groups.h"
#include "database/db_library_test_support.h"
#include "messages/xml_test_support.h"
#include "services/peer/notice_gate.h"
#include "services/service_dialogs.h"
#include "services/transfers/sharing_links.h"
#include "support/test_support.h"

namespace handlertest {

// The user's id names the option store's path and is registered as both LocalClientGUID and
// ClientGUID, so the two agree in these tests.
inline const std::string kMe = dbtest::TestGuid(0x3E);
inline const std::string kMyMachine = dbtest::TestGuid(0x3A);

// Every question answered with `answer`; what was asked is kept.
struct RecordingDialogs : services::IServiceDialogs {
    bool AskYesNoWarning(const std::string& text, const std::string& option) override {
        // The option name goes in front of the text, so a test can tell which confirmation setting
        // a question belonged to.
        asked.push_back(option + ": " + text);
        return answer;
    }
    bool ConfirmSignIn() override {
        // Sign-in questions share the list with the warnings, which keeps the order between the
        // two kinds.
        asked.push_back("sign in?");
        return answer;
    }
    void StartSignIn(bool) override { ++sign_ins; }
    void ShowError(const std::string& text) override { errors.push_back(text); }
    int SuggestAdd() override { return 0; }
    void AddAlbumIndividually(const std::string&, const std::string&) override {}
    void RunInstantAlbumBuilder(const std::string&, const std::string&) override {}
    void SortAlbumRoots() override {}
    void ShowSelectedAlbumAgain() override {}
    void OpenQuickShare() override { ++quick_shares; }
    // Declines whatever `answer` says, and leaves the output string untouched.
    bool AskComment(const CT_FileInfo&, const CT_ContactBaseInfo&, std::string*) override { return false; }

    // The default is no, so a test has to opt in before a confirmed action goes ahead.
    bool answer = false;
    std::vector<std::string> asked;
    std::vector<std::string> errors;
    int sign_ins = 0;
    int quick_shares = 0;
};

// Calls of different kinds go into one list as text, so a test can check their order across kinds.
// The two flags are set by the test alone; no call changes them.
struct RecordingLinks : services::ISharingLinks {
    bool IsOnline() override { return online; }
    bool IsSigningIn() override { return signing_in; }
    // The source is read straight from the FI_OwnCGui column, so a test chooses it by filling in
    // the file row.
    std::string ResolveFileSource(const CT_FileInfo& file) override { return file.FI_OwnCGui.Value(); }
    // Succeeds for any file. The third argument is not recorded, so a test cannot check it here.
    bool QueueDownload(const std::string& file, const std::string& contact, const std::string&) override {
        calls.push_back("queue " + file + " from " + contact);
        return true;
    }
    void GrantPrivateAccess(const std::string& contact, const std::string&, const std::string&) override {
        calls.push_back("grant " + contact);
    }
    void AddContactToList(const std::string& contact, const std::string&, const std::string&) override {
        calls.push_back("list " + contact);
    }
    void AddViewInboxItem(const std::string& code, const std::string& sender, const std::string& content,
                          const std::string&, const std::string&, const std::string&) override {
        calls.push_back("view notice " + code + " " + sender + " " + content);
    }
    void AddContactViewInboxItem(const std::string& sender, const std::string&, const std::string&) override {
        calls.push_back("contact notice " + sender);
    }
    void SetContactStatus(const std::string& contact, const std::string& status) override {
        calls.push_back("status " + contact + " " + status);
    }

    bool online = false;
    bool signing_in = false;
    std::vector<std::string> calls;
};

class ServicesTest : public dbtest::LibraryTest {
  protected:
    void SetUp() override {
        dbtest::LibraryTest::SetUp();
        // The store is a global that an earlier test may have left open on another path, so it is
        // closed before it is opened for kMe.
        g_userOptions.Close();
        ASSERT_TRUE(g_userOptions.Open("Software\\Qarn\\Tarvo\\1.5\\" + kMe));
        for (const char* name : {"LocalClientGUID", "ClientGUID"}) g_userOptions.RegisterString(name, "Network", kMe, false);
        g_userOptions.RegisterString("MachineGUID", "Network", kMyMachine, false);
        g_userOptions.RegisterString("DownloadDirectory", "Application", downloads_.path(), false);
        g_userOptions.RegisterString("PendingServerCoupons", "Application", "", false);
        for (const char* name : {"AlbumDeleteConfirm", "FileDeleteConfirm"})
            g_userOptions.RegisterInt(name, "Application", 1, false);
        g_userOptions.RegisterInt("ShowAdultContent", "Images", 0, false);
        for (const char* name : {"PrivateAlbumsRemaining", "PrivateAlbumsUsed", "PublicAlbumsRemaining",
                                 "PublicAlbumsUsed"})
            g_userOptions.RegisterInt(name, "Application", 0, false);
        InitBlockedContactCache();  // the blocked set of an earlier test's database is gone
        services::SetServiceDialogs(&dialogs_);
        services::SetSharingLinks(&links_);
        TEST_ClearNoticeGate();  // no album list of an earlier test is still awaited
    }
    void TearDown() override {
        // The globals were given the addresses of members of this fixture, so they are cleared
        // before those members are destroyed.
        services::SetServiceDialogs(nullptr);
        services::SetSharingLinks(nullptr);
        g_userOptions.Close();
        dbtest::LibraryTest::TearDown();
    }
    int UserInt(const char* name) {
        // GetInt's result is dropped and the value starts at 0, so a 0 from here can also mean
        // that the option could not be read.
        uint32_t value = 0;
        g_userOptions.GetInt(name, &value);
        return static_cast<int>(value);
    }

    testsupport::ScopedHome home_;
    testsupport::TempDir downloads_;
    RecordingDialogs dialogs_;
    RecordingLinks links_;
};

}  // namespace handlertest
