#include "app/gui/tarvo_wx_app.h"

#include <wx/display.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/gui/db_convert_dlg.h"
#include "app/gui/db_maint_dlg.h"
#include "app/gui/deferred_gl.h"
#include "platform/signal_watch.h"
#include "app/gui/stall_watch.h"
#include "app/gui/wx_ui_dispatcher.h"
#include "app/gui/wx_ui_seam.h"
#include "app/net_core_seam.h"
#include "app/sens_host.h"
#include "app/services_seam.h"
#include "app/subsystem_seams.h"
#include "app/tarvo_app.h"
#include "controls/log_window_ui.h"
#include "controls/markup/html_wnd.h"
#include "controls/static_link.h"
#include "controls/theme.h"
#include "core/log_window.h"
#include "dialogs/model/account/server_error_text.h"
#include "mainwnd/thumbs/thumb_styles.h"
#include "net/net_addresses.h"
#include "pictures/album_cards.h"
#include "platform/secret_store.h"
#include "services/environment_report.h"
#include "services/idle_tracker.h"
#include "services/service_links.h"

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
    // The toolkit has opened its display and made its choice of visuals.
    deferred_gl::EndToolkitGlDeferral();
    // The frame's end is decided by the application object, not by the toolkit.
    SetExitOnFrameDelete(false);
    SetAppName("Tarvo");
    stall_watch_ = StartStallWatchFromEnvironment();
    dispatcher_ = std::make_unique<WxUiDispatcher>();
    platform::SetUiDispatcher(dispatcher_.get());
    // The log window is made when it is first shown (Ctrl+Shift+L): it then shows all the text
    // the log keeps, and making its window at the start cost the first paint tens of
    // milliseconds.
    // A signal closes the program as a close request does (one that came before this point is
    // handed over now).
    platform::SetSignalCloseHandler([this] {
        platform::PostToUiThread([this] {
            CHtmlWnd::ForgoWaitingViews();
            if (app_) app_->OnCloseRequest();
        });
    });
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
    ui_->SetSecretStore(secrets_.get());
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
    // A failed sign-in reads as the dialogs' table of the service's errors says, naming the
    // server and the cause when the exchange failed on its way.
    if (auto* login = dynamic_cast<services::SharingLoginServices*>(seam_set_->services.LoginServices())) {
        login->SetServerErrorText([](int result, const srvmsg::Message* reply) {
            return dialogs::GetServerErrorTextWithCause(result, reply);
        });
    }
    ui_->SetSignInSources(seam_set_->services.LoginServices(), &app_->options(),
                          [seam = &seam_set_->services] { return seam->ServerResponses(); });
    ui_->SetPaneSources([seam = &seam_set_->services] { return seam->Transfers(); },
                        [seam = &seam_set_->services] { return seam->ClientResponses(); });
    // Album cards are drawn with the program's own bitmaps.
    RegisterThumbResourceLoader();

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
// on the UI thread, once. The dialogs the services open (the history dialogs, the update
// question) are registered with each main window as it is made, and the inbox's hooks by its
// contact pane.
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

void ReportToolkitAssertion(const std::string& where, const std::string& what) {
    LogPrintf("Toolkit check failed at %s: %s\n", where.c_str(), what.c_str());
    std::fprintf(stderr, "toolkit assertion failed at %s: %s\n", where.c_str(), what.c_str());
    const char* fatal = std::getenv("TARVO_FATAL_TOOLKIT_ASSERTS");
    if (fatal && *fatal && std::string(fatal) != "0") std::abort();
}

void TarvoWxApp::OnAssertFailure(const wxChar* file, int line, const wxChar* func, const wxChar* cond,
                                 const wxChar* msg) {
#ifdef NDEBUG
    auto text = [](const wxChar* s) { return s ? wxString(s).utf8_string() : std::string(); };
    ReportToolkitAssertion(text(file) + ":" + std::to_string(line) + " in " + text(func),
                           text(cond) + (msg && *msg ? ": " + text(msg) : std::string()));
#else
    wxApp::OnAssertFailure(file, line, func, cond, msg);
#endif
}

int TarvoWxApp::OnRun() {
    if (!init_ok_ || ui_->quit_requested()) return 0;
    return wxApp::OnRun();
}

int TarvoWxApp::OnExit() {
    // The program is ending: a signal from here on only bounds the time the rest may take.
    platform::SetSignalCloseHandler(nullptr);
    stall_watch_.reset();
    int code = app_ ? app_->ExitInstance() : 0;
    DestroyLogWindow();
    DestroyThumbRenderers();
    pictures::SetResourceBitmapLoader(nullptr);
    DestroySharedImageLists();
    DestroyTheme();
    dispatcher_->Shutdown();
    app_.reset();
    services::SetScreenSizeSource(nullptr);
    UnsubscribeSensEvents();
    SetSensHost(nullptr);
    platform::SetUiDispatcher(nullptr);
    wxApp::OnExit();
    return code;
}
