// The frame's command table joined to a real frame: commands reach the dialog launcher, the
// service check stops what needs a sign-in, error events never stack boxes, and users found on
// the local network share one dialog.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/stattext.h>

#include "controls/dialog/message_boxes.h"
#include "controls/live_button.h"
#include "controls/markup/tooltip.h"
#include "controls/menus.h"
#include "controls/model/dialog/open_dialogs.h"
#include "core/arg_list.h"
#include "core/live_event.h"
#include "core/log_window.h"
#include "mainwnd/contacts/contact_pane.h"
#include "mainwnd/dialog_launcher.h"
#include "mainwnd/frame/frame_accessors.h"
#include "mainwnd/frame/frame_commands_binding.h"
#include "mainwnd/frame/frame_ids.h"
#include "mainwnd/frame/frame_session_host.h"
#include "mainwnd/frame/frame_wiring.h"
#include "mainwnd/frame/tarvo_frame.h"
#include "mainwnd/frame/tray_host.h"
#include "mainwnd/model/frame/closing_decision.h"
#include "mainwnd/model/frame/frame_commands.h"
#include "mainwnd/model/panes/browse_remote_album.h"
#include "mainwnd/panes/main_container_pane.h"
#include "mainwnd/panes/picture_commands_ui.h"
#include "services/packages/package_manager.h"
#include "support/gui_test_support.h"
#include "support/modal_script.h"
#include "support/test_support.h"

namespace frame_commands_gui_test {

class RecordingLauncher : public mainwnd::IDialogLauncher {
  public:
    std::vector<std::string> calls;
    std::function<void(mainwnd::LocalPeerList*)> on_peers;
    std::function<void()> on_inbox;

    bool AddAlbums(wxWindow*) override {
        calls.push_back("albums");
        return true;
    }
    void ManageGroups(wxWindow*) override { calls.push_back("groups"); }
    void InviteHistory(wxWindow*) override { calls.push_back("invites"); }
    void OpenInbox(wxWindow*) override {
        calls.push_back("inbox");
        if (on_inbox) on_inbox();
    }
    bool PeerDiscovery(wxWindow*, mainwnd::LocalPeerList* peers) override {
        calls.push_back("peers");
        if (on_peers) on_peers(peers);
        return add_peers;
    }
    bool add_peers = false;
};

struct CommandFrame : ::testing::Test {
    testsupport::ScopedHome home;
    RecordingLauncher launcher;
    CTarvoFrame* frame = nullptr;

    void SetUp() override {
        frame = new CTarvoFrame(CTarvoFrame::Callbacks{});
        ASSERT_TRUE(frame->Create());
        wxTheApp->SetTopWindow(frame);
        frame->SetSize(900, 600);
        frame->Show();
        mainwnd::SetDialogLauncher(&launcher);
        mainwnd::BindFrameCommands(*frame, {});
        gui_test::PumpUntil([] { return false; }, 200);
    }
    void TearDown() override {
        mainwnd::SetDialogLauncher(nullptr);
        if (GetTarvoFrame()) frame->Destroy();
        gui_test::PumpUntil([] { return false; }, 50);
        wxTheApp->SetTopWindow(nullptr);
        VantrelScriptedPackage::DeletePackageManager();
    }
};

void FireTexts(const char* name, std::initializer_list<const char*> texts) {
    ArgList list;
    for (const char* text : texts) list.PushOwnedText(text);
    core::FireNamedEvent(name, list);
}

TEST_F(CommandFrame, CommandsReachTheLauncherAndTheServiceCheckStopsTheRest) {
    EXPECT_TRUE(frame->RunCommand(mainwnd::frame_cmd::kAddAlbums));
    EXPECT_TRUE(frame->RunCommand(mainwnd::frame_cmd::kInvitesSent));
    // Offline, and the sign-in question answered no: the groups dialog does not open.
    EXPECT_TRUE(frame->RunCommand(mainwnd::frame_cmd::kGroups));
    EXPECT_EQ((std::vector<std::string>{"albums", "invites"}), launcher.calls);
    // Without a workspace answering them, the style commands stay grey.
    EXPECT_FALSE(frame->HasCommand(mainwnd::frame_cmd::kStyleMedium));
}

TEST_F(CommandFrame, ErrorEventsNeverStackBoxesAndADroppedTextIsLogged) {
    gui_test::ModalScript script;
    script.Answer(wxID_OK);
    FireTexts("UI_SHOW_ERROR", {"First problem"});
    ASSERT_TRUE(gui_test::PumpUntil([&] { return script.seen().size() == 1; }));
    EXPECT_NE(std::string::npos, script.seen()[0].text.find("First problem"));
    {
        // An error box is in front: the next text is not shown but written to the log.
        controls::OpenDialogMark error_in_front(controls::DialogKind::kError);
        FireTexts("UI_SHOW_ERROR", {"Second problem"});
        ASSERT_TRUE(gui_test::PumpUntil([] { return GetLogWnd()->Text().find("Second problem") != std::string::npos; }));
    }
    EXPECT_EQ(1u, script.seen().size());
    EXPECT_EQ(0, script.unexpected());
}

// The service's urgent message (its text and title) keeps its title and waits, in order, while
// the program sits in the tray or another error box is up; it is shown once it can be.
TEST_F(CommandFrame, UrgentServerMessagesWaitUntilTheyCanBeShownWithTheirTitle) {
    gui_test::ModalScript script;
    script.Answer(wxID_OK);
    script.Answer(wxID_OK);
    script.Answer(wxID_OK);
    frame->Hide();  // closed to the tray
    FireTexts("UI_SHOW_ERROR", {"Maintenance at noon", "Server Message"});
    {
        controls::OpenDialogMark error_in_front(controls::DialogKind::kError);
        frame->Show();
        FireTexts("UI_SHOW_ERROR", {"Second notice", "Server Message"});
        gui_test::PumpUntil([] { return false; }, 300);
        EXPECT_TRUE(script.seen().empty());
    }
    ASSERT_TRUE(gui_test::PumpUntil([&] { return script.seen().size() == 2; }));
    EXPECT_EQ("Server Message", script.seen()[0].title);
    EXPECT_NE(std::string::npos, script.seen()[0].text.find("Maintenance at noon"));
    EXPECT_EQ("Server Message", script.seen()[1].title);
    EXPECT_NE(std::string::npos, script.seen()[1].text.find("Second notice"));
    EXPECT_EQ(std::string::npos, GetLogWnd()->Text().find("Error not shown: Maintenance"));
    // Shown at once while it can be.
    FireTexts("UI_SHOW_ERROR", {"Third", "Server Message"});
    ASSERT_TRUE(gui_test::PumpUntil([&] { return script.seen().size() == 3; }));
    EXPECT_EQ(0, script.unexpected());
}

// A burst of 300 urgent messages (a service that queued them) shows as a few boxes, the last
// saying how many more came; Return on each box ends it, and nothing is left waiting.
TEST_F(CommandFrame, ABurstOfUrgentServerMessagesShowsAFewBoxes) {
    gui_test::ModalScript script;
    for (std::size_t i = 0; i < mainwnd::UrgentMessageQueue::kBoxes; ++i)
        script.Act([](wxDialog* box) { box->EndModal(wxID_OK); });
    for (int i = 0; i < 300; ++i) {
        const std::string text = "Notice " + std::to_string(i);
        FireTexts("UI_SHOW_ERROR", {text.c_str(), "Server Message"});
    }
    ASSERT_TRUE(gui_test::PumpUntil([&] { return script.seen().size() >= 2; }));
    gui_test::PumpUntil([] { return false; }, 500);  // and whatever else would come
    ASSERT_LE(script.seen().size(), mainwnd::UrgentMessageQueue::kBoxes);
    EXPECT_EQ(script.seen()[0].title, "Server Message");
    EXPECT_NE(script.seen()[0].text.find("Notice 0"), std::string::npos);
    const std::string& last = script.seen().back().text;
    const int shown = static_cast<int>(script.seen().size());
    EXPECT_NE(last.find("and " + std::to_string(300 - shown) + " more messages from the server"), std::string::npos)
        << last;
    EXPECT_EQ(0, script.unexpected());

    // The window starts closing while a box is up: the boxes still waiting are not shown (the
    // closing ends the open one), so none holds the closing.
    const std::size_t before = script.seen().size();
    script.Act([this](wxDialog* box) {
        frame->SetExiting(true);
        box->EndModal(wxID_OK);
    });
    for (const char* text : {"One", "Two", "Three"}) FireTexts("UI_SHOW_ERROR", {text, "Server Message"});
    ASSERT_TRUE(gui_test::PumpUntil([&] { return script.seen().size() == before + 1; }));
    gui_test::PumpUntil([] { return false; }, 300);
    EXPECT_EQ(script.seen().size(), before + 1);
    EXPECT_EQ(0, script.unexpected());
    frame->SetExiting(false);
}

// The service confirms a user found on the network again at each announcement and at each
// sign-in: a no holds for the users offered, and only someone not offered yet asks again.
TEST_F(CommandFrame, ANoToUsersFoundHoldsUntilSomeoneNewIsFound) {
    std::vector<std::vector<std::string>> offers;
    launcher.on_peers = [&](mainwnd::LocalPeerList* peers) {
        offers.emplace_back();
        for (const auto& peer : peers->peers()) offers.back().push_back(peer.screen_name);
    };
    FireTexts("LOCAL_PEER_DISCOVERY", {"P1", "ann", "Ann"});
    ASSERT_TRUE(gui_test::PumpUntil([&] { return offers.size() == 1; }));
    FireTexts("LOCAL_PEER_DISCOVERY", {"P1", "ann", "Ann"});
    FireTexts("LOCAL_PEER_DISCOVERY", {"p1", "ann", "Ann"});
    gui_test::PumpUntil([] { return false; }, 200);
    EXPECT_EQ(offers.size(), 1u);

    FireTexts("LOCAL_PEER_DISCOVERY", {"P2", "bob", "Bob"});
    ASSERT_TRUE(gui_test::PumpUntil([&] { return offers.size() == 2; }));
    EXPECT_EQ(offers[1], std::vector<std::string>{"Bob"});
    // A yes is no refusal: a user who comes back is offered (and updated) again.
    launcher.add_peers = true;
    FireTexts("LOCAL_PEER_DISCOVERY", {"P3", "cy", "Cy"});
    ASSERT_TRUE(gui_test::PumpUntil([&] { return offers.size() == 3; }));
    FireTexts("LOCAL_PEER_DISCOVERY", {"P3", "cy", "Cy"});
    ASSERT_TRUE(gui_test::PumpUntil([&] { return offers.size() == 4; }));
    FireTexts("LOCAL_PEER_DISCOVERY", {"P1", "ann", "Ann"});
    gui_test::PumpUntil([] { return false; }, 200);
    EXPECT_EQ(offers.size(), 4u);
}

TEST_F(CommandFrame, UsersFoundTogetherShareOneDialog) {
    std::vector<std::string> shown;
    launcher.on_peers = [&](mainwnd::LocalPeerList* peers) {
        for (const auto& peer : peers->peers()) shown.push_back(peer.screen_name);
        peers->SetListener([&](const mainwnd::LocalPeerList::Peer& peer) { shown.push_back(peer.screen_name); });
        // While the dialog runs, the second user and a repeat of the first arrive.
        FireTexts("LOCAL_PEER_DISCOVERY", {"P2", "bob", "Bob"});
        FireTexts("LOCAL_PEER_DISCOVERY", {"P1", "ann", "Ann"});
        gui_test::PumpUntil([&] { return shown.size() >= 2; }, 3000);
        gui_test::PumpUntil([] { return false; }, 100);
    };
    FireTexts("LOCAL_PEER_DISCOVERY", {"P1", "ann", "<b>Ann</b>"});
    ASSERT_TRUE(gui_test::PumpUntil([&] { return !launcher.calls.empty(); }));
    gui_test::PumpUntil([] { return false; }, 100);
    EXPECT_EQ((std::vector<std::string>{"peers"}), launcher.calls);
    EXPECT_EQ((std::vector<std::string>{"<b>Ann</b>", "Bob"}), shown);
}

// The contact pane's "more" menu opens at the bottom-right corner of its More button.
TEST_F(CommandFrame, TheContactsMoreMenuOpensAtItsButton) {
    CContactPane* contacts = GetContactPane();
    ASSERT_NE(contacts, nullptr);
    ASSERT_NE(contacts->GetMoreButton(), nullptr);
    std::vector<wxPoint> opened_at;
    TEST_SetMenuLoop([&](wxMenu&, const wxPoint& client_point) {
        opened_at.push_back(client_point);
        return wxID_NONE;
    });
    core::FireNamedEvent("UI_CONTACTS_MORE", ArgList());
    gui_test::PumpUntil([&] { return !opened_at.empty(); }, 3000);
    TEST_SetMenuLoop(nullptr);
    ASSERT_EQ(opened_at.size(), 1u);
    const wxRect more = contacts->GetMoreButton()->GetScreenRect();
    EXPECT_EQ(frame->ClientToScreen(opened_at[0]), wxPoint(more.GetRight(), more.GetBottom()));
}

// Ctrl+O takes the shared notice down as the inbox opens.
TEST_F(CommandFrame, OpeningTheInboxTakesTheSharedTooltipDown) {
    CPPToolTip* tooltip = frame->GetTooltip();
    ASSERT_NE(tooltip, nullptr);
    tooltip->PopupTextAt(frame->ClientToScreen(wxPoint(300, 100)), "<b>Tarvo Inbox</b><br>A new item", 0, 0, 0);
    ASSERT_TRUE(gui_test::PumpUntil([&] { return tooltip->IsShown(); }, 3000));
    bool shown_while_inbox = true;
    launcher.on_inbox = [&] { shown_while_inbox = tooltip->IsShown(); };
    EXPECT_TRUE(frame->RunCommand(mainwnd::frame_cmd::kOpenInbox));
    EXPECT_EQ(launcher.calls, std::vector<std::string>{"inbox"});
    EXPECT_FALSE(shown_while_inbox);
}

// "Chat with the owner" and "Comment" of a picture reach the frame as its messages 1025 (the
// contact, 1: to the front) and 1230 (the owner, the picture).
TEST_F(CommandFrame, ChatAndCommentOfAPictureReachTheFrame) {
    std::vector<std::string> got;
    frame->SetMessageHandler(mainwnd::kMsgOpenChat, [&](std::intptr_t w, std::intptr_t l) -> std::intptr_t {
        got.push_back(std::string("chat ") + reinterpret_cast<const char*>(w) + " " + std::to_string(l));
        return 0;
    });
    frame->SetMessageHandler(mainwnd::kMsgCommentOnPicture, [&](std::intptr_t w, std::intptr_t l) -> std::intptr_t {
        got.push_back(std::string("comment ") + reinterpret_cast<const char*>(w) + " " +
                      reinterpret_cast<const char*>(l));
        return 0;
    });
    mainwnd::OpenChatWithContact("B0B0B0B0B0B0B0B0B0B0B0B0B0B0B0B0");
    mainwnd::CommentOnPictureOf("B0B0B0B0B0B0B0B0B0B0B0B0B0B0B0B0", "F1F1F1F1F1F1F1F1F1F1F1F1F1F1F1F1");
    EXPECT_EQ(got, (std::vector<std::string>{"chat B0B0B0B0B0B0B0B0B0B0B0B0B0B0B0B0 1",
                                             "comment B0B0B0B0B0B0B0B0B0B0B0B0B0B0B0B0 F1F1F1F1F1F1F1F1F1F1F1F1F1F1F1F1"}));
}

// The new-item balloon of a window closed to the tray, clicked, opens the inbox through the
// frame's own tray and contact pane, once; the "still running" balloon opens nothing.
TEST_F(CommandFrame, AClickOnTheInboxBalloonOpensTheInbox) {
    mainwnd::WireMainWindow(*frame, {});
    mainwnd::TrayHost& tray = frame->GetSessionBinding()->tray();
    std::vector<int> balloons;
    tray.TEST_Override(true, [&](int kind, const std::string&) { balloons.push_back(kind); });
    tray.ShowBalloon(mainwnd::model::kBalloonStillRunning, "Tarvo is still running!", "");
    tray.OnBalloonClicked();
    frame->Hide();
    core::FireNamedEvent("UI_NEWINBOXITEM", ArgList());
    ASSERT_TRUE(gui_test::PumpUntil([&] { return balloons.size() == 2; }));
    EXPECT_EQ(balloons.back(), mainwnd::model::kBalloonNewInboxItem);
    tray.OnBalloonClicked();
    tray.OnBalloonClicked();
    ASSERT_TRUE(gui_test::PumpUntil([&] { return !launcher.calls.empty(); }));
    gui_test::PumpUntil([] { return false; }, 100);
    EXPECT_EQ(launcher.calls, std::vector<std::string>{"inbox"});
    mainwnd::UnwireMainWindow();
}

// Two downloads that fail together, the second reported once the first was handled, are said
// in one box naming both.
TEST_F(CommandFrame, DownloadsThatFailTogetherAreSaidInOneBox) {
    gui_test::ModalScript script;
    script.Answer(wxID_OK);
    FireTexts("UI_DOWNLOAD_FAILED", {"beach.jpg", "Ann", "The owner went offline."});
    gui_test::PumpUntil([] { return false; }, 20);
    FireTexts("UI_DOWNLOAD_FAILED", {"dune.jpg", "Ann", "The owner went offline."});
    ASSERT_TRUE(gui_test::PumpUntil([&] { return !script.seen().empty(); }, 10000));
    gui_test::PumpUntil([] { return false; }, 300);
    ASSERT_EQ(script.seen().size(), 1u);
    EXPECT_NE(script.seen()[0].text.find("beach.jpg"), std::string::npos);
    EXPECT_NE(script.seen()[0].text.find("dune.jpg"), std::string::npos) << script.seen()[0].text;
    EXPECT_EQ(0, script.unexpected());
}

// Downloads that fail while their box is up are added to that box, which grows to show them and
// stays on its display; those it has no room for are said together in one box after it.
TEST_F(CommandFrame, DownloadsThatFailWhileTheBoxIsUpJoinIt) {
    const wxRect area = wxDisplay(0u).GetClientArea();
    auto label_of = [](wxDialog* d) {
        for (wxWindow* c : d->GetChildren())
            if (auto* text = dynamic_cast<wxStaticText*>(c); text && text->GetLabel().Contains("download"))
                return text;
        return static_cast<wxStaticText*>(nullptr);
    };
    auto text_of = [](wxDialog* d) { return static_cast<CErrorDlg*>(d)->GetText(); };
    const std::string why =
        "The owner no longer shares this picture with you, or went offline before it came.";
    std::vector<std::string> names;
    for (int i = 0; i < 60; ++i) names.push_back("picture-" + std::to_string(i) + ".jpg");
    std::string first_text, joined_text, full_text;
    bool laid_out = false, on_display = false;
    gui_test::ModalScript script;
    script.Act([&](wxDialog* d) {
        first_text = text_of(d);
        wxStaticText* label = label_of(d);
        ASSERT_NE(label, nullptr);
        const int height = d->GetSize().y;
        FireTexts("UI_DOWNLOAD_FAILED", {"dune.jpg", "Ann", "The owner went offline."});
        FireTexts("UI_DOWNLOAD_FAILED", {"reef.jpg", "Ann", "The owner went offline."});
        gui_test::PumpUntil([&] { return text_of(d).find("reef.jpg") != std::string::npos; });
        joined_text = text_of(d);
        const wxWindow* ok = d->FindWindow(IDOK);
        laid_out = label->GetLabel().Contains("reef.jpg") && d->GetSize().y > height && ok &&
                   ok->GetPosition().y > label->GetRect().GetBottom() &&
                   ok->GetRect().GetBottom() < d->GetClientSize().y;
        gui_test::PumpUntil([] { return false; }, 150);  // painted, for the shot
        gui_test::CaptureClient(d, "download-failures-joined");
        // More than the display has room for.
        for (const std::string& name : names)
            FireTexts("UI_DOWNLOAD_FAILED", {name.c_str(), "Bob", why.c_str()});
        // An error event after them, which goes to the log while an error box is in front, tells
        // that they have all been handled.
        FireTexts("UI_SHOW_ERROR", {"After the failures"});
        gui_test::PumpUntil(
            [] { return GetLogWnd()->Text().find("After the failures") != std::string::npos; });
        full_text = text_of(d);
        on_display = area.Contains(d->GetScreenRect());
        d->EndModal(wxID_OK);
    });
    script.Answer(wxID_OK);
    FireTexts("UI_DOWNLOAD_FAILED", {"beach.jpg", "Ann", "The owner went offline."});
    ASSERT_TRUE(gui_test::PumpUntil([&] { return script.seen().size() == 2; }, 10000));
    gui_test::PumpUntil([] { return false; }, 300);
    ASSERT_EQ(script.seen().size(), 2u) << "one box after the first for all it had no room for";
    EXPECT_EQ(0, script.unexpected());
    EXPECT_EQ(first_text.find("dune.jpg"), std::string::npos);
    EXPECT_NE(joined_text.find("3 pictures could not be downloaded"), std::string::npos) << joined_text;
    for (const char* name : {"beach.jpg", "dune.jpg", "reef.jpg"})
        EXPECT_NE(joined_text.find(name), std::string::npos) << name;
    EXPECT_TRUE(laid_out) << "the box grows to show what was added, its button below the text";
    EXPECT_TRUE(on_display);
    // Each failure said once: in the first box or in the one after it.
    const std::string& after = script.seen()[1].text;
    ASSERT_NE(full_text.find(names[0]), std::string::npos);
    EXPECT_EQ(after.find(names[0] + "\""), std::string::npos);
    EXPECT_NE(after.find(names.back() + "\""), std::string::npos);
    for (const std::string& name : names)
        EXPECT_NE(full_text.find("\"" + name + "\"") == std::string::npos,
                  after.find("\"" + name + "\"") == std::string::npos)
            << name;
}

// Browsing from a chat link or a notice brings back a window closed to the tray.
TEST_F(CommandFrame, BrowsingFromALinkShowsAWindowClosedToTheTray) {
    frame->Hide();
    FireTexts("CP_BROWSE_TO_ALBUM", {"0123456789ABCDEF0123456789ABCDEF", ""});
    EXPECT_TRUE(gui_test::PumpUntil([&] { return frame->IsShown(); }));
    GetMainContainerPane()->RemoteBrowse().Cancel();
}

}  // namespace frame_commands_gui_test
