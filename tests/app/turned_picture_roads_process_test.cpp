// A picture its owner turns stands the same way at his contact (tests/support/roads_turns.cpp):
// her thumbnail, her picture view and her download, through two real programs and the service
// double. Built into tarvo_two_users_tests (its main takes the display).
#include <gtest/gtest.h>

#include "roads_fixture.h"

namespace turned_picture_roads_process_test {

class TurnedPictureRoads : public roads_fixture::RoadsFixture {};

TEST_F(TurnedPictureRoads, ATurnedPictureStandsAtTheContactAsAtItsOwner) {
    roads_->AddMember("alice");
    roads_->AddMember("bob");
    roads_->Seed("bob").watched_folders = {Folder("Arrows")};
    roads_->Seed("bob").numbers["AlbumScanPrivate"] = 0;
    roads_->Befriend("alice", "bob");
    ASSERT_TRUE(roads_->Start({"bob", "alice"}, &why_)) << why_;
    Walk("turned picture", roads_->TurnedPictureStandsAsTheOwnerSeesIt(&why_), why_);
    Walk("close", roads_->CloseAll(&why_), why_);
}

}  // namespace turned_picture_roads_process_test
