/*
 * Checks who is told about a sign-out and when the wait for answers may end. Start sends a notice
 * to each peer the network names, then the logoff, then disconnects and marks the user offline
 * without waiting; the answers are counted afterwards as they arrive. A refused send counts as
 * answered, because no answer to it can come.
 */
#include "dialogs/model/account/sign_out.h"

#include <gtest/gtest.h>

namespace sign_out_test {

// Keeps the order of the calls and never answers by itself; the tests play the answers through
// OnClientAnswer and OnServerAnswer. Peers and refusals must be set before Start, which uses them
// at once.
struct FakeNetwork : dialogs::ISignOutNetwork {
    std::vector<std::string> peers;
    std::vector<std::string> refused;  // peers whose send the network refuses
    bool refuse_logoff = false;
    std::vector<std::string> calls;
    std::vector<std::string> PeersToTell() override { return peers; }
    bool SendOfflineNotice(const std::string& peer, CLiveEvent*) override {
        calls.push_back("notice " + peer);
        for (const auto& r : refused) {
            if (r == peer) return false;
        }
        return true;
    }
    bool SendLogoff(CLiveEvent*) override {
        calls.push_back("logoff");
        return !refuse_logoff;
    }
    void DisconnectRouter() override { calls.push_back("disconnect"); }
    void MarkOffline() override { calls.push_back("offline"); }
    // Not recorded, so the exact call list expected below does not depend on it.
    void HoldContactNotices(bool) override {}
};

TEST(SignOut, TellsOnlyOnlineContactsThatMaySeeTheAlbums) {
    // With its one-letter prefix each id has 34 characters, while the expected peers have 32, so
    // the ids must be cut.
    const std::string guid(33, 'a');
    const std::vector<services::ContactState> contacts = {
        {"A" + guid, "0001", "0002", "0001"},  // told (private access)
        {"B" + guid, "0003", "0001", "0001"},  // online but may not see the albums
        {"C" + guid, "0001", "0003", "0000"},  // offline
        {"D" + guid, "0001", "0004", "0002"},  // told (away)
        {"E" + guid, "0001", "0003", ""},
    };
    EXPECT_EQ(dialogs::SignOutPeers(contacts),
              (std::vector<std::string>{("A" + guid).substr(0, 32), ("D" + guid).substr(0, 32)}));
}

TEST(SignOut, ClosesAfterTheLastOfNAnswers) {
    FakeNetwork net;
    net.peers = {"p1", "p2"};
    dialogs::SignOutProgress progress;
    progress.Start(net, nullptr, nullptr);
    EXPECT_EQ(net.calls, (std::vector<std::string>{"notice p1", "notice p2", "logoff", "disconnect", "offline"}));
    // Two notices and one logoff make three.
    EXPECT_EQ(progress.sent(), 3);
    EXPECT_FALSE(progress.OnClientAnswer());
    EXPECT_FALSE(progress.OnServerAnswer());
    EXPECT_EQ(progress.MissingText(), "1 of 2 contacts' answers");
    EXPECT_TRUE(progress.OnClientAnswer());
    EXPECT_EQ(progress.MissingText(), "");
}

TEST(SignOut, RefusedSendsCountAsAnswered) {
    FakeNetwork net;
    net.peers = {"p1", "p2"};
    net.refused = {"p2"};
    net.refuse_logoff = true;
    dialogs::SignOutProgress progress;
    progress.Start(net, nullptr, nullptr);
    EXPECT_FALSE(progress.Done());
    // Of the three sends only the notice to p1 can still be answered, yet the total goes on
    // counting both contacts.
    EXPECT_EQ(progress.MissingText(), "1 of 2 contacts' answers");
    EXPECT_TRUE(progress.OnClientAnswer());

    FakeNetwork none;
    none.refuse_logoff = true;
    dialogs::SignOutProgress alone;
    alone.Start(none, nullptr, nullptr);
    EXPECT_TRUE(alone.Done());  // nothing can answer: the dialog must not wait
}

TEST(SignOut, NamesWhatNeverCame) {
    FakeNetwork net;
    net.peers = {"p1"};
    dialogs::SignOutProgress progress;
    progress.Start(net, nullptr, nullptr);
    // Nothing has answered yet, so "1 of 1" counts the missing contacts and not those heard from.
    EXPECT_EQ(progress.MissingText(), "the service's answer, 1 of 1 contacts' answers");
}

}  // namespace sign_out_test
