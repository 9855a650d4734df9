// How the main window closes, without the window: the close box and File Exit normally only
// hide it (the program lives in the tray); the tray's Exit asks first when albums are shared
// online; a close request from outside or a switch of user skips both. Whatever really ends
// the window signs out first when online.
//
// Everything the decision touches is behind IClosingHost, so the table runs headless; the
// frame's closing helper implements the host over its windows, the settings and the dialogs.
//
// Where there is no tray to hide in (no status-notifier host, as under a bare X server), hiding
// would leave the window unreachable until a second start, and ExitToTray reads as off (the
// options page shows it so): the close box and File > Exit end the program.
//
// Threading: user-interface thread only.
#pragma once

#include <string>

namespace mainwnd::model {

// The balloon kinds: the "still running" notice, and a new inbox item (its click opens the
// inbox).
inline constexpr int kBalloonStillRunning = 0;
inline constexpr int kBalloonNewInboxItem = 1000;

class IClosingHost {
  public:
    virtual ~IClosingHost() = default;
    // Per-user settings (section Application): ExitToTray, TrayBalloonViewsLeft,
    // ShutdownWhileOnlineConfirm.
    virtual int ReadInt(const std::string& name, int fallback) = 0;
    virtual void WriteInt(const std::string& name, int value) = 0;
    // Whether a tray icon is there to hide into.
    virtual bool HasTray() = 0;
    virtual void ShowBalloon(int kind, const std::string& title, const std::string& text) = 0;
    virtual void HideWindow() = 0;
    // An album is available online that is not one of the two built-in ones.
    virtual bool HasSharedAlbums() = 0;
    // The yes/no warning whose "do not ask again" box turns `option` off; true on Yes.
    virtual bool AskYesNoWarning(const std::string& text, const std::string& option) = 0;
    virtual bool IsOnline() = 0;
    // The modal sign-out.
    virtual void RunSignOut() = 0;
    // True while the close runs inside a call another thread waits for.
    virtual bool InsideCrossThreadCall() = 0;
    // Queues the last step to run later on the user-interface thread.
    virtual void PostDeferredClose() = 0;
    // The last step: the connectivity subscriptions go and the window is destroyed.
    virtual void FinishClose() = 0;
};

// The closing flags of the frame: Exit chosen, or a switch or close request under way
// (`exiting`); skip the tray and the question (`force_close`).
struct ClosingFlags {
    bool exiting = false;
    bool force_close = false;
};

enum class CloseOutcome {
    kHidden,       // into the tray (maybe with the "still running" balloon)
    kKeptRunning,  // the sharing question was answered No
    kDeferred,     // the last step was queued
    kClosed,       // the window is gone
};

// The sharing question: true to go on closing.
bool ConfirmShutdownWhileOnline(IClosingHost& host);

// One close of the window (close box, File Exit, tray Exit, a close request).
CloseOutcome DecideClose(IClosingHost& host, ClosingFlags* flags);

// Whether a balloon click opens the inbox: only the inbox balloon does, once (the kind goes
// back to the "still running" notice).
bool TakeBalloonClick(int* balloon_kind);

}  // namespace mainwnd::model
