#include "mainwnd/model/frame/closing_decision.h"

#include "core/string_table.h"

namespace mainwnd::model {

bool ConfirmShutdownWhileOnline(IClosingHost& host) {
    if (!host.HasSharedAlbums()) return true;
    if (host.ReadInt("ShutdownWhileOnlineConfirm", 1) == 0) return true;
    return host.AskYesNoWarning(LoadTarvoString(6319), "ShutdownWhileOnlineConfirm");
}

CloseOutcome DecideClose(IClosingHost& host, ClosingFlags* flags) {
    // Without a tray there is nothing to exit to: the options page shows ExitToTray off then,
    // and the close box and File > Exit end the program as they say.
    const bool exit_to_tray = host.ReadInt("ExitToTray", 1) != 0 && host.HasTray();
    const int views_left = host.ReadInt("TrayBalloonViewsLeft", 3);
    if (!flags->force_close) {
        if (!flags->exiting && exit_to_tray) {
            if (views_left > 0) {
                host.ShowBalloon(kBalloonStillRunning, LoadTarvoString(6271), LoadTarvoString(6272));
                host.WriteInt("TrayBalloonViewsLeft", views_left - 1);
            }
            host.HideWindow();
            return CloseOutcome::kHidden;
        }
        if (!ConfirmShutdownWhileOnline(host)) {
            flags->exiting = false;
            return CloseOutcome::kKeptRunning;
        }
    }
    if (host.IsOnline()) host.RunSignOut();
    if (host.InsideCrossThreadCall()) {
        host.PostDeferredClose();
        return CloseOutcome::kDeferred;
    }
    host.FinishClose();
    return CloseOutcome::kClosed;
}

bool TakeBalloonClick(int* balloon_kind) {
    if (*balloon_kind != kBalloonNewInboxItem) return false;
    *balloon_kind = kBalloonStillRunning;
    return true;
}

}  // namespace mainwnd::model
