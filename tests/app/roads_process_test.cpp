// The roads between members beyond the two-users walk (tests/support/roads_walk.h), each test a
// few roads of real programs through the service double in this process: album changes at the
// owner reach his contact; a contact signs out and in, and vanishes; downloads across a
// restart, and a whole album of 2,000 pictures in one command; invitations by e-mail and from the inbox, public and private; a stranger's public
// search and FindAlike. Built into tarvo_two_users_tests (its main takes the display).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "roads_fixture.h"

namespace roads_process_test {

namespace fs = std::filesystem;

class Roads : public roads_fixture::RoadsFixture {};

// Bob's new album (a watched folder filling), then a rename and a delete in Manage Albums, all
// reach alice.
TEST_F(Roads, AlbumChangesReachTheContact) {
    roads_->AddMember("alice");
    roads_->AddMember("bob", {"Trip"}, {"0002"}, 6);
    roads_->Seed("bob").watched_folders = {Folder("Garden")};
    roads_->Seed("bob").numbers["AlbumScanPrivate"] = 0;
    roads_->Befriend("alice", "bob");
    ASSERT_TRUE(roads_->Start({"bob", "alice"}, &why_)) << why_;
    bool held = roads_->NewAlbumReachesContact(&why_);
    Walk("new album", held, why_);
    if (held) Walk("rename and delete", roads_->RenameAndDeleteReachContact(&why_), why_);
    Walk("close", roads_->CloseAll(&why_), why_);
}

// Bob's new album, then his other album renamed to its name: alice keeps the two apart.
TEST_F(Roads, TwoAlbumsOfOneNameStayApart) {
    roads_->AddMember("alice");
    roads_->AddMember("bob", {"Trip"}, {"0002"}, 6);
    roads_->Seed("bob").watched_folders = {Folder("Garden")};
    roads_->Seed("bob").numbers["AlbumScanPrivate"] = 0;
    roads_->Befriend("alice", "bob");
    ASSERT_TRUE(roads_->Start({"bob", "alice"}, &why_)) << why_;
    const bool held = roads_->NewAlbumReachesContact(&why_);
    Walk("new album", held, why_);
    if (held) Walk("rename to a name in use", roads_->RenameToANameInUse(&why_), why_);
    Walk("close", roads_->CloseAll(&why_), why_);
}

// Bob vanishes while alice looks at his album, then starts again: the album comes back.
TEST_F(Roads, AnAlbumComesBackWithItsOwner) {
    roads_->AddMember("alice");
    roads_->AddMember("bob", {"Trip"}, {"0002"}, 6);
    roads_->Befriend("alice", "bob");
    ASSERT_TRUE(roads_->Start({"bob", "alice"}, &why_)) << why_;
    const bool held = roads_->OwnerVanishesMidView(&why_);
    Walk("owner vanishes mid-view", held, why_);
    if (held) Walk("owner comes back", roads_->OwnerComesBack(&why_), why_);
    Walk("close", roads_->CloseAll(&why_), why_);
}

// Bob closes and starts again; then he vanishes while alice looks at his album.
TEST_F(Roads, PresenceFollowsTheContact) {
    roads_->AddMember("alice");
    roads_->AddMember("bob", {"Trip"}, {"0002"}, 6);
    roads_->Befriend("alice", "bob");
    ASSERT_TRUE(roads_->Start({"bob", "alice"}, &why_)) << why_;
    const bool held = roads_->SignOutAndInAgain(&why_);
    Walk("sign out and in", held, why_);
    if (held) Walk("owner vanishes mid-view", roads_->OwnerVanishesMidView(&why_), why_);
    Walk("close", roads_->CloseAll(&why_), why_);
}

TEST_F(Roads, DownloadsAcrossARestart) {
    roads_->AddMember("alice");
    roads_->AddMember("bob", {"Trip"}, {"0002"}, 6);
    roads_->Befriend("alice", "bob");
    ASSERT_TRUE(roads_->Start({"bob", "alice"}, &why_)) << why_;
    Walk("downloads", roads_->DownloadsAcrossRestart(&why_), why_);
    Walk("close", roads_->CloseAll(&why_), why_);
}

// The download list survives a program that was killed mid-download.
TEST_F(Roads, DownloadsAcrossACrash) {
    roads_->AddMember("alice");
    roads_->AddMember("bob", {"Trip"}, {"0002"}, 6);
    roads_->Befriend("alice", "bob");
    ASSERT_TRUE(roads_->Start({"bob", "alice"}, &why_)) << why_;
    Walk("downloads across a crash", roads_->DownloadsAcrossACrash(&why_), why_);
    Walk("close", roads_->CloseAll(&why_), why_);
}

// Alice downloads every picture of bob's album of 2,000 small pictures in one command.
TEST_F(Roads, AContactDownloadsAWholeAlbum) {
    constexpr int kPictures = 2000;
    roads_->AddMember("alice");
    roads_->AddMember("bob", {"Trip"}, {"0002"}, kPictures);
    roads_->Seed("bob").distinct_files = true;
    roads_->Befriend("alice", "bob");
    ASSERT_TRUE(roads_->Start({"bob", "alice"}, &why_)) << why_;
    Walk("a whole album downloaded", roads_->WholeAlbumDownloaded(kPictures, &why_), why_);
    Walk("close", roads_->CloseAll(&why_), why_);
}

// Bob invites an e-mail address to "Trip", then alice to it; she opens it from her inbox.
TEST_F(Roads, InvitationsByEmailAndFromTheInbox) {
    roads_->AddMember("alice");
    roads_->AddMember("bob", {"Trip"}, {"0002"}, 6);
    roads_->Seed("bob").texts["LastSelectedAlbumGuid"] = testsupport::SeededAlbumGuid(0);
    roads_->Befriend("alice", "bob");
    ASSERT_TRUE(roads_->Start({"bob", "alice"}, &why_)) << why_;
    Walk("e-mail invitation", roads_->EmailInvitation(&why_), why_);
    Walk("invitation from the inbox", roads_->InvitationFromInbox(false, &why_), why_);
    Walk("close", roads_->CloseAll(&why_), why_);
}

// Bob grants alice private access and invites her to his private album.
TEST_F(Roads, PrivateInvitationFromTheInbox) {
    roads_->AddMember("alice");
    roads_->AddMember("bob", {"Trip", "Secret"}, {"0002", "0003"}, 6);
    roads_->Seed("bob").texts["LastSelectedAlbumGuid"] = testsupport::SeededAlbumGuid(1);
    roads_->Befriend("alice", "bob");
    ASSERT_TRUE(roads_->Start({"bob", "alice"}, &why_)) << why_;
    Walk("private invitation from the inbox", roads_->InvitationFromInbox(true, &why_), why_);
    Walk("close", roads_->CloseAll(&why_), why_);
}

// Carol, a stranger, searches bob's public album by a word and runs FindAlike on a photo that
// has three near copies among sixteen pictures.
TEST_F(Roads, PublicSearchAndFindAlike) {
    const std::string seaside = Folder("Seaside");
    const std::string shell = seaside + "/shell.jpg";
    std::string made;
    auto make = [&made](const std::string& command, const std::string& path) {
        made += std::system((command + " '" + path + "' 2>/dev/null").c_str()) == 0 ? "" : path + " ";
    };
    make("convert -size 320x240 -seed 7 plasma:fractal", shell);
    make("convert '" + shell + "' -modulate 104", seaside + "/shell-b.jpg");
    make("convert '" + shell + "' -blur 0x0.6", seaside + "/shell-c.jpg");
    make("convert '" + shell + "' -fill white -draw 'point 10,10'", seaside + "/shell-d.jpg");
    for (int i = 1; i <= 12; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/rock%02d.jpg", i);
        make("convert -size 320x240 -seed " + std::to_string(100 + i) + " plasma:fractal", seaside + name);
    }
    ASSERT_TRUE(made.empty()) << "cannot make " << made << "(ImageMagick's convert)";
    roads_->AddMember("bob");
    roads_->Seed("bob").watched_folders = {seaside};
    roads_->Seed("bob").numbers["AlbumScanPrivate"] = 0;
    roads_->AddMember("carol");
    ASSERT_TRUE(roads_->Start({"bob", "carol"}, &why_)) << why_;
    Walk("public search and FindAlike", roads_->PublicSearchAndFindAlike(&why_), why_);
    Walk("close", roads_->CloseAll(&why_), why_);
}

}  // namespace roads_process_test
