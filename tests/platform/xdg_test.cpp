/*
 * Checks the folders worked out from the environment, the user-dirs file and the running program,
 * and the entry that starts the program at login. Tests that touch user folders first make a
 * ScopedHome and compare the answers with paths under it. Some change a file, a mode or a variable
 * between two calls, so an answer remembered from the first call would fail.
 */
#include "platform/xdg.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/autostart.h"
#include "support/test_support.h"

TEST(Xdg, FoldersFollowTheEnvironmentAndUserDirs) {
    testsupport::ScopedHome home;
    EXPECT_EQ(platform::XdgConfigHome(), home.config());
    EXPECT_EQ(platform::XdgDataHome(), home.data());
    EXPECT_EQ(platform::XdgDocumentsDir(), home.home() + "/Documents");
    // The file is expected to be read with $HOME expanded and the trailing slash of /srv/pics/
    // dropped.
    testsupport::WriteFile(home.config() + "/user-dirs.dirs",
                           "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_PICTURES_DIR=\"/srv/pics/\"\n");
    EXPECT_EQ(platform::XdgDocumentsDir(), home.home() + "/Dokumente");
    EXPECT_EQ(platform::XdgPicturesDir(), "/srv/pics");
    setenv("XDG_DATA_HOME", "relative/path", 1);  // relative values are ignored
    EXPECT_EQ(platform::XdgDataHome(), home.home() + "/.local/share");
}

TEST(Xdg, RuntimeDirMustBePrivate) {
    testsupport::ScopedHome home;
    EXPECT_EQ(platform::XdgRuntimeDir(), home.home() + "/run");
    // Mode 0755 opens the folder to others, so another one must be returned, already created with
    // mode 0700.
    chmod((home.home() + "/run").c_str(), 0755);
    std::string fallback = platform::XdgRuntimeDir();
    EXPECT_NE(fallback, home.home() + "/run");
    struct stat st{};
    ASSERT_EQ(stat(fallback.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Xdg, ProgramDirIsTheExecutablesFolder) {
    EXPECT_FALSE(platform::ProgramDir().empty());
    EXPECT_TRUE(platform::IsDirectory(platform::ProgramDir()));
    EXPECT_EQ(platform::ProgramPath().rfind(platform::ProgramDir() + "/", 0), 0u);
}

// Inside the quotes a $ or " gets a backslash, and the desktop file's own string escaping doubles
// it, so $y is written as \\$y. A percent sign is doubled because a single one starts a field
// code.
TEST(Autostart, EntryQuotesThePathAndAddsStartup) {
    struct Case {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/opt/tarvo/tarvo", "Exec=\"/opt/tarvo/tarvo\" /startup\n"},
        {"/home/a b/tarvo", "Exec=\"/home/a b/tarvo\" /startup\n"},
        {"/x/$y\"z", "Exec=\"/x/\\\\$y\\\\\"z\" /startup\n"},
        {"/x/100%", "Exec=\"/x/100%%\" /startup\n"},
    };
    for (const auto& c : cases) {
        std::string text = platform::AutostartEntryText(c.path);
        EXPECT_NE(text.find(c.exec), std::string::npos) << text;
    }
}

TEST(Autostart, OnWritesTheEntryOffRemovesIt) {
    testsupport::ScopedHome home;
    std::string err;
    EXPECT_FALSE(platform::IsAutostartEnabled());
    ASSERT_TRUE(platform::SetAutostart(true, "/opt/tarvo", &err)) << err;
    EXPECT_TRUE(platform::IsAutostartEnabled());
    EXPECT_EQ(platform::AutostartEntryPath(), home.config() + "/autostart/tarvo.desktop");
    // Turning the entry off needs no program path, so an empty one is accepted.
    ASSERT_TRUE(platform::SetAutostart(false, "", &err)) << err;
    EXPECT_FALSE(platform::IsAutostartEnabled());
    EXPECT_TRUE(platform::SetAutostart(false, "", &err)) << "removing a missing entry is fine";
}
