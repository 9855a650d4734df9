// The sign-out, update and viewer dialogs under Xvfb.
#include <gtest/gtest.h>
#include <wx/html/htmlwin.h>
#include <wx/webview.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "controls/dialog/mac_progress.h"
#include "controls/static_link.h"
#include "dialogs/account/auto_update_dlg.h"
#include "dialogs/account/doc_viewers.h"
#include "dialogs/account/logout_dlg.h"
#include "dialogs/model/account/update_server_test_support.h"
#include "support/gui_test_support.h"
#include "support/modal_script.h"

namespace account_dialogs_gui_test {

namespace fs = std::filesystem;

// The predicate is never true, so PumpUntil works here as a fixed wait of 150 ms in which pending
// paint events run. Capturing straight after Refresh could otherwise photograph a dialog that is
// only half drawn. The name labels both the capture and the failure message.
void Look(wxDialog* dlg, const char* name) {
    dlg->Refresh();
    dlg->Update();
    gui_test::PumpUntil([] { return false; }, 150);
    EXPECT_FALSE(gui_test::ShowsPlaceholderCross(gui_test::CaptureClient(dlg, name))) << name;
}

// Keeps the events the dialog hands over instead of answering them, so a test decides when each
// answer arrives by calling FireEmpty. Both sends return true, which lets the dialog go on to
// wait.
struct FakeSignOut : dialogs::ISignOutNetwork {
    int peers = 0;
    // Neither pointer is owned, and both stay null until the dialog has sent the matching message,
    // so fire them only from a script running inside DoModal. Each notice overwrites client; with
    // two peers the test fires that one event twice, once per contact.
    CLiveEvent* client = nullptr;
    CLiveEvent* server = nullptr;
    bool held = false;
    std::vector<std::string> PeersToTell() override {
        // Builds peer0 up to peer(n-1); with peers at 0 the list is empty and there is no contact
        // to wait for.
        std::vector<std::string> out;
        for (int i = 0; i < peers; ++i) out.push_back("peer" + std::to_string(i));
        return out;
    }
    bool SendOfflineNotice(const std::string&, CLiveEvent* event) override {
        client = event;
        return true;
    }
    bool SendLogoff(CLiveEvent* event) override {
        server = event;
        return true;
    }
    void DisconnectRouter() override {}
    void MarkOffline() override {}
    // Stores the latest value only, so a test has to check it during the dialog for the hold and
    // again afterwards for the release.
    void HoldContactNotices(bool hold) override { held = hold; }
};

TEST(SignOutDialog, ClosesAfterTheLastAnswerAndIgnoresEscape) {
    auto net = std::make_shared<FakeSignOut>();
    net->peers = 2;
    gui_test::ModalScript script;
    // Starts as true so that the check after DoModal also fails if the scripted step never ran.
    bool ended_early = true;
    script.Act([&](wxDialog* d) {
        auto* dlg = static_cast<CLogoutDlg*>(d);
        EXPECT_TRUE(net->held);
        EXPECT_FALSE(d->HasFlag(wxCLOSE_BOX));
        Look(d, "sign-out");
        wxKeyEvent escape(wxEVT_CHAR_HOOK);
        escape.m_keyCode = WXK_ESCAPE;
        // Neither the Escape key nor Close may end the dialog while answers are outstanding;
        // ended_early below records whether one of them did.
        d->GetEventHandler()->ProcessEvent(escape);
        d->Close();
        // Two peers and the server make a range of 3. One contact answer and the server's bring
        // the bar to 2, leaving exactly one answer to come.
        net->client->FireEmpty();
        net->server->FireEmpty();
        // Answers are counted as events get processed, so the loop must be pumped before the bar
        // is read; 2000 ms bounds the wait if one gets lost.
        gui_test::PumpUntil([&] { return dlg->GetProgress().answered() == 2; }, 2000);
        ended_early = !d->IsModal();
        EXPECT_EQ(dlg->GetBar()->GetRange(), 3);
        EXPECT_EQ(dlg->GetBar()->GetValue(), 2);
        net->client->FireEmpty();  // the last answer ends it
    });
    {
        // The inner scope destroys the dialog before the last check, which looks at held once the
        // dialog is gone.
        CLogoutDlg dlg(nullptr, net);
        EXPECT_EQ(dlg.DoModal(), IDOK);
        EXPECT_FALSE(dlg.TimedOut());
        EXPECT_FALSE(ended_early);
    }
    EXPECT_FALSE(net->held);  // the contacts' notices flow again
}

TEST(SignOutDialog, AnAnswerNeverDeliveredEndsItAtTheTimeOut) {
    auto net = std::make_shared<FakeSignOut>();
    net->peers = 1;
    gui_test::ModalScript script;
    // Only the server answers, so the single contact's notice stays open and the 300 ms limit has
    // to end the dialog. The result is still IDOK; TimedOut is what tells this ending from a
    // complete one.
    script.Act([&](wxDialog*) { net->server->FireEmpty(); });
    CLogoutDlg dlg(nullptr, net, std::chrono::milliseconds(300));
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(dlg.TimedOut());
    EXPECT_EQ(dlg.GetProgress().MissingText(), "1 of 1 contacts' answers");
}

class UpdateOffer : public update_test::SignedUpdateTest {
  protected:
    // Counts regular files at any depth below the temporary directory. Directories add nothing, so
    // 0 means no downloaded file was left there even if a folder remains.
    int Packages() const {
        int n = 0;
        for (const auto& dir : fs::recursive_directory_iterator(tmp_.path())) n += dir.is_regular_file() ? 1 : 0;
        return n;
    }
    // The launch hook notes the path before returning the chosen result, so launched_ is set even
    // when the launch is made to fail. It captures this, so the hooks must not outlive the
    // fixture.
    AutoUpdateHooks Hooks(bool launch_works) {
        AutoUpdateHooks hooks;
        hooks.public_key = public_key_;
        hooks.launch = [this, launch_works](const std::string& path) {
            launched_ = path;
            return launch_works;
        };
        return hooks;
    }

    // Path last handed to the launch hook; empty means no launch was attempted since the test
    // began or last cleared it.
    std::string launched_;
};

TEST_F(UpdateOffer, AVerifiedPackageGoesToTheInstaller) {
    delay_ms_ = 400;  // long enough to look at the dialog
    gui_test::ModalScript script;
    // Steps are used in the order the dialogs appear: the question first, then the download. Look
    // takes about 150 ms of the 400 ms delay, and the step does not end the dialog, which closes
    // by itself when the work is done.
    script.Answer(IDYES).Act([](wxDialog* d) { Look(d, "auto-update"); });
    EXPECT_EQ(OfferAutoUpdate(nullptr, Url(), true, false, Hooks(true)), 1);
    // The file must outlast OfferAutoUpdate, because the installer just started still needs it.
    EXPECT_TRUE(fs::exists(launched_));
    EXPECT_EQ(script.seen().size(), 2u);
    EXPECT_NE(script.seen()[0].text.find("Would you like to upgrade now?"), std::string::npos);
}

TEST_F(UpdateOffer, AFailedLaunchShowsTheUpdateErrorAndAnswersNothingStarted) {
    gui_test::ModalScript script;
    // Three dialogs are expected: the question, the download and the error. The fourth argument,
    // true here, changes the question's wording from an offer to a demand.
    script.Answer(IDYES).Act([](wxDialog*) {}).Answer(IDOK);
    EXPECT_EQ(OfferAutoUpdate(nullptr, Url(), true, true, Hooks(false)), 0);
    ASSERT_EQ(script.seen().size(), 3u);
    EXPECT_NE(script.seen()[0].text.find("You must upgrade"), std::string::npos);
    EXPECT_NE(script.seen()[2].text.find("An error occurred retrieving this Tarvo update"), std::string::npos);
    EXPECT_EQ(Packages(), 0);
}

TEST_F(UpdateOffer, ATamperedPackageIsRefusedAndACancelSaysNothing) {
    // One byte added after signing is enough to make the signature stop matching the package.
    served_package_ = package_ + "!";
    gui_test::ModalScript script;
    // With the third argument false no question comes first, so the script begins at the download
    // dialog.
    script.Act([](wxDialog*) {}).Answer(IDOK);
    EXPECT_EQ(OfferAutoUpdate(nullptr, Url(), false, false, Hooks(true)), 0);
    ASSERT_EQ(script.seen().size(), 2u);
    EXPECT_NE(script.seen()[1].text.find("could not be verified"), std::string::npos);

    // 8 << 20 is 8,388,608 bytes, which gives Cancel a download to interrupt. An ending with an
    // error message would show up as a second dialog and break the count of one below.
    served_package_ = std::string(8 << 20, 'q');
    gui_test::ModalScript cancel;
    cancel.Act([](wxDialog* d) { static_cast<CAutoUpdateDlg*>(d)->Cancel(); });
    EXPECT_EQ(OfferAutoUpdate(nullptr, Url(), false, false, Hooks(true)), 0);
    EXPECT_EQ(cancel.seen().size(), 1u);
    EXPECT_EQ(cancel.unexpected(), 0);
    EXPECT_TRUE(launched_.empty());
    EXPECT_EQ(Packages(), 0);
}

// With no key handed in, the key the build compiled in decides: this program is built with
// the fixture's public key (tests/dialogs/CMakeLists.txt) as a packager builds the program with
// its own, so a package signed with the fixture's private key installs and one signed with any
// other key is refused.
TEST_F(UpdateOffer, TheBuiltInKeyDecides) {
    std::ifstream in(testsupport::FixturePath("update/signing-key.pk8"));
    std::string fixture_key;
    std::getline(in, fixture_key);
    ASSERT_TRUE(RsaSignText(fixture_key, package_, &served_signature_));
    AutoUpdateHooks hooks = Hooks(true);
    // Hooks filled in the test's own key; it has to be emptied for the built-in one to be used.
    hooks.public_key.clear();

    {
        gui_test::ModalScript good;
        good.Answer(IDYES).Act([](wxDialog*) {});
        EXPECT_EQ(OfferAutoUpdate(nullptr, Url(), true, true, hooks), 1);
        EXPECT_TRUE(fs::exists(launched_));
        EXPECT_EQ(good.unexpected(), 0);
    }

    // The successful half left a path here, which would make the final emptiness check fail.
    launched_.clear();
    served_signature_ = signature_;  // made with a key of the test's own
    gui_test::ModalScript bad;
    bad.Act([](wxDialog*) {}).Answer(IDOK);
    EXPECT_EQ(OfferAutoUpdate(nullptr, Url(), false, false, hooks), 0);
    ASSERT_EQ(bad.seen().size(), 2u);
    EXPECT_NE(bad.seen()[1].text.find("This update could not be verified."), std::string::npos);
    EXPECT_TRUE(launched_.empty());
}

TEST(DocumentViewers, PolicyShowsReadOnlyAndTheLinkOnlyWithAnAddress) {
    gui_test::ModalScript script;
    // The scripted steps pair with the dialogs by order alone: this one serves policy, the next
    // one missing. The static_cast is unchecked, so keep both sequences in step.
    script.Act([](wxDialog* d) {
        auto* dlg = static_cast<CRichReadDlg*>(d);
        Look(d, "policy");
        EXPECT_NE(dlg->GetView()->ToText().Find("Privacy Policy"), wxNOT_FOUND);
        EXPECT_FALSE(dlg->GetMoreInfoLink()->IsShown());
        d->EndModal(IDOK);
    });
    script.Act([](wxDialog* d) {
        auto* dlg = static_cast<CRichReadDlg*>(d);
        EXPECT_TRUE(dlg->GetView()->ToText().empty());
        EXPECT_TRUE(dlg->GetMoreInfoLink()->IsShown());
        dlg->GetMoreInfoLink()->OnClicked();
        d->EndModal(IDOK);
    });
    CRichReadDlg policy(6268, nullptr);
    policy.SetPageId(kPolicyPageId);
    EXPECT_EQ(policy.DoModal(), IDOK);

    std::string opened;
    CRichReadDlg missing(6268, nullptr);
    missing.SetFileName("no-such-policy.html");
    missing.SetMoreInfoURL("https://example.invalid/privacy");
    // Replaces the real browser launch, so the click made in the script can be checked by the
    // address it passes on.
    missing.open_url = [&](const std::string& url) {
        opened = url;
        return true;
    };
    EXPECT_EQ(missing.DoModal(), IDOK);
    EXPECT_EQ(opened, "https://example.invalid/privacy");
}

// A link in the document goes to the browser only when it is an address the program opens:
// web pages with a host and new mail, nothing else.
TEST(DocumentViewers, OnlyOpenableLinksOfTheDocumentGoToTheBrowser) {
    std::vector<std::string> opened;
    gui_test::ModalScript script;
    script.Act([](wxDialog* d) {
        auto* view = static_cast<CRichReadDlg*>(d)->GetView();
        // Only the first two may get through. The others lack a host, contain a control character
        // or use another scheme. The bell literal is split because \x07 followed directly by "be"
        // would be read as one longer hex escape.
        for (const char* href : {"https://example.org/a", "mailto:ann@example.org", "http:///no-host",
                                 "http://example.org/\x07" "bell", "file:///etc/passwd", "javascript:alert(1)"}) {
            wxHtmlLinkEvent click(view->GetId(), wxHtmlLinkInfo(wxString::FromUTF8(href)));
            click.SetEventObject(view);
            view->GetEventHandler()->ProcessEvent(click);
        }
        d->EndModal(IDOK);
    });
    CRichReadDlg policy(6268, nullptr);
    policy.SetPageId(kPolicyPageId);
    policy.open_url = [&](const std::string& url) {
        opened.push_back(url);
        return true;
    };
    EXPECT_EQ(policy.DoModal(), IDOK);
    EXPECT_EQ((std::vector<std::string>{"https://example.org/a", "mailto:ann@example.org"}), opened);
}

TEST(DocumentViewers, MovieGoesToTheBrowserWithoutAWebView) {
    gui_test::ModalScript script;
    std::string opened;
    CFlashHostDlg movie("https://example.invalid/how.html", 100, 100, nullptr);
    // A null view stands for a machine without a web view. DoModal then opens the address outside
    // and returns IDCANCEL without showing a dialog, which the empty script confirms.
    movie.make_view = [](wxWindow*, int, const std::string&, const wxRect&) -> wxWindow* { return nullptr; };
    movie.open_url = [&](const std::string& url) {
        opened = url;
        return true;
    };
    EXPECT_EQ(movie.DoModal(), IDCANCEL);
    EXPECT_EQ(opened, "https://example.invalid/how.html");
    EXPECT_TRUE(script.seen().empty());
}

// A movie whose site cannot be reached shows the program's own page naming it, never the web
// engine's page with the resolver's raw message.
TEST(DocumentViewers, AMovieThatCannotBeReachedSaysSoInItsOwnWords) {
    if (!wxWebView::IsBackendAvailable(wxWebViewBackendDefault)) GTEST_SKIP() << "no web engine";
    const std::string url = "https://tarvo-no-such-host.invalid/client/movies/how_tarvo_works.swf";
    gui_test::ModalScript script;
    wxString source;
    script.Act([&](wxDialog* d) {
        auto* view = dynamic_cast<wxWebView*>(static_cast<CFlashHostDlg*>(d)->GetMovieView());
        ASSERT_NE(view, nullptr);
        gui_test::PumpUntil(
            [&] {
                // An empty string while the view is busy keeps the wait going until loading has
                // finished. The text is kept outside the lambda because the view is no longer at
                // hand when the checks after DoModal run.
                source = view->IsBusy() ? wxString() : view->GetPageSource();
                return source.Contains("This page cannot be reached");
            },
            30000);
        d->EndModal(IDOK);
    });
    CFlashHostDlg movie(url, 100, 6166, nullptr);
    movie.open_url = [](const std::string&) { return false; };
    EXPECT_EQ(movie.DoModal(), IDOK);
    EXPECT_TRUE(source.Contains("How Tarvo Works")) << source;
    EXPECT_TRUE(source.Contains(wxString::FromUTF8(url))) << source;
}

TEST(DocumentViewers, AcknowledgementsListWhatTheBuildLinks) {
    gui_test::ModalScript script;
    script.Act([](wxDialog* d) {
        Look(d, "acknowledgements");
        d->EndModal(IDOK);
    });
    CAckDlg ack(nullptr);
    EXPECT_EQ(ack.DoModal(), IDOK);
    ASSERT_EQ(script.seen().size(), 1u);
    // Searches the text the script recorded while the dialog was open; a failure prints the
    // missing library's name.
    for (const char* name : {"wxWidgets", "Independent JPEG Group", "SQLite", "Crypto++", "gSOAP", "libcurl"}) {
        EXPECT_NE(script.seen()[0].text.find(name), std::string::npos) << name;
    }
}

}  // namespace account_dialogs_gui_test
