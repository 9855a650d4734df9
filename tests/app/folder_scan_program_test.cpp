// The folder scan reached from outside the program: a second start given a folder of
// pictures opens the scan on it in the running program; Start Scan files the folder into one
// album, and scanning it again adds nothing.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/uiaction.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "pictures/bitmap.h"
#include "pictures/jpeg_codec.h"
#include "platform/presence.h"
#include "support/database_file.h"
#include "support/gui_test_support.h"
#include "support/seeded_profile.h"
#include "support/test_support.h"

extern char** environ;

namespace folder_scan_program_test {

pid_t Launch(const std::vector<std::string>& args) {
    std::string exe = TARVO_BINARY;
    std::vector<std::string> copy = args;
    std::vector<char*> argv{exe.data()};
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

int ExitCode(pid_t pid, int timeout_ms = 20000) {
    int status = 0;
    if (!testsupport::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout_ms)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The id of a shown top-level window of that title, or "".
std::string ShownWindow(const std::string& title) {
    const std::string info = testsupport::CommandOutput("xwininfo -name '" + title + "' 2>/dev/null");
    if (info.find("Map State: IsViewable") == std::string::npos) return "";
    const std::size_t at = info.find("Window id: ");
    return at == std::string::npos ? "" : info.substr(at + 11, info.find(' ', at + 11) - at - 11);
}

// Presses a key with the pointer over the window `title` (the test display has no window
// manager: the pointer gives the keyboard).
void PressIn(const std::string& title, int key) {
    const std::string info = testsupport::CommandOutput("xwininfo -name '" + title + "' 2>/dev/null");
    auto number = [&info](const char* label) {
        const std::size_t at = info.find(label);
        return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + std::strlen(label));
    };
    wxUIActionSimulator sim;
    sim.MouseMove(number("Absolute upper-left X:") + number("Width:") / 2,
                  number("Absolute upper-left Y:") + number("Height:") / 2);
    gui_test::PumpUntil([] { return false; }, 300);
    sim.Char(key);
    gui_test::PumpUntil([] { return false; }, 300);
}

// Opens the scan on `folder` through a second start and runs it; true when it ended.
bool ScanThroughASecondStart(const std::string& folder) {
    const pid_t second = Launch({folder});
    if (second <= 0 || ExitCode(second) != 0) return false;
    if (!testsupport::WaitUntil([] { return !ShownWindow("Albums").empty(); }, 20000)) return false;
    PressIn("Albums", WXK_RETURN);  // "Start Scan!" is the default button
    // The scanning dialog comes and goes by itself.
    testsupport::WaitUntil([] { return !ShownWindow("Pictures").empty(); }, 3000);
    if (!testsupport::WaitUntil([] { return ShownWindow("Pictures").empty(); }, 60000)) return false;
    PressIn("Albums", WXK_ESCAPE);  // Close
    return testsupport::WaitUntil([] { return ShownWindow("Albums").empty(); }, 10000);
}

TEST(FolderScanProcess, ASecondStartWithAFolderScansItIntoOneAlbumAndARescanAddsNothing) {
    testsupport::ScopedHome home;
    const std::string folder = home.home() + "/Summer Trip";
    std::filesystem::create_directories(folder);
    pictures::Bitmap picture;
    picture.Allocate(64, 48);
    for (int i = 0; i < 20; ++i) {
        std::fill(picture.pixels.begin(), picture.pixels.end(), static_cast<std::uint8_t>(i * 10));
        std::vector<std::uint8_t> jpeg;
        pictures::EncodeJpeg(picture, pictures::JpegEncodeOptions{}, &jpeg, nullptr);
        char name[32];
        std::snprintf(name, sizeof name, "/IMG_%04d.JPG", i);
        FILE* f = std::fopen((folder + name).c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(jpeg.data(), 1, jpeg.size(), f);
        std::fclose(f);
    }
    // One profile, so the program opens it without asking (a first start would create an account).
    testsupport::ProfileSeed seed;
    testsupport::SeededProfile profile;
    std::string error;
    ASSERT_TRUE(testsupport::SeedProfile(seed, &profile, &error)) << error;
    const pid_t pid = Launch({});
    ASSERT_GT(pid, 0);
    // A failed check below must not leave the program running: it holds the test's output open.
    struct KillAtEnd {
        pid_t pid;
        ~KillAtEnd() {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
            }
        }
    } kill_at_end{pid};
    ASSERT_TRUE(testsupport::WaitUntil([] { return !ShownWindow("Tarvo").empty(); }, 60000));

    ASSERT_TRUE(ScanThroughASecondStart(folder));
    std::string db;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home.data()))
        if (e.path().filename() == "tarvo.db") db = e.path().string();
    ASSERT_FALSE(db.empty());
    const std::string links =
        "SELECT COUNT(*) FROM AlbToFile l JOIN AlbumInfo a ON a.AI_AlbumGU=l.AF_AlbumGU WHERE a.AI_AlbumNa='Summer Trip'";
    EXPECT_EQ("20", testsupport::QueryFile(db, links));
    const std::string files = testsupport::QueryFile(db, "SELECT COUNT(*) FROM FileInfo");
    const std::string albums = testsupport::QueryFile(db, "SELECT COUNT(*) FROM AlbumInfo");

    ASSERT_TRUE(ScanThroughASecondStart(folder));
    EXPECT_EQ("20", testsupport::QueryFile(db, links));
    EXPECT_EQ(files, testsupport::QueryFile(db, "SELECT COUNT(*) FROM FileInfo"));
    EXPECT_EQ(albums, testsupport::QueryFile(db, "SELECT COUNT(*) FROM AlbumInfo"));

    EXPECT_TRUE(CSystemPresence("Tarvo2", home.home() + "/run").SendCloseRequest());
    EXPECT_EQ(0, ExitCode(pid));
}

}  // namespace folder_scan_program_test
