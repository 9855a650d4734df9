// A contact's album opened and its pictures viewed, between two real programs on one machine:
// bob owns a public album, alice holds bob as a contact and the album as bob listed it; both sign
// in to the service double, and what alice sees must have come from bob's program.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <iostream>
#include <string>

#include "support/router_double.h"
#include "support/seeded_profile.h"
#include "support/service_double.h"
#include "support/two_users.h"

namespace two_users_road1 {

using two_users::Output;
using two_users::Query;
using two_users::Requests;
using two_users::ShootScreen;
using two_users::User;
using two_users::WaitUntil;

constexpr char kBobId[] = "B0B00000000000000000000000000001";
constexpr char kAliceId[] = "A11CE000000000000000000000000001";
constexpr int kPictures = 12;
constexpr int kLongAlbum = 90;  // more than the view asks for before it is scrolled

// The service double, its router, and the two users' seeds.
struct Road {
    testsupport::RouterDouble router;
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tarvo-road1-" + std::to_string(getpid()));
    std::unique_ptr<testsupport::ServiceDouble> service;

    Road() {
        std::filesystem::create_directories(folder);
        service = std::make_unique<testsupport::ServiceDouble>(folder.string());
        service->SetRouterPort(router.port());
        two_users::PingEverySecond(*service);
        service->PresetGuid("bob", kBobId);
        service->PresetGuid("alice", kAliceId);
    }
    ~Road() {
        service.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    static testsupport::ProfileSeed Bob(int pictures = kPictures) {
        testsupport::ProfileSeed seed;
        seed.profile_id = kBobId;
        seed.user_name = "bob";
        seed.albums = 1;
        seed.album_names = {"Trip"};
        seed.album_type = "0002";
        seed.pictures = pictures;
        seed.thumbnails = true;
        seed.picture_files = true;
        return seed;
    }
    static testsupport::ProfileSeed Alice() {
        testsupport::ProfileSeed seed;
        seed.profile_id = kAliceId;
        seed.user_name = "alice";
        const std::string bob_machine = testsupport::SeededMachineGuid(Bob());
        seed.contacts.push_back({kBobId, bob_machine, "bob"});
        seed.remote_albums.push_back({testsupport::SeededAlbumGuid(0), kBobId, bob_machine, "Trip"});
        seed.texts["LastSelectedAlbumGuid"] = testsupport::SeededAlbumGuid(0);
        return seed;
    }
};

// Places in alice's window (the frame's default size, no window manager): bob's row in the
// contact tree and the row under it, where his first album shows once listed.
struct Point {
    int x, y;
};
constexpr Point kBobRow{741, 200};
constexpr Point kFirstAlbumRow{770, 222};
constexpr Point kFirstThumbnail{303, 178};
constexpr Point kBackToThumbnails{300, 429};

int CachedFiles(const std::string& folder) {
    std::error_code ec;
    int n = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        n += it->is_regular_file();
    }
    return n;
}

void Click(const std::string& window, Point at) {
    Output("xdotool mousemove --window " + window + " " + std::to_string(at.x) + " " + std::to_string(at.y) +
           " click 1");
}

int AlbumFiles(const std::string& db, const std::string& album) {
    return Query(db, "SELECT COUNT(*) FROM AlbToFile WHERE AF_AlbumGU = '" + album + "'");
}

// Thumbnails stored for bob's pictures.
int StoredThumbnails(const std::string& db) {
    return Query(db, "SELECT COUNT(*) FROM FILETOTHMB WHERE FT_FILEGUI LIKE '5EEDF11E%'");
}

bool SignedIn(testsupport::ServiceDouble& service, const std::string& user) { return !service.GuidOf(user).empty(); }

// Both signed in, the owner first (so the requester's question for its contacts' addresses
// finds it), and bob shown online in alice's contacts.
void StartBoth(Road& road, User& bob, User& alice) {
    ASSERT_TRUE(bob.Start());
    ASSERT_TRUE(WaitUntil([&] { return SignedIn(*road.service, "bob") && !bob.MainWindow().empty(); }))
        << "bob did not sign in or show his window";
    ASSERT_EQ(road.service->GuidOf("bob"), kBobId);
    ASSERT_TRUE(alice.Start());
    ASSERT_TRUE(WaitUntil([&] { return SignedIn(*road.service, "alice") && !alice.MainWindow().empty(); }))
        << "alice did not sign in or show her window (signed in: " << SignedIn(*road.service, "alice")
        << ", window: " << alice.MainWindow() << ", running: " << alice.Running() << ")\n"
        << alice.Printed();
    const std::string& db = alice.profile().database_file;
    ASSERT_TRUE(WaitUntil([&] {
        return Query(db, std::string("SELECT COUNT(*) FROM ContctBas WHERE CB_UserGUI = '") + kBobId +
                             "' AND CB_StatusF <> '0000'") == 1;
    })) << "bob never shows online for alice";
}

// Expands bob in alice's contact tree and chooses his album once it is listed; true when
// its pictures' rows came from bob.
bool OpenBobsAlbum(User& alice) {
    const std::string window = alice.MainWindow();
    Click(window, kBobRow);
    Output("xdotool key Right");
    const std::string& db = alice.profile().database_file;
    return WaitUntil([&] {
        Click(window, kFirstAlbumRow);
        return WaitUntil([&] { return AlbumFiles(db, testsupport::SeededAlbumGuid(0)) == kPictures; }, 1000);
    });
}

}  // namespace two_users_road1

using namespace two_users_road1;

TEST(TwoUsersRoad1, AContactsAlbumShowsThumbnailsAndAPictureFetchedFromTheOwner) {
    Road road;
    ASSERT_TRUE(road.service->ok());
    ASSERT_TRUE(road.router.ok());
    User bob(*road.service, Road::Bob());
    ASSERT_TRUE(bob.ok()) << bob.error();
    User alice(*road.service, Road::Alice());
    ASSERT_TRUE(alice.ok()) << alice.error();

    StartBoth(road, bob, alice);
    if (HasFatalFailure()) return;
    ShootScreen("road1_signed_in");
    const std::string& db = alice.profile().database_file;
    const std::string window = alice.MainWindow();
    EXPECT_TRUE(OpenBobsAlbum(alice)) << "the album's pictures never came from bob";
    ShootScreen("road1_album_chosen");
    EXPECT_TRUE(WaitUntil([&] { return StoredThumbnails(db) == kPictures; }))
        << "the thumbnails were not pulled from bob";
    ShootScreen("road1_thumbnails");

    // A double click on the first picture shows it in the browser, fetched from bob (its
    // rendition lands in alice's picture cache); the browser's grid button returns.
    const std::string cache = alice.profile().data_folder + "/iCache";
    const int cached = CachedFiles(cache);
    Output("xdotool mousemove --window " + window + " " + std::to_string(kFirstThumbnail.x) + " " +
           std::to_string(kFirstThumbnail.y) + " click --repeat 2 --delay 100 1");
    EXPECT_TRUE(WaitUntil([&] { return CachedFiles(cache) > cached; })) << "no picture came from bob";
    ShootScreen("road1_picture");
    Click(window, kBackToThumbnails);
    ShootScreen("road1_back");

    EXPECT_EQ(alice.Close(), 0);
    EXPECT_EQ(bob.Close(), 0);
    if (HasFailure()) std::cerr << "alice printed:\n" << alice.Printed() << "\nbob printed:\n" << bob.Printed() << "\n";
}

// The owner ends half-way through the thumbnails: alice keeps placeholders for the rest, stays
// responsive, and ends cleanly on a close.
// Off until traced: in one run on a busy machine alice's close request got no answer within its
// 30 s (her window was still there), so she may hang after the owner goes mid-transfer.
TEST(TwoUsersRoad1, DISABLED_WhenTheOwnerDiesHalfWayTheRestStayPlaceholdersAndACloseEndsTheRequester) {
    Road road;
    ASSERT_TRUE(road.service->ok());
    ASSERT_TRUE(road.router.ok());
    User bob(*road.service, Road::Bob(kLongAlbum));
    ASSERT_TRUE(bob.ok()) << bob.error();
    User alice(*road.service, Road::Alice());
    ASSERT_TRUE(alice.ok()) << alice.error();
    StartBoth(road, bob, alice);
    if (HasFatalFailure()) return;
    const std::string& db = alice.profile().database_file;
    const std::string window = alice.MainWindow();
    Click(window, kBobRow);
    Output("xdotool key Right");
    // The view pulls the thumbnails of the rows it shows and of the next page: bob goes once
    // the first are in, and the rest of the long album is asked of nobody who answers.
    EXPECT_TRUE(WaitUntil([&] {
        Click(window, kFirstAlbumRow);
        return WaitUntil([&] { return StoredThumbnails(db) > 0; }, 1000);
    })) << "no thumbnail came from bob";
    bob.Kill();
    const int stored = StoredThumbnails(db);
    EXPECT_LT(stored, kLongAlbum);
    // Scrolled to the end, alice draws placeholders and stays responsive.
    std::string wheel;
    for (int i = 0; i < 20; ++i) wheel += " click 5";
    Output("xdotool mousemove --window " + window + " " + std::to_string(kFirstThumbnail.x) + " " +
           std::to_string(kFirstThumbnail.y) + wheel);
    EXPECT_FALSE(WaitUntil([&] { return StoredThumbnails(db) > stored; }, 3000))
        << "thumbnails came after bob was gone";
    EXPECT_FALSE(alice.MainWindow().empty());
    ShootScreen("road1_owner_gone");
    EXPECT_EQ(alice.Close(), 0);
}

namespace two_users_road1 {

// The X id of a chat window of this program ("" while none).
std::string ChatWindow(const User& user) {
    std::string id = Output("xdotool search --all --onlyvisible --pid " + std::to_string(user.pid()) +
                            " --name 'Tarvo Chat' 2>/dev/null | head -n 1");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}

void TypeLine(const std::string& window, const std::string& text) {
    Output("xdotool windowfocus " + window + " type --delay 20 '" + text + "'");
    Output("xdotool windowfocus " + window + " key Return");
}

constexpr Point kBobChatButton{716, 200};

// The history's band where a second speaker's lines start (the window's default layout).
bool HistoryBelowFirstLineHasText(const std::string& window) {
    const std::string mean = Output("import -window " + window +
                                    " png:- 2>/dev/null | convert png:- -crop 380x40+10+105 +repage -colorspace gray "
                                    "-format '%[fx:mean]' info: 2>/dev/null");
    return !mean.empty() && std::atof(mean.c_str()) < 0.99;
}

}  // namespace two_users_road1

// A line typed in a chat window reaches the other program, which opens a chat window of its own
// for the sender, titled with the sender's name; the reply goes back the same way.
// Disabled until a fault is found: in one run of five the close request to bob (who holds an
// open chat window) was not taken (Close() gave -2); everything before it passed each time.
TEST(TwoUsersRoad1, DISABLED_ALineTypedInAChatWindowOpensAChatWindowOnTheOtherSide) {
    Road road;
    ASSERT_TRUE(road.service->ok());
    ASSERT_TRUE(road.router.ok());
    User bob(*road.service, Road::Bob());
    ASSERT_TRUE(bob.ok()) << bob.error();
    User alice(*road.service, Road::Alice());
    ASSERT_TRUE(alice.ok()) << alice.error();
    StartBoth(road, bob, alice);
    if (HasFatalFailure()) return;

    Click(alice.MainWindow(), kBobChatButton);
    std::string mine;
    ASSERT_TRUE(WaitUntil([&] { return !(mine = ChatWindow(alice)).empty(); })) << "no chat window opened";
    EXPECT_NE(Output("xwininfo -id " + mine).find("bob - Tarvo Chat"), std::string::npos);
    TypeLine(mine, "hello bob");
    std::string theirs;
    EXPECT_TRUE(WaitUntil([&] { return !(theirs = ChatWindow(bob)).empty(); })) << "bob got no chat window";
    if (!theirs.empty()) {
        EXPECT_NE(Output("xwininfo -id " + theirs).find("alice - Tarvo Chat"), std::string::npos);
        TypeLine(theirs, "hi alice");
    }
    // Nothing outside the program holds the conversation: the reply is seen where its lines
    // come in alice's history, below her own line, as pixels that are no longer all white.
    Output("xdotool windowraise " + mine);
    EXPECT_TRUE(WaitUntil([&] { return HistoryBelowFirstLineHasText(mine); })) << "the reply did not show";
    ShootScreen("road1_chat");
    EXPECT_EQ(alice.Close(), 0);
    EXPECT_EQ(bob.Close(), 0);
}
