/*
 * Checks the system version text and the three-entry client report that uses it. The text is
 * tested as a pure function of two strings, one row per case. The screen size instead comes
 * through a process-wide source, which the second test replaces and clears again.
 */
#include "services/environment_report.h"

#include <gtest/gtest.h>

#include "messages/srvmsg.h"

namespace {

// PRETTY_NAME wins over NAME, enclosing quotes are dropped and so is a control character:
// "bad\x01name" becomes "badname". An empty os-release leaves out the parentheses.
TEST(EnvironmentReportTest, SystemVersionText) {
    struct Case {
        const char* release;
        const char* os_release;
        const char* text;
    } cases[] = {
        {"6.1.0-18-amd64", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "6.1.0-18-amd64.Linux (Debian GNU/Linux 12 (bookworm))"},
        {"5.15.0", "NAME=Fedora\n", "5.15.0.Linux (Fedora)"},
        {"5.15.0", "", "5.15.0.Linux"},
        {"", "", "Unknown"},
        {"6.0", "PRETTY_NAME=\"bad\x01name\"\n", "6.0.Linux (badname)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.text, services::FormatSystemVersionText(c.release, c.os_release));
    }
}

TEST(EnvironmentReportTest, ReportHoldsTheThreeValuesInOrder) {
    // Cleared first, because without a source the size has to read "0, 0".
    services::SetScreenSizeSource(nullptr);
    EXPECT_EQ("0, 0", services::GetScreenResolutionText());
    services::SetScreenSizeSource([](int* w, int* h) {
        *w = 1280;
        *h = 1024;
        return true;
    });
    auto report = services::BuildClientEnvironmentReport();
    ASSERT_EQ(3u, report->ComponentValue.size());
    EXPECT_EQ("Windows", report->ComponentValue[0].Field);
    EXPECT_NE(std::string::npos, report->ComponentValue[0].Value.find(".Linux"));
    EXPECT_EQ("ScreenResolution", report->ComponentValue[1].Field);
    EXPECT_EQ("1280, 1024", report->ComponentValue[1].Value);
    EXPECT_EQ("InternetExplorer", report->ComponentValue[2].Field);
    EXPECT_EQ("Unknown", report->ComponentValue[2].Value);
    services::SetScreenSizeSource(nullptr);
}

}  // namespace
