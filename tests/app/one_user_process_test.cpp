// One real program walked through its member's own pictures against the service double: the
// account, a folder filed by the folder scan, the album drawn after the scan, the View menu's
// sizes, the order by name and by date, a picture in the browser and back, a restart, Help
// where no browser opens, and File > Exit (the steps: tests/support/one_user_walk.h). Built
// into the two-users walk's program, whose main takes the display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "support/one_user_walk.h"
#include "support/router_double.h"
#include "support/service_double.h"

namespace one_user_process_test {

namespace fs = std::filesystem;

TEST(OneUserProcess, AMemberFilesHisPicturesAndSeesThemOnTheScreen) {
    std::string pattern = (fs::temp_directory_path() / "tarvo-one-user-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    const fs::path folder = pattern;
    fs::create_directories(folder / "service");
    fs::create_directories(folder / "walk");
    {
        testsupport::RouterDouble router;
        testsupport::ServiceDouble service((folder / "service").string());
        ASSERT_TRUE(service.ok());
        ASSERT_TRUE(router.ok());
        service.SetRouterPort(router.port());

        two_users::WalkSetup setup;
        setup.program = TARVO_BINARY;
        setup.ca_file = service.CaFile();
        setup.service_url = service.server().BaseUrl();
        setup.work_dir = (folder / "walk").string();
        // CI keeps this walk's screenshots beside the two-users walk's; by hand they go with the
        // other GUI tests' screenshots.
        if (const char* shots = std::getenv("TARVO_TWO_USERS_SCREENSHOT_DIR"); shots && *shots) {
            setup.out_dir = std::string(shots) + "/one_user";
        } else if (const char* all = std::getenv("TARVO_SCREENSHOT_DIR"); all && *all) {
            setup.out_dir = std::string(all) + "/one_user";
        }
        if (!setup.out_dir.empty()) fs::create_directories(setup.out_dir);
        setup.records = [&service] { return service.Records(); };
        setup.say = [](const std::string& line) { std::cerr << line << std::endl; };
        one_user::Walk walk(setup);
        for (const auto& o : walk.Run()) EXPECT_TRUE(o.ok) << "step " << o.name << ": " << o.detail;
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
}

}  // namespace one_user_process_test
