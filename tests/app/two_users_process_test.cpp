// Two real programs share through the service double: alice and bob make their accounts, sign
// in, add each other; bob files a folder into the public album "Trip" and shares it; alice
// browses it from bob's program and takes the invitation from her inbox; both end on a close
// request (the steps: tests/support/two_users_walk.h).
//
// The same program is the driver of scripts/demo-two-users: with --demo it walks the steps
// against tarvo-local-service (whose records it reads from a file) and prints each step.
//   tarvo_two_users_tests --demo --program TARVO --ca CA --service URL --records FILE
//                         --work DIR --out DIR [--hold FILE] [--keep]
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/router_double.h"
#include "support/service_double.h"
#include "support/isolation.h"
#include "app/two_users_walk_rig.h"
#include "support/two_users_walk.h"

namespace two_users_process_test {

namespace fs = std::filesystem;

// The display the test runs on: ctest's resource allocation names one, else $DISPLAY is
// shared with the other GUI tests through a lock held until the program ends.
void TakeDisplay() {
    if (const char* given = std::getenv("CTEST_RESOURCE_GROUP_0_DISPLAYS")) {
        const std::string text = given;
        const std::size_t id = text.find("id:");
        if (id != std::string::npos) {
            setenv("DISPLAY", (":" + text.substr(id + 3, text.find(',', id) - id - 3)).c_str(), 1);
            std::cerr << "display " << std::getenv("DISPLAY") << ", given by ctest" << std::endl;
            return;
        }
    }
    const char* display = std::getenv("DISPLAY");
    std::string name = "/tmp/tarvo-gui-test-display";
    for (const char* c = display ? display : ""; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) flock(fd, LOCK_EX);
    std::cerr << "display " << (display ? display : "(none)") << ", taken in turn with the other GUI tests" << std::endl;
}

int Demo(const std::map<std::string, std::string>& args, bool keep) {
    auto arg = [&args](const char* name) {
        auto it = args.find(name);
        return it == args.end() ? std::string() : it->second;
    };
    two_users::WalkSetup setup;
    setup.program = arg("--program");
    setup.ca_file = arg("--ca");
    setup.service_url = arg("--service");
    setup.work_dir = arg("--work");
    setup.out_dir = arg("--out");
    const std::string records = arg("--records");
    if (setup.program.empty() || setup.ca_file.empty() || setup.service_url.empty() || setup.work_dir.empty() ||
        records.empty()) {
        std::cerr << "usage: --demo --program TARVO --ca CA --service URL --records FILE --work DIR [--out DIR] [--keep]\n";
        return 2;
    }
    setup.records = [records] {
        std::vector<std::string> lines;
        std::ifstream in(records);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    };
    // With the double's hold file (--hold), the service holds a user's actions as the test's own
    // double does, so that the demo's steps happen in the same order.
    if (const std::string hold = arg("--hold"); !hold.empty()) {
        setup.hold_actions = [hold, held = std::set<std::string>()](const std::string& user, bool on) mutable {
            if (on) held.insert(user);
            else held.erase(user);
            {
                std::ofstream out(hold + ".part", std::ios::trunc);
                for (const std::string& name : held) out << name << '\n';
            }
            std::rename((hold + ".part").c_str(), hold.c_str());
            // The double reads the file every fifth of a second.
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
        };
    }
    setup.say = [](const std::string& line) { std::cout << line << std::endl; };
    two_users::Walk walk(setup);
    const auto outcomes = keep ? walk.RunAndKeep() : walk.Run();
    if (keep) {
        for (pid_t pid : walk.Running()) std::cout << "left running: " << pid << "\n";
        walk.Leave();
    }
    for (const auto& o : outcomes) {
        if (o.skipped) std::cout << "skipped: " << o.name << ": " << o.detail << "\n";
        if (!o.ok) {
            std::cout << "FAILED: " << o.name << ": " << o.detail << std::endl;
            return 1;
        }
    }
    std::cout << "every step held" << std::endl;
    return 0;
}

}  // namespace two_users_process_test

using namespace two_users_process_test;

TEST(TwoUsersProcess, TwoProgramsShareAnAlbumThroughTheService) {
    two_users::WalkRig rig("tarvo-two-users", "");
    ASSERT_TRUE(rig.ok());
    two_users::Walk walk(rig.setup);
    two_users::ExpectEveryStepHeld(walk.Run());
}

int main(int argc, char** argv) {
    // The walks' programs, the demo's too, meet only each other on the local network.
    testsupport::UseOwnDiscoveryScope();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--demo") != 0) continue;
        std::map<std::string, std::string> args;
        bool keep = false;
        for (int j = 1; j < argc; ++j) {
            if (std::strcmp(argv[j], "--keep") == 0) keep = true;
            else if (std::strncmp(argv[j], "--", 2) == 0 && j + 1 < argc && std::strcmp(argv[j], "--demo") != 0)
                args[argv[j]] = argv[j + 1], ++j;
        }
        return Demo(args, keep);
    }
    ::testing::InitGoogleTest(&argc, argv);
    if (!::testing::GTEST_FLAG(list_tests)) TakeDisplay();
    return RUN_ALL_TESTS();
}
