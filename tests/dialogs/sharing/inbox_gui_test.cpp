// The inbox under Xvfb over a real database, with the program's actions recorded.
#include "dialogs/sharing/inbox_dlg.h"

#include <gtest/gtest.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "controls/label.h"
#include "controls/lists/custom_list.h"
#include "core/arg_list.h"
#include "core/live_event.h"
#include "database/db_generic_cmds.h"
#include "database/db_inbox.h"
#include "database/db_library_test_support.h"
#include "mainwnd/model/contacts/inbox_signals.h"
#include "support/gui_test_support.h"
#include "support/modal_script.h"

namespace inbox_gui_test {

// Drives the inbox dialog over a test database while the actions it triggers are recorded instead
// of carried out. A test stores rows with Add and hands its checks to Run, which opens the dialog
// modally, runs them inside it and closes it afterwards. The recorders and the test share log_,
// online_ and ticks_, so a test can change a sender's presence while the dialog is open and read
// the order of the actions later. SetUp must have filled actions_ before Run, which passes them to
// the dialog's constructor.
class InboxGui : public dbtest::LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        // Presence needs both the exact GUID "ONLINE" and the flag, so a row sent by "OFFLINE"
        // stays offline whatever online_ says.
        actions_.is_online = [this](const std::string& c) { return c == "ONLINE" && online_; };
        actions_.is_ignored = [](const std::string&) { return false; };
        actions_.is_known = [](const std::string&) { return false; };
        actions_.own_unavailable = [] { return false; };
        actions_.ensure_online = [] { return true; };
        actions_.adult_hidden = [] { return false; };
        actions_.add_contact = [this](const CT_InBox& row) {
            log_.push_back("contact " + row.INCLGuid.Value());
        };
        actions_.send_server_coupon = [this](const std::string& c) { log_.push_back("server " + c); };
        actions_.send_peer_coupon = [this](const std::string& contact, const std::string& coupon,
                                           const std::string& code) {
            log_.push_back("peer " + contact + " " + coupon + " " + code);
        };
        // Changes the dialog's own row as well as the stored one, so RowAt shows the new state
        // without a reload.
        actions_.mark_read = [](CT_InBox* row) {
            row->INRStat.SetValue("0003");
            DBUpdateInbox(row);
        };
        actions_.open_url = [this](const std::string& url) {
            log_.push_back("open " + url);
            return true;
        };
        actions_.request_identity = [this](const std::string&) {
            online_ = false;  // the wait begins; the test's timer brings the sender back
        };
        // The tick count goes into the log to show how far the test's timer had run when browsing
        // began.
        actions_.browse_album = [this](const std::string& album, const std::string& contact) {
            log_.push_back("browse " + album + " " + contact + " after " + std::to_string(ticks_) + " ticks");
        };
        actions_.open_chat = [](const std::string&) {};
        actions_.refresh_unread = [] {};
    }
    // The fixed album and coupon values come back in the log lines the tests compare, such as
    // "server SRVC". The type, state, date and sender decide how a row is listed and handled, so
    // each caller gives them.
    void Add(const char* id, const char* type, const char* state, const char* date, const char* sender,
             const char* link = "", const std::string& text = "") {
        CT_InBox row;
        row.INUni.SetValue(id);
        row.INType.SetValue(type);
        row.INRStat.SetValue(state);
        row.INDate.SetValue(date);
        row.INCLGuid.SetValue(sender);
        row.INUName.SetValue("sender");
        row.INAlias.SetValue(std::string("Alias of ") + sender);
        row.INCoName.SetValue("Lake trip");
        row.INConGd.SetValue("ALBUMGUID");
        row.INWebLnk.SetValue(link);
        row.INSndrG.SetValue("PEERC");
        row.INSrvLnk.SetValue("SRVC");
        // The row is stored before its text, because the text is an update to a row that must
        // already exist.
        ASSERT_TRUE(DBSimpleAdd(&row));
        if (!text.empty()) {
            ASSERT_TRUE(DBUpdateInboxText(&row, text));
        }
    }
    // Opens the dialog, runs act on it and returns the modal result. The script has to be in place
    // with its answers before DoModal, which comes back only once the dialog is closed. The
    // answers go to the dialogs that act opens, in order.
    int Run(const std::function<void(CNewInboxDlg*)>& act, std::vector<int> answers = {}) {
        script_ = std::make_unique<gui_test::ModalScript>();
        CNewInboxDlg dlg(nullptr, actions_);
        script_->Act([&dlg, act](wxDialog* d) {
            act(&dlg);
            // The body may have closed the dialog already, and EndModal is valid only while it is
            // modal.
            if (d->IsModal()) d->EndModal(IDOK);
        });
        for (int a : answers) script_->Answer(a);
        const int result = dlg.DoModal();
        // The dialog object still exists here, so this shows that the open state ends with the
        // modal run and not with the destructor.
        EXPECT_FALSE(mainwnd::IsInboxDialogOpen());
        return result;
    }
    static std::string Hint(CNewInboxDlg* d) { return std::string(d->GetHint()->GetLabel().utf8_str()); }
    // The id must belong to a control of the dialog, as the result of FindWindow is used
    // unchecked.
    static bool Enabled(CNewInboxDlg* d, int id) { return d->FindWindow(id)->IsEnabled(); }

    InboxActions actions_;
    std::vector<std::string> log_;
    bool online_ = true;
    int ticks_ = 0;
    // Kept after Run returns so that a test can still look at the dialogs that were seen; the next
    // Run replaces it.
    std::unique_ptr<gui_test::ModalScript> script_;
};

// An item that arrives while the dialog is open must not take the selection, so the hint keeps its
// old text until the row is selected by hand.
TEST_F(InboxGui, EmptyThenAnArrivalIsListedButNotSelected) {
    Run([this](CNewInboxDlg* d) {
        EXPECT_TRUE(mainwnd::IsInboxDialogOpen());
        EXPECT_EQ(d->GetList()->GetItemCount(), 0);
        EXPECT_EQ(Hint(d), "The Inbox is currently empty");
        for (int id : {IDC_INBOX_MARK_READ, IDC_INBOX_IGNORE, IDC_INBOX_CLEAR})
            EXPECT_FALSE(Enabled(d, id)) << id;
        // The row must be stored before it is announced: the announcement below carries only its
        // id, so the rest has to come from the database.
        Add("NEW1", "0013", "0002", "20260102 10:00:00", "OFFLINE", "", "Nice\nshot");
        // As the inbox services announce a stored item.
        services::InboxHooks hooks;
        mainwnd::AddInboxDialogHooks(&hooks);
        CT_InBox row;
        row.INUni.SetValue("NEW1");
        hooks.item_changed(row);
        ASSERT_TRUE(gui_test::PumpUntil([d] { return d->GetList()->GetItemCount() == 1; }));
        EXPECT_EQ(d->GetList()->GetSelectedItemCount(), 0);
        EXPECT_EQ(Hint(d), "The Inbox is currently empty");
        d->GetList()->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        // Gives the selection event time to be handled before the hint is read.
        gui_test::PumpUntil([] { return false; }, 50);
        EXPECT_EQ(Hint(d),
                  "Double click the item to relay a chat message to the person who made the comment");
    });
}

// A listed row stored again (here its sender's alias changed) is shown anew where it stands.
TEST_F(InboxGui, ARowWrittenAgainIsShownAnewInPlace) {
    // Newest first puts NEW1 at 0 and OLD1 at 1. Changing the lower row shows that an update
    // neither moves it up nor adds a third one.
    Add("OLD1", "0001", "0002", "20260101 10:00:00", "OFFLINE");
    Add("NEW1", "0001", "0002", "20260102 10:00:00", "OFFLINE");
    Run([this](CNewInboxDlg* d) {
        ASSERT_EQ(d->GetList()->GetItemCount(), 2);
        auto texts = [d](long item) {
            std::string all;
            // Joins the columns from the second on, with a bar after each so that neighbouring
            // texts cannot run together into a false match.
            for (int c = 1; c < d->GetList()->GetColumnCount(); ++c)
                all += std::string(d->GetList()->GetItemText(item, c).utf8_str()) + "|";
            return all;
        };
        ASSERT_NE(texts(1).find("Alias of OFFLINE"), std::string::npos);
        CT_InBox row;
        ASSERT_TRUE(DBGetMatchingUniGuid("OLD1", &row));
        row.INAlias.SetValue("Renamed sender");
        // Stored first and announced second, so a reader of either the row or the database finds
        // the new alias.
        ASSERT_TRUE(DBUpdateInbox(&row));
        services::InboxHooks hooks;
        mainwnd::AddInboxDialogHooks(&hooks);
        hooks.item_changed(row);
        ASSERT_TRUE(gui_test::PumpUntil([&] { return texts(1).find("Renamed sender") != std::string::npos; }))
            << texts(1);
        EXPECT_EQ(d->GetList()->GetItemCount(), 2);
        // The other row must keep its old alias, which rules out an update written to the wrong
        // line.
        EXPECT_NE(texts(0).find("Alias of OFFLINE"), std::string::npos);
    });
}

// Four rows are stored and three listed. The body clears twice: the first question is answered No
// and changes nothing, the second Yes and empties the list.
TEST_F(InboxGui, ListsNewestFirstAndClearAsksBeforeDeleting) {
    Add("OLD", "0000", "0003", "20260101 09:00:00", "ONLINE", "", "Come and see");
    Add("MID", "1501", "0003", "20260101 10:00:00", "OFFLINE");
    Add("NET", "0011", "0002", "20260101 11:00:00", "", "https://news.example", "Welcome");
    Add("ODD", "0777", "0002", "20260101 12:00:00", "ONLINE");  // not a kind the inbox shows
    Run(
        [this](CNewInboxDlg* d) {
            ASSERT_EQ(d->GetList()->GetItemCount(), 3);
            EXPECT_EQ(d->RowAt(0)->INUni.Value(), "NET");
            EXPECT_EQ(d->RowAt(2)->INUni.Value(), "OLD");
            // Rows present at opening get a selection at once, unlike the arrival in an empty
            // inbox.
            EXPECT_EQ(d->GetList()->GetFirstSelected(), 0);
            EXPECT_EQ(std::string(d->GetText()->GetValue().utf8_str()), "Welcome");
            gui_test::PumpUntil([] { return false; }, 150);
            gui_test::CaptureClient(d, "inbox");
            d->ClearInbox();  // unread: 6406, answered No
            EXPECT_EQ(d->GetList()->GetItemCount(), 3);
            // MarkAsRead works on the selection, so NET, the only listed row in state 0002, is
            // selected first. ODD is still 0002 in the database, yet the next question does not
            // mention unread items: only listed rows count.
            d->GetList()->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
            d->MarkAsRead();
            d->ClearInbox();  // all read: 6405, answered Yes
            EXPECT_EQ(d->GetList()->GetItemCount(), 0);
            EXPECT_EQ(Hint(d), "The Inbox is currently empty");
        },
        {IDNO, IDYES});
    // Entry 0 is the inbox itself; 1 and 2 are the two questions.
    ASSERT_EQ(script_->seen().size(), 3u);
    EXPECT_NE(script_->seen()[1].text.find("There are unread items"), std::string::npos);
    EXPECT_EQ(script_->seen()[2].text.find("There are unread items"), std::string::npos);
    EXPECT_NE(script_->seen()[2].text.find("Clear the inbox?"), std::string::npos);
    EXPECT_EQ(dbtest::QueryFile(DatabaseFile(), "SELECT COUNT(*) FROM InBox"), "1");  // only the unlisted one
}

// request_identity sets the sender offline, so browsing has to wait until the timer below brings
// the sender back. The coupons and the contact are handled before that wait ends.
TEST_F(InboxGui, InvitationFromAnOnlineSenderBrowsesWhileTheWindowRuns) {
    Add("INV", "0000", "0002", "20260101 09:00:00", "ONLINE", "https://web.example/album");
    Run([this](CNewInboxDlg* d) {
        d->browse_waits = {100, 100, 100, 100, 100, 100};
        wxTimer ui_timer;
        // The timer fires only while the event loop runs, so reaching the third tick, after about
        // 60 ms, proves that waiting does not block the window.
        ui_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            if (++ticks_ == 3) online_ = true;  // the sender's address arrived
        });
        ui_timer.Start(20);
        d->OpenItem(0);
        EXPECT_TRUE(d->IsBrowseWaiting());  // the call came back at once
        ASSERT_TRUE(gui_test::PumpUntil([d] { return !d->IsBrowseWaiting(); }));
        ui_timer.Stop();
        // Opening the invitation has also marked it as read.
        EXPECT_EQ(d->RowAt(0)->INRStat.Value(), "0003");
    });
    ASSERT_EQ(log_.size(), 4u);
    EXPECT_EQ(log_[0], "contact ONLINE");
    EXPECT_EQ(log_[1], "server SRVC");
    EXPECT_EQ(log_[2], "peer ONLINE PEERC 0002");
    // The number of ticks varies from run to run, so only the start of the line is compared; the
    // lower bound is checked next.
    EXPECT_EQ(log_[3].rfind("browse ALBUMGUID ONLINE after ", 0), 0u) << log_[3];
    EXPECT_GE(ticks_, 3);
}

TEST_F(InboxGui, OfflineSendersLinkOpensOnlyWhenItIsAWebAddress) {
    // WEB is an hour newer than FILE, so it is row 0 and FILE is row 1.
    Add("WEB", "0001", "0002", "20260101 09:00:00", "OFFLINE", "https://web.example/album");
    Add("FILE", "0001", "0002", "20260101 08:00:00", "OFFLINE", "file:///etc/passwd");
    Run([](CNewInboxDlg* d) {
        d->OpenItem(0);
        d->OpenItem(1);
        EXPECT_FALSE(d->IsBrowseWaiting());
    });
    std::vector<std::string> opened;
    // Opening an item may log other actions too, so only the lines of open_url are collected.
    for (const std::string& line : log_)
        if (line.rfind("open ", 0) == 0) opened.push_back(line);
    EXPECT_EQ(opened, (std::vector<std::string>{"open https://web.example/album"}));
}

// The body returns while the wait is still on, and Run then closes the dialog.
TEST_F(InboxGui, ClosingCancelsTheBrowseWait) {
    Add("INV", "0000", "0002", "20260101 09:00:00", "ONLINE");
    Run([](CNewInboxDlg* d) {
        d->OpenItem(0);
        EXPECT_TRUE(d->IsBrowseWaiting());
    });
    // Keeps the event loop running after the dialog is gone, so that a timer left behind would
    // have the chance to fire and log a browse.
    gui_test::PumpUntil([] { return false; }, 100);
    for (const std::string& line : log_) EXPECT_EQ(line.rfind("browse", 0), std::string::npos) << line;
}

}  // namespace inbox_gui_test
