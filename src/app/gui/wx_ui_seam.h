// The application object's window side on wxWidgets: error boxes, the profile chooser, the
// main frame (a placeholder for now) and the event loop.
#pragma once

#include <functional>

#include <wx/weakref.h>

#include "app/seams.h"

class PlaceholderFrame;

class WxUiSeam : public IUiSeam {
public:
    // `switch_user` is posted to the UI thread when the frame asks for a switch of user;
    // `maintenance` runs the frame's database maintenance command.
    WxUiSeam(std::function<void()> switch_user, std::function<void()> maintenance);

    void ShowErrorBox(const std::string& text) override;
    bool ChooseUserProfile(bool force, std::string* profile_id) override;
    bool CreateMainFrame(bool hidden, const std::vector<uint8_t>& placement) override;
    bool HasMainFrame() override;
    bool CloseMainFrameForSwitch() override;
    void BringMainFrameToFront() override;
    void OpenInstantAlbumBuilder(const std::string& folder) override;
    void ExitNow() override;
    void QuitMainLoop() override;
    void LoadThumbStyle() override {}
    void MenuXPInstallHook() override;
    void MenuXPUninstall() override;
    void RunWhileDispatching(const std::function<void()>& work) override;
    bool OnIdleUpdate(long idle_count) override { return false; }

    // True once the program was asked to end before or outside the event loop.
    bool quit_requested() const { return quit_requested_; }

private:
    std::function<void()> switch_user_;
    std::function<void()> maintenance_;
    wxWeakRef<PlaceholderFrame> frame_;
    bool quit_requested_ = false;
};
