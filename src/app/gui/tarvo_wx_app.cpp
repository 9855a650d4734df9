#include "app/gui/tarvo_wx_app.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

#include "app/gui/db_convert_dlg.h"
#include "app/gui/db_maint_dlg.h"
#include "app/gui/wx_ui_dispatcher.h"
#include "app/gui/wx_ui_seam.h"
#include "app/minimal_seams.h"
#include "app/sens_host.h"
#include "app/subsystem_seams.h"
#include "app/tarvo_app.h"
#include "controls/log_window_ui.h"
#include "controls/static_link.h"
#include "controls/theme.h"
#include "core/log_window.h"
#include "platform/secret_store.h"

struct SubsystemSeamSet {
    MinimalNetCore net;
    DatabaseSeam database;
    MinimalPictures pictures;
    CollectionsSeam collections;
    MinimalServices services;
    DesktopSeam desktop;
    ConversionSeam conversion;
};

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

    seam_set_ = std::make_unique<SubsystemSeamSet>();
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

    // The command line is one text, as the single-instance hand-over carries it.
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i].utf8_string();
    }
    init_ok_ = app_->InitInstance(line);
    if (init_ok_) {
        LogPrintf("Welcome to %s!\n", "Tarvo");
        Bind(wxEVT_IDLE, [this](wxIdleEvent& e) {
            if (app_ && app_->OnIdle(0)) e.RequestMore();
        });
    }
    // OnExit (and so ExitInstance) runs only when OnInit succeeds.
    return true;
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
    UnsubscribeSensEvents();
    SetSensHost(nullptr);
    platform::SetUiDispatcher(nullptr);
    wxApp::OnExit();
    return code;
}

// SIGTERM and SIGINT ask the program to close as a close request would. main() blocks them
// in every thread; one watcher thread takes them and hands them to the UI thread.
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
        for (;;) {
            pollfd fds[2] = {{sfd, POLLIN, 0}, {signal_pipe_[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
            if (fds[1].revents) break;  // the program is ending
            signalfd_siginfo info;
            if ((fds[0].revents & POLLIN) && read(sfd, &info, sizeof info) == sizeof info) {
                platform::PostToUiThread([this] {
                    if (app_) app_->OnCloseRequest();
                });
            }
        }
        close(sfd);
    });
}
