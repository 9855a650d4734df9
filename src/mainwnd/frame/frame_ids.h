// Window ids and private message numbers of the main frame and its panes. Other windows
// find the frame's children by these ids and post the frame these messages.
#pragma once

namespace mainwnd {

// Window ids above the toolkit's limit (32767) are carried 0x8000 lower; the constant keeps
// the number other code knows the window by.
constexpr int WindowId(int number) {
    return number > 0x7FFE ? number - 0x8000 : number;
}

// The frame's children.
inline constexpr int kIdStatusBar = WindowId(59393);
inline constexpr int kIdTransfersButton = 6359;
inline constexpr int kIdStatusIcon = 6352;
inline constexpr int kIdSigningIn = 1000;
inline constexpr int kIdMainPane = WindowId(59649);
inline constexpr int kIdActivityPane = WindowId(59650);

// Status bar panes (named by these ids; pane 0 is the free text).
inline constexpr unsigned kPaneText = 0;
inline constexpr unsigned kPaneSpacer = 6370;
inline constexpr unsigned kPaneIcon = 6352;
inline constexpr unsigned kPaneSignIn = 6355;
inline constexpr unsigned kPaneTransfers = 6359;
inline constexpr unsigned kPaneEnd = 6363;

// The main pane's children.
inline constexpr int kIdAlbumPane = WindowId(59708);
inline constexpr int kIdContactPane = WindowId(59709);
inline constexpr int kIdAlbumSection = WindowId(59711);
inline constexpr int kIdContactSection = WindowId(59712);
inline constexpr int kIdWorkspacePane = WindowId(59714);
inline constexpr int kIdAlbumCollapse = WindowId(59715);
inline constexpr int kIdContactCollapse = WindowId(59716);
inline constexpr int kIdSectionTab = WindowId(59718);

// Private messages to the frame.
inline constexpr unsigned kMsgOpenChat = 1025;          // wParam: contact id text; lParam 1: to the front
inline constexpr unsigned kMsgFindChat = 1225;          // wParam: contact id text
inline constexpr unsigned kMsgCommentOnPicture = 1230;  // wParam: owner's id text, lParam: file GUID text
inline constexpr unsigned kMsgStatusPane0Text = 1231;  // wParam: const char* text
inline constexpr unsigned kMsgAutoLogin = 1327;
inline constexpr unsigned kMsgDeferredClose = 1328;
inline constexpr unsigned kMsgStatusPaneText = 1329;  // wParam pane index, lParam const char*
inline constexpr unsigned kMsgBadCredentials = 1330;

// Menu commands the frame itself answers.
inline constexpr int kCmdShowLog = 2037;
inline constexpr int kCmdTransfers = 2048;
inline constexpr int kCmdSignIn = 2144;
inline constexpr int kCmdSignOut = 2146;
inline constexpr int kCmdWatchedFolders = 10067;
inline constexpr int kCmdDatabaseMaintenance = 10091;
inline constexpr int kCmdSwitchUser = 10186;
inline constexpr int kCmdToggleAlbums = 10196;
inline constexpr int kCmdToggleContacts = 10197;
inline constexpr int kCmdToggleActivity = 10201;
inline constexpr int kCmdHideAll = 10214;
inline constexpr int kCmdShowAll = 10225;
inline constexpr int kCmdAppExit = 57665;
inline constexpr int kCmdAppAbout = 57664;

// The menu bar and the image strip of its commands.
inline constexpr int kMenuBarId = 100;
inline constexpr int kMenuImageStripId = 7140;

}  // namespace mainwnd
