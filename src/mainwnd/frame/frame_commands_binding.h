// Joins the main frame's command table (model/frame/frame_commands.h) to the frame: every
// command of the table, the View menu's texts, the panes' "add" and "more" events, the error
// events, the string-table error message (1228), the comment request (1230) and the users
// found on the local network. Dialogs open through the dialog launcher.
//
// What belongs to panes built elsewhere comes in as hooks; a missing hook leaves its command
// doing nothing (its menu item grey).
//
// Threading: UI thread. The bindings live as long as the frame's command table.
#pragma once

#include <functional>
#include <string>

class CTarvoFrame;
class wxWindow;

namespace mainwnd {

struct FrameCommandHooks {
    std::function<bool()> is_login_running;        // a sign-in runs
    std::function<void(int style)> set_thumb_style;  // the workspace's thumbnail style
    std::function<void()> toggle_search_strip;     // the workspace's search strip
};

void BindFrameCommands(CTarvoFrame& frame, FrameCommandHooks hooks);

// The instant album builder over `parent` (the frame, or one of its forms, which stays open),
// then what the frame's command does after it: the album pane's roots sorted and the album on
// the screen read again, as the builder may have filed pictures into it. False when no builder
// could be opened.
bool RunInstantAlbumBuilder(wxWindow* parent, const std::string& folder);

// The folder scan on `folder` (a folder from the command line or a second start); when the
// scan cannot be shown, an error box names the folder instead of dropping it silently.
void OpenInstantAlbumBuilder(CTarvoFrame& frame, const std::string& folder);

}  // namespace mainwnd
