// A contact's album opened and its pictures viewed, between two real programs on one machine:
// bob owns a public album, alice holds bob as a contact and the album as bob listed it; both sign
// in to the service double, and what alice sees must have come from bob's program.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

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

// The service double, its router, the two users' seeds, and the two users once started.
struct Road {
    testsupport::RouterDouble router;
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tarvo-road1-" + std::to_string(getpid()));
    std::unique_ptr<testsupport::ServiceDouble> service;
    std::unique_ptr<User> bob;
    std::unique_ptr<User> alice;

    Road() {
        std::filesystem::create_directories(folder);
        service = std::make_unique<testsupport::ServiceDouble>(folder.string());
        service->SetRouterPort(router.port());
        two_users::PingEverySecond(*service);
        service->PresetGuid("bob", kBobId);
        service->PresetGuid("alice", kAliceId);
    }
    ~Road() {
        alice.reset();
        bob.reset();
        service.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    // Both users' programs started and signed in, bob (owning `pictures` pictures) shown
    // online to alice. Fails the test fatally otherwise.
    void StartBobAndAlice(int pictures = kPictures);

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
constexpr Point kBackToThumbnails{399, 388};

// Regions of alice's window: the title strip over the main container, and the container.
struct Region {
    int x, y, width, height;
};
constexpr Region kTitleStrip{236, 66, 390, 26};
constexpr Region kContainer{236, 100, 390, 330};

// A digest of the region's pixels as the display shows them now ("" when unreadable).
std::string Pixels(const std::string& window, Region r) {
    return Output("import -window " + window + " png:- 2>/dev/null | convert png:- -crop " + std::to_string(r.width) +
                  "x" + std::to_string(r.height) + "+" + std::to_string(r.x) + "+" + std::to_string(r.y) +
                  " +repage rgb:- 2>/dev/null | md5sum");
}

// A key typed into the window through the display, as a person would.
void Key(const std::string& window, const std::string& key) {
    Output("xdotool windowfocus --sync " + window + " key " + key);
}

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
void Road::StartBobAndAlice(int pictures) {
    ASSERT_TRUE(service->ok());
    ASSERT_TRUE(router.ok());
    bob = std::make_unique<User>(*service, Bob(pictures));
    ASSERT_TRUE(bob->ok()) << bob->error();
    alice = std::make_unique<User>(*service, Alice());
    ASSERT_TRUE(alice->ok()) << alice->error();
    ASSERT_TRUE(bob->Start());
    ASSERT_TRUE(WaitUntil([&] { return SignedIn(*service, "bob") && !bob->MainWindow().empty(); }))
        << "bob did not sign in or show his window";
    ASSERT_EQ(service->GuidOf("bob"), kBobId);
    ASSERT_TRUE(alice->Start());
    ASSERT_TRUE(WaitUntil([&] { return SignedIn(*service, "alice") && !alice->MainWindow().empty(); }))
        << "alice did not sign in or show her window (signed in: " << SignedIn(*service, "alice")
        << ", window: " << alice->MainWindow() << ", running: " << alice->Running() << ")\n"
        << alice->Printed();
    const std::string& db = alice->profile().database_file;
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

// A close request to `user`; the exit status as User::Close gives it. A program still running
// 20 s after the request has its threads' stacks printed (before it is killed at the end of
// Close's wait), and one that did not end cleanly its output, so that a shutdown that hangs
// says where.
int CloseTraced(User& user, const std::string& name) {
    const pid_t pid = user.pid();
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread watch([&] {
        std::unique_lock<std::mutex> lock(m);
        if (cv.wait_for(lock, std::chrono::seconds(20), [&] { return done; })) return;
        lock.unlock();
        std::cerr << name << " has not ended 20 s after its close request; its threads:\n"
                  << two_users::ThreadStacks(pid) << "\n";
    });
    const int code = user.Close();
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_all();
    watch.join();
    if (code != 0) std::cerr << name << " printed:\n" << user.Printed(64000) << "\n";
    return code;
}

}  // namespace two_users_road1

using namespace two_users_road1;

TEST(TwoUsersRoad1, AContactsAlbumShowsThumbnailsAndAPictureFetchedFromTheOwner) {
    Road road;
    road.StartBobAndAlice();
    if (HasFatalFailure()) return;
    User& alice = *road.alice;
    User& bob = *road.bob;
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

    // The same with the keyboard: a clicked thumbnail takes the keys, Enter opens the picture
    // (the strip then names it), Esc returns to the thumbnails as they were, and the strip
    // names the album again.
    Click(window, kFirstThumbnail);
    WaitUntil([] { return false; }, 500);  // the click's redraw done
    const std::string thumbnails = Pixels(window, kContainer);
    const std::string album_title = Pixels(window, kTitleStrip);
    Key(window, "Return");
    EXPECT_TRUE(WaitUntil([&] { return Pixels(window, kContainer) != thumbnails; }, 10000))
        << "Enter on a thumbnail did not open the picture";
    EXPECT_TRUE(WaitUntil([&] { return Pixels(window, kTitleStrip) != album_title; }, 5000))
        << "the strip does not name the picture";
    ShootScreen("road1_picture_by_key");
    Key(window, "Escape");
    EXPECT_TRUE(WaitUntil([&] { return Pixels(window, kContainer) == thumbnails; }, 10000))
        << "Esc did not return to the thumbnails";
    EXPECT_EQ(Pixels(window, kTitleStrip), album_title) << "the strip does not name the album again";
    ShootScreen("road1_back_by_key");

    EXPECT_EQ(CloseTraced(alice, "alice"), 0);
    EXPECT_EQ(CloseTraced(bob, "bob"), 0);
    if (HasFailure()) std::cerr << "alice printed:\n" << alice.Printed() << "\nbob printed:\n" << bob.Printed() << "\n";
}

// How the owner goes half-way: its program killed (its connections refused at once), or hung
// (the system still takes its connections, and nothing ever answers them).
struct OwnerGone {
    const char* name;
    int signal;
};

class OwnerGoesHalfWay : public ::testing::TestWithParam<OwnerGone> {};

// The owner goes half-way through the thumbnails: alice keeps placeholders for the rest, stays
// responsive, and ends cleanly and promptly on a close, whatever is left of her transfers.
TEST_P(OwnerGoesHalfWay, TheRestStayPlaceholdersAndACloseEndsTheRequester) {
    Road road;
    road.StartBobAndAlice(kLongAlbum);
    if (HasFatalFailure()) return;
    User& alice = *road.alice;
    User& bob = *road.bob;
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
    kill(bob.pid(), GetParam().signal);
    // What bob had sent before he went may still be on its way: counted once it settled.
    int stored = StoredThumbnails(db);
    while (WaitUntil([&] { return StoredThumbnails(db) != stored; }, 1000)) stored = StoredThumbnails(db);
    EXPECT_LT(stored, kLongAlbum);
    // Scrolled to the end, alice draws placeholders and stays responsive.
    std::string wheel;
    for (int i = 0; i < 40; ++i) wheel += " click 5";  // a row a notch
    Output("xdotool mousemove --window " + window + " " + std::to_string(kFirstThumbnail.x) + " " +
           std::to_string(kFirstThumbnail.y) + wheel);
    EXPECT_FALSE(WaitUntil([&] { return StoredThumbnails(db) > stored; }, 3000))
        << "thumbnails came after bob was gone";
    EXPECT_FALSE(alice.MainWindow().empty());
    ShootScreen(std::string("road1_owner_") + GetParam().name);
    EXPECT_EQ(CloseTraced(alice, "alice"), 0);
    bob.Kill();
}

INSTANTIATE_TEST_SUITE_P(TwoUsersRoad1, OwnerGoesHalfWay,
                         ::testing::Values(OwnerGone{"killed", SIGKILL}, OwnerGone{"hung", SIGSTOP}),
                         [](const ::testing::TestParamInfo<OwnerGone>& info) { return std::string(info.param.name); });

namespace two_users_road1 {

// The X id of a chat window of this program ("" while none).
std::string ChatWindow(const User& user) {
    const auto ids = user.Windows("Tarvo Chat");
    return ids.empty() ? std::string() : ids.front();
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
// for the sender; bob does not list alice, so the window does not take her name from what the
// message claims but from the service, once her signed line verified with the key it gives for
// her id. The reply goes back the same way.
TEST(TwoUsersRoad1, ALineTypedInAChatWindowOpensAChatWindowOnTheOtherSide) {
    Road road;
    road.StartBobAndAlice();
    if (HasFatalFailure()) return;
    User& alice = *road.alice;
    User& bob = *road.bob;

    Click(alice.MainWindow(), kBobChatButton);
    std::string mine;
    ASSERT_TRUE(WaitUntil([&] { return !(mine = ChatWindow(alice)).empty(); })) << "no chat window opened";
    EXPECT_NE(Output("xwininfo -id " + mine).find("bob - Tarvo Chat"), std::string::npos);
    TypeLine(mine, "hello bob");
    std::string theirs;
    EXPECT_TRUE(WaitUntil([&] { return !(theirs = ChatWindow(bob)).empty(); })) << "bob got no chat window";
    if (!theirs.empty()) {
        // Her chat is signed: the window takes the name the service gives for her id.
        const std::string info = Output("xwininfo -id " + theirs);
        EXPECT_NE(info.find("alice - Tarvo Chat"), std::string::npos) << info;
        TypeLine(theirs, "hi alice");
    }
    // Nothing outside the program holds the conversation: the reply is seen where its lines
    // come in alice's history, below her own line, as pixels that are no longer all white.
    Output("xdotool windowraise " + mine);
    EXPECT_TRUE(WaitUntil([&] { return HistoryBelowFirstLineHasText(mine); })) << "the reply did not show";
    ShootScreen("road1_chat");
    EXPECT_EQ(CloseTraced(alice, "alice"), 0);
    EXPECT_EQ(CloseTraced(bob, "bob"), 0);
}
