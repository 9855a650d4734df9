// The main window's tray icon: the program's icon with the tooltip "Tarvo", a double-click
// that brings the window back, the menu 7142 ("Open Tarvo", "Exit") on a right click, and the
// balloons, shown as desktop notifications (a click on one stands for a click on the balloon).
//
// A desktop without a status-notifier host has no tray: IsAvailable() answers false, and the
// frame then minimises where it would hide. A balloon the desktop cannot show (no notification
// service) is skipped with a log line.
//
// Threading: user-interface thread only. Ownership: the frame owns the host.
#pragma once

#include <functional>
#include <memory>
#include <string>

class wxNotificationMessage;
class wxTaskBarIcon;
class wxWindow;

namespace mainwnd {

class TrayHost {
  public:
    struct Callbacks {
        std::function<void()> restore;      // double-click and "Open Tarvo" (2108)
        std::function<void()> exit;         // "Exit" (2107)
        std::function<void()> open_inbox;   // a click on the new-inbox-item balloon
    };
    // `parent` is the frame (the notifications' owner).
    TrayHost(wxWindow* parent, Callbacks callbacks);
    ~TrayHost();

    // Adds the icon; false when the desktop has no tray (the program runs on without it).
    bool Add();
    void Remove();
    // Whether an icon is shown in a tray.
    bool IsAvailable() const;

    // Shows a balloon of `kind` (model::kBalloonStillRunning or kBalloonNewInboxItem) for ten
    // seconds; false when the desktop could not show it. The kind is remembered either way.
    bool ShowBalloon(int kind, const std::string& title, const std::string& text);
    int balloon_kind() const { return balloon_kind_; }
    // A click on the balloon: only the inbox balloon does something, once.
    void OnBalloonClicked();
    // A command of the tray menu.
    void OnMenuCommand(int command);

    // Tests: answer `available` instead of asking the desktop, and record balloons instead of
    // showing them (`shown` gets kind and title).
    void TEST_Override(bool available, std::function<void(int kind, const std::string& title)> shown);

  private:
    class Icon;
    wxWindow* parent_;
    Callbacks callbacks_;
    std::unique_ptr<Icon> icon_;
    std::unique_ptr<wxNotificationMessage> balloon_;
    int balloon_kind_ = 0;
    bool added_ = false;
    bool overridden_ = false;
    bool override_available_ = false;
    std::function<void(int, const std::string&)> test_shown_;
};

}  // namespace mainwnd
