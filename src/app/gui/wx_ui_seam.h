// The application object's window side on wxWidgets: error boxes, the profile chooser, the
// main frame (CTarvoFrame) with the dialogs it opens, and the event loop.
//
// What a second start or a close request asks of the frame (bring it up, open a folder,
// close) arrives while the other process waits for the answer; the frame's part is posted,
// so a dialog or a sign-out never keeps that process waiting.
#pragma once

#include <functional>
#include <memory>

#include <wx/weakref.h>

#include "app/seams.h"
#include "mainwnd/frame/modal_unwind.h"

namespace platform {
class ISecretStore;
}
class CLiveOption;
class ILoginServices;
namespace services {
class CClientResponseHandler;
class CServerResponseHandler;
class CTransferManager;
}
namespace dialogs {
class CDialogLauncher;
class CServiceDialogs;
}
class CTarvoFrame;

class WxUiSeam : public IUiSeam {
public:
    // `switch_user` is posted to the UI thread when the frame asks for a switch of user;
    // `maintenance` runs the frame's database maintenance command.
    WxUiSeam(std::function<void()> switch_user, std::function<void()> maintenance);
    ~WxUiSeam() override;

    void ShowErrorBox(const std::string& text) override;
    bool ChooseUserProfile(bool force, std::string* profile_id) override;
    bool CreateMainFrame(bool hidden, const std::vector<uint8_t>& placement) override;
    bool HasMainFrame() override;
    bool CloseMainFrameForSwitch() override;
    void BringMainFrameToFront() override;
    void OpenInstantAlbumBuilder(const std::string& folder) override;
    void ExitNow() override;
    void QuitMainLoop() override;
    void LoadThumbStyle() override;
    void MenuXPInstallHook() override;
    void MenuXPUninstall() override;
    void RunWhileDispatching(const std::function<void()>& work) override;
    bool OnIdleUpdate(long idle_count) override;

    // What the frame's sign-in is given (set once, before the first frame; none owned).
    void SetSignInSources(ILoginServices* login_services, CLiveOption* global_options,
                          std::function<services::CServerResponseHandler*()> server_responses) {
        login_services_ = login_services;
        global_options_ = global_options;
        server_responses_ = std::move(server_responses);
    }

    // The running services the main window's panes use (set once, before the first frame).
    void SetPaneSources(std::function<services::CTransferManager*()> transfers,
                        std::function<services::CClientResponseHandler*()> client_responses) {
        transfers_ = std::move(transfers);
        client_responses_ = std::move(client_responses);
    }

    // The desktop's secret store the profiles' passwords go to (set once; not owned).
    void SetSecretStore(platform::ISecretStore* secrets) { secrets_ = secrets; }

    // True once the program was asked to end before or outside the event loop.
    bool quit_requested() const { return quit_requested_; }

private:
    std::function<void()> switch_user_;
    std::function<void()> maintenance_;
    void ReleaseDialogs();

    std::unique_ptr<dialogs::CDialogLauncher> launcher_;
    std::unique_ptr<dialogs::CServiceDialogs> service_dialogs_;
    wxWeakRef<CTarvoFrame> frame_;
    ILoginServices* login_services_ = nullptr;
    CLiveOption* global_options_ = nullptr;
    platform::ISecretStore* secrets_ = nullptr;
    std::function<services::CServerResponseHandler*()> server_responses_;
    std::function<services::CTransferManager*()> transfers_;
    std::function<services::CClientResponseHandler*()> client_responses_;
    bool quit_requested_ = false;
    // Ends the modal dialogs before the program ends or the user is switched.
    mainwnd::UnwoundRunner unwound_;
};
