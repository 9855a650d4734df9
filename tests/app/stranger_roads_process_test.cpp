// Roads where a picture is not a contact's browsed album's (tests/support/roads_walk.h): a
// stranger opens and downloads a public search result, the result of an album its owner
// deleted says why, and a private album whose access is withdrawn leaves the contact's view,
// tree and records. Built into tarvo_two_users_tests (its main takes the display).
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

namespace stranger_roads_test {

namespace fs = std::filesystem;

class StrangerRoads : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tarvo-stranger-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        fs::create_directories(folder_ / "service");
        fs::create_directories(folder_ / "walk");
        service_ = std::make_unique<testsupport::ServiceDouble>((folder_ / "service").string());
        ASSERT_TRUE(service_->ok());
        ASSERT_TRUE(router_.ok());
        service_->SetRouterPort(router_.port());
        roads::RoadsSetup setup;
        setup.program = TARVO_BINARY;
        setup.work_dir = (folder_ / "walk").string();
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        if (const char* shots = std::getenv("TARVO_TWO_USERS_SCREENSHOT_DIR"); shots && *shots) {
            setup.out_dir = std::string(shots) + "/stranger-" + test;
            fs::create_directories(setup.out_dir);
        }
        out_dir_ = setup.out_dir;
        setup.say = [](const std::string& line) { std::cerr << line << std::endl; };
        roads_ = std::make_unique<roads::Roads>(*service_, setup);
    }
    void TearDown() override {
        if (HasFailure()) {
            std::cerr << "service records:\n";
            for (const std::string& line : service_->Records()) std::cerr << "  " << line << "\n";
        }
        roads_.reset();
        service_.reset();
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    void Walk(const char* name, bool held, const std::string& why) {
        std::cerr << "road " << name << (held ? ": held" : ": failed") << std::endl;
        if (!held && !out_dir_.empty()) screen::SaveScreen(out_dir_ + "/failed-" + name + ".png");
        EXPECT_TRUE(held) << name << ": " << why;
    }

    fs::path folder_;
    testsupport::RouterDouble router_;
    std::unique_ptr<testsupport::ServiceDouble> service_;
    std::unique_ptr<roads::Roads> roads_;
    std::string why_;
    std::string out_dir_;
};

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
