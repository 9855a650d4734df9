// The program's start on a large profile, in one run, three ways side by side:
//  - the real program: from its exec to its main window mapped and first painted (seen from
//    the display: the window is viewable and its pixels are no longer one flat colour), and
//    its resident memory at that moment; then until the window is whole (its whole picture
//    unchanged for a second: what is drawn after the first paint, the thumbnails and the web
//    view of a page when the window shows one, included), its memory then, with and without
//    the processes it started (the web engine's);
//  - the same per-user start without a window (the application object over the real
//    subsystems, the windows recorded), in a process of its own, to the end of its start;
//  - the bare database open (the program's database code on the same file), likewise.
// The profile: 100,000 pictures in 1,000 albums with their thumbnails stored and their files
// on disk (made once, in a temporary home, before the runs). Goals: at most 1 s and 250 MB for
// the program; for the optimised build, its window whole within 0.5 s and at most 150 MB then.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/rel/bench/startup/bench_startup [--pictures N]
//       [--albums N] [--runs N]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/net_core_seam.h"
#include "app/process_singletons.h"
#include "app/services_seam.h"
#include "app/subsystem_seams.h"
#include "app/tarvo_app.h"
#include "core/settings_table.h"
#include "database/live_db.h"
#include "platform/presence.h"
#include "platform/ui_dispatch.h"
#include "recording_seams.h"
#include "support/isolation.h"
#include "support/seeded_profile.h"
#include "support/test_support.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Resident memory of a process in MB, from /proc.
double RssMb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0;
}

// Resident memory of the processes `pid` started, and theirs (the web engine's), in MB.
double DescendantsRssMb(pid_t pid) {
    std::map<pid_t, pid_t> parents;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
        std::ifstream stat(entry.path() / "stat");
        const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(text.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        fields >> state >> parent;
        parents[std::atoi(name.c_str())] = parent;
    }
    double mb = 0;
    for (const auto& [child, parent] : parents) {
        for (pid_t p = parent; p > 1; p = parents.count(p) ? parents[p] : 0) {
            if (p == pid) {
                mb += RssMb(child);
                break;
            }
        }
    }
    return mb;
}

pid_t Spawn(const std::vector<std::string>& args, int* stdout_fd, int* stdin_fd) {
    int out[2] = {-1, -1};
    int in[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdout_fd && pipe(out) == 0) {
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
    }
    if (stdin_fd && pipe(in) == 0) {
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_addclose(&actions, in[1]);
    }
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (stdout_fd) {
        close(out[1]);
        *stdout_fd = out[0];
    }
    if (stdin_fd) {
        close(in[0]);
        *stdin_fd = in[1];
    }
    return pid;
}

int WaitExit(pid_t pid, int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    int status = 0;
    while (Clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// The main window on the display: a viewable top-level window titled "Tarvo" of at least
// 700 x 500 whose pixels show more than one colour.
class FrameWatch {
  public:
    FrameWatch() : display_(XOpenDisplay(nullptr)) {
        // A window listed by the tree query may be gone by the time it is asked about (the
        // program's short-lived windows): that is an answer, not a reason to end.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~FrameWatch() {
        if (display_) XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }
    // 0 none, 1 mapped, 2 mapped and painted.
    int State() {
        Window root_return, parent;
        Window* children = nullptr;
        unsigned count = 0;
        int best = 0;
        if (!XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children, &count)) return 0;
        for (unsigned i = 0; i < count && best < 2; ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(display_, children[i], &a) || a.map_state != IsViewable) continue;
            if (a.width < 700 || a.height < 500) continue;
            char* name = nullptr;
            const bool tarvo = XFetchName(display_, children[i], &name) && name && std::strcmp(name, "Tarvo") == 0;
            if (name) XFree(name);
            if (!tarvo) continue;
            const int state = Painted(children[i], a.width, a.height) ? 2 : 1;
            if (state > best) window_ = children[i];
            best = std::max(best, state);
        }
        if (children) XFree(children);
        return best;
    }

    // A digest of the whole picture of the window last seen painted; 0 when it cannot be read.
    std::uint64_t Digest() {
        XWindowAttributes a;
        if (!window_ || !XGetWindowAttributes(display_, window_, &a) || a.map_state != IsViewable) return 0;
        XImage* image = XGetImage(display_, window_, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
        if (!image) return 0;
        std::uint64_t digest = 1469598103934665603ull;
        for (int y = 0; y < a.height; ++y) {
            for (int x = 0; x < a.width; ++x) digest = (digest ^ XGetPixel(image, x, y)) * 1099511628211ull;
        }
        XDestroyImage(image);
        return digest;
    }

  private:
    // Two bands, the menu bar's and the status bar's: small reads, so that watching does not
    // keep the display server from serving the program.
    bool Painted(Window w, int width, int height) {
        std::set<unsigned long> colours;
        const int band = std::min(32, height / 2);
        for (int top : {0, height - band}) {
            XImage* image = XGetImage(display_, w, 0, top, width, band, AllPlanes, ZPixmap);
            if (!image) return false;
            for (int y = 0; y < band; y += 4) {
                for (int x = 0; x < width; x += 4) colours.insert(XGetPixel(image, x, y));
            }
            XDestroyImage(image);
        }
        return colours.size() >= 3;
    }
    Display* display_;
    Window window_ = 0;
};

struct Figure {
    double ms = 0;         // from exec
    double inside_ms = 0;  // from main() (child modes only)
    double rss_mb = 0;
    // The program only: until its window is whole (its picture unchanged for kSettledMs, the
    // web view included when the window shows one), its memory then, and that of the
    // processes it started (the web engine's); whole_ms 0 when it never settled.
    double whole_ms = 0;
    double whole_mb = 0;
    double engine_mb = 0;
};

// How long the window's picture must stay the same to count as whole, and how long after the
// first paint it may take.
constexpr int kSettledMs = 1000;
constexpr int kWholeWithinMs = 15000;

// When main() began (the child modes report their work from here).
Clock::time_point g_main_start;

void SayReady(bool ok) {
    std::printf(ok ? "ready %.1f\n" : "failed\n", MsSince(g_main_start));
    std::fflush(stdout);
}

// The real program: exec to its window mapped and painted; then a close request ends it.
bool RunProgram(const std::string& run_dir, Figure* figure, const std::string& program = TARVO_BINARY) {
    FrameWatch watch;
    if (!watch.ok()) {
        std::fprintf(stderr, "no display (run under xvfb-run)\n");
        return false;
    }
    const auto start = Clock::now();
    const pid_t pid = Spawn({program}, nullptr, nullptr);
    if (pid <= 0) return false;
    bool shown = false;
    while (MsSince(start) < 60000) {
        if (watch.State() == 2) {
            figure->ms = MsSince(start);
            figure->rss_mb = RssMb(pid);
            shown = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (shown) {
        // Until the window is whole: its picture stops changing (what comes after the first
        // paint, such as the thumbnails and a page's web view, included).
        std::uint64_t last = watch.Digest();
        double changed_ms = MsSince(start);
        while (MsSince(start) - changed_ms < kSettledMs && MsSince(start) - figure->ms < kWholeWithinMs) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            const std::uint64_t now = watch.Digest();
            if (now != last) {
                last = now;
                changed_ms = MsSince(start);
            }
        }
        if (MsSince(start) - changed_ms >= kSettledMs) {
            figure->whole_ms = changed_ms;
            figure->whole_mb = RssMb(pid);
            figure->engine_mb = DescendantsRssMb(pid);
        }
    }
    CSystemPresence other("Tarvo2", run_dir);
    other.SendCloseRequest();
    if (WaitExit(pid, 30000) != 0) std::fprintf(stderr, "the program did not end cleanly\n");
    return shown;
}

// A child mode of this program: starts, says "ready" on its output, and ends when its input
// closes.
bool RunChild(const std::vector<std::string>& mode, Figure* figure) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return false;
    self[n] = 0;
    int out = -1, in = -1;
    const auto start = Clock::now();
    std::vector<std::string> args = {self};
    args.insert(args.end(), mode.begin(), mode.end());
    const pid_t pid = Spawn(args, &out, &in);
    if (pid <= 0) return false;
    char buf[64] = {};
    const ssize_t got = read(out, buf, sizeof buf - 1);
    figure->ms = MsSince(start);
    figure->rss_mb = RssMb(pid);
    close(in);
    close(out);
    const bool ok = got > 0 && std::strncmp(buf, "ready", 5) == 0;
    if (ok) figure->inside_ms = std::atof(buf + 5);
    if (WaitExit(pid, 30000) != 0) std::fprintf(stderr, "%s did not end cleanly\n", mode[0].c_str());
    return ok;
}

void WaitForInputEnd() {
    char c;
    while (read(0, &c, 1) > 0) {
    }
}

// The per-user start with the windows recorded: what the program does before its window.
int ChildUserStart() {
    platform::QueueUiDispatcher ui;
    platform::SetUiDispatcher(&ui);
    CreateProcessSingletons();
    {
        RecordingSeams windows;
        windows.profiles = {testsupport::ProfileSeed().profile_id};
        NetCoreSeam net;
        DatabaseSeam database;
        PicturesSeam pictures;
        CollectionsSeam collections;
        ServicesSeam services;
        DesktopSeam desktop;
        AppSeams seams = windows.Seams();
        seams.net = &net;
        seams.database = &database;
        seams.pictures = &pictures;
        seams.collections = &collections;
        seams.services = &services;
        seams.desktop = &desktop;
        CTarvoApp app(seams, settings::DefaultEnvironment(), nullptr);
        services.SetGlobalOptions(&app.options());
        SayReady(app.InitInstance(std::vector<std::string>{}));
        WaitForInputEnd();
        ui.DrainPending();
        app.ExitInstance();
        ui.Shutdown();
    }
    platform::SetUiDispatcher(nullptr);
    DestroyProcessSingletons();
    return 0;
}

// The program's database code opening the profile's database (with its thumbnail store).
int ChildDatabaseOpen(const std::string& folder) {
    SayReady(OpenDatabase(folder, true) == 1);
    WaitForInputEnd();
    g_LiveDB.Disconnect();
    return 0;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The spread of the runs: "lowest-highest".
std::string Spread(const std::vector<double>& v) {
    if (v.empty()) return "-";
    const auto [low, high] = std::minmax_element(v.begin(), v.end());
    char text[64];
    std::snprintf(text, sizeof text, "%.0f-%.0f", *low, *high);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    g_main_start = Clock::now();
    if (argc > 1 && std::strcmp(argv[1], "--child-nothing") == 0) {
        SayReady(true);
        WaitForInputEnd();
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--child-user-start") == 0) return ChildUserStart();
    if (argc > 2 && std::strcmp(argv[1], "--child-db-open") == 0) return ChildDatabaseOpen(argv[2]);

    // The programs' sign-in asks no router of this machine's network to forward its port: a
    // network without one would hold the sign-in, and with it the window's status, for the
    // search's two seconds after the first paint.
    testsupport::UseOwnDiscoveryScope();
    testsupport::ProfileSeed seed;
    seed.albums = 1000;
    seed.pictures = 100000;
    seed.thumbnails = true;
    // A member's pictures are on his disk: a profile whose files are all missing would time
    // the program's search for what was deleted, not its start.
    seed.picture_files = true;
    int runs = 3;
    std::vector<std::string> others;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--pictures") == 0) seed.pictures = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--albums") == 0) seed.albums = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--program") == 0) others.push_back(argv[i + 1]);
    }
    testsupport::ScopedHome home;
    testsupport::SeededProfile profile;
    std::string error;
    const auto seeding = Clock::now();
    if (!testsupport::SeedProfile(seed, &profile, &error)) {
        std::fprintf(stderr, "cannot seed the profile: %s\n", error.c_str());
        return 1;
    }
    std::printf("profile: %d pictures in %d albums, thumbnails stored (seeded in %.1f s)\n", seed.pictures,
                seed.albums, MsSince(seeding) / 1000.0);
    // A first start makes what every later start finds (the program's own settings files).
    Figure warm;
    if (!RunProgram(home.home() + "/run", &warm)) {
        std::fprintf(stderr, "the program's window never showed\n");
        return 1;
    }

    std::vector<double> program_ms, program_mb, user_ms, user_in, user_mb, db_ms, db_in, db_mb, exec_ms;
    std::vector<double> whole_ms, whole_mb, engine_mb;
    int unsettled = 0;
    std::vector<std::vector<double>> other_ms(others.size()), other_mb(others.size());
    std::vector<std::vector<double>> other_whole(others.size()), other_whole_mb(others.size()),
        other_engine_mb(others.size());
    for (int r = 0; r < runs; ++r) {
        Figure f;
        if (RunProgram(home.home() + "/run", &f)) {
            program_ms.push_back(f.ms);
            program_mb.push_back(f.rss_mb);
            if (f.whole_ms > 0) {
                whole_ms.push_back(f.whole_ms);
                whole_mb.push_back(f.whole_mb);
                engine_mb.push_back(f.engine_mb);
            } else {
                ++unsettled;
            }
        }
        f = Figure();
        for (std::size_t o = 0; o < others.size(); ++o) {
            if (RunProgram(home.home() + "/run", &f, others[o])) {
                other_ms[o].push_back(f.ms);
                other_mb[o].push_back(f.rss_mb);
                if (f.whole_ms > 0) {
                    other_whole[o].push_back(f.whole_ms);
                    other_whole_mb[o].push_back(f.whole_mb);
                    other_engine_mb[o].push_back(f.engine_mb);
                }
            }
            f = Figure();
        }
        if (RunChild({"--child-user-start"}, &f)) {
            user_ms.push_back(f.ms);
            user_in.push_back(f.inside_ms);
            user_mb.push_back(f.rss_mb);
        }
        if (RunChild({"--child-db-open", profile.data_folder}, &f)) {
            db_ms.push_back(f.ms);
            db_in.push_back(f.inside_ms);
            db_mb.push_back(f.rss_mb);
        }
        if (RunChild({"--child-nothing"}, &f)) exec_ms.push_back(f.ms);
    }
    std::printf("\nmedian of %d runs                 from exec (ms)  inside main (ms)  RSS (MB)\n", runs);
    std::printf("program: to its window painted         %8.1f                     %8.1f\n", Median(program_ms),
                Median(program_mb));
    std::printf("program: to its window whole           %8.1f                     %8.1f (+ %.1f MB of the processes it "
                "started)\n",
                Median(whole_ms), Median(whole_mb), Median(engine_mb));
    if (unsettled > 0)
        std::printf("  (%d run(s) whose window still changed %d s after the first paint left out)\n", unsettled,
                    kWholeWithinMs / 1000);
    for (std::size_t o = 0; o < others.size(); ++o) {
        std::printf("--program %zu: to its window painted     %8.1f                     %8.1f\n", o + 1,
                    Median(other_ms[o]), Median(other_mb[o]));
        std::printf("--program %zu: to its window whole       %8.1f                     %8.1f (+ %.1f MB of the processes "
                    "it started)\n",
                    o + 1, Median(other_whole[o]), Median(other_whole_mb[o]), Median(other_engine_mb[o]));
    }
    std::printf("spread of the runs (lowest-highest): program painted %s ms %s MB, whole %s ms %s MB\n",
                Spread(program_ms).c_str(), Spread(program_mb).c_str(), Spread(whole_ms).c_str(),
                Spread(whole_mb).c_str());
    for (std::size_t o = 0; o < others.size(); ++o) {
        std::printf("  --program %zu painted %s ms %s MB, whole %s ms %s MB\n", o + 1, Spread(other_ms[o]).c_str(),
                    Spread(other_mb[o]).c_str(), Spread(other_whole[o]).c_str(), Spread(other_whole_mb[o]).c_str());
    }
    std::printf("per-user start, no window              %8.1f          %8.1f   %8.1f\n", Median(user_ms),
                Median(user_in), Median(user_mb));
    std::printf("bare database open                     %8.1f          %8.1f   %8.1f\n", Median(db_ms),
                Median(db_in), Median(db_mb));
    std::printf("(this benchmark's own exec, no work    %8.1f)\n", Median(exec_ms));
    const double p = Median(program_ms), u = Median(user_ms);
    std::printf("\nprogram / per-user start: %.2f (time from exec), %.2f (RSS)\n", u > 0 ? p / u : 0,
                Median(user_mb) > 0 ? Median(program_mb) / Median(user_mb) : 0);
    std::printf("per-user start / database open, inside main: %.2f\n",
                Median(db_in) > 0 ? Median(user_in) / Median(db_in) : 0);
    for (std::size_t o = 0; o < others.size(); ++o) {
        const double q = Median(other_ms[o]);
        std::printf("program / --program %zu: %.2f (time from exec), %.2f (RSS)\n", o + 1, q > 0 ? p / q : 0,
                    Median(other_mb[o]) > 0 ? Median(program_mb) / Median(other_mb[o]) : 0);
    }
    const double w = Median(whole_ms), wm = Median(whole_mb), all_mb = wm + Median(engine_mb);
    std::printf("goals for the program: time %.0f of at most 1000 ms (%s), RSS %.0f of at most 250 MB (%s)\n", p,
                p <= 1000 ? "met" : "missed", Median(program_mb), Median(program_mb) <= 250 ? "met" : "missed");
    std::printf("goals once the window is whole: time %.0f of at most 1000 ms (%s), RSS %.0f of at most 250 MB (%s), "
                "%.0f MB with the processes it started (%s)\n",
                w, w > 0 && w <= 1000 ? "met" : "missed", wm, wm > 0 && wm <= 250 ? "met" : "missed", all_mb,
                all_mb > 0 && all_mb <= 250 ? "met" : "missed");
    std::printf("goals for the optimised build, the window whole: time %.0f of at most 500 ms (%s), RSS %.0f of at most "
                "150 MB (%s)\n",
                w, w > 0 && w <= 500 ? "met" : "missed", wm, wm > 0 && wm <= 150 ? "met" : "missed");
    return 0;
}
