#include "platform/url_opener.h"

#include <gtest/gtest.h>

#include <vector>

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

}  // namespace
