/*
 * Drives the main window's commands against a host that writes down each call, so the order of
 * effects is compared as a list of short words. A command id goes into RunFrameCommand, which asks
 * the host about the online state or a sign-in and then opens dialogs, changes the view or reports
 * an error. Further tests cover the menu helpers and three small collections that the window
 * keeps: failed downloads, nearby peers and urgent messages. Those collections hold state, so the
 * order of calls within their tests matters.
 */
#include "mainwnd/model/frame/frame_commands.h"

#include <gtest/gtest.h>

#include <set>

namespace frame_commands_test {

using mainwnd::FrameDialog;

// Records what a command did, as short words in order.
class RecordingHost : public mainwnd::IFrameCommandHost {
  public:
    bool online = false;
    bool signing_in = false;
    bool accept_sign_in = false;  // the answer to EnsureOnline when offline
    bool dialog_ok = true;
    bool browser = true;  // the answer to OpenWebLink
    std::vector<std::string> calls;

    bool IsOnline() override { return online; }
    bool IsLoginRunning() override { return signing_in; }
    // Records the request even when already online, which is why online rows also start with
    // "ensure-online". It does not change the online flag.
    bool EnsureOnline() override {
        calls.push_back("ensure-online");
        return online || accept_sign_in;
    }
    void ShowError(int id) override { calls.push_back("error " + std::to_string(id)); }
    bool OpenDialog(FrameDialog d) override {
        calls.push_back("dialog " + std::to_string(static_cast<int>(d)));
        return dialog_ok;
    }
    void SortAlbumRoots() override { calls.push_back("sort"); }
    void ToggleSearchStrip() override { calls.push_back("search"); }
    void SetThumbStyle(int s) override { calls.push_back("style " + std::to_string(s)); }
    // One method serves two sections, and the first argument chooses the word that is recorded.
    void SetSectionCollapse(bool album, int v) override {
        calls.push_back(std::string(album ? "albums " : "contacts ") + std::to_string(v));
    }
    void SetActivityCollapse(int v) override { calls.push_back("activity " + std::to_string(v)); }
    // Fills in the address even when it answers false, since the caller needs it for the error
    // text.
    bool OpenWebLink(int kind, std::string* url) override {
        calls.push_back("web " + std::to_string(kind));
        *url = "https://www.example.org/client/action?id=" + std::to_string(kind);
        return browser;
    }
    // Uses the same "error" word as ShowError; what follows it, a number or a text, tells the two
    // apart.
    void ShowErrorText(const std::string& text) override { calls.push_back("error " + text); }
    void ShowSelectedAlbumAgain() override { calls.push_back("reshow"); }
    void ShowLogWindow() override { calls.push_back("log"); }
    void ClearSearchResults() override { calls.push_back("clear"); }
    void ShareSelection() override { calls.push_back("share"); }
    void HideSharedTooltip() override { calls.push_back("hide-tip"); }
    void OpenUserGuide() override { calls.push_back("guide"); }
};

std::string D(FrameDialog d) { return "dialog " + std::to_string(static_cast<int>(d)); }
using V = std::vector<std::string>;

TEST(FrameCommands, EachCommandReachesItsAction) {
    const struct {
        int id;
        // The first three flags set up the host's online state, running sign-in and answer to a
        // sign-in request. The last is what OpenDialog returns.
        bool online, signing_in, accept, ok;
        V want;
    } cases[] = {
        {2048, false, false, false, true, {D(FrameDialog::kTrafficMonitor)}},
        {6359, false, false, false, true, {D(FrameDialog::kTrafficMonitor)}},
        {7108, false, false, false, true, {D(FrameDialog::kAddAlbumFull), "sort"}},
        {7108, false, false, false, false, {D(FrameDialog::kAddAlbumFull)}},
        {10141, false, false, false, false, {D(FrameDialog::kAddAlbum)}},
        {2054, false, false, false, false, {D(FrameDialog::kInstantAlbumBuilder), "sort", "reshow"}},
        // Commands that need the service stop when the user does not sign in.
        {2008, false, false, false, true, {"ensure-online"}},
        {2058, false, false, false, true, {"ensure-online"}},
        {2060, false, false, false, true, {"ensure-online"}},
        {10065, false, false, false, true, {"ensure-online"}},
        {2060, true, false, false, true, {"ensure-online", D(FrameDialog::kGroups)}},
        {2008, false, false, true, true, {"ensure-online", D(FrameDialog::kAddContact)}},
        {2008, false, true, true, true, {"error 6290"}},
        {10091, true, false, false, true, {"error 14056"}},
        {10091, false, false, false, true, {D(FrameDialog::kDatabaseMaintenance)}},
        {10074, false, false, false, true, {"hide-tip", D(FrameDialog::kInbox)}},
        {59411, false, false, false, true, {"style 7"}},
        {2100, false, false, false, true, {"style 2"}},
        {10196, false, false, false, true, {"albums 2"}},
        {10214, false, false, false, true, {"albums 1", "contacts 1", "activity 1"}},
        {10225, false, false, false, true, {"albums 0", "contacts 0", "activity 0"}},
        {2050, false, false, false, true, {"web 1"}},
        {2029, false, false, false, true, {}},
        {57667, false, false, false, true, {"guide"}},
    };
    // With 7108 a cancelled dialog stops before "sort", while 2054 sorts and shows the album again
    // even when its dialog returns false. The ok column exists for such differences.
    for (const auto& c : cases) {
        RecordingHost host;
        host.online = c.online;
        host.signing_in = c.signing_in;
        host.accept_sign_in = c.accept;
        host.dialog_ok = c.ok;
        // True means that the id is known, not that something happened: the result is the same
        // when sign-in is declined, an error is shown or, for 2029, nothing is recorded.
        EXPECT_TRUE(mainwnd::RunFrameCommand(c.id, host)) << c.id;
        EXPECT_EQ(c.want, host.calls) << c.id;
    }
    RecordingHost host;
    EXPECT_FALSE(mainwnd::RunFrameCommand(12345, host));
    // Every listed id is handled, and once.
    const auto& ids = mainwnd::FrameCommandIds();
    // A set drops repeats, so equal sizes mean that no id is listed twice.
    EXPECT_EQ(ids.size(), std::set<int>(ids.begin(), ids.end()).size());
    // The calls pile up in one shared host and are not compared; this loop checks just that each
    // listed id is recognised.
    for (int id : ids) EXPECT_TRUE(mainwnd::RunFrameCommand(id, host)) << id;
}

TEST(FrameCommands, AWebLinkThatCannotOpenSaysSoNamingTheAddress) {
    // Each pair holds a command and the link kind it should ask for, so 2050 leads to an address
    // ending in id=1 and 10083 to one ending in id=0.
    for (const auto& [id, kind] : {std::pair{2050, 1}, std::pair{10083, 0}}) {
        RecordingHost host;
        host.browser = false;
        EXPECT_TRUE(mainwnd::RunFrameCommand(id, host));
        const std::string url = "https://www.example.org/client/action?id=" + std::to_string(kind);
        // Stops the test if the count is wrong, because calls[1] is read below.
        ASSERT_EQ(2u, host.calls.size()) << id;
        EXPECT_EQ("web " + std::to_string(kind), host.calls[0]);
        EXPECT_NE(host.calls[1].find("error "), std::string::npos) << host.calls[1];
        EXPECT_NE(host.calls[1].find(url), std::string::npos)
            << "the box names the address: " << host.calls[1];
    }
}

TEST(FrameCommands, MenusAndTexts) {
    // The result depends on the menu as well as the choice: 2009 becomes 10141 in menu 7103 but
    // gives 0 in menu 7112. Other valid choices, such as 2156, pass through unchanged.
    EXPECT_EQ(10141, mainwnd::MoreMenuCommand(7103, 2009));
    EXPECT_EQ(2156, mainwnd::MoreMenuCommand(7103, 2156));
    EXPECT_EQ(0, mainwnd::MoreMenuCommand(7103, 0));  // closed without a choice
    EXPECT_EQ(2058, mainwnd::MoreMenuCommand(7112, 2058));
    EXPECT_EQ(0, mainwnd::MoreMenuCommand(7112, 2009));
    EXPECT_EQ(6401, mainwnd::ViewMenuTextId(10196, true));
    EXPECT_EQ(6404, mainwnd::ViewMenuTextId(10197, false));
    EXPECT_EQ(6408, mainwnd::ViewMenuTextId(10201, true));
    EXPECT_TRUE(mainwnd::IsAlwaysEnabledCommand(2008));
    EXPECT_TRUE(mainwnd::IsAlwaysEnabledCommand(57667));  // Help Topics
    EXPECT_FALSE(mainwnd::IsAlwaysEnabledCommand(2144));  // sign-in follows the online state

    // Of the combinations tried, a box appears just for true then false. Either a false first
    // argument or a true second one is enough to suppress it.
    EXPECT_TRUE(mainwnd::ShouldShowErrorEvent(true, false));
    EXPECT_FALSE(mainwnd::ShouldShowErrorEvent(true, true));   // never a second box
    EXPECT_FALSE(mainwnd::ShouldShowErrorEvent(false, false));  // nobody to show it to
}

// Failed downloads said together: one in the usual text, several one line each, none lost.
TEST(FrameCommands, DownloadFailuresThatComeTogetherAreSaidInOneText) {
    mainwnd::DownloadFailureNotes notes;
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(notes.Text(), "");
    notes.Add("a.jpg", "Bob", "This contact is not online.");
    // A single failure puts the reason in a paragraph of its own after a blank line.
    EXPECT_EQ(notes.Text(), "\"a.jpg\" could not be downloaded from Bob.\n\nThis contact is not online.");
    notes.Add("b.jpg", "Carol", "The owner no longer shares this picture with you.");
    // A second failure changes the whole layout, so the text has to be built from the stored
    // notes. Appending to the earlier text would keep the one-picture wording.
    EXPECT_EQ(notes.Text(),
              "2 pictures could not be downloaded:\n\n\"a.jpg\" from Bob: This contact is not online.\n"
              "\"b.jpg\" from Carol: The owner no longer shares this picture with you.");
    // A long list is said whole.
    for (int i = 0; i < 40; ++i)
        notes.Add("c" + std::to_string(i) + ".jpg", "Dan",
                  "The owner no longer shares this picture with you.");
    const std::string text = notes.Text();
    // The two earlier notes plus 40 make 42. Searching backwards from position 0 can match just at
    // the start, so this tests for a prefix.
    EXPECT_EQ(text.rfind("42 pictures could not be downloaded:\n\n", 0), 0u) << text;
    // The leading line break requires the last note to begin its own line, and finding c39 shows
    // that the list is not cut short.
    EXPECT_NE(text.find("\n\"c39.jpg\" from Dan: The owner no longer shares this picture with you."),
              std::string::npos)
        << text;
}

TEST(FrameCommands, LocalPeersListedOnceAsFound) {
    mainwnd::LocalPeerList peers;
    EXPECT_TRUE(peers.Add("P1", "ann", "<b>Ann</b>"));
    EXPECT_TRUE(peers.Add("P2", "bob", "Bob"));
    // The id alone identifies a peer, so another screen name does not make a new entry, and the
    // first name stays.
    EXPECT_FALSE(peers.Add("P1", "ann", "Ann again"));
    // An empty id is refused, since it could not tell one peer from another.
    EXPECT_FALSE(peers.Add("", "x", "y"));
    ASSERT_EQ(2u, peers.peers().size());
    // The name is stored exactly as received, with its markup characters. Any escaping is left to
    // the code that displays it.
    EXPECT_EQ("<b>Ann</b>", peers.peers()[0].screen_name);
    EXPECT_EQ("P2", peers.peers()[1].id);

    // Declined: not listed again, in any letter case; someone new is.
    peers.DeclineListed();
    // The visible list is emptied, but the declined ids are still remembered, as the refusals
    // below show.
    EXPECT_TRUE(peers.peers().empty());
    EXPECT_FALSE(peers.Add("p1", "ann", "Ann"));
    EXPECT_FALSE(peers.Add("P2", "bob", "Bob"));
    EXPECT_TRUE(peers.Add("P3", "cy", "Cy"));
}

}  // namespace frame_commands_test

// A burst of the service's urgent messages: a few boxes, the last saying how many more came;
// the next burst starts afresh, and a clear (the window closing) leaves nothing to show.
TEST(UrgentMessages, ABurstShowsAFewBoxesTheRestFolded) {
    // The pattern must contain one %d, which is replaced by the number of messages that were
    // folded away.
    mainwnd::UrgentMessageQueue queue("... and %d more.");
    int folded = 0;
    for (int i = 0; i < 300; ++i) {
        // Add returns false when the message gets no box of its own and is merely counted.
        if (!queue.Add("message " + std::to_string(i), "Server Message")) ++folded;
    }
    EXPECT_EQ(folded, 300 - static_cast<int>(mainwnd::UrgentMessageQueue::kBoxes));
    std::vector<std::string> shown;
    mainwnd::UrgentMessageQueue::Box box;
    // Next takes boxes in order of arrival and returns false once none are left, which ends the
    // loop.
    while (queue.Next(&box)) {
        EXPECT_EQ(box.title, "Server Message");
        shown.push_back(box.text);
    }
    // Three boxes for 300 messages leave 297 folded. The note is attached to the last box, after a
    // blank line, so the first two keep their plain text.
    EXPECT_EQ(shown, (std::vector<std::string>{"message 0", "message 1", "message 2\n\n... and 297 more."}));
    // Shown while boxes are up: a message added after some were shown joins the waiting ones.
    queue.Add("a", "t");
    ASSERT_TRUE(queue.Next(&box));
    // The text carries no note, so the 297 counted in the previous burst were forgotten once its
    // boxes had been shown.
    EXPECT_EQ(box.text, "a");
    // Five messages exceed the three boxes, so some are folded, and the clear has a count to drop
    // as well as waiting boxes.
    for (int i = 0; i < 5; ++i) queue.Add("b" + std::to_string(i), "t");
    queue.Clear();
    EXPECT_TRUE(queue.empty());
    EXPECT_FALSE(queue.Next(&box));
    queue.Add("c", "t");
    // The queue still works after a clear. If just the boxes had been dropped, the old count would
    // appear below "c".
    ASSERT_TRUE(queue.Next(&box));
    EXPECT_EQ(box.text, "c") << "nothing folded before the clear comes back";
}
