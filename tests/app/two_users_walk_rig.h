// What a walk of two real programs (tests/support/two_users_walk.h) runs against in the process
// tests: the service double with its routing server in a folder made for the run and removed
// after it, the ping every five seconds so that queued actions come soon, and the walk's setup
// (the program, the service's CA and address, the records, screenshots where CI keeps them).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/router_double.h"
#include "support/service_double.h"
#include "support/two_users_walk.h"

namespace two_users {

struct WalkRig {
    // `stem` names the run's folder, `shots` the screenshots' sub-folder ("" for the main walk).
    WalkRig(const std::string& stem, const std::string& shots) {
        std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data())) return;
        folder = pattern;
        std::filesystem::create_directories(folder / "service");
        std::filesystem::create_directories(folder / "walk");
        service = std::make_unique<testsupport::ServiceDouble>((folder / "service").string());
        service->SetRouterPort(router.port());
        std::string directory = service->DefaultDirectory();
        const std::string ping = "<Ping>60</Ping>";
        const std::size_t at = directory.find(ping);
        if (at != std::string::npos) directory.replace(at, ping.size(), "<Ping>5</Ping>");
        service->SetDirectory(directory);

        setup.program = TARVO_BINARY;
        setup.ca_file = service->CaFile();
        setup.service_url = service->server().BaseUrl();
        setup.work_dir = (folder / "walk").string();
        // CI keeps the walks' screenshots (.ci/run names their folder); by hand they go with the
        // other GUI tests' screenshots.
        const std::string sub = shots.empty() ? "" : "/" + shots;
        if (const char* walks = std::getenv("TARVO_TWO_USERS_SCREENSHOT_DIR"); walks && *walks) {
            setup.out_dir = walks + sub;
        } else if (const char* all = std::getenv("TARVO_SCREENSHOT_DIR"); all && *all) {
            setup.out_dir = std::string(all) + "/two_users" + sub;
        }
        if (!setup.out_dir.empty()) std::filesystem::create_directories(setup.out_dir);
        testsupport::ServiceDouble* double_ = service.get();
        setup.records = [double_] { return double_->Records(); };
        setup.hold_actions = [double_](const std::string& user, bool hold) { double_->HoldActions(user, hold); };
        setup.say = [](const std::string& line) { std::cerr << line << std::endl; };
    }
    ~WalkRig() {
        service.reset();
        std::error_code ec;
        if (!folder.empty()) std::filesystem::remove_all(folder, ec);
    }
    bool ok() const { return !folder.empty() && service && service->ok() && router.ok(); }

    std::filesystem::path folder;
    testsupport::RouterDouble router;
    std::unique_ptr<testsupport::ServiceDouble> service;
    WalkSetup setup;
};

// Each step's outcome as a test failure, skipped steps said.
inline void ExpectEveryStepHeld(const std::vector<StepOutcome>& outcomes) {
    for (const auto& o : outcomes) {
        if (o.skipped) std::cerr << "skipped: " << o.name << ": " << o.detail << "\n";
        EXPECT_TRUE(o.ok) << "step " << o.name << ": " << o.detail;
    }
}

}  // namespace two_users
