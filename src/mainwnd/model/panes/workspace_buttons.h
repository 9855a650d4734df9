// The workspace's decisions that need no window: which of its buttons are enabled for the
// current selection, which items of the Settings menu carry a check mark, what each Settings
// command stores, and the Download command's queueing.
//
// Threading: none; plain values. The download function runs on the caller's thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "mainwnd/model/panes/album_tree_rules.h"

namespace mainwnd {

// What the workspace knows of the selection at idle time.
struct WorkspaceSelectionFacts {
    int selected = 0;                         // pictures selected in the main container
    bool showing_search_results = false;      // the view shows a search's results
    bool showing_remote_album = false;        // the view shows a contact's album
    bool selection_in_download_album = false; // the selection lies in an album of type "0006"
    bool public_search_enabled = false;       // PublicSearchEnabled
    bool online = false;
    // The view shows the album pane's collection while the album pane's selected album is a
    // content-package album ("0001" or "1001"): such pictures cannot be searched for.
    bool showing_content_album = false;
};

struct WorkspaceButtonStates {
    bool search = true;
    bool share = true;
    bool settings = true;
    bool find_alike = false;
    bool download = false;
    bool filter = false;
    bool operator==(const WorkspaceButtonStates&) const = default;
};

WorkspaceButtonStates UpdateButtons(const WorkspaceSelectionFacts& facts);

// Album types of content-package albums: IsContentAlbumType (album_tree_rules.h).

// --- Settings menu ---------------------------------------------------------------------

// The settings the menu shows.
struct WorkspaceViewSettings {
    int thumb_style = 2;            // ThumbStyle: 1 small, 2 medium, 3 large, 4 largest, 7 detail
    int default_download_size = 0;  // DefaultDownloadSize 0..2
    int default_local_preview = 2;  // DefaultLocalPreview 0..3
    bool allow_original = true;     // AllowOriginalDownload
};

// Commands of menu 7129.
inline constexpr int kCmdStyleDetail = 59411;
inline constexpr int kCmdStyleSmall = 2101;
inline constexpr int kCmdStyleMedium = 2100;
inline constexpr int kCmdStyleLarge = 2098;
inline constexpr int kCmdStyleLargest = 2099;
inline constexpr int kCmdSortName = 2019;
inline constexpr int kCmdSortDate = 2017;
inline constexpr int kCmdSortSize = 2020;
inline constexpr int kCmdSortDescription = 2018;
inline constexpr int kCmdLocalSmall = 10149;
inline constexpr int kCmdLocalMedium = 10176;
inline constexpr int kCmdLocalLarge = 10151;
inline constexpr int kCmdLocalOriginal = 10154;
inline constexpr int kCmdRemoteSmall = 10173;
inline constexpr int kCmdRemoteMedium = 10174;
inline constexpr int kCmdRemoteLarge = 10175;
inline constexpr int kCmdAllowOriginal = 10165;
inline constexpr int kCmdSetDirectory = 10178;

// The commands whose items carry a check mark for these settings (the sort items never do).
std::vector<int> SettingsMenuChecks(const WorkspaceViewSettings& settings);
// The thumbnail style a command chooses; 0 for other commands.
int ThumbStyleOfCommand(int command);
// The SortBy value a command stores; 0 for other commands.
int SortByOfCommand(int command);
// DefaultLocalPreview / DefaultDownloadSize a command stores; -1 for other commands.
int LocalPreviewOfCommand(int command);
int DownloadSizeOfCommand(int command);

// --- Download --------------------------------------------------------------------------

// Queues every selected picture with `download` (services::DownloadRemoteFile in the
// program); how many were queued. The notice is shown only when this is above 0.
int QueueDownloads(const std::vector<std::string>& file_guids,
                   const std::function<bool(const std::string& file_guid)>& download);

}  // namespace mainwnd
