#include "platform/url_opener.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/ascii.h"

extern char** environ;

namespace platform {
namespace {

class XdgOpener : public IUrlOpener {
  public:
    bool Open(const std::string& url) override {
        std::string arg = url;
        char arg0[] = "xdg-open";
        char* argv[] = {arg0, arg.data(), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
        // xdg-open returns quickly; a short-lived thread reaps it so no zombie is left.
        std::thread([pid] {
            int status = 0;
            waitpid(pid, &status, 0);
        }).detach();
        return true;
    }
};

XdgOpener g_xdg_opener;
std::atomic<IUrlOpener*> g_opener{nullptr};

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    std::string p(prefix);
    return text.size() >= p.size() && EqualsNoCase(text.substr(0, p.size()), p);
}

}  // namespace

bool IsOpenableUrl(const std::string& url) {
    for (unsigned char c : url) {
        if (c < 0x20 || c == 0x7F) return false;
    }
    if (StartsWithNoCase(url, "http://")) return url.size() > 7;
    if (StartsWithNoCase(url, "https://")) return url.size() > 8;
    if (StartsWithNoCase(url, "mailto:")) return url.size() > 7;
    return false;
}

bool OpenUrl(const std::string& url) {
    if (!IsOpenableUrl(url)) return false;
    IUrlOpener* opener = g_opener.load();
    return (opener ? opener : &g_xdg_opener)->Open(url);
}

IUrlOpener* SetUrlOpener(IUrlOpener* opener) {
    return g_opener.exchange(opener);
}

}  // namespace platform
