// Roads where a picture is not a contact's browsed album's (tests/support/roads_walk.h): a
// stranger opens and downloads a public search result, the result of an album its owner
// deleted says why, a third member adds the owner of her search results, and a private album
// whose access is withdrawn leaves the contact's view, tree and records. Built into
// tarvo_two_users_tests (its main takes the display).
#include "roads_fixture.h"

namespace stranger_roads_test {

class StrangerRoads : public roads_fixture::RoadsFixture {};

// Carol, no contact of bob's, opens and downloads results of his public album; then he
// deletes it, and what she opens or downloads of it says why.
TEST_F(StrangerRoads, AStrangerOpensAndDownloadsPublicSearchResults) {
    roads_->AddMember("bob", {"Lighthouse"}, {"0002"}, 6);
    roads_->AddMember("carol");
    ASSERT_TRUE(roads_->Start({"bob", "carol"}, &why_)) << why_;
    const bool held = roads_->StrangerOpensAndDownloadsSearchResult(&why_);
    Walk("stranger opens and downloads", held, why_);
    if (held) Walk("result of a deleted album", roads_->ResultOfDeletedAlbumSaysWhy(&why_), why_);
    Walk("close", roads_->CloseAll(&why_), why_);
}

// Alice and bob list each other; carol, a third member, finds bob's public pictures and adds
// him. The find-and-add dialog, her pane and both programs' records agree that she lists him.
TEST_F(StrangerRoads, AThirdMemberAddsTheOwnerOfHerSearchResults) {
    roads_->AddMember("alice");
    roads_->AddMember("bob", {"Lighthouse"}, {"0002"}, 6);
    roads_->AddMember("carol");
    roads_->Befriend("alice", "bob");
    ASSERT_TRUE(roads_->Start({"bob", "alice", "carol"}, &why_)) << why_;
    Walk("a third member adds", roads_->StrangerAddsTheOwner(&why_), why_);
    Walk("close", roads_->CloseAll(&why_), why_);
}

// Bob granted alice private access; he withdraws it while she looks at his private album.
TEST_F(StrangerRoads, ARevokedAlbumLeavesTheContact) {
    roads_->AddMember("alice");
    roads_->AddMember("bob", {"Trip", "Secret"}, {"0002", "0003"}, 6);
    roads_->Befriend("alice", "bob");
    roads_->Seed("bob").contacts.at(0).me_to_them = "0002";
    roads_->Seed("alice").contacts.at(0).them_to_me = "0002";
    ASSERT_TRUE(roads_->Start({"bob", "alice"}, &why_)) << why_;
    Walk("revoked album", roads_->RevokedAlbumLeavesTheContact(&why_), why_);
    Walk("close", roads_->CloseAll(&why_), why_);
}

}  // namespace stranger_roads_test
