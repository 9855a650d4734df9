// UI stalls of the real program under the display. The program is started with TARVO_STALL_LOG
// set: a thread inside it posts a tick to the UI thread every 5 ms and logs how late each was
// handled, with the (machine-wide monotonic) time it was posted. This program cuts that log into
// the phases it drives, one program run after another, and prints the longest stall and the
// 99th percentile of each phase:
//  - idle: the main window shown, nothing asked of it (the baseline);
//  - sign-in: AutoLogin against the service double and its routing double, from the service
//    hearing the sign-in to the routing link being made, and one second after; and how long
//    after the window was first painted the service heard the sign-in, with the router the
//    sign-in looks for (--router): "closed" (its search is refused at once, the default),
//    "silent" (nobody answers the search, as on a network without one) or "answering" (a
//    gateway double that answers at once: the port must then be forwarded before the service
//    hears the sign-in);
//  - album scroll: the 10,000-picture album the profile last selected, shown in the main
//    window's thumbnail view at start, looked through by the watch (trigger file
//    "<log>.scroll"): Page Down from top to end, each press once the page's thumbnails are in,
//    then the wheel back to the top, three rows a notch (see app/gui/stall_watch.h). The view
//    must hold the album's pictures; otherwise the run fails and says so;
//  - watched scan: 2,000 new JPEGs written into a watched folder, until all are in the
//    database (or 60 s), and two seconds after: the album shown is read again once the
//    changes have been quiet for a second, and that is the scan's work too.
// Goal: at most 16 ms each (one frame at 60 Hz). The UI thread's processor time is given for the idle frame, the
// scroll's passes and the scan (other load does not inflate it).
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/rel/bench/stalls/bench_stalls [--runs N]
//       [--pictures N] [--scan N] [--no-sign-in] [--no-scroll] [--router closed|silent|answering]
//       [--program FILE]...
// Each --program is measured in turn within every run (the program built with this benchmark
// when none is named), so that two builds compare side by side under the same load. A program
// whose watch predates the Page Down scroll is scrolled three rows every 10 ms from top to end
// ("rows down (older watch)"), with the album's rows, not its items, checked.
// STALLS_SHOT=file.png saves the screen (ImageMagick's import) before the scroll.
// STALLS_PERF=prefix records the UI thread with perf during the watched scan, into
// "<prefix>-<program>-<run>.cpu" (where it runs) and ".switch" (where it waits: the stacks at
// which it gave up the processor), during the scroll into ".scroll.cpu" and ".scroll.switch",
// and from the exec to the end of the sign-in into ".signin.cpu" and ".signin.switch"; their times are the steady clock's, as the worst stall's printed time.
// Each phase's worst stall is split into the UI thread's time on a processor and waiting for
// one since the tick before (span/ran/queued): a stall mostly queued is the machine's load.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/presence.h"
#include "router_double.h"
#include "service_double.h"
#include "upnp_gateway_double.h"
#include "support/isolation.h"
#include "support/seeded_profile.h"
#include "support/test_support.h"

extern char** environ;

namespace {

// The longest a stall of the UI thread may last: one frame at 60 Hz.
constexpr int kGoalMs = 16;

using Clock = std::chrono::steady_clock;

long long NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool WaitFor(const std::function<bool()>& done, int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Clock::now() < deadline) {
        if (done()) return true;
        SleepMs(5);
    }
    return done();
}

pid_t Spawn(const std::string& exe) {
    std::string copy = exe;
    char* argv[] = {copy.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
    return pid;
}

int WaitExit(pid_t pid, int timeout_ms) {
    int status = 0;
    if (WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout_ms)) {
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// Windows come and go while they are looked at (splash, dialogs): such an error is no fault.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// The main window titled "Tarvo" viewable and painted (more than two colours in its menu band).
bool FramePainted(Display* display) {
    Window root_return, parent;
    Window* children = nullptr;
    unsigned count = 0;
    bool painted = false;
    if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) return false;
    for (unsigned i = 0; i < count && !painted; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable || a.width < 700) continue;
        char* name = nullptr;
        const bool tarvo = XFetchName(display, children[i], &name) && name && std::strcmp(name, "Tarvo") == 0;
        if (name) XFree(name);
        if (!tarvo) continue;
        XImage* image = XGetImage(display, children[i], 0, 0, a.width, 32, AllPlanes, ZPixmap);
        if (!image) continue;
        std::set<unsigned long> colours;
        for (int y = 0; y < 32; y += 4) {
            for (int x = 0; x < a.width; x += 4) colours.insert(XGetPixel(image, x, y));
        }
        XDestroyImage(image);
        painted = colours.size() >= 3;
    }
    if (children) XFree(children);
    return painted;
}

int CountRows(const std::string& file, const std::string& table) {
    sqlite3* db = nullptr;
    int count = -1;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 200);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, ("SELECT COUNT(*) FROM " + table).c_str(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW) {
            count = sqlite3_column_int(st, 0);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return count;
}

struct Stall {
    double worst_ms = -1;
    double p99_ms = -1;
    int ticks = 0;
    double ui_cpu_ms = -1;  // the UI thread's processor time in the phase (where measured)
    double seconds = 0;     // the phase's length
    double load = -1;       // the load average when the run began
    // Between the worst tick and the one handled before it: the span, the UI thread's time on
    // a processor and waiting for one (-1: not told).
    double worst_span_ms = -1, worst_ran_ms = -1, worst_queued_ms = -1;
    long long worst_posted_ns = 0;  // when the worst tick was posted (the steady clock)
    double after_paint_ms = -1;     // sign-in: the service heard it this long after the first paint
    int forwarded_first = -1;       // sign-in with a router that answers: 1 when the port was forwarded first
    // Each tick later than the goal: "late/ran/queued" ms, as for the worst.
    std::vector<std::string> over_goal;
    // The worst lateness less the time the watch's own thread took to post its tick (which
    // the UI thread had no part in).
    double worst_net_ms = -1;
};

// The processor time (user and system) a thread of the program has used so far, in ms; -1
// when it cannot be read. Unlike the stalls, other programs on a busy machine do not inflate it.
double ThreadCpuMs(pid_t pid, pid_t tid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 1));
    std::vector<std::string> v;
    for (std::string f; fields >> f;) v.push_back(f);
    // After the name: state (field 3) ... utime (14), stime (15).
    if (v.size() < 13) return -1;
    return (std::atoll(v[11].c_str()) + std::atoll(v[12].c_str())) * 1000.0 / sysconf(_SC_CLK_TCK);
}

// The ticks posted within [begin, end] of the watch's log. For the worst of them, what the
// UI thread did since it handled the tick before (where the watch tells): time on a
// processor, time waiting for one, and the rest (asleep or waiting on something).
Stall StallsIn(const std::string& log, long long begin, long long end) {
    std::ifstream in(log);
    std::vector<long long> late;
    Stall s;
    long long prev_handled = 0, prev_run = 0, prev_queued = 0, worst_us = -1;
    // Ticks whose posting held up the watch's own thread: their lateness began before they
    // were queued (the post is noted before the tick's line is written).
    std::map<long long, long long> slow_posts;
    for (std::string line; std::getline(in, line);) {
        long long at = 0, post_us = 0;
        if (std::sscanf(line.c_str(), "# post %lld %lld", &at, &post_us) == 2) slow_posts[at] = post_us;
        if (line.empty() || line[0] == '#') continue;
        long long posted = 0, us = 0, run = 0, queued = 0;
        const int fields = std::sscanf(line.c_str(), "%lld %lld %lld %lld", &posted, &us, &run, &queued);
        if (fields < 2) continue;
        const long long handled = posted + us * 1000;
        if (posted >= begin && posted <= end) {
            late.push_back(us);
            const auto slow = slow_posts.find(posted);
            const long long net_us = slow == slow_posts.end() ? us : std::max(0LL, us - slow->second);
            s.worst_net_ms = std::max(s.worst_net_ms, net_us / 1e3);
            if (us > kGoalMs * 1000 && fields == 4 && prev_handled > 0) {
                char buf[64];
                std::snprintf(buf, sizeof buf, "%.0f/%.0f/%.0f", us / 1e3, (run - prev_run) / 1e6,
                              (queued - prev_queued) / 1e6);
                std::string text = buf;
                if (slow != slow_posts.end()) {
                    std::snprintf(buf, sizeof buf, " (posting took %.0f)", slow->second / 1e3);
                    text += buf;
                }
                s.over_goal.push_back(text);
            }
            if (us > worst_us && fields == 4 && prev_handled > 0) {
                worst_us = us;
                s.worst_posted_ns = posted;
                s.worst_span_ms = (handled - prev_handled) / 1e6;
                s.worst_ran_ms = (run - prev_run) / 1e6;
                s.worst_queued_ms = (queued - prev_queued) / 1e6;
            }
        }
        if (fields == 4) {
            prev_handled = handled;
            prev_run = run;
            prev_queued = queued;
        }
    }
    if (late.empty()) return s;
    std::sort(late.begin(), late.end());
    s.ticks = static_cast<int>(late.size());
    s.worst_ms = late.back() / 1000.0;
    s.p99_ms = late[std::min(late.size() - 1, late.size() * 99 / 100)] / 1000.0;
    return s;
}

// The scroll as the watch wrote it (app/gui/stall_watch.h).
struct ScrollPass {
    std::string name;
    long long begin = 0, end = 0;
    int steps = 0, incomplete = 0;
    double wait_mean_ms = 0, wait_worst_ms = 0, cpu_ms = 0;
};
struct ScrollLog {
    bool seen_view = false, ended = false;
    bool older_watch = false;  // a program whose watch scrolled the largest row view down, three rows at a time
    int items = 0, columns = 0;
    long long rows = 0, page_rows = 0;
    std::vector<ScrollPass> passes;
};

ScrollLog ReadScroll(const std::string& log) {
    ScrollLog s;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("# scroll ", 0) != 0) continue;
        char name[16] = {};
        ScrollPass p;
        if (std::sscanf(line.c_str(), "# scroll view items %d rows %lld columns %d page_rows %lld", &s.items, &s.rows,
                        &s.columns, &s.page_rows) == 4) {
            s.seen_view = true;
        } else if (std::sscanf(line.c_str(),
                               "# scroll %15s %lld %lld steps %d incomplete %d wait_ms_mean %lf wait_ms_worst %lf "
                               "cpu_ms %lf",
                               name, &p.begin, &p.end, &p.steps, &p.incomplete, &p.wait_mean_ms, &p.wait_worst_ms,
                               &p.cpu_ms) == 8) {
            p.name = name;
            s.passes.push_back(p);
        } else if (line.rfind("# scroll end", 0) == 0) {
            s.ended = true;
        } else if (std::sscanf(line.c_str(), "# scroll %lld %lld rows %lld", &p.begin, &p.end, &s.rows) == 3) {
            // It tells neither the items nor the processor time.
            s.older_watch = s.ended = true;
            p.name = "rows";
            p.steps = static_cast<int>(s.rows / 3);
            p.cpu_ms = -1;
            s.passes.push_back(p);
        }
    }
    return s;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

struct Options {
    int runs = 3;
    int pictures = 10000;
    int scan = 2000;
    bool sign_in = true;
    bool scroll = true;
    std::string router = "closed";
    std::vector<std::string> programs;
};

// perf recording one thread until stopped; nothing when STALLS_PERF is unset.
class ThreadProfile {
  public:
    ThreadProfile(pid_t tid, const std::string& file, const char* event) {
        const std::string t = std::to_string(tid);
        // Times on the steady clock, to be matched with the watch's.
        std::vector<std::string> args = {"perf", "record", "-q", "-k", "CLOCK_MONOTONIC", "-e", event, "-t", t, "-o", file};
        if (std::strcmp(event, "cpu-clock") == 0) {
            args.insert(args.end(), {"-F", "500", "--call-graph", "dwarf,32768"});
        } else {
            // Every switch, not a sample of them: a long wait is told by the switch that began it.
            args.insert(args.end(), {"-c", "1", "--call-graph", "dwarf,32768"});
        }
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "perf", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    }
    ~ThreadProfile() {
        if (pid_ <= 0) return;
        kill(pid_, SIGINT);
        int status = 0;
        waitpid(pid_, &status, 0);
    }

  private:
    pid_t pid_ = -1;
};

// A loopback port that takes the router search's datagrams and never answers them: a network
// without a router.
class SilentRouter {
  public:
    SilentRouter() {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            port_ = ntohs(addr.sin_port);
    }
    ~SilentRouter() {
        if (fd_ >= 0) close(fd_);
    }
    std::string SearchAddress() const { return "127.0.0.1:" + std::to_string(port_); }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// One program run through every phase; the figures of each phase appended to `out`.
bool RunOnce(const Options& o, const std::string& program, const std::string& perf_prefix,
             double load, std::map<std::string, std::vector<Stall>>* out) {
    testsupport::ScopedHome home;
    testsupport::RouterDouble router;
    std::filesystem::create_directories(home.home() + "/service");
    testsupport::ServiceDouble service(home.home() + "/service");
    if (!service.ok() || !router.ok()) {
        std::fprintf(stderr, "the service doubles did not start\n");
        return false;
    }
    service.SetRouterPort(router.port());
    const std::string watched = home.home() + "/watched";
    testsupport::ProfileSeed seed;
    seed.password = "secret";
    seed.auto_login = o.sign_in;
    seed.albums = 1;
    seed.pictures = o.pictures;
    seed.thumbnails = true;
    // A picture whose file is out of reach is left out of its album's view.
    seed.picture_files = true;
    seed.watched_folders = {watched};
    // The album pane lists the albums of this machine and local client, which the seed writes
    // alike into the settings (global and the profile's) and the album's row; the album shown
    // at start is the one last selected.
    seed.texts = {{"LastSelectedAlbumGuid", testsupport::SeededAlbumGuid(0)}};
    seed.global_texts = {{"NetworkDirectoryURL", service.DirectoryUrl()}, {"ServerURL", service.ServerUrl()}};
    testsupport::SeededProfile profile;
    std::string error;
    if (!testsupport::SeedProfile(seed, &profile, &error)) {
        std::fprintf(stderr, "cannot seed the profile: %s\n", error.c_str());
        return false;
    }
    // The files' times as their records have them (the seed's records date picture n at
    // 1100000000 + n seconds): a file newer than its record is read again and its thumbnail
    // made anew when the album is shown, which is not the path measured here.
    for (int n = 0; n < o.pictures; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/IMG_%05d.JPG", n);
        const timeval times[2] = {{1100000000 + n, 0}, {1100000000 + n, 0}};
        utimes((profile.picture_folder + name).c_str(), times);
    }
    // The program trusts the double's CA when it lies beside it.
    const std::string folder = home.home() + "/program";
    std::filesystem::create_directories(folder);
    std::error_code ec;
    std::filesystem::copy_file(program, folder + "/tarvo", ec);
    std::filesystem::copy_file(service.CaFile(), folder + "/ca-bundle.crt", ec);
    std::filesystem::permissions(folder + "/tarvo", std::filesystem::perms::owner_all, ec);

    const std::string log = home.home() + "/stalls.log";
    setenv("TARVO_STALL_LOG", log.c_str(), 1);
    XSetErrorHandler(IgnoreXError);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no display (run under xvfb-run)\n");
        return false;
    }
    // The router the sign-in looks for.
    SilentRouter silent;
    std::unique_ptr<testsupport::UpnpGatewayDouble> gateway;
    const std::string closed = std::getenv("TARVO_UPNP_DISCOVERY") ? std::getenv("TARVO_UPNP_DISCOVERY") : "";
    if (o.router == "silent") setenv("TARVO_UPNP_DISCOVERY", silent.SearchAddress().c_str(), 1);
    if (o.router == "answering") {
        gateway = std::make_unique<testsupport::UpnpGatewayDouble>();
        setenv("TARVO_UPNP_DISCOVERY", gateway->SearchAddress().c_str(), 1);
    }
    const long long exec_ns = NowNs();
    const pid_t pid = Spawn(folder + "/tarvo");
    unsetenv("TARVO_STALL_LOG");
    setenv("TARVO_UPNP_DISCOVERY", closed.c_str(), 1);
    if (pid <= 0) return false;
    // The start and the sign-in are recorded from the exec on.
    std::vector<std::unique_ptr<ThreadProfile>> sign_in_profiles;
    if (!perf_prefix.empty()) {
        sign_in_profiles.push_back(std::make_unique<ThreadProfile>(pid, perf_prefix + ".signin.cpu", "cpu-clock"));
        sign_in_profiles.push_back(
            std::make_unique<ThreadProfile>(pid, perf_prefix + ".signin.switch", "context-switches"));
    }
    const bool painted = WaitFor([&] { return FramePainted(display); }, 60000);
    const long long painted_ns = NowNs();
    XCloseDisplay(display);
    bool ok = painted;

    // Sign-in (begun by AutoLogin at start).
    long long login_ns = 0;
    if (ok && !o.sign_in) {
        (*out)["start (exec to window painted)"].push_back(StallsIn(log, exec_ns, painted_ns));
    } else if (ok && WaitFor([&] { return service.CountRequests("ClientLogin") > 0; }, 30000)) {
        login_ns = NowNs();
        const int forwarded_first = gateway ? !gateway->Mapped().empty() : -1;
        ok = router.WaitForNegotiations(1, 30);
        const long long routed_ns = NowNs();
        SleepMs(1000);
        if (ok) {
            (*out)["start (exec to window painted)"].push_back(StallsIn(log, exec_ns, painted_ns));
            Stall stall = StallsIn(log, std::min(login_ns, painted_ns), NowNs());
            stall.after_paint_ms = (login_ns - painted_ns) / 1e6;
            stall.forwarded_first = forwarded_first;
            (*out)["sign-in"].push_back(stall);
            // On the steady clock, as perf's samples with STALLS_PERF.
            std::printf("  sign-in: exec %.3f s, window painted +%.0f ms, sign-in heard +%.0f ms, routing link +%.0f ms; "
                        "worst stall %.0f ms posted +%.0f ms\n",
                        exec_ns / 1e9, (painted_ns - exec_ns) / 1e6, (login_ns - exec_ns) / 1e6,
                        (routed_ns - exec_ns) / 1e6, stall.worst_ms,
                        stall.worst_posted_ns ? (stall.worst_posted_ns - exec_ns) / 1e6 : -1.0);
        }
    } else {
        std::fprintf(stderr, "no sign-in\n");
        ok = false;
    }
    sign_in_profiles.clear();
    // Idle baseline.
    if (ok) {
        SleepMs(1000);
        const long long begin = NowNs();
        const double cpu_begin = ThreadCpuMs(pid, pid);
        SleepMs(3000);
        const long long end = NowNs();
        Stall stall = StallsIn(log, begin, end);
        const double cpu_end = ThreadCpuMs(pid, pid);
        if (cpu_begin >= 0 && cpu_end >= 0) stall.ui_cpu_ms = cpu_end - cpu_begin;
        stall.seconds = (end - begin) / 1e9;
        (*out)["idle frame"].push_back(stall);
    }
    // Album scroll.
    if (ok && std::getenv("STALLS_SHOT")) {
        std::system(("import -window root " + std::string(std::getenv("STALLS_SHOT"))).c_str());
    }
    bool scroll_ok = true;
    if (ok && o.scroll) {
        std::vector<std::unique_ptr<ThreadProfile>> profiles;
        if (!perf_prefix.empty()) {
            profiles.push_back(std::make_unique<ThreadProfile>(pid, perf_prefix + ".scroll.cpu", "cpu-clock"));
            profiles.push_back(
                std::make_unique<ThreadProfile>(pid, perf_prefix + ".scroll.switch", "context-switches"));
            SleepMs(500);
        }
        testsupport::WriteFile(log + ".scroll", "");
        ScrollLog scroll;
        const bool ended = WaitFor(
            [&] {
                scroll = ReadScroll(log);
                return scroll.ended;
            },
            600000);
        profiles.clear();
        // The view scrolled must be the album's: a figure over another list says nothing. An
        // older watch tells only the rows, which the album fills many times over at any width.
        if (scroll.older_watch && scroll.rows * 20 >= o.pictures) {
            Stall stall = StallsIn(log, scroll.passes[0].begin, scroll.passes[0].end);
            stall.seconds = (scroll.passes[0].end - scroll.passes[0].begin) / 1e9;
            std::printf("  scroll (older watch): %lld rows down, three every 10 ms, in %.1f s\n", scroll.rows,
                        stall.seconds);
            (*out)["album scroll: rows down (older watch)"].push_back(stall);
        } else if (!scroll.seen_view || scroll.items < o.pictures * 99 / 100 || scroll.items > o.pictures) {
            std::fprintf(stderr,
                         "FAILED: the thumbnail view on screen held %d items (rows %lld), not the album's %d "
                         "pictures: the scroll is not measured\n",
                         scroll.items, scroll.rows, o.pictures);
            scroll_ok = false;
        } else if (!ended || scroll.passes.size() != 2) {
            std::fprintf(stderr, "FAILED: the scroll did not finish\n");
            scroll_ok = false;
        } else {
            std::printf("  scroll: %d items, %lld rows of %d, %lld rows a page\n", scroll.items, scroll.rows,
                        scroll.columns, scroll.page_rows);
            for (const ScrollPass& p : scroll.passes) {
                Stall stall = StallsIn(log, p.begin, p.end);
                stall.ui_cpu_ms = p.cpu_ms;
                stall.seconds = (p.end - p.begin) / 1e9;
                const bool pages = p.name == "pages";
                std::printf("  scroll by %s: %d steps in %.1f s; thumbnails in after a step %.0f ms mean, %.0f ms "
                            "worst; %d steps left before they were all in; worst stall %.0f ms posted at %lld\n",
                            pages ? "Page Down" : "wheel", p.steps, stall.seconds, p.wait_mean_ms, p.wait_worst_ms,
                            p.incomplete, stall.worst_ms, stall.worst_posted_ns);
                if (!stall.over_goal.empty()) {
                    std::printf("    over %d ms (late/ran/queued ms, and the watch's own delay in posting):", kGoalMs);
                    for (const std::string& t : stall.over_goal) std::printf(" %s", t.c_str());
                    std::printf("\n");
                }
                (*out)[pages ? "album scroll: Page Down" : "album scroll: wheel up"].push_back(stall);
            }
        }
    }
    // Watched-folder scan.
    if (ok) {
        const int before = CountRows(profile.database_file, "FileInfo");
        const auto& jpeg = testsupport::SeededJpeg();
        const std::string bytes(jpeg.begin(), jpeg.end());
        std::vector<std::unique_ptr<ThreadProfile>> profiles;
        if (!perf_prefix.empty()) {
            profiles.push_back(std::make_unique<ThreadProfile>(pid, perf_prefix + ".cpu", "cpu-clock"));
            profiles.push_back(std::make_unique<ThreadProfile>(pid, perf_prefix + ".switch", "context-switches"));
            SleepMs(500);
        }
        const long long begin = NowNs();
        const double cpu_begin = ThreadCpuMs(pid, pid);
        for (int i = 0; i < o.scan; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "/scan_%05d.jpg", i);
            testsupport::WriteFile(watched + name, bytes);
        }
        const bool all = WaitFor([&] { return CountRows(profile.database_file, "FileInfo") >= before + o.scan; },
                                 60000);
        const double secs = (NowNs() - begin) / 1e9;
        SleepMs(2000);
        profiles.clear();
        Stall stall = StallsIn(log, begin, NowNs());
        const double cpu_end = ThreadCpuMs(pid, pid);
        if (cpu_begin >= 0 && cpu_end >= 0) stall.ui_cpu_ms = cpu_end - cpu_begin;
        stall.seconds = (NowNs() - begin) / 1e9;
        (*out)["watched scan"].push_back(stall);
        std::printf("  scan: %d files, %s in %.1f s; UI thread busy %.0f ms; worst stall %.0f ms posted at %lld\n",
                    o.scan, all ? "all in the database" : "NOT all listed", secs, stall.ui_cpu_ms, stall.worst_ms,
                    stall.worst_posted_ns);
        if (!stall.over_goal.empty()) {
            std::printf("    over 50 ms (late/ran/queued ms, and the watch's own delay in posting):");
            for (const std::string& t : stall.over_goal) std::printf(" %s", t.c_str());
            std::printf("\n");
        }
    }
    CSystemPresence("Tarvo2", home.home() + "/run").SendCloseRequest();
    if (WaitExit(pid, 30000) != 0) std::fprintf(stderr, "the program did not end cleanly\n");
    for (auto& [phase, stalls] : *out) {
        if (!stalls.empty() && stalls.back().load < 0) stalls.back().load = load;
    }
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("# ticks", 0) == 0) std::printf("  whole run: %s\n", line.c_str() + 2);
    }
    return ok && scroll_ok;
}

}  // namespace

int main(int argc, char** argv) {
    // The programs' sign-in asks no router of this machine's network to forward its port (that
    // network's answer, or its silence, is not the program's): --router names the one it finds.
    testsupport::UseOwnDiscoveryScope();
    Options o;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-sign-in") == 0) o.sign_in = false;
        if (std::strcmp(argv[i], "--no-scroll") == 0) o.scroll = false;
        if (i + 1 >= argc) continue;
        if (std::strcmp(argv[i], "--runs") == 0) o.runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--pictures") == 0) o.pictures = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--scan") == 0) o.scan = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--program") == 0) o.programs.push_back(argv[++i]);
        if (std::strcmp(argv[i], "--router") == 0) o.router = argv[++i];
    }
    if (o.programs.empty()) o.programs.push_back(TARVO_BINARY);
    const char* perf = std::getenv("STALLS_PERF");
    // Per program: phase -> the figures of each run.
    std::vector<std::map<std::string, std::vector<Stall>>> figures(o.programs.size());
    std::vector<double> loads;
    bool failed = false;
    for (int r = 0; r < o.runs; ++r) {
        for (std::size_t p = 0; p < o.programs.size(); ++p) {
            double load[3] = {0, 0, 0};
            getloadavg(load, 3);
            loads.push_back(load[0]);
            std::printf("run %d, program %zu (%s), load average %.1f\n", r + 1, p + 1, o.programs[p].c_str(), load[0]);
            std::fflush(stdout);
            const std::string prefix =
                perf && *perf ? std::string(perf) + "-" + std::to_string(p + 1) + "-" + std::to_string(r + 1) : "";
            if (!RunOnce(o, o.programs[p], prefix, load[0], &figures[p])) failed = true;
        }
    }
    std::sort(loads.begin(), loads.end());
    std::printf("\nUI stalls, 5 ms watchdog, median of %d runs (load average %.1f to %.1f while measured)\n", o.runs,
                loads.front(), loads.back());
    for (std::size_t p = 0; p < o.programs.size(); ++p) {
        std::printf("\nprogram %zu: %s\n", p + 1, o.programs[p].c_str());
        std::printf("%-32s %10s %10s %8s   goal %d ms\n", "phase", "worst ms", "p99 ms", "ticks", kGoalMs);
        auto& f = figures[p];
        const double idle = [&] {
            std::vector<double> w;
            for (const Stall& s : f["idle frame"]) w.push_back(s.worst_ms);
            return Median(w);
        }();
        for (const char* phase : {"idle frame", "start (exec to window painted)", "sign-in", "watched scan",
                                  "album scroll: Page Down", "album scroll: wheel up",
                                  "album scroll: rows down (older watch)"}) {
            if (f[phase].empty()) continue;
            std::vector<double> worst, p99, ticks, cpu, share, net;
            std::string each, split;
            for (const Stall& s : f[phase]) {
                if (s.worst_span_ms >= 0) {
                    char buf[96];
                    std::snprintf(buf, sizeof buf, " %.0f/%.0f/%.0f", s.worst_span_ms, s.worst_ran_ms,
                                  s.worst_queued_ms);
                    split += buf;
                }
                if (s.ui_cpu_ms >= 0) cpu.push_back(s.ui_cpu_ms);
                if (s.worst_net_ms >= 0) net.push_back(s.worst_net_ms);
                if (s.ui_cpu_ms >= 0 && s.seconds > 0) share.push_back(s.ui_cpu_ms / (s.seconds * 10));
                worst.push_back(s.worst_ms);
                p99.push_back(s.p99_ms);
                ticks.push_back(s.ticks);
                char buf[64];
                std::snprintf(buf, sizeof buf, " %.0f/%.0f@%.1f", s.worst_ms, s.p99_ms, s.load);
                each += buf;
            }
            const double w = Median(worst);
            std::printf("%-32s %10.1f %10.1f %8.0f   %s (each worst/p99@load:%s; / idle %.1f)\n", phase, w, Median(p99),
                        Median(ticks),
                        std::strcmp(phase, "start (exec to window painted)") == 0 ? "-" : (w <= kGoalMs ? "met" : "MISSED"),
                        each.c_str(), idle > 0 ? w / idle : 0);
            if (!split.empty()) {
                std::string nets;
                for (double n : net) nets += " " + std::to_string(static_cast<int>(n + 0.5));
                std::printf("%-32s worst, span/ran/queued ms:%s; worst less the watch's posting delays:%s (median "
                            "%.1f)\n",
                            "", split.c_str(), nets.c_str(), Median(net));
            }
            if (std::strcmp(phase, "sign-in") == 0) {
                std::vector<double> after;
                std::string heard, first;
                for (const Stall& s : f[phase]) {
                    after.push_back(s.after_paint_ms);
                    heard += " " + std::to_string(static_cast<int>(s.after_paint_ms + 0.5));
                    if (s.forwarded_first >= 0) first += s.forwarded_first ? " yes" : " no";
                }
                std::printf("%-32s heard %.0f ms after the first paint (median; each:%s), router %s%s%s\n", "",
                            Median(after), heard.c_str(), o.router.c_str(),
                            first.empty() ? "" : "; port forwarded before the sign-in was heard:", first.c_str());
            }
            if (!cpu.empty()) {
                std::printf("%-32s UI thread busy %.0f ms (median), %.1f%% of the phase", "", Median(cpu),
                            Median(share));
                if (std::strcmp(phase, "watched scan") == 0) {
                    std::printf(", %.2f ms a picture", Median(cpu) / std::max(1, o.scan));
                }
                std::printf("\n");
            }
        }
    }
    if (failed) std::printf("\nFAILED: a run did not complete its phases (see above)\n");
    return failed ? 1 : 0;
}
