// UI stalls of the real program under the display. The program is started with TARVO_STALL_LOG
// set: a thread inside it posts a tick to the UI thread every 5 ms and logs how late each was
// handled, with the (machine-wide monotonic) time it was posted. This program cuts that log into
// the phases it drives, one program run after another, and prints the longest stall and the
// 99th percentile of each phase:
//  - idle: the main window shown, nothing asked of it (the baseline);
//  - sign-in: AutoLogin against the service double and its routing double, from the service
//    hearing the sign-in to the routing link being made, and one second after;
//  - album scroll: the 10,000-picture album the profile last selected, scrolled three rows
//    every 10 ms from top to end by the watch (trigger file "<log>.scroll");
//  - watched scan: 2,000 new JPEGs written into a watched folder, until all are in the
//    database (or 60 s), and one second after.
// Goal: at most 50 ms each.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/rel/bench/stalls/bench_stalls [--runs N]
//       [--pictures N] [--scan N] [--no-sign-in] [--no-scroll] [--program FILE]...
// Each --program is measured in turn within every run (the program built with this benchmark
// when none is named), so that two builds compare side by side under the same load.
// STALLS_SHOT=file.png saves the screen (ImageMagick's import) before the scroll.
// STALLS_PERF=prefix records the UI thread with perf during the watched scan, into
// "<prefix>-<program>-<run>.cpu" (where it runs) and ".switch" (where it waits: the stacks at
// which it gave up the processor).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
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
#include "support/seeded_profile.h"
#include "support/test_support.h"

extern char** environ;

namespace {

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

bool Exec(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    char* message = nullptr;
    bool ok = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
              sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK;
    if (!ok) std::fprintf(stderr, "%s: %s\n", sql.c_str(), message ? message : sqlite3_errmsg(db));
    sqlite3_free(message);
    sqlite3_close(db);
    return ok;
}

int CountRequests(testsupport::ServiceDouble& service, const std::string& element) {
    int n = 0;
    for (const auto& r : service.server().Requests()) {
        const std::size_t at = r.body.find("<" + element);
        const std::size_t end = at + element.size() + 1;
        n += at != std::string::npos && end < r.body.size() && !std::isalpha(static_cast<unsigned char>(r.body[end]));
    }
    return n;
}

struct Stall {
    double worst_ms = -1;
    double p99_ms = -1;
    int ticks = 0;
    double ui_cpu_ms = -1;  // the UI thread's processor time in the phase (where measured)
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

// The ticks posted within [begin, end] of the watch's log.
Stall StallsIn(const std::string& log, long long begin, long long end) {
    std::ifstream in(log);
    std::vector<long long> late;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        long long posted = 0, us = 0;
        if (std::sscanf(line.c_str(), "%lld %lld", &posted, &us) == 2 && posted >= begin && posted <= end) {
            late.push_back(us);
        }
    }
    Stall s;
    if (late.empty()) return s;
    std::sort(late.begin(), late.end());
    s.ticks = static_cast<int>(late.size());
    s.worst_ms = late.back() / 1000.0;
    s.p99_ms = late[std::min(late.size() - 1, late.size() * 99 / 100)] / 1000.0;
    return s;
}

// The scroll's begin and end as the watch wrote them; false while it runs.
bool ScrollDone(const std::string& log, long long* begin, long long* end, long long* rows) {
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (std::sscanf(line.c_str(), "# scroll %lld %lld rows %lld", begin, end, rows) == 3) return true;
    }
    return false;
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
    std::vector<std::string> programs;
};

// perf recording one thread until stopped; nothing when STALLS_PERF is unset.
class ThreadProfile {
  public:
    ThreadProfile(pid_t tid, const std::string& file, const char* event) {
        const std::string t = std::to_string(tid);
        std::vector<std::string> args = {"perf", "record", "-q", "-e", event, "-t", t, "-o", file};
        if (std::strcmp(event, "cpu-clock") == 0) {
            args.insert(args.end(), {"-F", "500", "--call-graph", "dwarf,32768"});
        } else {
            args.insert(args.end(), {"--call-graph", "dwarf,32768"});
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

// One program run through every phase; the figures of each phase appended to `out`.
bool RunOnce(const Options& o, const std::string& program, const std::string& perf_prefix,
             std::map<std::string, std::vector<Stall>>* out) {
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
    // The album pane lists the albums of this machine and local client: the seeded album is
    // given the machine the profile names, and the profile the seed's client as its own.
    const std::string machine = "5EED00000000000000000000000000AA";
    seed.texts = {{"LastSelectedAlbumGuid", testsupport::SeededAlbumGuid(0)}, {"MachineGUID", machine},
                  {"LocalClientGUID", seed.profile_id}};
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
    if (!Exec(profile.database_file, "UPDATE AlbumInfo SET AI_Machine = '" + machine + "'")) return false;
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
    const long long exec_ns = NowNs();
    const pid_t pid = Spawn(folder + "/tarvo");
    unsetenv("TARVO_STALL_LOG");
    if (pid <= 0) return false;
    const bool painted = WaitFor([&] { return FramePainted(display); }, 60000);
    const long long painted_ns = NowNs();
    XCloseDisplay(display);
    bool ok = painted;

    // Sign-in (begun by AutoLogin at start).
    long long login_ns = 0;
    if (ok && !o.sign_in) {
        (*out)["start (exec to window painted)"].push_back(StallsIn(log, exec_ns, painted_ns));
    } else if (ok && WaitFor([&] { return CountRequests(service, "ClientLogin") > 0; }, 30000)) {
        login_ns = NowNs();
        ok = router.WaitForNegotiations(1, 30);
        SleepMs(1000);
        if (ok) {
            (*out)["start (exec to window painted)"].push_back(StallsIn(log, exec_ns, painted_ns));
            (*out)["sign-in"].push_back(StallsIn(log, std::min(login_ns, painted_ns), NowNs()));
        }
    } else {
        std::fprintf(stderr, "no sign-in\n");
        ok = false;
    }
    // Idle baseline.
    if (ok) {
        SleepMs(1000);
        const long long begin = NowNs();
        SleepMs(3000);
        (*out)["idle frame"].push_back(StallsIn(log, begin, NowNs()));
    }
    // Album scroll.
    if (ok && std::getenv("STALLS_SHOT")) {
        std::system(("import -window root " + std::string(std::getenv("STALLS_SHOT"))).c_str());
    }
    if (ok && o.scroll) {
        testsupport::WriteFile(log + ".scroll", "");
        long long begin = 0, end = 0, rows = 0;
        if (WaitFor([&] { return ScrollDone(log, &begin, &end, &rows); }, 120000)) {
            std::printf("  scroll: %lld rows in %.1f s\n", rows, (end - begin) / 1e9);
            // Fewer rows than the album fills even at the widest layout: the view scrolled was
            // not the album's pictures, and the figure would say nothing.
            if (rows * 20 >= o.pictures) {
                (*out)["album scroll"].push_back(StallsIn(log, begin, end));
            } else {
                std::printf("  the album's pictures were not on screen: the scroll is not counted\n");
            }
        } else {
            std::fprintf(stderr, "the scroll did not finish\n");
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
        SleepMs(1000);
        profiles.clear();
        Stall stall = StallsIn(log, begin, NowNs());
        const double cpu_end = ThreadCpuMs(pid, pid);
        if (cpu_begin >= 0 && cpu_end >= 0) stall.ui_cpu_ms = cpu_end - cpu_begin;
        (*out)["watched scan"].push_back(stall);
        std::printf("  scan: %d files, %s in %.1f s; UI thread busy %.0f ms\n", o.scan,
                    all ? "all in the database" : "NOT all listed", secs, stall.ui_cpu_ms);
    }
    CSystemPresence("Tarvo2", home.home() + "/run").SendCloseRequest();
    if (WaitExit(pid, 30000) != 0) std::fprintf(stderr, "the program did not end cleanly\n");
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("# ticks", 0) == 0) std::printf("  whole run: %s\n", line.c_str() + 2);
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-sign-in") == 0) o.sign_in = false;
        if (std::strcmp(argv[i], "--no-scroll") == 0) o.scroll = false;
        if (i + 1 >= argc) continue;
        if (std::strcmp(argv[i], "--runs") == 0) o.runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--pictures") == 0) o.pictures = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--scan") == 0) o.scan = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--program") == 0) o.programs.push_back(argv[++i]);
    }
    if (o.programs.empty()) o.programs.push_back(TARVO_BINARY);
    const char* perf = std::getenv("STALLS_PERF");
    // Per program: phase -> the figures of each run.
    std::vector<std::map<std::string, std::vector<Stall>>> figures(o.programs.size());
    std::vector<double> loads;
    for (int r = 0; r < o.runs; ++r) {
        for (std::size_t p = 0; p < o.programs.size(); ++p) {
            double load[3] = {0, 0, 0};
            getloadavg(load, 3);
            loads.push_back(load[0]);
            std::printf("run %d, program %zu (%s), load average %.1f\n", r + 1, p + 1, o.programs[p].c_str(), load[0]);
            std::fflush(stdout);
            const std::string prefix =
                perf && *perf ? std::string(perf) + "-" + std::to_string(p + 1) + "-" + std::to_string(r + 1) : "";
            RunOnce(o, o.programs[p], prefix, &figures[p]);
        }
    }
    std::sort(loads.begin(), loads.end());
    std::printf("\nUI stalls, 5 ms watchdog, median of %d runs (load average %.1f to %.1f while measured)\n", o.runs,
                loads.front(), loads.back());
    for (std::size_t p = 0; p < o.programs.size(); ++p) {
        std::printf("\nprogram %zu: %s\n", p + 1, o.programs[p].c_str());
        std::printf("%-32s %10s %10s %8s   goal 50 ms\n", "phase", "worst ms", "p99 ms", "ticks");
        auto& f = figures[p];
        const double idle = [&] {
            std::vector<double> w;
            for (const Stall& s : f["idle frame"]) w.push_back(s.worst_ms);
            return Median(w);
        }();
        for (const char* phase : {"idle frame", "start (exec to window painted)", "sign-in", "watched scan",
                                  "album scroll"}) {
            if (f[phase].empty()) continue;
            std::vector<double> worst, p99, ticks, cpu;
            std::string each;
            for (const Stall& s : f[phase]) {
                if (s.ui_cpu_ms >= 0) cpu.push_back(s.ui_cpu_ms);
                worst.push_back(s.worst_ms);
                p99.push_back(s.p99_ms);
                ticks.push_back(s.ticks);
                char buf[48];
                std::snprintf(buf, sizeof buf, " %.0f/%.0f", s.worst_ms, s.p99_ms);
                each += buf;
            }
            const double w = Median(worst);
            std::printf("%-32s %10.1f %10.1f %8.0f   %s (each worst/p99:%s; / idle %.1f)\n", phase, w, Median(p99),
                        Median(ticks),
                        std::strcmp(phase, "start (exec to window painted)") == 0 ? "-" : (w <= 50 ? "met" : "MISSED"),
                        each.c_str(), idle > 0 ? w / idle : 0);
            if (!cpu.empty()) {
                std::printf("%-32s UI thread busy %.0f ms (median), %.2f ms a picture\n", "", Median(cpu),
                            Median(cpu) / std::max(1, o.scan));
            }
        }
    }
    return 0;
}
