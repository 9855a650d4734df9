// The GUI test programs run in a temporary home of their own: what the toolkit and its web
// engine write (their storage and caches, the documents folder the program fills) and the
// desktop's session bus stay out of reach.
#include <gtest/gtest.h>
#include <wx/stdpaths.h>

#include <cstdlib>
#include <filesystem>
#include <string>

TEST(TestHome, TheProgramRunsInATemporaryHomeWithoutTheDesktopsBus) {
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    const std::string tmp = std::filesystem::temp_directory_path().string();
    EXPECT_EQ(std::string(home).rfind(tmp, 0), 0u) << home;
    for (const char* folder : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const char* value = std::getenv(folder);
        ASSERT_NE(value, nullptr) << folder;
        EXPECT_EQ(std::string(value).rfind(home, 0), 0u) << folder << "=" << value;
    }
    const std::string documents = wxStandardPaths::Get().GetDocumentsDir().utf8_string();
    EXPECT_EQ(documents.rfind(home, 0), 0u) << documents;
    EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
}
