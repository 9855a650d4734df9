// The members found on the local network: listed only as the service knows them.
#include "dialogs/model/contacts/discovery_rules.h"

#include <gtest/gtest.h>

#include "messages/srvmsg_network.h"

namespace discovery_rules_test {

const std::string kAnna = "0123456789ABCDEF0123456789ABCDEF";
const std::string kBert = "FEDCBA9876543210FEDCBA9876543210";
const std::string kForged = "00000000000000000000000000000001";

srvmsg::GetPeerNetworkIdentityResponse Knows(const std::vector<std::pair<std::string, std::string>>& users) {
    srvmsg::GetPeerNetworkIdentityResponse answer;
    for (const auto& [guid, name] : users) {
        answer.PeerNetworkIdentity.emplace_back();
        answer.PeerNetworkIdentity.back().PeerGUID = guid;
        answer.PeerNetworkIdentity.back().Username = name;
        answer.PeerNetworkIdentity.back().Alias = "The " + name;
    }
    return answer;
}

TEST(DiscoveryRules, AnnouncedIdsAreAskedOnce) {
    dialogs::DiscoveryList list;
    EXPECT_TRUE(list.Announce(kAnna));
    EXPECT_FALSE(list.Announce(kAnna));                         // asked already
    EXPECT_FALSE(list.Announce("0123456789abcdef0123456789abcdef"));  // the same id
    EXPECT_FALSE(list.Announce("not-a-guid"));
    EXPECT_FALSE(list.Announce(""));
    EXPECT_EQ(list.waiting(), 1u);
    const auto question = dialogs::BuildIdentityQuestion(kAnna);
    EXPECT_EQ(dialogs::AskedIds(question.get()), std::vector<std::string>{kAnna});
}

TEST(DiscoveryRules, ListedUnderTheServicesNamesUnknownAndMismatchingDropped) {
    dialogs::DiscoveryList list;
    for (const std::string& g : {kAnna, kBert, kForged}) ASSERT_TRUE(list.Announce(g));
    std::vector<std::string> dropped;
    // The answer about Anna also carries an identity nobody asked about.
    srvmsg::GetPeerNetworkIdentityResponse answer = Knows({{kAnna, "anna"}, {kForged, "mallory"}});
    auto added = list.Confirm({kAnna}, &answer, &dropped);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].user_name, "anna");
    EXPECT_EQ(added[0].screen_name, "The anna");
    EXPECT_EQ(dialogs::DiscoveredPeerText(added[0]), "The anna (anna)");
    EXPECT_TRUE(dropped.empty());
    // Asked about the forged id, the service answers about somebody else.
    srvmsg::GetPeerNetworkIdentityResponse other = Knows({{kBert, "bert"}});
    EXPECT_TRUE(list.Confirm({kForged}, &other, &dropped).empty());
    EXPECT_EQ(dropped, std::vector<std::string>{kForged});
    // A failed exchange drops what it asked; the id may be announced again later.
    EXPECT_TRUE(list.Confirm({kBert}, nullptr, &dropped).empty());
    EXPECT_EQ(dropped.size(), 2u);
    EXPECT_EQ(list.listed().size(), 1u);
    EXPECT_EQ(list.waiting(), 0u);
    EXPECT_FALSE(list.Announce(kAnna));  // listed
    EXPECT_TRUE(list.Announce(kBert));
}

TEST(DiscoveryRules, SameNamesDifferentIdsAreTwoEntries) {
    dialogs::DiscoveryList list;
    ASSERT_TRUE(list.Announce(kAnna));
    ASSERT_TRUE(list.Announce(kBert));
    srvmsg::GetPeerNetworkIdentityResponse answer = Knows({{kAnna, "twin"}, {kBert, "twin"}});
    EXPECT_EQ(list.Confirm({kAnna, kBert}, &answer, nullptr).size(), 2u);
    EXPECT_EQ(list.listed().size(), 2u);
}

}  // namespace discovery_rules_test
