// The real main frame under the test display: its status bar, the heights and widths its
// layout gives the panes, the accessors and the close that waits for a cross-thread call.
#include <gtest/gtest.h>
#include <wx/animate.h>
#include <wx/app.h>
#include <wx/menu.h>
#include <wx/statbmp.h>

#include <atomic>
#include <thread>

#include "controls/dialog/ext_status_bar.h"
#include "controls/dialog/message_boxes.h"
#include "controls/live_button.h"
#include "controls/menus.h"
#include "core/arg_list.h"
#include "core/live_event.h"
#include "core/live_option.h"
#include "core/log_window.h"
#include "mainwnd/frame/activity_pane.h"
#include "mainwnd/frame/frame_accessors.h"
#include "mainwnd/frame/frame_ids.h"
#include "mainwnd/frame/live_main_pane.h"
#include "mainwnd/frame/tarvo_frame.h"
#include "mainwnd/panes/workspace_pane.h"
#include "platform/ui_dispatch.h"
#include "services/packages/package_manager.h"
#include "support/gui_test_support.h"
#include "support/test_support.h"

namespace {

struct FrameFixture : ::testing::Test {
    testsupport::ScopedHome home;
    CTarvoFrame* frame = nullptr;
    int closed_calls = 0;
    bool closed_ending = false;
    std::string first_sign_in_text;  // the sign-in pane's text before any event was handled

    void SetUp() override {
        CTarvoFrame::Callbacks cb;
        cb.closed = [this](bool ending) {
            ++closed_calls;
            closed_ending = ending;
        };
        frame = new CTarvoFrame(cb);
        ASSERT_TRUE(frame->Create());
        first_sign_in_text = frame->GetStatusPaneText(3);
        wxTheApp->SetTopWindow(frame);
        frame->SetSize(1000, 700);
        frame->Show();
        gui_test::PumpUntil([] { return false; }, 300);
    }
    void TearDown() override {
        if (GetTarvoFrame()) frame->Destroy();
        gui_test::PumpUntil([] { return false; }, 50);
        wxTheApp->SetTopWindow(nullptr);
        VantrelScriptedPackage::DeletePackageManager();
    }
    void Settle() { gui_test::PumpUntil([] { return false; }, 150); }
};

void FireValue(const char* name, std::intptr_t value) {
    ArgList list;
    list.Push(value);
    core::FireNamedEvent(name, list);
}

}  // namespace

TEST_F(FrameFixture, StatusBarPanesHoldTheirControls) {
    CExtStatusControlBar* bar = frame->GetStatusControlBar();
    ASSERT_EQ(bar->PaneCount(), 6);
    const int expected[][2] = {{2, 16}, {3, 100}, {5, 75}};
    for (const auto& [index, width] : expected) {
        StatusBarPaneInfo info;
        ASSERT_TRUE(bar->GetPaneInfoEx(index, &info));
        EXPECT_EQ(info.width, width) << index;
        wxRect field;
        ASSERT_TRUE(bar->GetFieldRect(index, field));
        EXPECT_GE(field.width, width) << index << " field " << field.width;
    }
    EXPECT_EQ(frame->GetStatusIcon()->GetSize().x, 16);
    wxRect field4;
    ASSERT_TRUE(bar->GetFieldRect(4, field4));
    const wxRect button = frame->GetTransfersButton()->GetRect();
    EXPECT_TRUE(field4.Contains(button)) << "button " << button.x << "," << button.width << " field " << field4.x
                                         << "," << field4.width;
    EXPECT_GE(button.width, frame->GetTransfersButton()->GetPreferredSize().x) << "the button's text is cut";
    // The offline state shows from the window's first frame, and stays once the posted start-up
    // message ran.
    EXPECT_EQ("You are offline", first_sign_in_text);
    EXPECT_TRUE(gui_test::PumpUntil([&] { return frame->GetStatusPaneText(3) == "You are offline"; }));
    EXPECT_TRUE(frame->GetStatusIcon()->IsShown());
    EXPECT_TRUE(frame->GetSigningInAnimation()->GetAnimation().IsOk());
    EXPECT_FALSE(frame->GetSigningInAnimation()->IsShown());
    frame->ShowSigningIn(true);
    EXPECT_FALSE(frame->GetStatusIcon()->IsShown());
    EXPECT_TRUE(frame->GetSigningInAnimation()->IsPlaying());
    gui_test::PumpUntil([] { return false; }, 200);
    gui_test::CaptureClient(frame->GetStatusControlBar(), "tarvo_frame_signing_in");
    frame->ShowSigningIn(false);
    EXPECT_TRUE(frame->GetStatusIcon()->IsShown());
    gui_test::CaptureClient(frame, "tarvo_frame");
}

TEST_F(FrameFixture, CollapsingTheActivityStripGivesTheMainPaneItsHeight) {
    CLiveMainPane* main = frame->GetLiveMainPane();
    CActivityPane* strip = frame->GetActivityPane();
    const int main_before = main->GetSize().y;
    const int bar_before = frame->GetStatusControlBar()->GetSize().y;
    EXPECT_EQ(strip->GetSize().y, CActivityPane::kExpandedHeight);
    ASSERT_TRUE(frame->RunCommand(mainwnd::kCmdToggleActivity));
    Settle();
    EXPECT_EQ(strip->GetSize().y, CActivityPane::kCollapsedHeight);
    EXPECT_EQ(main->GetSize().y - main_before, 85);
    EXPECT_EQ(frame->GetStatusControlBar()->GetSize().y, bar_before);
    strip->SetCollapsed(false);
    Settle();
    EXPECT_EQ(main->GetSize().y, main_before);
}

TEST_F(FrameFixture, ASectionCollapsesToItsTabAndTheWorkspaceWidens) {
    CLiveMainPane* main = frame->GetLiveMainPane();
    CLiveListPane* albums = main->GetAlbumListPane();
    const int albums_before = albums->GetSize().x;
    const int workspace_before = main->GetWorkspacePane()->GetSize().x;
    EXPECT_EQ(albums_before, albums->ConvertDialogToPixels(wxSize(110, 0)).x);
    EXPECT_TRUE(main->GetAlbumCollapseButton()->IsShown());

    FireValue("UI_SET_ALBUM_COLLAPSE", 2);
    ASSERT_TRUE(gui_test::PumpUntil([&] { return albums->IsCollapsed(); }));
    Settle();
    EXPECT_EQ(albums->GetSize().x, CLiveListPane::kCollapsedWidth);
    EXPECT_EQ(main->GetWorkspacePane()->GetSize().x - workspace_before, albums_before - CLiveListPane::kCollapsedWidth);
    EXPECT_FALSE(main->GetAlbumCollapseButton()->IsShown());
    EXPECT_TRUE(albums->GetTabButton()->IsShown());
    EXPECT_FALSE(albums->GetHostedPane()->IsShown());

    FireValue("UI_SET_ALBUM_COLLAPSE", 2);
    ASSERT_TRUE(gui_test::PumpUntil([&] { return !albums->IsCollapsed(); }));
    Settle();
    EXPECT_EQ(albums->GetSize().x, albums_before);
    EXPECT_EQ(main->GetWorkspacePane()->GetSize().x, workspace_before);
    EXPECT_TRUE(main->GetAlbumCollapseButton()->IsShown());

    // Values other than 0, 1 and 2 change nothing; 1 on the contacts collapses only them.
    FireValue("UI_SET_CONTACT_COLLAPSE", 7);
    FireValue("UI_SET_CONTACT_COLLAPSE", 1);
    ASSERT_TRUE(gui_test::PumpUntil([&] { return main->GetContactListPane()->IsCollapsed(); }));
    EXPECT_FALSE(albums->IsCollapsed());
    Settle();
    gui_test::CaptureClient(frame, "tarvo_frame_contacts_collapsed");
}

// The window cannot be made so small that the workspace drops under 200 px or a section is
// cut: its least size follows the sections, collapsed or expanded.
TEST_F(FrameFixture, TheWindowKeepsTheLeastSizeOfItsPanes) {
    CLiveMainPane* main = frame->GetLiveMainPane();
    CLiveListPane* albums = main->GetAlbumListPane();
    CLiveListPane* contacts = main->GetContactListPane();
    CWorkspacePane* workspace = main->GetWorkspacePane();
    const int section = albums->ConvertDialogToPixels(wxSize(110, 0)).x;
    auto check_fits = [&](const char* when) {
        const wxSize client = main->GetClientSize();
        EXPECT_GE(workspace->GetSize().x, 200) << when;
        EXPECT_GE(workspace->GetSize().y, 200) << when;
        EXPECT_EQ(albums->GetSize().x, albums->IsCollapsed() ? CLiveListPane::kCollapsedWidth : section)
            << when;
        EXPECT_EQ(contacts->GetSize().x, section) << when;
        EXPECT_LE(contacts->GetRect().GetRight(), client.x - 1) << when << ": the contacts column is cut";
        EXPECT_LE(workspace->GetRect().GetBottom(), client.y - 1) << when;
        // The workspace's top buttons stand side by side, none covering another.
        const wxRect search = workspace->GetButton(CWorkspacePane::kSearchId)->GetRect();
        const wxRect share = workspace->GetButton(CWorkspacePane::kShareId)->GetRect();
        const wxRect settings = workspace->GetButton(CWorkspacePane::kSettingsId)->GetRect();
        EXPECT_LT(search.GetRight(), share.GetLeft()) << when;
        EXPECT_LT(share.GetRight(), settings.GetLeft()) << when;
    };
    // Margins 8 + section + gap 12 + workspace (200 at least, more where its buttons need it)
    // + gap 12 + section + 8.
    const int least_main = 16 + 2 * section + 24 + 200;
    EXPECT_GE(main->GetClientSize().x, least_main);
    EXPECT_GE(frame->GetMinSize().x, least_main);
    EXPECT_GE(frame->GetMinSize().y, 216);

    frame->SetSize(300, 200);
    Settle();
    EXPECT_GE(frame->GetSize().x, frame->GetMinSize().x);
    check_fits("shrunk");

    const int least_expanded = frame->GetMinSize().x;
    FireValue("UI_SET_ALBUM_COLLAPSE", 1);
    ASSERT_TRUE(gui_test::PumpUntil([&] { return albums->IsCollapsed(); }));
    Settle();
    EXPECT_EQ(least_expanded - frame->GetMinSize().x, section - CLiveListPane::kCollapsedWidth);
    frame->SetSize(300, 200);
    Settle();
    check_fits("collapsed and shrunk");

    // Opening the section again at the least size makes room for it.
    FireValue("UI_SET_ALBUM_COLLAPSE", 0);
    ASSERT_TRUE(gui_test::PumpUntil([&] { return !albums->IsCollapsed(); }));
    Settle();
    check_fits("expanded again");
    gui_test::CaptureClient(frame, "tarvo_frame_least_size");
}

TEST_F(FrameFixture, AccessorsFindTheFrameOnlyWhileItLives) {
    EXPECT_EQ(GetTarvoFrame(), frame);
    EXPECT_EQ(GetAlbumListPane(), frame->GetLiveMainPane()->GetAlbumListPane());
    EXPECT_NE(GetAlbumPane(), nullptr);
    EXPECT_NE(GetContactPane(), nullptr);
    EXPECT_NE(GetWorkspacePane(), nullptr);
    frame->ForceClose();
    EXPECT_EQ(closed_calls, 1);
    EXPECT_TRUE(closed_ending);
    EXPECT_EQ(GetTarvoFrame(), nullptr) << "a closing frame counts as gone";
    EXPECT_EQ(GetLiveMainPane(), nullptr);
    EXPECT_EQ(GetThumbViewer(), nullptr);
    Settle();
    EXPECT_EQ(GetAlbumPane(), nullptr);
    EXPECT_EQ(GetContactListPane(), nullptr);
}

TEST_F(FrameFixture, MenuItemsWithoutAHandlerAreGrey) {
    frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->IsEnabled(ToolkitMenuId(mainwnd::kCmdSwitchUser)));
    EXPECT_TRUE(bar->IsEnabled(ToolkitMenuId(mainwnd::kCmdAppExit)));
    EXPECT_FALSE(bar->IsEnabled(ToolkitMenuId(mainwnd::kCmdSignOut)));
    EXPECT_FALSE(bar->IsEnabled(ToolkitMenuId(mainwnd::kCmdTransfers)));
    EXPECT_TRUE(bar->FindItem(mainwnd::kCmdSignIn)->GetBitmap().IsOk()) << "the strip's image is on its command";
    frame->SetCommand(mainwnd::kCmdTransfers, [] {});
    frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    EXPECT_TRUE(bar->IsEnabled(ToolkitMenuId(mainwnd::kCmdTransfers)));
    // The View texts follow the panes.
    frame->GetLiveMainPane()->GetAlbumListPane()->SetCollapsed(true);
    frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    EXPECT_EQ(bar->GetLabel(mainwnd::kCmdToggleAlbums), "Show &Albums Pane\tAlt+A");
}

// A close request arrives while another thread waits for the UI thread; the frame goes only
// after that call returned.
TEST_F(FrameFixture, ACloseInsideACrossThreadCallEndsLater) {
    platform::QueueUiDispatcher queue;
    platform::IUiDispatcher* before = platform::GetUiDispatcher();
    platform::SetUiDispatcher(&queue);
    std::atomic<bool> still_there{false};
    std::thread sender([&] {
        platform::RunOnUiThread([&] {
            frame->ForceClose();
            still_there = GetTarvoFrame() != nullptr;
        });
    });
    queue.WaitAndDrain(5000);
    sender.join();
    platform::SetUiDispatcher(before);
    EXPECT_TRUE(still_there) << "the frame went while the sender waited";
    EXPECT_EQ(closed_calls, 0);
    EXPECT_TRUE(gui_test::PumpUntil([&] { return closed_calls == 1; }));
    EXPECT_EQ(GetTarvoFrame(), nullptr);
}

// Two error boxes over the frame, the second opened inside the first one's modal loop (as a
// second bad document handed over while the first one's box is open), and a close request
// taken inside the inner one, as a signal's is: both boxes are ended and return before the
// frame, which owns them, goes. No main loop runs here, as none runs yet while the program
// starts.
TEST_F(FrameFixture, ACloseFromInsideNestedErrorBoxesEndsBothBeforeTheFrameGoes) {
    bool inner_returned = false;
    bool outer_returned = false;
    int closed_before_inner_returned = -1;
    frame->CallAfter([&] {
        frame->CallAfter([&] { frame->ForceClose(); });
        ShowErrorBoxText("The invitation file \"second.tro\" could not be read.");
        inner_returned = true;
        closed_before_inner_returned = closed_calls;
    });
    ShowErrorBoxText("The invitation file \"first.tro\" could not be read.");
    outer_returned = true;
    EXPECT_TRUE(inner_returned);
    EXPECT_EQ(closed_before_inner_returned, 0) << "the frame went while a box it owns ran";
    EXPECT_EQ(closed_calls, 0);
    EXPECT_TRUE(outer_returned);
    EXPECT_TRUE(gui_test::PumpUntil([&] { return closed_calls == 1; }));
    EXPECT_EQ(GetTarvoFrame(), nullptr);
}

namespace {

int Occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

// A new frame forgets the inviter of the package the program started with: the account form of
// a later user switch greets nobody unless a new package names someone.
TEST(FrameStart, ForgetsTheInviterThatTheProgramStartedWith) {
    testsupport::ScopedHome home;
    CLiveOption global;
    global.Register("InviteSenderUsername", "Global", CLiveOption::kTypeString);
    global.Register("InviteSenderAlias", "Global", CLiveOption::kTypeString);
    global.SetString("InviteSenderUsername", "ann");
    global.SetString("InviteSenderAlias", "Ann");
    CTarvoFrame::Callbacks cb;
    cb.global_options = &global;
    cb.watch_sleep = false;
    cb.watch_session_end = false;
    auto* frame = new CTarvoFrame(cb);
    ASSERT_TRUE(frame->Create());
    std::string name = "?", alias = "?";
    global.GetString("InviteSenderUsername", &name);
    global.GetString("InviteSenderAlias", &alias);
    EXPECT_EQ(name, "");
    EXPECT_EQ(alias, "");
    frame->Destroy();
    gui_test::PumpUntil([] { return false; }, 50);
}

// The start's automatic sign-in waits while the system is offline (the connectivity watch signs
// in once the network is back); online, the start signs in (for this profile without an
// account: it finds nobody to sign in).
TEST(FrameStart, TheAutomaticSignInWaitsWhileTheSystemIsOffline) {
    testsupport::ScopedHome home;
    const std::string attempt = "No account to sign in to.";
    for (const bool offline : {true, false}) {
        int asked = 0;
        const int before = Occurrences(GetLogWnd()->Text(), attempt);
        CTarvoFrame::Callbacks cb;
        cb.system_offline = [&asked, offline] {
            ++asked;
            return offline;
        };
        cb.watch_sleep = false;
        cb.watch_session_end = false;
        auto* frame = new CTarvoFrame(cb);
        ASSERT_TRUE(frame->Create());
        ASSERT_TRUE(gui_test::PumpUntil([&] { return asked == 1; })) << "the start never asked";
        EXPECT_EQ(Occurrences(GetLogWnd()->Text(), attempt) - before, offline ? 0 : 1) << offline;
        EXPECT_EQ(frame->GetStatusPaneText(3), "You are offline");
        frame->Destroy();
        gui_test::PumpUntil([] { return false; }, 50);
    }
}

// A window started in the tray counts its menu bar in its least size once it is shown (while
// hidden its least size is its bare client's), and the search strip opened counts in it too.
TEST(FrameStart, TheLeastSizeFollowsTheWindowShownAndTheSearchStrip) {
    testsupport::ScopedHome home;
    CTarvoFrame::Callbacks cb;
    cb.watch_sleep = false;
    cb.watch_session_end = false;
    auto* frame = new CTarvoFrame(cb);
    ASSERT_TRUE(frame->Create());
    wxTheApp->SetTopWindow(frame);
    gui_test::PumpUntil([] { return false; }, 100);
    const wxSize hidden = frame->GetMinSize();
    frame->Show();
    ASSERT_TRUE(gui_test::PumpUntil([&] { return frame->IsShownOnScreen(); }));
    gui_test::PumpUntil([] { return false; }, 200);
    const wxSize shown = frame->GetMinSize();
    const int menu_and_frame = frame->GetSize().y - frame->GetClientSize().y;
    EXPECT_EQ(shown.y - hidden.y, menu_and_frame) << "hidden " << hidden.y << ", shown " << shown.y;

    CWorkspacePane* workspace = frame->GetLiveMainPane()->GetWorkspacePane();
    const int least_workspace = workspace->GetSizer()->CalcMin().y;
    workspace->ToggleSearch();
    gui_test::PumpUntil([] { return false; }, 100);
    const int grown = workspace->GetSizer()->CalcMin().y;
    EXPECT_EQ(frame->GetMinSize().y - shown.y, std::max(grown, 200) - std::max(least_workspace, 200))
        << "the workspace's rows " << least_workspace << " -> " << grown;
    frame->Destroy();
    gui_test::PumpUntil([] { return false; }, 50);
    wxTheApp->SetTopWindow(nullptr);
}
