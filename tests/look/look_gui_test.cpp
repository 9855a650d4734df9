// The look test: the program's main window on a seeded profile (albums, pictures, contacts) and
// its five busiest dialogs (Share, Options, the picture chooser, the account form, the Inbox),
// each shown on a display of its own at 1x, at 2x (GDK_SCALE=2), under a dark theme
// (GTK_THEME=Adwaita:dark) and on a 1024 x 700 screen. Every view is saved as a PNG of the
// whole screen into $TARVO_LOOK_SCREENSHOT_DIR (by default look-screenshots in the build
// folder) for people to look at, and checked where a program can check: no dialog beyond the
// work area and its closing buttons on screen, every owner-drawn tree row's text and the main
// window's title strip at a contrast of at least 4.5:1 with its background, no label drawn cut
// where its measured size fits.
//
// Each variant is a child process of this program on an Xvfb of its own (the scale and the
// theme are the toolkit's start-up environment): the child runs the real application object
// and drives it from inside, so the checks can ask the windows where their texts are.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/image.h>
#include <wx/modalhook.h>
#include <wx/log.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/gui/tarvo_wx_app.h"
#include "app/process_singletons.h"
#include "controls/live_button.h"
#include "controls/look.h"
#include "dialogs/account/account_create_dlgs.h"
#include "dialogs/pictures/chooser_dlg.h"
#include "look/look_checks.h"
#include "mainwnd/dialog_launcher.h"
#include "mainwnd/frame/frame_accessors.h"
#include "mainwnd/frame/tarvo_frame.h"
#include "platform/signal_watch.h"
#include "support/isolation.h"
#include "support/seeded_profile.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

struct Variant {
    const char* name;
    int width, height;
    const char* scale;  // GDK_SCALE
    const char* theme;  // GTK_THEME ("" the default)
};
constexpr Variant kVariants[] = {
    {"1x", 1920, 1080, "1", ""},
    {"2x", 2560, 1600, "2", ""},
    {"dark", 1920, 1080, "1", "Adwaita:dark"},
    {"small", 1024, 700, "1", ""},
};

std::string ScreenshotDir() {
    const char* dir = std::getenv("TARVO_LOOK_SCREENSHOT_DIR");
    return dir && *dir ? dir : TARVO_LOOK_DEFAULT_DIR;
}

// ---- the child: the application, driven from inside ----

class LookDriver : public wxModalDialogHook {
  public:
    LookDriver(std::string variant, std::string dir) : variant_(std::move(variant)), dir_(std::move(dir)) {}

    // Polls for the main window, then shows every view in turn; ends the process with the
    // number of faults as its status.
    void Start() {
        Register();
        timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Poll(); });
        timer_.Start(200);
    }

  protected:
    int Enter(wxDialog* dialog) override {
        dialog->CallAfter([this, dialog] {
            Settle(dialog);
            const std::string name = pending_.empty() ? "unexpected-" + Title(dialog) : pending_;
            pending_.clear();
            Check(name, dialog, false);
            dialog->EndModal(wxID_CANCEL);
        });
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}

  private:
    static std::string Title(wxDialog* w) { return w->GetTitle().utf8_string(); }

    void Poll() {
        CTarvoFrame* frame = GetTarvoFrame();
        if (!frame || !frame->IsShownOnScreen()) {
            if (++polls_ > 300) Finish("the main window never showed");
            return;
        }
        if (++shown_polls_ < 15) return;  // let the trees and thumbnails fill
        timer_.Stop();
        // As a maximised window (Xvfb has no window manager to maximise it).
        frame->SetSize(wxDisplay(0u).GetClientArea());
        frame->Raise();
        Settle(frame);
        Accelerators(frame);
        Check("main", frame, true);
        Views(frame);
        Finish("");
    }

    // Alt+A is both the "&Albums" menu's mnemonic and "Hide &Albums Pane\tAlt+A": typed at the
    // main window it must hide the albums pane (and show it again), not open the menu.
    void Accelerators(CTarvoFrame* frame) {
        wxWindow* title = nullptr;
        std::function<void(wxWindow*)> find = [&](wxWindow* w) {
            for (wxWindow* c : w->GetChildren()) {
                if (!title && dynamic_cast<CTitleButton*>(c) && c->GetLabel() == "Albums") title = c;
                find(c);
            }
        };
        find(frame);
        if (!title) return Fault("main", "no albums pane title");
        auto press = [&] {
            std::system("xdotool search --onlyvisible --name '^Tarvo$' windowfocus --sync key --delay 60 alt+a");
            Settle(frame);
        };
        press();
        if (title->IsShownOnScreen()) Fault("main", "Alt+A did not hide the albums pane (a menu took the key)");
        std::system("xdotool key Escape");  // closes a menu that may have opened instead
        press();
        if (!title->IsShownOnScreen()) Fault("main", "Alt+A did not show the albums pane again");
    }

    void Views(CTarvoFrame* frame) {
        mainwnd::IDialogLauncher& launcher = mainwnd::DialogLauncher();
        pending_ = "share";
        launcher.QuickShareAlbumWithContact(frame, testsupport::SeededAlbumGuid(0), kContactId);
        pending_ = "options";
        launcher.Options(frame, 0);
        pending_ = "inbox";
        launcher.OpenInbox(frame);
        pending_ = "chooser";
        {
            dialogs::CChooseImagesDlg chooser(frame, dialogs::CChooseImagesDlg::kAddPictures, "Add Pictures", "&Add",
                                              "&Cancel", testsupport::SeededAlbumGuid(0));
            chooser.DoModal();
        }
        pending_ = "account-form";
        {
            dialogs::UserProfileRecord record;
            CGuestRegisterDlg form(record);
            form.DoModal();
        }
    }

    // Lets the window paint (and its idle work run) before it is shot.
    static void Settle(wxWindow* window) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1200);
        while (std::chrono::steady_clock::now() < until) {
            window->Update();
            wxTheApp->ProcessPendingEvents();
            wxTheApp->Yield(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    void Check(const std::string& name, wxWindow* window, bool trees) {
        const std::string path = dir_ + "/" + variant_ + "-" + name + ".png";
        wxImage screen;
        if (!look::ShootScreen(path, &screen)) return Fault(name, "no screenshot at " + path);
        std::printf("look: %s-%s: %s\n", variant_.c_str(), name.c_str(), path.c_str());
        for (const std::string& f : look::BeyondScreen(window)) Fault(name, f);
        for (const std::string& f : look::CutLabels(window)) Fault(name, "cut: " + f);
        if (!trees) return;
        int rows = 0;
        for (const look::RowContrast& r : look::TreeRowContrasts(window, screen)) {
            ++rows;
            if (r.ratio < 4.5)
                Fault(name, "tree row \"" + r.text + "\" has a contrast of " + std::to_string(r.ratio) + ":1");
        }
        if (rows < 4) Fault(name, "only " + std::to_string(rows) + " tree rows show");
        // The title strip reads like the trees, and on a dark desktop it stands on the desktop's
        // window colour as they do (not on a light band).
        const wxColour row_colour = SystemColour(wxSYS_COLOUR_WINDOW);
        const unsigned desktop =
            (unsigned(row_colour.Red()) << 16) | (unsigned(row_colour.Green()) << 8) | row_colour.Blue();
        int strip_lines = 0;
        for (const look::RowContrast& r : look::TitleStripContrasts(window, screen)) {
            ++strip_lines;
            std::printf("look: %s-%s: title strip \"%s\" at %.2f:1 on #%06X\n", variant_.c_str(),
                        name.c_str(), r.text.c_str(), r.ratio, r.background);
            if (r.ratio < 4.5)
                Fault(name,
                      "title strip \"" + r.text + "\" has a contrast of " + std::to_string(r.ratio) + ":1");
            if (IsDarkDesktop() && r.background != desktop)
                Fault(name, "title strip \"" + r.text + "\" stands on a light band on a dark desktop");
        }
        if (strip_lines == 0) Fault(name, "the title strip shows no title");
    }

    void Fault(const std::string& name, const std::string& what) {
        ++faults_;
        std::printf("LOOK FAULT %s-%s: %s\n", variant_.c_str(), name.c_str(), what.c_str());
    }

    void Finish(const std::string& why) {
        if (!why.empty()) Fault("start", why);
        std::fflush(stdout);
        // The process ends here: the views are what is tested, not the program's shutdown.
        _exit(faults_ == 0 ? 0 : 1);
    }

  public:
    static constexpr const char* kContactId = "C0C0A000000000000000000000000001";

  private:
    std::string variant_, dir_, pending_;
    wxTimer timer_;
    int polls_ = 0, shown_polls_ = 0, faults_ = 0;
};

class LookApp : public TarvoWxApp {
  public:
    LookApp(std::string variant, std::string dir) : driver_(std::move(variant), std::move(dir)) {}
    bool OnInit() override {
        if (!TarvoWxApp::OnInit()) return false;
        driver_.Start();
        return true;
    }

  private:
    LookDriver driver_;
};

int RunChild(int argc, char** argv, const std::string& variant) {
    platform::StartSignalWatch();
    SetProgramArguments(1, argv);
    CreateProcessSingletons();
    wxApp::SetInstance(new LookApp(variant, ScreenshotDir()));
    // The toolkit's own errors go to the output the parent prints, not into a message box.
    wxLog::SetActiveTarget(new wxLogStderr);
    (void)argc;
    int one = 1;
    return wxEntry(one, argv);
}

// ---- the parent: a display and a seeded home per variant ----

// An Xvfb of the given size on a free display number; stopped with the object.
class Display {
  public:
    Display(int width, int height) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            // -noreset: by default the server resets when its last client leaves, and a program
            // that connects meanwhile is dropped before it is answered.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // Xvfb writes the number and the newline in two writes: the pipe stays open until the
        // newline came, or the second write would end the server with SIGPIPE.
        std::string text;
        char c = 0;
        while (text.size() < 16 && read(fds[0], &c, 1) == 1 && c != '\n') text += c;
        close(fds[0]);
        if (!text.empty()) number_ = std::atoi(text.c_str());
        // Ready when a client can talk to it: a loaded machine can take a while.
        const std::string probe = "xdpyinfo -display " + name() + " >/dev/null 2>&1";
        int tries = 0;
        for (; number_ >= 0 && tries < 100 && std::system(probe.c_str()) != 0; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (tries == 100) {
            std::fprintf(stderr, "Xvfb on %s does not answer\n", name().c_str());
            number_ = -1;
        }
    }
    ~Display() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool ok() const { return number_ >= 0; }
    std::string name() const { return ":" + std::to_string(number_); }

  private:
    pid_t pid_ = -1;
    int number_ = -1;
};

testsupport::ProfileSeed LookSeed() {
    testsupport::ProfileSeed seed;
    seed.user_name = "reviewer";
    seed.albums = 3;
    seed.album_names = {"Summer at the lake", "Family", "Street photography"};
    seed.album_type = "0002";
    seed.pictures = 24;
    seed.thumbnails = true;
    seed.picture_files = true;
    const char* names[] = {"alice", "bob", "carol", "dmitri"};
    for (int i = 0; i < 4; ++i) {
        testsupport::SeedContact c;
        c.client_id = i == 0 ? LookDriver::kContactId : "C0C0A00000000000000000000000000" + std::to_string(i + 1);
        c.machine_id = "AAAA000000000000000000000000000" + std::to_string(i + 1);
        c.user_name = names[i];
        seed.contacts.push_back(c);
        seed.remote_albums.push_back({"BBBB000000000000000000000000000" + std::to_string(i + 1), c.client_id,
                                      c.machine_id, std::string(names[i]) + "'s holiday"});
    }
    seed.numbers.emplace("SearchLocalNetwork", 0);
    return seed;
}

class LookTest : public ::testing::TestWithParam<Variant> {};

TEST_P(LookTest, MainWindowAndBusiestDialogs) {
    const Variant& v = GetParam();
    std::error_code ec;
    testsupport::ScopedHome home;
    // The child shoots into the test's own folder (another run of this test from the same build
    // may be shooting too); the shots are then kept where people look at them.
    const std::string shots = home.home() + "/shots";
    fs::create_directories(shots, ec);
    testsupport::SeededProfile profile;
    std::string error;
    ASSERT_TRUE(testsupport::SeedProfile(LookSeed(), &profile, &error)) << error;

    Display display(v.width, v.height);
    ASSERT_TRUE(display.ok()) << "no Xvfb";
    const std::string output = home.home() + "/look-output.txt";
    const pid_t child = fork();
    if (child == 0) {
        setenv("DISPLAY", display.name().c_str(), 1);
        setenv("GDK_SCALE", v.scale, 1);
        setenv("GDK_BACKEND", "x11", 1);
        if (*v.theme) setenv("GTK_THEME", v.theme, 1);
        else unsetenv("GTK_THEME");
        setenv("NO_AT_BRIDGE", "1", 1);
        setenv("TARVO_LOOK_SCREENSHOT_DIR", shots.c_str(), 1);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(out, 2);
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        execl(self.c_str(), self.c_str(), "--look-child", v.name, static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(child, 0);
    int status = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ADD_FAILURE() << "the look program did not end in time";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const std::string printed = testsupport::ReadFile(output);
    std::printf("%s", printed.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "look faults (status " << status << ")";
    // Every view was shot.
    for (const char* view : {"main", "share", "options", "inbox", "chooser", "account-form"}) {
        EXPECT_TRUE(fs::exists(shots + "/" + v.name + "-" + view + ".png")) << v.name << "-" << view;
    }
    fs::create_directories(ScreenshotDir(), ec);
    for (const auto& e : fs::directory_iterator(ScreenshotDir(), ec))
        if (e.path().filename().string().rfind(std::string(v.name) + "-", 0) == 0) fs::remove(e.path(), ec);
    for (const auto& e : fs::directory_iterator(shots, ec))
        fs::copy_file(e.path(), ScreenshotDir() + "/" + e.path().filename().string(),
                      fs::copy_options::overwrite_existing, ec);
}

INSTANTIATE_TEST_SUITE_P(Look, LookTest, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--look-child") return RunChild(argc, argv, argv[2]);
    testsupport::UseOwnDiscoveryScope();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
