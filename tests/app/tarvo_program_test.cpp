// End-to-end runs of the real program under the test display, with a temporary home.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>
#include <wx/uiaction.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/live_option.h"
#include "platform/presence.h"
#include "platform/registry.h"
#include "platform/xdg.h"
#include "support/database_file.h"
#include "support/gui_test_support.h"
#include "support/router_double.h"
#include "support/seeded_profile.h"
#include "support/service_double.h"
#include "support/test_support.h"

extern char** environ;

namespace {

// Deadlines end only failing waits: they are generous, since the program runs under the
// sanitizers beside other tests, on small machines too.
bool WaitFor(const std::function<bool()>& cond, int timeout_ms = 60000) { return testsupport::WaitUntil(cond, timeout_ms); }
std::string Run(const std::string& command) { return testsupport::CommandOutput(command); }

// Every program a test started. A failed check returns from the test while its program may still
// run, holding the test's output open, and ctest would then wait for it until its time-out:
// whatever is left is killed when the test program ends.
std::vector<pid_t>& Started() {
    static std::vector<pid_t> pids;
    return pids;
}

class KillLeftovers : public ::testing::Environment {
  public:
    void TearDown() override {
        for (pid_t pid : Started()) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
            }
        }
    }
};
const ::testing::Environment* const kLeftovers = ::testing::AddGlobalTestEnvironment(new KillLeftovers);

pid_t Start(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string exe = TARVO_BINARY;
    argv.push_back(exe.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    Started().push_back(pid);
    return pid;
}

// Exit status, or -1 when the process did not end in time (it is then killed).
int WaitExit(pid_t pid, int timeout_ms = 60000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// True when the main window "Tarvo" is mapped on the display.
bool FrameViewable() {
    FILE* p = popen("xwininfo -name Tarvo 2>/dev/null", "r");
    if (!p) return false;
    char buf[512];
    bool viewable = false;
    while (fgets(buf, sizeof buf, p)) {
        if (std::string(buf).find("Map State: IsViewable") != std::string::npos) viewable = true;
    }
    pclose(p);
    return viewable;
}

// A shown top-level window titled "Tarvo" (the main window, or the profile chooser), or with
// another title.
struct ShownWindow {
    std::string id;
    int x = 0, y = 0, width = 0, height = 0;
};

std::vector<ShownWindow> ShownTarvoWindows(const std::string& title = "Tarvo") {
    std::vector<ShownWindow> shown;
    std::istringstream children(Run("xwininfo -root -children 2>/dev/null"));
    for (std::string line; std::getline(children, line);) {
        if (line.find("\"" + title + "\":") == std::string::npos) continue;
        std::istringstream words(line);
        ShownWindow w;
        words >> w.id;
        const std::string info = Run("xwininfo -id " + w.id + " 2>/dev/null");
        if (info.find("Map State: IsViewable") == std::string::npos) continue;
        auto number = [&info](const char* label) {
            const std::size_t at = info.find(label);
            return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + std::strlen(label));
        };
        w.x = number("Absolute upper-left X:");
        w.y = number("Absolute upper-left Y:");
        w.width = number("Width:");
        w.height = number("Height:");
        shown.push_back(w);
    }
    return shown;
}

// The main window is far larger than the chooser.
bool IsMainWindow(const ShownWindow& w) { return w.width >= 700 && w.height >= 500; }

std::optional<ShownWindow> ShownOne(bool main_window) {
    const auto shown = ShownTarvoWindows();
    if (shown.size() != 1 || IsMainWindow(shown[0]) != main_window) return std::nullopt;
    return shown[0];
}

void Pause(int ms) { gui_test::PumpUntil([] { return false; }, ms); }

// Types into `w` as the user would: the pointer over it gives it the keyboard (the test display
// runs no window manager).
void TypeInto(const ShownWindow& w, const std::function<void(wxUIActionSimulator&)>& keys) {
    wxUIActionSimulator sim;
    sim.MouseMove(w.x + w.width / 2, w.y + w.height / 2);
    Pause(300);
    keys(sim);
    Pause(300);
}

// File > Sign In With a Different Username... of the main window, by its accelerator.
void ChooseSwitchUser(const ShownWindow& frame) {
    TypeInto(frame, [](wxUIActionSimulator& sim) { sim.Char('d', wxMOD_CONTROL); });
}

bool Running(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

void AddProfile(const std::string& id, const std::string& user_name) {
    CLiveOption store;
    ASSERT_TRUE(store.Open("Software\\Qarn\\Tarvo\\1.5\\" + id));
    store.Register("ClientGUID", "Network", CLiveOption::kTypeString);
    store.Register("Username", "Profile", CLiveOption::kTypeString);
    store.Register("ScreenName", "Profile", CLiveOption::kTypeString);
    store.SetString("ClientGUID", id);
    store.SetString("Username", user_name);
    store.SetString("ScreenName", user_name);
    // No password is remembered: with AutoLogin on the start would ask for one.
    store.Register("AutoLogin", "Application", CLiveOption::kTypeDword);
    store.SetInt("AutoLogin", 0);
    store.Flush();
    store.Close();
}

// A profile to start, so that the program goes straight to its main window (a first start
// opens account creation).
void AddOneProfile() { AddProfile("0123456789ABCDEF0123456789ABCDEF", "first"); }

}  // namespace

TEST(TarvoProcess, StartsShowsItsWindowWritesSettingsAndEndsOnACloseRequest) {
    testsupport::ScopedHome home;
    AddOneProfile();
    pid_t pid = Start({});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WaitFor(FrameViewable)) << "the main window never showed";

    CSystemPresence other("Tarvo2", home.home() + "/run");
    EXPECT_TRUE(other.SendCloseRequest());
    EXPECT_EQ(WaitExit(pid), 0);
    EXPECT_FALSE(FrameViewable());

    const std::string global = testsupport::ReadFile(home.config() + "/Qarn/Tarvo/1.5/global.reg");
    EXPECT_EQ(global.rfind("Windows Registry Editor Version 5.00\n", 0), 0u) << global;
    // The machine's id among the values of the global section (the section holds other values too).
    const std::size_t section = global.find("[HKEY_CURRENT_USER\\Software\\Qarn\\Tarvo\\1.5\\Global]\n");
    ASSERT_NE(section, std::string::npos) << global;
    const std::size_t machine = global.find("\n\"MachineGUID\"=\"", section);
    EXPECT_LT(machine, global.find("\n[", section + 1)) << global;
    platform::RegKey root;
    ASSERT_TRUE(platform::RegKey::Open(platform::RegRoot::kCurrentUser, "Software\\Qarn\\Tarvo\\1.5", false, &root));
    bool profile = false;
    for (const auto& k : root.SubKeyNames()) profile = profile || k.size() == 32;
    EXPECT_TRUE(profile) << "a profile store was written";
}

// Without any profile the program opens account creation, and a close request ends it there.
TEST(TarvoProcess, AFirstStartOpensAccountCreation) {
    testsupport::ScopedHome home;
    pid_t pid = Start({});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WaitFor([] { return ShownTarvoWindows("Tarvo Network").size() == 1; }))
        << "no registration form at the first start";
    EXPECT_FALSE(FrameViewable()) << "no main window without a profile";
    ASSERT_TRUE(CSystemPresence("Tarvo2", home.home() + "/run").SendCloseRequest());
    EXPECT_EQ(WaitExit(pid), 0);
}

TEST(TarvoProcess, StartupStaysHiddenUntilASecondStartBringsItUp) {
    testsupport::ScopedHome home;
    AddOneProfile();
    pid_t first = Start({"/startup"});
    ASSERT_GT(first, 0);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    // Hidden in the tray; with no tray (as on the test display) minimised instead, so that the
    // window can still be reached: it then maps with the iconic initial state.
    EXPECT_TRUE(!FrameViewable() || ::Run("xprop -name Tarvo WM_HINTS 2>/dev/null").find("Iconic") != std::string::npos)
        << "/startup keeps the window out of the way";

    pid_t second = Start({});
    ASSERT_GT(second, 0);
    EXPECT_EQ(WaitExit(second), 0) << "the second start hands over and ends";
    EXPECT_TRUE(WaitFor(FrameViewable)) << "the hand-over brought the first instance's window up";

    kill(first, SIGTERM);
    EXPECT_EQ(WaitExit(first), 0);
}

TEST(TarvoProcess, WithoutItsGuardItSaysWhyAndATermSignalClosesTheBox) {
    testsupport::ScopedHome home;
    ASSERT_TRUE(testsupport::WriteFile(home.home() + "/run/Tarvo2", "in the way"));
    pid_t pid = Start({});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WaitFor(FrameViewable)) << "the box saying why never showed";
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid), 0) << "the box closes and the program ends cleanly";
    EXPECT_FALSE(FrameViewable());
    EXPECT_FALSE(platform::IsRegularFile(home.config() + "/Qarn/Tarvo/1.5/global.reg")) << "nothing started";
}

// The switch closes the main window and, in the same process, starts the profile chosen next
// and shows a new main window through the chooser. With one profile the switch goes to account
// creation, and giving that up ends the program.
TEST(TarvoProcess, SwitchUserReopensTheMainWindowInTheSameProcess) {
    {
        SCOPED_TRACE("one profile");
        testsupport::ScopedHome home;
        AddOneProfile();
        pid_t pid = Start({});
        ASSERT_GT(pid, 0);
        std::optional<ShownWindow> before;
        ASSERT_TRUE(WaitFor([&] { return (before = ShownOne(true)).has_value(); })) << "the main window never showed";
        ChooseSwitchUser(*before);
        std::vector<ShownWindow> form;
        EXPECT_TRUE(WaitFor([&] { return (form = ShownTarvoWindows("Tarvo Network")).size() == 1; }))
            << "no registration form after the switch";
        EXPECT_TRUE(Running(pid));
        if (form.size() == 1) TypeInto(form[0], [](wxUIActionSimulator& sim) { sim.Char(WXK_ESCAPE); });
        // Closing the form ends the program here, so it asks first; Yes (the default) ends it.
        std::vector<ShownWindow> question;
        EXPECT_TRUE(WaitFor([&] { return (question = ShownTarvoWindows("Confirm")).size() == 1; }))
            << "closing the form did not ask";
        if (question.size() == 1) TypeInto(question[0], [](wxUIActionSimulator& sim) { sim.Char(WXK_RETURN); });
        EXPECT_EQ(WaitExit(pid), 0) << "giving up the account ends the program";
    }
    {
        SCOPED_TRACE("two profiles");
        testsupport::ScopedHome home;
        AddProfile("0123456789ABCDEF0123456789ABCDEF", "first");
        AddProfile("FEDCBA9876543210FEDCBA9876543210", "second");
        pid_t pid = Start({});
        ASSERT_GT(pid, 0);
        std::optional<ShownWindow> chooser;
        ASSERT_TRUE(WaitFor([&] { return (chooser = ShownOne(false)).has_value(); })) << "no chooser at the start";
        TypeInto(*chooser, [](wxUIActionSimulator& sim) { sim.Char(WXK_RETURN); });
        std::optional<ShownWindow> before;
        ASSERT_TRUE(WaitFor([&] { return (before = ShownOne(true)).has_value(); })) << "the main window never showed";
        ChooseSwitchUser(*before);
        EXPECT_TRUE(WaitFor([&] { return (chooser = ShownOne(false)).has_value(); })) << "no chooser on the switch";
        if (chooser) TypeInto(*chooser, [](wxUIActionSimulator& sim) { sim.Char(WXK_RETURN); });
        std::optional<ShownWindow> after;
        EXPECT_TRUE(WaitFor([&] { return (after = ShownOne(true)) && after->id != before->id; }))
            << "no new main window after the switch";
        EXPECT_TRUE(Running(pid));
        ASSERT_TRUE(CSystemPresence("Tarvo2", home.home() + "/run").SendCloseRequest());
        EXPECT_EQ(WaitExit(pid), 0);
    }
}

namespace {

struct LastLine : platform::IPresenceEventHandler {
    std::mutex m;
    std::vector<std::string> lines;
    void OnCommandLine(const std::string& text) override {
        std::lock_guard<std::mutex> l(m);
        lines.push_back(text);
    }
    void OnCloseRequest() override {}
};

}  // namespace

TEST(TarvoProcess, ArgumentsReachTheRunningInstanceAsGiven) {
    testsupport::ScopedHome home;
    CSystemPresence first("Tarvo2", home.home() + "/run");
    LastLine rec;
    ASSERT_TRUE(first.Create());
    first.SetHandler(&rec);
    struct Case {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"/tmp/caf\xe9 \xff\xfe.tro"}, "/tmp/caf\xe9 \xff\xfe.tro"},
        {{"/media/stick -unregister", "b.tro"}, "/media/stick -unregister b.tro"},
    };
    for (const auto& c : cases) {
        pid_t pid = Start(c.args);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(WaitExit(pid), 0) << c.line;
        std::lock_guard<std::mutex> l(rec.m);
        ASSERT_FALSE(rec.lines.empty()) << c.line;
        EXPECT_EQ(rec.lines.back(), c.line);
    }
}

TEST(TarvoProcess, ATermSignalEndsAStartThatWaitsOnABusyDatabase) {
    testsupport::ScopedHome home;
    AddOneProfile();
    pid_t pid = Start({});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitFor(FrameViewable));
    ASSERT_TRUE(CSystemPresence("Tarvo2", home.home() + "/run").SendCloseRequest());
    ASSERT_EQ(WaitExit(pid), 0);

    std::string db;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home.data())) {
        if (e.path().filename() == "tarvo.db") db = e.path().string();
    }
    ASSERT_FALSE(db.empty());
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK) << "another program writes";

    pid = Start({});
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // into the start-up
    const auto sent = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    const int code = WaitExit(pid, 8000);
    EXPECT_TRUE(code == 0 || code == 128 + SIGTERM) << "ended by the signal, not after the wait: " << code;
    printf("ended %lld ms after the signal\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - sent).count()));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
}

// A signal that comes while the toolkit is still starting is not lost: the start is closed as
// soon as the application can take the request (the test allows far more for a busy machine).
TEST(TarvoProcess, ATermSignalDuringTheToolkitsStartEndsTheProgram) {
    testsupport::ScopedHome home;
    pid_t pid = Start({});
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const auto sent = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    const int code = WaitExit(pid, 8000);
    EXPECT_TRUE(code == 0 || code == 128 + SIGTERM) << code;
    printf("ended %lld ms after the signal\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - sent).count()));
    EXPECT_FALSE(FrameViewable());
}

namespace {

// The program beside the service double's CA, which it then trusts in place of the system's
// store: a link (or copy) of the program in a folder of the temporary home.
std::string ProgramTrusting(const testsupport::ScopedHome& home, const std::string& ca_file) {
    const std::string folder = home.home() + "/program";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::string exe = folder + "/tarvo";
    std::filesystem::create_hard_link(TARVO_BINARY, exe, ec);
    if (ec) std::filesystem::copy_file(TARVO_BINARY, exe, ec);
    std::filesystem::copy_file(ca_file, folder + "/ca-bundle.crt", ec);
    return exe;
}

pid_t StartProgram(const std::string& exe) {
    std::string copy = exe;
    char* argv[] = {copy.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
    Started().push_back(pid);
    return pid;
}

std::string PeerInviteAction(const std::string& sender_guid) {
    return "<Action><PeerInvite><InviteType>0000</InviteType><InviteMessage>Look</InviteMessage>"
           "<Sender><ClientGUID>" +
           sender_guid +
           "</ClientGUID><MachineGUID>B1B1B1B1B1B1B1B1B1B1B1B1B1B1B1B1</MachineGUID><Username>bob</Username>"
           "<Alias>Bob</Alias><ProfileName>b</ProfileName></Sender><InviteContentContainer>"
           "<GUID>A1A1A1A1A1A1A1A1A1A1A1A1A1A1A1A1</GUID><Name>Trip</Name><Type>0002</Type><Rating>0001</Rating>"
           "</InviteContentContainer><ClientCoupon>C1</ClientCoupon><WebPresenceURL/>"
           "<DateTime>20260101 10:00:00</DateTime></PeerInvite></Action>";
}

}  // namespace

// A home with a service double and a routing-server double, and a profile seeded there that
// signs in at start (AutoLogin with a remembered password): its program, started, trusts the
// double's CA.
struct SigningInProfile {
    testsupport::ScopedHome home;
    testsupport::RouterDouble router;
    std::unique_ptr<testsupport::ServiceDouble> service;
    testsupport::SeededProfile profile;

    // False, with why, when a double or the seed failed.
    bool Make(std::string* why) {
        std::filesystem::create_directories(home.home() + "/service");
        service = std::make_unique<testsupport::ServiceDouble>(home.home() + "/service");
        if (!service->ok() || !router.ok()) return *why = "no service or routing double", false;
        service->SetRouterPort(router.port());
        testsupport::ProfileSeed seed;
        seed.user_name = "seeded";
        seed.password = "secret";
        seed.auto_login = true;
        seed.global_texts = {{"NetworkDirectoryURL", service->DirectoryUrl()},
                             {"ServerURL", service->ServerUrl()}};
        return testsupport::SeedProfile(seed, &profile, why);
    }
    // Starts the program and waits until it signed in and linked to the routing server; its
    // process, or -1 (with why).
    pid_t StartSignedIn(std::string* why) {
        const pid_t pid = StartProgram(ProgramTrusting(home, service->CaFile()));
        if (pid <= 0) return *why = "not started", -1;
        if (!WaitFor([&] { return service->CountRequests("ClientLogin") > 0; }))
            return *why = "no sign-in", -1;
        if (!router.WaitForNegotiations(1, 20)) return *why = "no link to the routing server", -1;
        return pid;
    }
};

// A profile with AutoLogin and a remembered password signs in at start: the service hears the
// sign-in, the routing server gets a link; the ping fetches a queued
// invitation into the inbox; a close request signs out and ends the program.
TEST(TarvoProcess, ASeededProfileSignsInPingsAndSignsOutOnAClose) {
    SigningInProfile rig;
    std::string why;
    ASSERT_TRUE(rig.Make(&why)) << why;
    testsupport::ServiceDouble& service = *rig.service;
    std::string directory = service.DefaultDirectory();
    const std::string ping = "<Ping>60</Ping>";
    ASSERT_NE(directory.find(ping), std::string::npos);
    directory.replace(directory.find(ping), ping.size(), "<Ping>1</Ping>");
    service.SetDirectory(directory);

    const pid_t pid = rig.StartSignedIn(&why);
    ASSERT_GT(pid, 0) << why;
    service.AddPendingAction(service.GuidOf("seeded"), 6, "", PeerInviteAction("B0B0B0B0B0B0B0B0B0B0B0B0B0B0B0B0"));
    EXPECT_TRUE(WaitFor([&] {
        return testsupport::CountRows(rig.profile.database_file, "InBox", "INSndrG = 'C1'") == 1;
    })) << "the ping did not bring the invitation into the inbox";

    ASSERT_TRUE(CSystemPresence("Tarvo2", rig.home.home() + "/run").SendCloseRequest());
    EXPECT_EQ(WaitExit(pid), 0);
    EXPECT_EQ(service.CountRequests("ClientLogoff"), 1) << "the close signs out";
}

// A signal while the program signs out (the service holds the answer to its sign-off) ends the
// sign-out at once, as its time-out would, and the program in order (status 0): a sign-out
// from a close request, from the Sign Out command, or from a first signal (the second one then
// ends it: it once waited out the sign-out's whole time-out).
TEST(TarvoProcess, ASignalWhileSigningOutEndsTheSignOutAndTheProgramInOrder) {
    enum How { kCloseRequest, kSignOutCommand, kFirstSignal };
    for (const How how : {kCloseRequest, kSignOutCommand, kFirstSignal}) {
        SCOPED_TRACE(how == kCloseRequest     ? "close request"
                     : how == kSignOutCommand ? "Sign Out command"
                                              : "signal");
        SigningInProfile rig;
        std::string why;
        ASSERT_TRUE(rig.Make(&why)) << why;
        const pid_t pid = rig.StartSignedIn(&why);
        ASSERT_GT(pid, 0) << why;
        rig.service->HoldLogoffs(true);
        if (how == kSignOutCommand) {
            std::optional<ShownWindow> frame;
            ASSERT_TRUE(WaitFor([&] { return (frame = ShownOne(true)).has_value(); })) << "no main window";
            TypeInto(*frame, [](wxUIActionSimulator& sim) { sim.Char('o', wxMOD_ALT); });  // Sign Out
        } else if (how == kCloseRequest) {
            ASSERT_TRUE(CSystemPresence("Tarvo2", rig.home.home() + "/run").SendCloseRequest());
        } else {
            kill(pid, SIGTERM);
        }
        // The dialog sends the sign-off as it opens; the service holds its answer.
        ASSERT_TRUE(WaitFor([] { return ShownTarvoWindows("Signing Out").size() == 1; }))
            << "no sign-out dialog";
        const auto sent = std::chrono::steady_clock::now();
        kill(pid, SIGTERM);
        EXPECT_EQ(WaitExit(pid, 60000), 0) << "not ended in order";
        printf("ended %lld ms after the signal\n",
               static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - sent)
                                          .count()));
        rig.service->HoldLogoffs(false);
        EXPECT_TRUE(ShownTarvoWindows().empty());
    }
}

// Profile A watches a folder; after a switch to profile B a new picture in A's folder must not
// reach B's database (the folder watcher is process-wide).
TEST(TarvoProcess, AfterASwitchTheFirstProfilesFolderChangesStayOutOfTheSecondsDatabase) {
    testsupport::ScopedHome home;
    const std::string watched = home.home() + "/a-pictures";
    testsupport::ProfileSeed a;
    a.profile_id = "5EED00000000000000000000000000A1";
    a.user_name = "anna";
    a.watched_folders = {watched};
    testsupport::ProfileSeed b;
    b.profile_id = "5EED00000000000000000000000000B2";
    b.user_name = "bert";
    testsupport::SeededProfile pa, pb;
    std::string error;
    ASSERT_TRUE(testsupport::SeedProfile(a, &pa, &error)) << error;
    ASSERT_TRUE(testsupport::SeedProfile(b, &pb, &error)) << error;
    auto write_picture = [&](const std::string& name) {
        const auto& jpeg = testsupport::SeededJpeg();
        return testsupport::WriteFile(watched + "/" + name, std::string(jpeg.begin(), jpeg.end()));
    };
    auto files_named = [](const std::string& db, const std::string& name) {
        return testsupport::CountRows(db, "FileInfo", "FI_Name = '" + name + "'");
    };

    const pid_t pid = Start({});
    ASSERT_GT(pid, 0);
    std::optional<ShownWindow> chooser;
    ASSERT_TRUE(WaitFor([&] { return (chooser = ShownOne(false)).has_value(); })) << "no chooser at the start";
    TypeInto(*chooser, [](wxUIActionSimulator& sim) { sim.Char(WXK_RETURN); });  // anna
    std::optional<ShownWindow> before;
    ASSERT_TRUE(WaitFor([&] { return (before = ShownOne(true)).has_value(); })) << "anna's window never showed";
    ASSERT_TRUE(write_picture("first.jpg"));
    EXPECT_TRUE(WaitFor([&] { return files_named(pa.database_file, "first.jpg") == 1; }))
        << "anna's folder is not watched";

    ChooseSwitchUser(*before);
    ASSERT_TRUE(WaitFor([&] { return (chooser = ShownOne(false)).has_value(); })) << "no chooser on the switch";
    TypeInto(*chooser, [](wxUIActionSimulator& sim) {
        sim.Char(WXK_DOWN);
        sim.Char(WXK_RETURN);
    });  // bert
    std::optional<ShownWindow> after;
    ASSERT_TRUE(WaitFor([&] { return (after = ShownOne(true)) && after->id != before->id; }))
        << "bert's window never showed";
    ASSERT_TRUE(write_picture("second.jpg"));
    Pause(3000);  // the watcher's time to report, were it still watching

    ASSERT_TRUE(CSystemPresence("Tarvo2", home.home() + "/run").SendCloseRequest());
    EXPECT_EQ(WaitExit(pid), 0);
    EXPECT_EQ(0, files_named(pb.database_file, "second.jpg")) << "anna's folder change reached bert's database";
    EXPECT_EQ(0, testsupport::CountRows(pb.database_file, "FileInfo")) << "bert's database is unchanged";
}

namespace {

// An invitation file in the home that no reader takes.
std::string BadDocument(const testsupport::ScopedHome& home, const std::string& name) {
    const std::string path = home.home() + "/" + name;
    EXPECT_TRUE(testsupport::WriteFile(path, "not an invitation"));
    return path;
}

long long MsSince(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from).count();
}

// The program's error boxes and dialogs: shown windows titled `title` other than the main window.
std::size_t ShownBoxes(const std::string& title = "Tarvo") {
    std::size_t n = 0;
    for (const ShownWindow& w : ShownTarvoWindows(title)) n += !IsMainWindow(w);
    return n;
}

}  // namespace

// SIGTERM and SIGINT end the program in order, with status 0 and its settings written, from
// each state a user reaches: the account form of a first start, the main window, a modal
// dialog over it, and two error boxes, the second handed over by a second start while the
// first was open (the second start is answered at once, not when the box closes).
TEST(TarvoProcess, ATermOrInterruptSignalEndsTheProgramInOrderFromEveryState) {
    struct Case {
        const char* state;
        int signo;
        bool profile;
        bool bad_document;  // started with a bad invitation file
        std::function<bool(const testsupport::ScopedHome&)> reach;
    };
    const Case cases[] = {
        {"account form", SIGINT, false, false,
         [](const testsupport::ScopedHome&) { return WaitFor([] { return ShownTarvoWindows("Tarvo Network").size() == 1; }); }},
        {"main window", SIGTERM, true, false, [](const testsupport::ScopedHome&) { return WaitFor(FrameViewable); }},
        {"a modal dialog over the main window", SIGINT, true, false,
         [](const testsupport::ScopedHome&) {
             std::optional<ShownWindow> frame;
             if (!WaitFor([&] { return (frame = ShownOne(true)).has_value(); })) return false;
             TypeInto(*frame, [](wxUIActionSimulator& sim) { sim.Char('i', wxMOD_ALT); });  // Sign In...
             return WaitFor([] { return ShownBoxes("Tarvo Sign In") == 1; });
         }},
        {"nested error boxes", SIGTERM, true, true,
         [](const testsupport::ScopedHome& home) {
             if (!WaitFor([] { return FrameViewable() && ShownBoxes() == 1; })) return false;
             const auto began = std::chrono::steady_clock::now();
             const pid_t second = Start({BadDocument(home, "second.tro")});
             const int code = WaitExit(second, 60000);
             printf("the second start ended %lld ms after it began\n", MsSince(began));
             EXPECT_EQ(code, 0);
             EXPECT_LT(MsSince(began), 20000) << "the second start waited for the first box";
             return WaitFor([] { return ShownBoxes() == 2; });
         }},
        // Each box is ended in turn, once the one inside it has returned: seconds, not the
        // moment a close usually takes.
        {"201 nested error boxes", SIGTERM, true, true,
         [](const testsupport::ScopedHome& home) {
             if (!WaitFor([] { return FrameViewable() && ShownBoxes() == 1; })) return false;
             CSystemPresence first("Tarvo2", home.home() + "/run");
             for (int i = 0; i < 200; ++i) {
                 if (!first.SendCommandLine(BadDocument(home, "more" + std::to_string(i) + ".tro"))) return false;
             }
             return WaitFor([] { return ShownBoxes() == 201; }, 180000);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        testsupport::ScopedHome home;
        if (c.profile) AddOneProfile();
        std::vector<std::string> args;
        if (c.bad_document) args.push_back(BadDocument(home, "first.tro"));
        const pid_t pid = Start(args);
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(c.reach(home)) << "the state was not reached";
        const auto sent = std::chrono::steady_clock::now();
        kill(pid, c.signo);
        EXPECT_EQ(WaitExit(pid, 15000), 0);
        printf("%s: ended %lld ms after signal %d\n", c.state, MsSince(sent), c.signo);
        if (c.profile) {
            // The user's settings are written at the end of the per-user shutdown, the
            // window's place among them.
            EXPECT_NE(testsupport::ReadFile(home.config() + "/Qarn/Tarvo/1.5/0123456789abcdef0123456789abcdef.reg")
                          .find("\"WindowPosition\""),
                      std::string::npos)
                << "the user's settings were not written";
        }
        EXPECT_TRUE(ShownTarvoWindows().empty());
    }
}

namespace {

// The processes whose parent is `pid`, from /proc.
std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = testsupport::ReadFile(entry.path().string() + "/stat");
        const std::size_t paren = stat.rfind(')');  // the command name may hold anything
        if (paren == std::string::npos) continue;
        std::istringstream rest(stat.substr(paren + 1));
        std::string state;
        pid_t parent = 0;
        if (rest >> state >> parent && parent == pid) children.push_back(std::stoi(name));
    }
    return children;
}

// A field of /proc/<pid>/status that holds a signal mask ("SigBlk", "SigIgn").
std::uint64_t SignalMask(pid_t pid, const std::string& field) {
    std::istringstream status(testsupport::ReadFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1), nullptr, 16);
    }
    return 0;
}

// Running, not ended (an ended process whose parent went is a zombie until it is reaped).
bool Alive(pid_t pid) {
    const std::string stat = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

}  // namespace

// What the program starts (here the web engine's processes) starts with SIGTERM and SIGINT
// neither blocked nor ignored, so that it can be ended as any program can; and it ends with
// the program. The engine starts only for a web page that is shown: the first start's account
// form plays its "How Tarvo Works" movie in one (the movie's button follows the five fields).
TEST(TarvoProcess, WhatTheProgramStartsCanBeEndedBySignalsAndEndsWithIt) {
    testsupport::ScopedHome home;
    const pid_t pid = Start({});
    ASSERT_GT(pid, 0);
    std::vector<ShownWindow> form;
    ASSERT_TRUE(WaitFor([&] { return (form = ShownTarvoWindows("Tarvo Network")).size() == 1; }))
        << "no account form at the first start";
    // The engine's libraries are loaded with its first view, not at the start (a sanitizer
    // build links them).
    auto engine_mapped = [pid] {
#ifdef TARVO_WEBENGINE_LINKED
        return pid > 0;
#else
        return testsupport::ReadFile("/proc/" + std::to_string(pid) + "/maps").find("libtarvo_webengine") !=
               std::string::npos;
#endif
    };
#ifndef TARVO_WEBENGINE_LINKED
    EXPECT_FALSE(engine_mapped()) << "the web engine was loaded before a page was shown";
#endif
    TypeInto(form[0], [](wxUIActionSimulator& sim) {
        for (int i = 0; i < 5; ++i) sim.Char(WXK_TAB);
        sim.Char(WXK_SPACE);
    });
    std::vector<pid_t> children;
    ASSERT_TRUE(WaitFor([&] { return !(children = ChildrenOf(pid)).empty(); })) << "the program started nothing";
    EXPECT_TRUE(engine_mapped());
    constexpr std::uint64_t kTermAndInt = (1ull << (SIGTERM - 1)) | (1ull << (SIGINT - 1));
    for (pid_t child : children) {
        const std::string what = testsupport::ReadFile("/proc/" + std::to_string(child) + "/comm");
        EXPECT_EQ(SignalMask(child, "SigBlk") & kTermAndInt, 0u) << what << " has them blocked";
        EXPECT_EQ(SignalMask(child, "SigIgn") & kTermAndInt, 0u) << what << " ignores them";
    }
    ASSERT_TRUE(CSystemPresence("Tarvo2", home.home() + "/run").SendCloseRequest());
    EXPECT_EQ(WaitExit(pid), 0);
    for (pid_t child : children) {
        EXPECT_TRUE(WaitFor([child] { return !Alive(child); }, 10000)) << "process " << child << " outlived the program";
    }
}
