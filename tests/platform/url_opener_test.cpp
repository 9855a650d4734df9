#include "platform/url_opener.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

class RecordingOpener : public platform::IUrlOpener {
  public:
    bool Open(const std::string& url) override {
        opened.push_back(url);
        return result;
    }
    std::vector<std::string> opened;
    bool result = true;
};

TEST(UrlOpener, OnlyWebAndMailAddressesAreOpened) {
    struct Case {
        const char* url;
        bool ok;
    };
    const Case cases[] = {
        {"http://www.example.com/", true},
        {"HTTPS://example.com/a?b=c", true},
        {"mailto:someone@example.com", true},
        {"file:///etc/passwd", false},
        {"/usr/bin/xterm", false},
        {"javascript:alert(1)", false},
        {"http://", false},
        {"https://example.com/\nrm", false},
        {"", false},
        {"--help", false},
    };
    RecordingOpener rec;
    platform::IUrlOpener* before = platform::SetUrlOpener(&rec);
    for (const auto& c : cases) {
        EXPECT_EQ(platform::IsOpenableUrl(c.url), c.ok) << c.url;
        EXPECT_EQ(platform::OpenUrl(c.url), c.ok) << c.url;
    }
    EXPECT_EQ(rec.opened.size(), 3u);
    rec.result = false;
    EXPECT_FALSE(platform::OpenUrl("http://example.com"));
    platform::SetUrlOpener(before);
}

// The addresses on which the program's former copies of this rule (inbox links, package
// scripts, the web view, the network's opener, this opener) gave different answers, and those
// the callers' own tests checked; every caller now asks IsOpenableUrl.
TEST(UrlOpener, OneRuleForWebAddresses) {
    struct Case {
        std::string url;
        bool ok;
    };
    const Case cases[] = {
        {"http://example.com/a", true},
        {"HTTPS://example.org/x", true},
        {"hTtP://Example.com", true},
        {"https://user@example.com:8443/p?q=1#f", true},
        {"mailto:someone@example.com", true},
        {"MAILTO:someone@example.com", true},
        {"http://", false},               // no host: only the inbox and this opener refused it
        {"https://", false},
        {"http:///etc/passwd", false},    // an empty host before the path
        {"https://:443/", false},         // a port but no host
        {"http://user@/", false},         // a user but no host
        {"http://?q=1", false},
        {"http://example.com/\x01", false},  // control characters: only this opener refused them
        {"https://example.com/\nrm -rf", false},
        {"http://example.com\x7f", false},
        {"mailto:", false},
        {"ftp://example.com/a", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {" http://example.com", false},   // the scheme must come first
        {"http:/example.com", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::IsOpenableUrl(c.url), c.ok) << c.url;
}

// xdg-open started but failing (no browser found: it ends with 3, as on a desktop without
// one) is told with the address; one that opened it is not.
TEST(UrlOpener, AFailureOfTheDesktopsOpenerIsToldWithTheAddress) {
    testsupport::TempDir bin;
    const char* saved_path = std::getenv("PATH");
    const std::string path_before = saved_path ? saved_path : "";
    std::mutex mutex;
    std::condition_variable told;
    std::vector<std::string> failed;
    platform::SetUrlOpenFailureHandler([&](const std::string& url) {
        std::lock_guard<std::mutex> hold(mutex);
        failed.push_back(url);
        told.notify_all();
    });
    for (const int status : {3, 0}) {
        const std::string script = bin.File("xdg-open");
        std::ofstream(script) << "#!/bin/sh\nexit " << status << "\n";
        chmod(script.c_str(), 0755);
        setenv("PATH", (bin.path() + ":" + path_before).c_str(), 1);
        EXPECT_TRUE(platform::OpenUrl("https://example.org/support")) << "it was started";
        std::unique_lock<std::mutex> hold(mutex);
        const bool any =
            told.wait_for(hold, std::chrono::seconds(status == 0 ? 1 : 20), [&] { return !failed.empty(); });
        if (status != 0) {
            EXPECT_TRUE(any);
            EXPECT_EQ(std::vector<std::string>{"https://example.org/support"}, failed);
        } else {
            EXPECT_FALSE(any) << "an address that opened is no failure";
        }
        failed.clear();
    }
    platform::SetUrlOpenFailureHandler(nullptr);
    setenv("PATH", path_before.c_str(), 1);
}

}  // namespace
