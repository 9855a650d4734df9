// CTarvoFrame: the program's main window, one per signed-in user profile. It holds the main
// pane (album section, workspace, contact section), the activity strip and the status bar
// (free text, sign-in icon or animation, sign-in state, "Manage Transfers"), and the menu bar
// 100. Other windows reach it through the accessors of frame_accessors.h.
//
// Commands: the menu bar's items are grey until something binds a handler (SetCommand); the
// frame binds its own, and the panes and the sign-in and closing code add theirs, so a menu
// item never does nothing when chosen.
//
// Closing: every close (the close box, Exit, a close request, a switch of user) goes through
// the window's close event; one that arrives while a waiting thread's call runs on the UI
// thread is finished later from a posted message (1328), so the waiter never loses the frame
// under its feet.
//
// Threading: UI thread only, except PostMessage. Ownership: the frame deletes itself when its
// window is destroyed (the toolkit's rule); the callbacks are the application's.
#pragma once

#include <wx/frame.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controls/model/win_mgr.h"

class CActivityPane;
class CExtStatusControlBar;
class CLiveMainPane;
class CPPToolTip;
class wxAnimationCtrl;
class CLiveButton;
class wxStaticBitmap;
class wxUpdateUIEvent;
class ArgList;
class CLiveOption;
class ILoginServices;

namespace services {
class CServerResponseHandler;
}
namespace mainwnd {
class FrameSessionBinding;
}

namespace controls {
class WindowMessageEvent;
class WxWindowTarget;
}  // namespace controls

class CTarvoFrame : public wxFrame {
  public:
    struct Callbacks {
        std::function<void()> switch_user;   // the application switches the user (posted)
        std::function<void()> maintenance;   // the database maintenance command
        std::function<void()> about;         // the about box
        std::function<void()> closing;       // the window is about to go: drop what refers to it
        std::function<void(bool ending)> closed;  // after the window went; false for a switch
        // What the sign-in needs of the application (none owned; null: no sign-in).
        ILoginServices* login_services = nullptr;
        CLiveOption* global_options = nullptr;
        std::function<services::CServerResponseHandler*()> server_responses;
        // Whether the system is offline, which holds the start's automatic sign-in back; null:
        // the machine's route table says (offline without a default route).
        std::function<bool()> system_offline;
        bool watch_sleep = true;  // sign out before the system sleeps
        bool watch_session_end = true;  // ask before the desktop session ends (a log-off)
    };

    explicit CTarvoFrame(Callbacks callbacks);
    ~CTarvoFrame() override;

    // Builds the window and every part of it; false (and the window destroyed) when a part
    // could not be made. Hidden until the caller shows it.
    bool Create();

    // --- sign-in and online state (filled in by the sign-in code) ---------------------
    // Starts a sign-in; `use_saved_password`: silently with the remembered password when
    // AutoLogin allows (else the sign-in dialog asks first). True when a sign-in runs (or
    // already ran) afterwards.
    bool Login(bool use_saved_password);
    // The sign-in state, the tray and the closing (null while the window is not built).
    mainwnd::FrameSessionBinding* GetSessionBinding() const { return session_.get(); }

    // --- tray, closing and shutdown (filled in by the closing code) -------------------
    // Restores a minimised window, shows a hidden one and brings it to the front.
    void RestoreWindow();
    // Ends the program: no tray, no question (a close request from outside).
    void ForceClose();
    // Closes for a switch of user; the program goes on. True when the window is gone.
    bool CloseForSwitch();
    // Puts the window away while the program keeps running (a start in the tray). With no
    // tray to come back from, the window is minimised, never hidden.
    void ExitToTray();
    bool IsExiting() const { return exiting_; }
    bool IsForceClose() const { return force_close_; }
    void SetExiting(bool exiting) { exiting_ = exiting; }

    // --- commands -----------------------------------------------------------------------
    // Binds menu command `id` (and its accelerator): `run` when chosen, `enabled` decides
    // whether it is available (null: always). A null `run` unbinds it (grey again).
    void SetCommand(int id, std::function<void()> run, std::function<bool()> enabled = nullptr);
    bool HasCommand(int id) const { return commands_.count(id) != 0; }
    // Runs a bound and enabled command as the menu would; false otherwise.
    bool RunCommand(int id);

    // --- status bar ---------------------------------------------------------------------
    // Text of pane `index` (0 free text, 3 sign-in state).
    void SetStatusPaneText(int index, const std::string& text);
    std::string GetStatusPaneText(int index) const;
    // The status icon shows the online or the offline picture.
    void SetOnlineIcon(bool online);
    // The sign-in animation plays in place of the status icon, or stops and the icon returns.
    void ShowSigningIn(bool signing_in);

    // Posts (msg, wParam, lParam) to the frame from any thread; false once it is gone.
    bool PostMessage(unsigned msg, std::intptr_t wparam = 0, std::intptr_t lparam = 0);
    // The handler of a private message (frame_ids.h); replaces the frame's own. Null removes.
    using MessageHandler = std::function<std::intptr_t(std::intptr_t wparam, std::intptr_t lparam)>;
    void SetMessageHandler(unsigned msg, MessageHandler handler);
    // The handler of a named event the frame subscribes to (UI_GO_ONLINE, NS_STATUS_CHANGE,
    // UI_SHOW_ERROR, ...). The frame pops the list, hands it over and releases it afterwards;
    // without a handler the list is only released. False for an event the frame does not
    // subscribe to.
    using EventHandler = std::function<void(ArgList& args)>;
    bool SetEventHandler(const std::string& event_name, EventHandler handler);
    // The named events the frame subscribes to, in subscription order.
    static const std::vector<std::string>& SubscribedEvents();

    // Lays the frame's children out again (after the activity strip changed its height).
    void Relayout();
    void UpdateMinSize();

    CLiveMainPane* GetLiveMainPane() const { return main_pane_; }
    CActivityPane* GetActivityPane() const { return activity_pane_; }
    CExtStatusControlBar* GetStatusControlBar() const { return status_bar_; }
    // The HTML tooltip the panes share (notices shown at a point of the frame).
    CPPToolTip* GetTooltip() const { return tooltip_; }
    CLiveButton* GetTransfersButton() const { return transfers_button_; }
    wxStaticBitmap* GetStatusIcon() const { return status_icon_; }
    wxAnimationCtrl* GetSigningInAnimation() const { return signing_in_; }
    // True from the start of the window's destruction: the accessors answer null then.
    bool IsGoing() const { return going_; }

  private:
    bool CreateStatusBar();
    bool LoadMenuBar();
    void ApplyMenuImages();
    void BindOwnCommands();
    void SubscribeNamedEvents();
    void UnsubscribeNamedEvents();
    void OnWindowMessage(controls::WindowMessageEvent& event);
    void OnMenu(wxCommandEvent& event);
    void OnUpdateUI(wxUpdateUIEvent& event);
    void OnClose(wxCloseEvent& event);
    void FinishClose();
    void SavePlacement();
    bool AnswerSizeQuery(std::intptr_t wparam, std::intptr_t lparam);

    struct Command {
        std::function<void()> run;
        std::function<bool()> enabled;
    };

    Callbacks callbacks_;
    CWinMgrRule rules_[6];
    std::unique_ptr<CWinMgr> win_mgr_;
    CExtStatusControlBar* status_bar_ = nullptr;
    CLiveButton* transfers_button_ = nullptr;
    wxStaticBitmap* status_icon_ = nullptr;
    wxAnimationCtrl* signing_in_ = nullptr;
    CLiveMainPane* main_pane_ = nullptr;
    CActivityPane* activity_pane_ = nullptr;
    CPPToolTip* tooltip_ = nullptr;
    std::shared_ptr<controls::WxWindowTarget> target_;
    std::vector<std::pair<unsigned, int>> subscriptions_;  // (message, subscription id)
    std::map<int, Command> commands_;
    std::vector<int> menu_commands_;  // every command of the menu bar
    std::map<unsigned, MessageHandler> message_handlers_;
    std::map<unsigned, EventHandler> event_handlers_;  // by registered message number
    std::unique_ptr<mainwnd::FrameSessionBinding> session_;
    bool exiting_ = false;
    bool force_close_ = false;
    bool switching_ = false;
    bool close_deferred_ = false;
    bool going_ = false;
};
