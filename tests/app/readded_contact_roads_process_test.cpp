// A contact removed and added again across a restart, walked through the real programs
// (tests/support/roads_walk.h): the state the two-users walk ends in (alice removed bob, both
// programs closed), both started again, alice adds bob again; then his new album and his
// sign-off reach her, on her screen and in her records. Built into tarvo_two_users_tests (its
// main takes the display).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "support/roads_walk.h"
#include "support/router_double.h"
#include "support/screen_checks.h"
#include "support/service_double.h"

namespace readded_contact_roads_test {

namespace fs = std::filesystem;

TEST(ReAddedContact, HisNewAlbumAndSignOffReachHerAgain) {
    std::string pattern = (fs::temp_directory_path() / "tarvo-readd-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    fs::create_directories(folder / "service");
    fs::create_directories(folder / "walk");
    fs::create_directories(folder / "pictures" / "Garden");
    testsupport::RouterDouble router;
    testsupport::ServiceDouble service((folder / "service").string());
    ASSERT_TRUE(service.ok());
    ASSERT_TRUE(router.ok());
    service.SetRouterPort(router.port());

    roads::RoadsSetup setup;
    setup.program = TARVO_BINARY;
    setup.work_dir = (folder / "walk").string();
    if (const char* shots = std::getenv("TARVO_TWO_USERS_SCREENSHOT_DIR"); shots && *shots) {
        setup.out_dir = std::string(shots) + "/roads-readded-contact";
        fs::create_directories(setup.out_dir);
    }
    setup.say = [](const std::string& line) { std::cerr << line << std::endl; };
    std::string why;
    {
        roads::Roads roads(service, setup);
        roads.AddMember("alice");
        roads.AddMember("bob", {"Trip"}, {"0002"}, 2);
        roads.Seed("bob").watched_folders = {(folder / "pictures" / "Garden").string()};
        roads.Seed("bob").numbers["AlbumScanPrivate"] = 0;
        roads.SeedRemoved("alice", "bob");
        auto walk = [&](const char* name, bool held) {
            std::cerr << "road " << name << (held ? ": held" : ": failed") << std::endl;
            if (!held && !setup.out_dir.empty()) screen::SaveScreen(setup.out_dir + "/failed.png");
            EXPECT_TRUE(held) << name << ": " << why;
            return held;
        };
        // Alice first: the seeded rows carry no keys, and bob's program, started second, has
        // hers from the service before she tells him she no longer lists him (as after the
        // two-users walk, where both records held the other's key).
        ASSERT_TRUE(roads.Start({"alice", "bob"}, &why)) << why;
        if (walk("added again", roads.AddAgainAfterRestart(&why)) &&
            walk("new album", roads.NewAlbumReachesContact(&why)))
            walk("sign-off", roads.SignOutAndInAgain(&why));
        walk("close", roads.CloseAll(&why));
        if (testing::Test::HasFailure()) {
            std::cerr << "service records:\n";
            for (const std::string& line : service.Records()) std::cerr << "  " << line << "\n";
        }
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
}

}  // namespace readded_contact_roads_test
