/*
 * Hands web and mail links to the desktop. OpenUrl refuses what IsOpenableUrl rejects, then calls
 * the opener set by SetUrlOpener or, when there is none, the built-in one that starts xdg-open. A
 * failed start shows in the return value; a failing exit is told later to the failure handler, on
 * a background thread.
 */
#include "platform/url_opener.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/ascii.h"
#include "platform/child_spawn.h"

extern char** environ;

namespace platform {
namespace {

std::mutex g_failure_mutex;  // guards g_failure_handler
UrlOpenFailureHandler g_failure_handler;

class XdgOpener : public IUrlOpener {
  public:
    bool Open(const std::string& url) override {
        std::string arg = url;
        char arg0[] = "xdg-open";
        char* argv[] = {arg0, arg.data(), nullptr};
        pid_t pid = 0;
        const ChildSpawnAttributes attributes;
        if (posix_spawnp(&pid, "xdg-open", nullptr, attributes.get(), argv, environ) != 0) return false;
        // xdg-open returns quickly, unless it runs the browser itself; a thread reaps it so no
        // zombie is left, and tells of a failure.
        std::thread([pid, url] {
            int status = 0;
            if (waitpid(pid, &status, 0) != pid) return;
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
            UrlOpenFailureHandler handler;
            {
                // Copied under the lock and called outside it, so that a handler may itself call
                // SetUrlOpenFailureHandler without a deadlock.
                std::lock_guard<std::mutex> hold(g_failure_mutex);
                handler = g_failure_handler;
            }
            if (handler) handler(url);
        }).detach();
        return true;
    }
};

XdgOpener g_xdg_opener;
std::atomic<IUrlOpener*> g_opener{nullptr};

// The host of "scheme://[user@]host[:port][/path...]": what lies between the scheme and the
// path, less the user part and the port.
std::string_view HostOf(std::string_view rest) {
    // "u@host:80/p" becomes "u@host:80", then "host:80", then "host"; "u@:80/" ends empty, which
    // IsOpenableUrl refuses.
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);
    return authority.substr(0, authority.find(':'));
}

}  // namespace

bool IsOpenableUrl(const std::string& url) {
    for (unsigned char c : url) {
        // c is unsigned, so UTF-8 bytes from 0x80 up pass instead of comparing as negative.
        if (c < 0x20 || c == 0x7F) return false;
    }
    const std::string_view text(url);
    for (std::string_view scheme : {"http://", "https://"}) {
        if (StartsWithNoCase(text, scheme)) return !HostOf(text.substr(scheme.size())).empty();
    }
    // 7 is the length of "mailto:", so the bare scheme is refused and "mailto:a", at 8, passes.
    if (StartsWithNoCase(text, "mailto:")) return text.size() > 7;
    return false;
}

bool OpenUrl(const std::string& url) {
    if (!IsOpenableUrl(url)) return false;
    IUrlOpener* opener = g_opener.load();
    return (opener ? opener : &g_xdg_opener)->Open(url);
}

// Returns the opener replaced, null standing for the built-in one, so passing it back restores it.
// The pointer is not owned.
IUrlOpener* SetUrlOpener(IUrlOpener* opener) {
    return g_opener.exchange(opener);
}

void SetUrlOpenFailureHandler(UrlOpenFailureHandler handler) {
    std::lock_guard<std::mutex> hold(g_failure_mutex);
    g_failure_handler = std::move(handler);
}

}  // namespace platform
