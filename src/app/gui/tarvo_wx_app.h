// The wxWidgets application: brings the toolkit up, installs the UI hand-off and hands the
// start-up, the user switch and the shutdown to CTarvoApp.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>

#include "app/gui/stall_watch.h"

class AppSensHost;
class CTarvoApp;
class WxUiSeam;
class WxUiDispatcher;
struct SubsystemSeamSet;
namespace platform {
class ISecretStore;
}

class TarvoWxApp : public wxApp {
public:
    TarvoWxApp();
    ~TarvoWxApp() override;
    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;
    // The user's own input, for idle tracking where the X server cannot tell it.
    int FilterEvent(wxEvent& event) override;
    // A failed check of the toolkit's. A build for users (NDEBUG) never shows the toolkit's
    // box for it: the check goes to the program log and standard error. With
    // TARVO_FATAL_TOOLKIT_ASSERTS set (as the tests set it for the programs they start) the
    // program then aborts, so that a test sees it fail.
    void OnAssertFailure(const wxChar* file, int line, const wxChar* func, const wxChar* cond,
                         const wxChar* msg) override;

private:
    void RegisterServiceWindows();

    std::unique_ptr<WxUiDispatcher> dispatcher_;
    std::unique_ptr<SubsystemSeamSet> seam_set_;
    std::unique_ptr<WxUiSeam> ui_;
    std::unique_ptr<platform::ISecretStore> secrets_;
    std::unique_ptr<AppSensHost> sens_host_;
    std::unique_ptr<CTarvoApp> app_;
    StallWatchPtr stall_watch_;
    bool init_ok_ = false;
};

wxDECLARE_APP(TarvoWxApp);

// A failed check of the toolkit's in a build for users: written to the program log and to
// standard error, never shown; with TARVO_FATAL_TOOLKIT_ASSERTS set (not "0") the program then
// aborts, so that a test sees it.
void ReportToolkitAssertion(const std::string& where, const std::string& what);

// The program's arguments as the kernel gave them, kept by main() before the toolkit starts:
// file names are bytes, and the toolkit's own copy loses what is not text in the locale.
void SetProgramArguments(int argc, char** argv);
