#include "app/gui/tarvo_wx_app.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include <wx/display.h>

#include "app/gui/db_convert_dlg.h"
#include "app/gui/db_maint_dlg.h"
#include "app/gui/wx_ui_dispatcher.h"
#include "app/gui/wx_ui_seam.h"
#include "app/net_core_seam.h"
#include "app/sens_host.h"
#include "app/services_seam.h"
#include "app/subsystem_seams.h"
#include "app/tarvo_app.h"
#include "controls/log_window_ui.h"
#include "controls/static_link.h"
#include "controls/theme.h"
#include "core/log_window.h"
#include "net/net_addresses.h"
#include "platform/secret_store.h"
#include "services/environment_report.h"
#include "services/idle_tracker.h"

struct SubsystemSeamSet {
    NetCoreSeam net;
    DatabaseSeam database;
    PicturesSeam pictures;
    CollectionsSeam collections;
    ServicesSeam services;
    DesktopSeam desktop;
    ConversionSeam conversion;
};

namespace {
std::vector<std::string> g_program_arguments;  // written once by main() before the toolkit starts
}

void SetProgramArguments(int argc, char** argv) {
    if (argc > 1) g_program_arguments.assign(argv + 1, argv + argc);
}

TarvoWxApp::TarvoWxApp() = default;
TarvoWxApp::~TarvoWxApp() = default;

bool TarvoWxApp::OnInit() {
    // The frame's end is decided by the application object, not by the toolkit.
    SetExitOnFrameDelete(false);
    SetAppName("Tarvo");
    dispatcher_ = std::make_unique<WxUiDispatcher>();
    platform::SetUiDispatcher(dispatcher_.get());
    CreateLogWindow();
    WatchSignals();
    // The links of dialogs (support, terms, lost password, update) are the network core's.
    SetWebLinkSource([](int kind) { return BuildWebLinkURL(kind); });
    RegisterServiceWindows();

    seam_set_ = std::make_unique<SubsystemSeamSet>();
    seam_set_->pictures.SetTransferManagerSource(
        [seam = &seam_set_->services] { return seam->Transfers(); });
    ui_ = std::make_unique<WxUiSeam>(
        [this] {
            if (app_) app_->SwitchUser();
        },
        [this] {
            if (app_) OnDatabaseMaintenance(app_.get());
        });
    secrets_ = platform::MakeDesktopSecretStore();
    sens_host_ = std::make_unique<AppSensHost>();
    SetSensHost(sens_host_.get());
    AppSeams seams;
    seams.net = &seam_set_->net;
    seams.database = &seam_set_->database;
    seams.pictures = &seam_set_->pictures;
    seams.collections = &seam_set_->collections;
    seams.services = &seam_set_->services;
    seams.desktop = &seam_set_->desktop;
    seams.conversion = &seam_set_->conversion;
    seams.ui = ui_.get();
    app_ = std::make_unique<CTarvoApp>(seams, settings::DefaultEnvironment(), secrets_.get());
    seam_set_->services.SetGlobalOptions(&app_->options());

    // Not the toolkit's copy of the arguments, which drops one it cannot convert altogether.
    // The toolkit's own options (--display and the like) stay in; the command line ignores
    // what names no folder or document.
    init_ok_ = app_->InitInstance(g_program_arguments);
    if (init_ok_) {
        LogPrintf("Welcome to %s!\n", "Tarvo");
        Bind(wxEVT_IDLE, [this](wxIdleEvent& e) {
            if (app_ && app_->OnIdle(0)) e.RequestMore();
        });
    }
    // OnExit (and so ExitInstance) runs only when OnInit succeeds.
    return true;
}

// What the sharing services read of the windows. The environment report is built on the
// sign-in worker, which must not touch the toolkit: the primary screen's size is taken here,
// on the UI thread, once. The history dialogs, the inbox views and the update question of the
// sign-in dialog register themselves with the main window, which is not built yet.
void TarvoWxApp::RegisterServiceWindows() {
    int width = 0;
    int height = 0;
    if (wxDisplay::GetCount() > 0) {
        const wxRect screen = wxDisplay(0u).GetGeometry();
        width = screen.GetWidth();
        height = screen.GetHeight();
    }
    services::SetScreenSizeSource([width, height](int* w, int* h) {
        *w = width;
        *h = height;
        return width > 0 && height > 0;
    });
}

int TarvoWxApp::FilterEvent(wxEvent& event) {
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_KEY_DOWN || type == wxEVT_LEFT_DOWN || type == wxEVT_RIGHT_DOWN ||
        type == wxEVT_MIDDLE_DOWN || type == wxEVT_MOUSEWHEEL || type == wxEVT_MOTION) {
        services::NoteUserInput();
    }
    return Event_Skip;
}

int TarvoWxApp::OnRun() {
    if (!init_ok_ || ui_->quit_requested()) return 0;
    return wxApp::OnRun();
}

int TarvoWxApp::OnExit() {
    int code = app_ ? app_->ExitInstance() : 0;
    DestroyLogWindow();
    DestroySharedImageLists();
    DestroyTheme();
    dispatcher_->Shutdown();
    if (signal_thread_.joinable()) {
        char c = 'q';
        (void)!write(signal_pipe_[1], &c, 1);
        signal_thread_.join();
        close(signal_pipe_[0]);
        close(signal_pipe_[1]);
    }
    app_.reset();
    services::SetScreenSizeSource(nullptr);
    UnsubscribeSensEvents();
    SetSensHost(nullptr);
    platform::SetUiDispatcher(nullptr);
    wxApp::OnExit();
    return code;
}

// SIGTERM and SIGINT ask the program to close as a close request would. main() blocks them
// in every thread; one watcher thread takes them and hands them to the UI thread. A UI thread
// that cannot take the request in time (it waits on a busy database, or is stuck) must not
// keep the program alive: a little under two seconds after the first signal the watcher ends
// the process by that signal. The settings and the database are always written whole, so an
// end at any point loses at most what was not written yet, never what was.
void TarvoWxApp::WatchSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    const int sfd = signalfd(-1, &set, SFD_CLOEXEC);
    if (sfd < 0) return;
    if (pipe2(signal_pipe_, O_CLOEXEC) != 0) {
        close(sfd);
        return;
    }
    signal_thread_ = std::thread([this, sfd] {
        pthread_setname_np(pthread_self(), "SignalWatch");
        constexpr int kGraceMs = 1800;
        int pending = 0;  // the first signal taken, while the program ends
        auto deadline = std::chrono::steady_clock::now();
        for (;;) {
            int timeout = -1;
            if (pending) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                timeout = left.count() < 0 ? 0 : static_cast<int>(left.count());
            }
            pollfd fds[2] = {{sfd, POLLIN, 0}, {signal_pipe_[0], POLLIN, 0}};
            const int r = poll(fds, 2, timeout);
            if (r < 0 && errno != EINTR) break;
            if (r > 0 && fds[1].revents) break;  // the program is ending
            if (r == 0 && pending) {
                // Ends the process as the signal would have without a handler.
                fprintf(stderr, "Tarvo did not end in time after signal %d; ending now.\n", pending);
                signal(pending, SIG_DFL);
                sigset_t one;
                sigemptyset(&one);
                sigaddset(&one, pending);
                pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
                raise(pending);
                _exit(128 + pending);
            }
            signalfd_siginfo info;
            if (r > 0 && (fds[0].revents & POLLIN) && read(sfd, &info, sizeof info) == sizeof info && !pending) {
                pending = static_cast<int>(info.ssi_signo);
                deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGraceMs);
                platform::PostToUiThread([this] {
                    if (app_) app_->OnCloseRequest();
                });
            }
        }
        close(sfd);
    });
}
