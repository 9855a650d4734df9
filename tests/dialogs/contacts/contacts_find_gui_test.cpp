// Finding members, their profiles and the members found on the local network, under Xvfb,
// over a real profile database and against the service double through the network core.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "controls/lists/custom_list.h"
#include "controls/live_button.h"
#include "controls/static_pic.h"
#include "core/os_event.h"
#include "database/db_groups.h"
#include "database/db_social_test_support.h"
#include "dialogs/contacts/add_contact_dlg.h"
#include "dialogs/contacts/blocked_dlg.h"
#include "dialogs/contacts/discovery_dlg.h"
#include "dialogs/contacts/profile_dlg.h"
#include "dialogs/launcher.h"
#include "dialogs/model/contacts/add_contact_rules.h"
#include "mainwnd/model/frame/frame_commands.h"
#include "messages/peermsg_action.h"
#include "messages/srvmsg_account.h"
#include "net/http_pool.h"
#include "net/net_core.h"
#include "net/net_test_support.h"
#include "service_double.h"
#include "services/contacts.h"
#include "services/service_hooks.h"
#include "services/service_sender.h"
#include "services/services_test_support.h"
#include "support/gui_test_support.h"
#include "support/modal_script.h"
#include "support/test_support.h"

namespace contacts_find_gui_test {

// Records the peer messages the services send.
struct PeerSends : services::IServiceSender {
    // This sender reports itself offline and answers server messages with TNC_NotRunning, so
    // nothing the services send to the server through it goes anywhere. The dialogs' searches
    // still succeed in these tests because they reach the double through the network core, not
    // through this object.
    bool IsOnline() override { return false; }
    int SendServerMessageSync(const srvmsg::Message&, srvmsg::Message*) override { return TNC_NotRunning; }
    void SendServerRequestAsync(std::unique_ptr<srvmsg::Message>) override {}
    // Takes ownership of the request, which is destroyed on return, so what a test needs has to be
    // copied out as text here. Returning true tells the caller the message was accepted, also for
    // kinds that are not recorded.
    bool SendPeerMessageAsync(const std::string& peer, std::unique_ptr<peermsg::Message> request, int,
                              int) override {
        // Both the message and its inner request may be null, and a message may carry some other
        // payload. Only a contact-action notice with at least one entry is recorded, as the peer
        // id, a space and the first entry's ActionType, for instance "<guid> 0001".
        const auto* notice = request && request->request ? request->request->NotifyContactAction.get() : nullptr;
        if (notice && !notice->ContactAction.empty()) contact_actions.push_back(peer + " " + notice->ContactAction[0].ActionType);
        return true;
    }
    std::vector<std::string> contact_actions;
};

// Shows the dialog as painted now, saved for a person to look at.
void Look(wxDialog* dlg, const char* name) {
    dlg->Refresh();
    dlg->Update();
    // The condition is false every time, so this is a plain wait: events are handled until the
    // limit of 150 runs out, and pending paints get done before the capture.
    gui_test::PumpUntil([] { return false; }, 150);
    EXPECT_FALSE(gui_test::ShowsPlaceholderCross(gui_test::CaptureClient(dlg, name))) << name;
}

// Ends the modal dialog when a scripted step is left, also by a failed ASSERT.
struct Ending {
    explicit Ending(wxDialog* d) : dialog(d) {}
    ~Ending() {
        // A failed ASSERT returns from the step's lambda only, and the modal loop around it would
        // go on waiting for a user. Steps that have already ended the dialog, by EndModal or a
        // button, are left alone by the IsModal check, so their own result code stands.
        if (dialog->IsModal()) dialog->EndModal(IDCANCEL);
    }
    wxDialog* dialog;
};

// Joins the dialogs to a running service: requests go from the dialog through the real network
// core to the double, contact rows land in the test database, peer notices collect in sends_ and
// error texts in errors_. Everything the hooks point at is a member of the fixture, so TearDown
// has to take the hooks out before the members are destroyed.
class FindDlgTest : public servicestest::ServicesTest {
  protected:
    void SetUp() override {
        servicestest::ServicesTest::SetUp();
        // The real core, pointed at the double.
        SetNetCoreCalls(nullptr);
        service_ = std::make_unique<testsupport::ServiceDouble>(service_dir_.path());
        ASSERT_TRUE(service_->ok());
        // Startup comes before the Instance() calls below, which need a core to set properties on.
        // If one of these ASSERTs fails, GoogleTest skips the test body but still runs TearDown.
        ASSERT_EQ(TarvoNetCore::Startup(&events_, &contacts_, &log_), TNC_OK);
        // The core gets the double's own CA file together with its address. The two belong
        // together: the exchange runs against a server whose certificate comes from the double.
        TarvoNetCore::Instance()->SetProperty("CertificatePath", service_->CaFile());
        TarvoNetCore::Instance()->SetProperty("Version", "1.5.0.7");
        TarvoNetCore::Instance()->SetProperty("ServerURL", service_->ServerUrl());
        // As the program runs it: the answer lists own the documents.
        TarvoNetCore::Instance()->SetIntProperty("DeleteRequestResponseObjectPolicy", 0);
        services::SetServiceSender(&sends_);
        SetResponseHandlerEvents(nullptr, &server_worker_);
        // Subscribing worker_fired_ lets a test wait until an answer has signalled the
        // server-response worker. The returned number is kept because Unsubscribe needs it.
        worker_watch_ = server_worker_.SubscribeEvent(&worker_fired_);
    }
    void TearDown() override {
        // Undoes SetUp from the outside in: first the subscription and the hooks that point into
        // this fixture, then the core, then the double the core talks to, and the base fixture's
        // part last.
        server_worker_.Unsubscribe(worker_watch_);
        SetResponseHandlerEvents(nullptr, nullptr);
        services::SetServiceSender(nullptr);
        // There may be no core left at this point: Startup can have failed, and the transport
        // failure test shuts it down itself.
        if (TarvoNetCore::Instance()) TarvoNetCore::Shutdown();
        service_.reset();
        servicestest::ServicesTest::TearDown();
    }
    // Signs `name` in to the double; its id there.
    std::string SignIn(const std::string& name) {
        // Posts a login straight to the double, without a dialog, and waits for the reply. The
        // double assigns the id, so a test has to take it from the return value. Signing in
        // several names leaves several members to be found; it does not choose who the user is,
        // which the ClientGUID option does.
        srvmsg::Message login;
        login.request = std::make_unique<srvmsg::Request>();
        login.request->ClientLogin = std::make_unique<srvmsg::ClientLogin>();
        login.request->ClientLogin->Username = name;
        login.request->ClientLogin->Version = "1.5.0.7";
        srvmsg::Message reply;
        EXPECT_EQ(PostServerMessage(service_->ServerUrl(), login, &reply), TNC_OK) << log_.All();
        return service_->GuidOf(name);
    }
    AddContactServices Services() {
        // Starts from the default services and replaces the error display only, so searching and
        // adding run as they do in the program while error texts can be compared.
        AddContactServices s = DefaultAddContactServices();
        s.show_error = [this](const std::string& text) { errors_.push_back(text); };
        return s;
    }
    static void PressEnter(wxDialog* d) {
        // A char hook event is what wxWidgets sends for a key before the focused control sees it.
        // Handing it to the dialog's handler directly makes the test independent of which control
        // has the focus.
        wxKeyEvent enter(wxEVT_CHAR_HOOK);
        enter.m_keyCode = WXK_RETURN;
        d->GetEventHandler()->ProcessEvent(enter);
    }
    // Gives the row of a member, or -1 if he is not listed. Tests use the -1 to show that somebody
    // was left out, so a row meant for selecting has to be checked first.
    static long RowOf(CAddContactCasualDlg* dlg, const std::string& guid) {
        for (long i = 0; i < dlg->GetList()->GetItemCount(); ++i)
            if (dlg->RowPeer(i)->GUID == guid) return i;
        return -1;
    }
    std::string ThemToMe(const std::string& guid) {
        CT_ContactBaseInfo row;
        // A missing row reads as "(none)", which keeps it apart from a row whose value is empty.
        return ReadContact(guid, &row) ? row.CB_ThemToM.Value() : "(none)";
    }

    testsupport::TempDir service_dir_;
    std::unique_ptr<testsupport::ServiceDouble> service_;
    nettest::RecordingLog log_;
    nettest::RefusingEvents events_;
    nettest::NoContacts contacts_;
    PeerSends sends_;
    CLiveEvent server_worker_{nullptr, "test server-response worker"};
    core::OsEvent worker_fired_;
    int worker_watch_ = 0;
    std::vector<std::string> errors_;
};

TEST_F(FindDlgTest, SearchListsMembersButTheUserAndIgnoredOnesAndAddsAKnownContact) {
    std::vector<std::string> ids;
    // The bound is inclusive, so 41 members sign in, member00 to member40. The two-digit number
    // makes text order equal number order, which the check of the first row relies on.
    for (int i = 0; i <= 40; ++i) ids.push_back(SignIn(wxString::Format("member%02d", i).ToStdString()));
    SignIn("outsider");  // not matched by the search
    g_userOptions.SetString("ClientGUID", ids[0]);
    ASSERT_EQ(DBAddBlockedContact(ids[40], "member40"), 1);
    // The ignored member was written straight to the database, so the cache is filled after that
    // and before the dialog searches.
    InitBlockedContactCache();
    // Known from a chat only: adding lists it.
    AddContact(ids[4], "0001", "0004");
    g_userOptions.SetInt("SearchContactType", 1);

    gui_test::ModalScript script;
    // The step has to be queued before DoModal, which does not return until the dialog closes. It
    // then runs inside the modal loop with the open dialog as its argument.
    script.Act([&](wxDialog* d) {
        Ending end(d);
        auto* dlg = static_cast<CAddContactCasualDlg*>(d);
        EXPECT_FALSE(dlg->FindWindow(IDC_ADD_CONTACT_ADD)->IsEnabled());
        EXPECT_FALSE(dlg->FindWindow(IDC_ADD_CONTACT_INVITE)->IsShown());
        // The stored choice was an exact address: a name is refused as one.
        dlg->GetTextEdit()->SetValue("MEMBER");
        PressEnter(d);
        EXPECT_EQ(errors_, std::vector<std::string>{"This does not appear to be a valid email address.  Please type a complete email address."});
        // Setting a radio button or check box from code sends no event in wxWidgets. The search
        // that follows therefore shows that the choices are read from the controls when Find runs.
        static_cast<wxRadioButton*>(dlg->FindWindow(IDC_ADD_CONTACT_NAME))->SetValue(true);
        static_cast<wxCheckBox*>(dlg->FindWindow(IDC_ADD_CONTACT_ONLINE))->SetValue(true);
        PressEnter(d);  // Enter is Find
        // Find returns while the request is still under way. The edit is disabled for that time,
        // and the answer can only arrive once the test pumps events.
        EXPECT_TRUE(dlg->Searching());
        EXPECT_FALSE(dlg->GetTextEdit()->IsEnabled());
        EXPECT_EQ(dlg->GetStatus()->GetLabel(), "Searching for contacts...");
        ASSERT_TRUE(gui_test::PumpUntil([&] { return !dlg->Searching(); }, 15000)) << log_.All();
        EXPECT_TRUE(dlg->GetTextEdit()->IsEnabled());
        // All 41 names match "member". The user, member00, and the ignored member40 are left out,
        // so 39 rows remain, member01 to member39. The status text speaks of 40 all the same, so
        // it does not state the number of rows shown.
        ASSERT_EQ(dlg->GetList()->GetItemCount(), 39);
        EXPECT_EQ(dlg->GetStatus()->GetLabel(), "Maximum of 40 matches returned");
        EXPECT_EQ(RowOf(dlg, ids[0]), -1);
        EXPECT_EQ(RowOf(dlg, ids[40]), -1);
        // The double uses the user name as the alias too, which is why both columns read the same.
        EXPECT_EQ(dlg->GetList()->GetItemText(0, 0), "member01");
        EXPECT_EQ(dlg->GetList()->GetItemText(0, 1), "member01");
        EXPECT_TRUE(worker_fired_.WaitFor(std::chrono::milliseconds(5000)));  // the exchange reached the server-response worker
        // The one error is the refused address from before; the finished search has added none.
        EXPECT_EQ(errors_.size(), 1u);

        const long row = RowOf(dlg, ids[4]);
        ASSERT_GE(row, 0);
        dlg->GetList()->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        EXPECT_TRUE(dlg->FindWindow(IDC_ADD_CONTACT_ADD)->IsEnabled());
        EXPECT_TRUE(dlg->FindWindow(IDC_ADD_CONTACT_PROFILE)->IsEnabled());
        Look(dlg, "add-contact-results");
        dlg->AddSelected();
        // The known contact already has a row, so adding rewrites it: ThemToM becomes "0003". The
        // contact is told by one peer notice with action type "0001", which the recording sender
        // keeps behind his id.
        EXPECT_EQ(ThemToMe(ids[4]), "0003");
        EXPECT_EQ(sends_.contact_actions, std::vector<std::string>{ids[4] + " 0001"});
        // Listed now: a second add says so and sends nothing.
        dlg->AddSelected();
        EXPECT_EQ(dlg->GetStatus()->GetLabel(), "This contact is already in your list.");
        EXPECT_EQ(sends_.contact_actions.size(), 1u);
        // A member without a row gets one.
        const long other = RowOf(dlg, ids[7]);
        dlg->GetList()->SetItemState(other, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        dlg->AddSelected();
        CT_ContactBaseInfo added;
        // Without a row beforehand, adding creates one. It takes the user name from the search
        // result, and its MeToThe starts at "0001" while ThemToM goes straight to "0003".
        ASSERT_TRUE(ReadContact(ids[7], &added));
        EXPECT_EQ(added.CB_ThemToM.Value(), "0003");
        EXPECT_EQ(added.CB_MeToThe.Value(), "0001");
        EXPECT_EQ(added.CB_Usernam.Value(), "member07");
        d->EndModal(IDCANCEL);
    });
    CAddContactCasualDlg dlg(nullptr, Services());
    dlg.DoModal();
    EXPECT_EQ(script.unexpected(), 0);
    // Remembered when the search started.
    std::uint32_t exact = 9, online = 9;
    // Both variables start at 9, so an option that is not read cannot pass for 0 or 1. The search
    // type was stored as 1 before the dialog opened and has to be 0 now, after the search by name.
    g_userOptions.GetInt("SearchContactType", &exact);
    g_userOptions.GetInt("SearchPeerOnline", &online);
    EXPECT_EQ(exact, 0u);
    EXPECT_EQ(online, 1u);
}

TEST_F(FindDlgTest, ATransportFailureIsShownAndAnExactSearchFindsOne) {
    const std::string anna = SignIn("anna");
    gui_test::ModalScript script;
    script.Act([&](wxDialog* d) {
        Ending end(d);
        auto* dlg = static_cast<CAddContactCasualDlg*>(d);
        // "To..." with a valid address searches it exactly, also when the picker is cancelled.
        dlg->GetTextEdit()->SetValue("Anna@example.com");
        // The typed text is already a valid address, so this starts a search, and the single hit
        // is anna although the address was typed with a capital letter. The check on
        // SearchContactType at the end of the test relies on this exact search.
        dlg->PickAddress();
        ASSERT_TRUE(gui_test::PumpUntil([&] { return !dlg->Searching(); }, 15000));
        ASSERT_EQ(dlg->GetList()->GetItemCount(), 1);
        EXPECT_EQ(dlg->RowPeer(0)->GUID, anna);
        EXPECT_EQ(dlg->GetStatus()->GetLabel(), "Search complete");

        // Nobody listening: the service's texts have one for that.
        TarvoNetCore::Instance()->SetProperty(
            "ServerURL", "https://127.0.0.1:" + std::to_string(testsupport::UnusedLoopbackPort()) + "/msh");
        // The edit still holds the address, so the same search runs again, now against a loopback
        // port where nobody listens. The one row of the earlier search has to disappear, and the
        // status stays empty because the failure is reported through show_error.
        dlg->Find();
        ASSERT_TRUE(gui_test::PumpUntil([&] { return !dlg->Searching(); }, 15000));
        EXPECT_EQ(dlg->GetList()->GetItemCount(), 0);
        EXPECT_EQ(dlg->GetStatus()->GetLabel(), "");
        ASSERT_EQ(errors_.size(), 1u);
        EXPECT_NE(errors_[0].find("connecting to the Tarvo server"), std::string::npos);
        // The network core is gone: a failure the service's texts say nothing about still
        // tells the user the search failed, and the edit is usable again.
        TarvoNetCore::Shutdown();
        // With no core there is nothing to wait for: the search fails inside Find, so the checks
        // follow without pumping. The second error is the dialogs' own kServerConnectError, and
        // the count of 2 shows one message for each failed search.
        dlg->Find();
        EXPECT_FALSE(dlg->Searching());
        EXPECT_TRUE(dlg->GetTextEdit()->IsEnabled());
        EXPECT_EQ(dlg->GetList()->GetItemCount(), 0);
        EXPECT_EQ(errors_.back(), dialogs::kServerConnectError);
        EXPECT_EQ(errors_.size(), 2u);
        d->EndModal(IDCANCEL);
    });
    CAddContactCasualDlg dlg(nullptr, Services());
    dlg.DoModal();
    // Starts at 0 so that the expected 1 can only come from the option the search stored.
    std::uint32_t exact = 0;
    g_userOptions.GetInt("SearchContactType", &exact);
    EXPECT_EQ(exact, 1u);
}

// Needs no service double: the profile request is a callback the test can replace, and the
// service's answer is imitated by changing the contact's row.
class ProfileDlgTest : public servicestest::ServicesTest {};

TEST_F(ProfileDlgTest, FollowsChangesOfItsContactOnlyAndStoresACaseOnlyAliasChange) {
    const std::string anna = servicestest::Guid(1), bert = servicestest::Guid(2);
    AddContact(anna, "0003", "0003");
    AddContact(bert, "0003", "0003");
    ChangeContact(anna, [](CT_ContactBaseInfo& row) {
        row.CB_Alias.SetValue("Anna");
        row.CB_LocalA.SetValue("sis");
        row.CB_GenderF.SetValue("1");
        return true;
    }, 0);
    ProfileDlgServices services = DefaultProfileDlgServices();
    int requests = 0;
    services.is_online = [] { return true; };
    // Counts the request instead of sending it. The step then expects exactly one, made for an
    // online user by the time the dialog is up.
    services.request_profile = [&](const std::string&) { ++requests; };
    gui_test::ModalScript script;
    script.Act([&](wxDialog* d) {
        Ending end(d);
        auto* dlg = static_cast<CProfileDlg*>(d);
        EXPECT_EQ(requests, 1);
        EXPECT_EQ(dlg->ShownText(IDC_PROFILE_ALIAS), "Anna");
        EXPECT_EQ(dlg->ShownText(IDC_PROFILE_USER), "user0001");
        // The stored gender flag "1" is shown as a word, while the birthday, which the row does
        // not have, gets the general text for missing values.
        EXPECT_EQ(dlg->ShownText(IDC_PROFILE_GENDER), "Female");
        EXPECT_EQ(dlg->ShownText(IDC_PROFILE_BIRTHDAY), "(Not available)");
        // The avatar (here the default one) is shown with rounded corners.
        auto* avatar = dynamic_cast<CRoundedPic*>(dlg->FindWindow(IDC_PROFILE_AVATAR));
        ASSERT_NE(avatar, nullptr);
        EXPECT_NE(avatar->GetBitmap(), nullptr);
        // Fills() counts how often the dialog has filled its fields. The number so far is taken as
        // the base, and one change of the row has to raise it by exactly one; the wait below would
        // run out if it jumped by two.
        const int fills = dlg->Fills();
        // The service's answer lands in the row: a birthday after 2002.
        ChangeContact(anna, [](CT_ContactBaseInfo& row) {
            row.CB_Birthda.SetValue("2010-03-07");
            row.CE_City.SetValue("Turku");
            return true;
        }, 1, false);
        ASSERT_TRUE(gui_test::PumpUntil([&] { return dlg->Fills() == fills + 1; }, 5000));
        // The stored "2010-03-07" becomes the month's name, the day with its leading zero, two
        // spaces and the year.
        EXPECT_EQ(dlg->ShownText(IDC_PROFILE_BIRTHDAY), "March 07  2010");
        EXPECT_EQ(dlg->ShownText(IDC_PROFILE_CITY), "Turku");
        // Another contact's change leaves it alone.
        ChangeContact(bert, [](CT_ContactBaseInfo& row) {
            row.CE_City.SetValue("Oulu");
            return true;
        }, 1, false);
        // Nothing is expected to happen, so the test gives a wrongly delivered change time to
        // arrive before it compares the counter.
        gui_test::PumpUntil([] { return false; }, 300);
        EXPECT_EQ(dlg->Fills(), fills + 1);
        Look(dlg, "contact-profile");
        // The row holds "sis", so only the case differs. A comparison that ignores case would see
        // no change and store nothing.
        static_cast<wxTextCtrl*>(dlg->FindWindow(IDC_PROFILE_LOCAL_ALIAS))->SetValue("Sis");
        wxCommandEvent ok(wxEVT_BUTTON, IDOK);
        ok.SetEventObject(dlg->FindWindow(IDOK));
        dlg->FindWindow(IDOK)->GetEventHandler()->ProcessEvent(ok);
    });
    {
        // The inner block destroys the dialog before the checks after it, so the subscription
        // count is taken when the dialog is gone.
        CProfileDlg dlg(nullptr, services);
        dlg.SetContact(anna, "user0001", "Anna");
        EXPECT_EQ(dlg.DoModal(), IDOK);
    }
    // The alias may still be in the database queue when DoModal returns, so the query waits for
    // the queue to empty.
    ASSERT_TRUE(DBWaitForQueue());
    EXPECT_EQ(Query("SELECT CB_LocalA FROM ContctBas WHERE CB_UserGUI = '" + anna + "'"), "Sis");
    // Closed: the collection has no subscription of it left.
    EXPECT_EQ(g_pContactCollection->GetSubscriptionCount(), 0u);
}

TEST_F(ProfileDlgTest, WithoutAMemberShowsNotAvailable) {
    gui_test::ModalScript script;
    script.Act([&](wxDialog* d) {
        Ending end(d);
        auto* dlg = static_cast<CProfileDlg*>(d);
        // SetContact is not called here, so there is nobody to look up. The alias field then has a
        // text of its own, different from the one in the other fields.
        EXPECT_EQ(dlg->ShownText(IDC_PROFILE_ALIAS), "Profile Not Yet Available");
        EXPECT_EQ(dlg->ShownText(IDC_PROFILE_USER), "(Not available)");
        EXPECT_EQ(dlg->ShownText(IDC_PROFILE_WEBSITE), "(Not available)");
        d->EndModal(IDCANCEL);
    });
    CProfileDlg dlg(nullptr);
    dlg.DoModal();
}

TEST_F(ProfileDlgTest, AMemberNotYetKnownGetsARowThatListsNobody) {
    const std::string stranger = servicestest::Guid(9);
    gui_test::ModalScript script;
    script.Act([&](wxDialog* d) {
        Ending end(d);
        EXPECT_EQ(static_cast<CProfileDlg*>(d)->ShownText(IDC_PROFILE_ALIAS), "Stranger");
    });
    ProfileDlgServices services = DefaultProfileDlgServices();
    // Offline, the alias shown can only be the one handed over by SetContact. The step presses no
    // button; Ending closes the dialog with IDCANCEL, and the row exists afterwards all the same.
    services.is_online = [] { return false; };
    CProfileDlg dlg(nullptr, services);
    dlg.SetContact(stranger, "stranger9", "Stranger");
    dlg.DoModal();
    CT_ContactBaseInfo row;
    ASSERT_TRUE(ReadContact(stranger, &row));
    EXPECT_EQ(row.CB_MeToThe.Value(), "0001");
    EXPECT_EQ(row.CB_ThemToM.Value(), "0001");
    EXPECT_FALSE(IsRelationshipActive(&row));
}

// Takes over the running double, SignIn and ThemToMe from the search fixture. Services() here
// hides the base version and returns the discovery dialog's services instead.
class DiscoveryDlgTest : public FindDlgTest {
  protected:
    DiscoveryServices Services() {
        DiscoveryServices s = DefaultDiscoveryServices();
        // Records the name instead of changing the contact, so the tests that use these services
        // check who is added and in what order. The test with the launcher does without them and
        // looks at the stored rows.
        s.add_contact = [this](const dialogs::DiscoveredPeer& p) { added_.push_back(p.user_name); };
        s.log = [this](const std::string& line) { logged_.push_back(line); };
        return s;
    }
    // Announces one member to the running dialog; true once it is listed.
    static bool ListOne(CPeerDiscoveryDlg* dlg, const std::string& guid, const std::string& name) {
        dlg->AddPeer(guid, name, name);
        // Waits for a count of exactly one, so it suits a list that was empty before the call.
        return gui_test::PumpUntil([&] { return dlg->GetList()->GetCount() == 1; }, 15000);
    }
    std::vector<std::string> added_;
    std::vector<std::string> logged_;
};

TEST_F(DiscoveryDlgTest, ListsOnlyMembersTheServiceConfirmsAndYesAddsThemInListOrder) {
    const std::string zoe = SignIn("zoe"), adam = SignIn("adam");
    const std::string forged = "0123456789ABCDEF0123456789ABCDEF";
    gui_test::ModalScript script;
    script.Act([&](wxDialog* d) {
        Ending end(d);
        auto* dlg = static_cast<CPeerDiscoveryDlg*>(d);
        // Announced while it runs; the forged one claims a name the service does not hold.
        dlg->AddPeer(zoe, "zoe", "Zoe");
        dlg->AddPeer(forged, "adam", "Adam");
        dlg->AddPeer(adam, "adam", "Adam");
        dlg->AddPeer(zoe, "zoe", "Zoe");  // again: once
        // An announced peer waits until the service has answered for it. Of the four announcements
        // one repeats zoe and one carries an id the double does not know, so two rows remain once
        // nobody is waiting.
        ASSERT_TRUE(gui_test::PumpUntil([&] { return dlg->Peers().waiting() == 0; }, 15000)) << log_.All();
        ASSERT_EQ(dlg->GetList()->GetCount(), 2u);
        // Under the service's names (its alias is the user name).
        EXPECT_EQ(dlg->GetList()->GetString(0), "adam (adam)");
        EXPECT_EQ(dlg->GetList()->GetString(1), "zoe (zoe)");
        // One line, for the refused id; the repeated announcement of zoe is dropped without being
        // logged.
        ASSERT_EQ(logged_.size(), 1u);
        EXPECT_NE(logged_[0].find(forged), std::string::npos);
        Look(dlg, "peer-discovery");
        wxCommandEvent yes(wxEVT_BUTTON, IDOK);
        yes.SetEventObject(dlg->FindWindow(IDOK));
        dlg->FindWindow(IDOK)->GetEventHandler()->ProcessEvent(yes);
    });
    CPeerDiscoveryDlg dlg(nullptr, Services());
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // Zoe was announced first but stands second in the sorted list, so this order shows that Yes
    // goes through the list and not through the announcements.
    EXPECT_EQ(added_, (std::vector<std::string>{"adam", "zoe"}));
}

TEST_F(DiscoveryDlgTest, NoWithDontAskAgainAddsNobodyAndTurnsTheOfferOff) {
    const std::string zoe = SignIn("zoe");
    g_userOptions.SetInt("SearchLocalNetwork", 1);
    gui_test::ModalScript script;
    script.Act([&](wxDialog* d) {
        Ending end(d);
        auto* dlg = static_cast<CPeerDiscoveryDlg*>(d);
        ASSERT_TRUE(ListOne(dlg, zoe, "zoe"));
        // The box is ticked from code, without an event, and the dialog is then closed with No.
        // The option checked below still has to change, so the answer and the tick are
        // independent.
        dlg->GetDontAsk()->SetValue(true);
        d->EndModal(IDCANCEL);
    });
    {
        CPeerDiscoveryDlg dlg(nullptr, Services());
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    }
    EXPECT_TRUE(added_.empty());
    std::uint32_t search = 1;
    g_userOptions.GetInt("SearchLocalNetwork", &search);
    EXPECT_EQ(search, 0u);
}

// The offer comes unasked, over whatever the user is typing into: no button is the default,
// the focus starts on "No", and a Return answers only the button that has the focus.
TEST_F(DiscoveryDlgTest, AStrayReturnAddsNobody) {
    const std::string zoe = SignIn("zoe");
    auto press_return = [](wxDialog* d) {
        wxKeyEvent key(wxEVT_CHAR_HOOK);
        key.m_keyCode = WXK_RETURN;
        key.SetEventObject(d);
        d->GetEventHandler()->ProcessEvent(key);
    };
    gui_test::ModalScript script;
    script.Act([&](wxDialog* d) {
        Ending end(d);
        auto* dlg = static_cast<CPeerDiscoveryDlg*>(d);
        ASSERT_TRUE(ListOne(dlg, zoe, "zoe"));
        EXPECT_FALSE(static_cast<CLiveButton*>(d->FindWindow(IDOK))->IsDefault());
        EXPECT_FALSE(static_cast<CLiveButton*>(d->FindWindow(IDCANCEL))->IsDefault());
        // Under X the focus moves asynchronously, so the test pumps until it has arrived instead
        // of asking once.
        EXPECT_TRUE(gui_test::PumpUntil([&] { return wxWindow::FindFocus() == d->FindWindow(IDCANCEL); }, 3000));
        Look(dlg, "peer-discovery-no-default");
        // The focus elsewhere (on the list): Return presses nothing.
        dlg->GetList()->SetFocus();
        gui_test::PumpUntil([&] { return wxWindow::FindFocus() == dlg->GetList(); }, 2000);
        press_return(d);
        // Gives a close that the Return might have set off time to happen, before the dialog is
        // expected to be still modal with nobody added.
        gui_test::PumpUntil([] { return false; }, 100);
        EXPECT_TRUE(d->IsModal());
        EXPECT_TRUE(added_.empty());
        // On "No", Return is no.
        d->FindWindow(IDCANCEL)->SetFocus();
        ASSERT_TRUE(gui_test::PumpUntil([&] { return wxWindow::FindFocus() == d->FindWindow(IDCANCEL); }, 3000));
        press_return(d);
    });
    CPeerDiscoveryDlg dlg(nullptr, Services());
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(added_.empty());
    EXPECT_EQ(script.unexpected(), 0);
}

TEST_F(DiscoveryDlgTest, TheFramesListFeedsItWhileItRunsAndYesListsThemAsContacts) {
    const std::string zoe = SignIn("zoe"), adam = SignIn("adam");
    // Adam became a contact meanwhile (known from a chat): updated, not added twice.
    AddContact(adam, "0001", "0004");
    mainwnd::LocalPeerList peers;
    peers.Add(zoe, "zoe", "Zoe");  // the announcement that opened it
    gui_test::ModalScript script;
    script.Act([&](wxDialog* d) {
        Ending end(d);
        auto* dlg = static_cast<CPeerDiscoveryDlg*>(d);
        // The dialog was opened with zoe already in the frame's list. Adam and eve join that list
        // while it runs and have to reach it from there, without a call to AddPeer by the test.
        peers.Add(adam, "adam", "Adam");
        peers.Add("0123456789ABCDEF0123456789ABCDEF", "eve", "Eve");
        // Three peers were announced and the double knows two of them. Both conditions are needed:
        // everybody answered for, and both known members listed.
        ASSERT_TRUE(gui_test::PumpUntil([&] { return dlg->Peers().waiting() == 0 && dlg->GetList()->GetCount() == 2; },
                                        15000));
        wxCommandEvent yes(wxEVT_BUTTON, IDOK);
        yes.SetEventObject(dlg->FindWindow(IDOK));
        dlg->FindWindow(IDOK)->GetEventHandler()->ProcessEvent(yes);
    });
    dialogs::CDialogLauncher launcher;
    EXPECT_TRUE(launcher.PeerDiscovery(nullptr, &peers));
    EXPECT_EQ(ThemToMe(zoe), "0003");
    EXPECT_EQ(ThemToMe(adam), "0003");
    EXPECT_EQ(ThemToMe("0123456789ABCDEF0123456789ABCDEF"), "(none)");
    ASSERT_TRUE(DBWaitForQueue());
    // Adam's earlier row was updated to "0003", so there must still be a single row for him.
    EXPECT_EQ(Count("ContctBas WHERE CB_UserGUI = '" + adam + "'"), 1);
    EXPECT_EQ(peers.Add(servicestest::Guid(5), "late", "Late"), true);  // the dialog no longer listens
}

// Manage Ignored Contacts over the real records: a contact is listed under his display name, a
// stranger (no row; ignored from his chat or his invitation) under the name the ignored row
// keeps, and only a member ignored without a name as "(Unknown Contact)".
class IgnoredListTest : public servicestest::ServicesTest {};

TEST_F(IgnoredListTest, AStrangerIsListedUnderTheNameHeWasIgnoredBy) {
    const std::string contact = servicestest::Guid(1), stranger = servicestest::Guid(2),
                      nameless = servicestest::Guid(3), mirrored = servicestest::Guid(4);
    AddContact(contact, "0003", "0003");
    ASSERT_EQ(DBAddBlockedContact(contact, "his old name"), 1);
    ASSERT_EQ(DBAddBlockedContact(stranger, "Dan Searcher"), 1);
    ASSERT_EQ(DBAddBlockedContact(nameless, ""), 1);
    // U+202E turns the direction of the text after it, so "gpj.exe" would be displayed as
    // "exe.jpg". The list has to show U+FFFD in its place and leave the rest in its real order.
    ASSERT_EQ(DBAddBlockedContact(mirrored, "\u202Egpj.exe"), 1);
    InitBlockedContactCache();
    CBlockedDlg dlg(nullptr);
    gui_test::ModalScript script;
    script.Act([&](wxDialog* d) {
        Ending end(d);
        std::vector<std::string> names;
        for (long i = 0; i < dlg.List()->GetItemCount(); ++i)
            names.push_back(std::string(dlg.List()->GetItemText(i, 0).utf8_str()));
        // The contact appears by the name in his row, not by "his old name" from the ignored row.
        // The order is the one in which the four were ignored.
        EXPECT_EQ(names, (std::vector<std::string>{"user0001", "Dan Searcher", "(Unknown Contact)",
                                                   "\uFFFDgpj.exe"}));
        Look(&dlg, "ignored_list_names");
        wxWindow* ok_button = dlg.FindWindow(IDOK);
        ASSERT_NE(ok_button, nullptr);
        wxCommandEvent ok(wxEVT_BUTTON, IDOK);
        ok.SetEventObject(ok_button);
        ok_button->GetEventHandler()->ProcessEvent(ok);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

}  // namespace contacts_find_gui_test
