// What the contact pane needs of windows and services that are not its own: the chat
// manager, the frame's sign-in and tray, the client-response worker. The application (or the
// frame) sets them once; each unset member has a stand-in that logs or does the plain thing,
// so the pane works, less fully, before everything is wired. Tests set their own.
//
// Threading: set and called on the UI thread only. Ownership: copies of the functions.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/arg_list.h"

class CLiveEvent;
class wxMenu;
class wxPoint;

namespace mainwnd {

struct ContactPaneHooks {
    // Opens the chat window of the contact, or brings it to the front (the chat manager).
    std::function<void(const std::string& contact_id)> open_chat;
    // The frame's tray balloon (kind 1000 is the inbox notice; a click on it should reach
    // CContactPane::OnInboxLink).
    std::function<void(int kind, const std::string& title, const std::string& text, int timeout_ms)>
        show_tray_balloon;
    // Whether the main window is the active window (stand-in: the pane's top-level window
    // is shown and active).
    std::function<bool()> frame_in_front;
    // A sign-in is running (the status menu then offers "Cancel Sign in"), and cancelling it.
    std::function<bool()> login_running;
    std::function<void()> cancel_login;
    // Hands a contact's album-list answer ([result, peer, request, reply, standing]) to the
    // client-response worker to merge (stand-in: released unmerged, logged).
    std::function<void(ArgListRef answer)> merge_album_list;
    // Counts the user's look at a contact's album on the client-response worker, which alone
    // replaces the albums' live rows (stand-in: counted on the calling thread).
    std::function<void(const std::string& album_guid)> count_album_view;
    // Sends the album-list request to the contact with `event` for the answer; false when it
    // could not be sent (stand-in: the network core's peer send with a time-out).
    std::function<bool(const std::string& contact_id, CLiveEvent* event)> send_album_list_request;
    // The browsed album's name and state line into the workspace pane's title strip; after
    // browsing, the picture memory and the browser's viewer are reset.
    std::function<void(const std::string& title, const std::string& subtitle)> show_browse_title;
    std::function<void()> after_browse;
    // Error boxes by string id (stand-in: the program's error box).
    std::function<void(int string_id)> show_error;
    // Whether a contact is blocked (stand-in: the blocked-contacts list).
    std::function<bool(const std::string& contact_id)> is_blocked;
    // Pops a menu up at a point in the pane's client coordinates and answers the command
    // (0 none); tests answer without the toolkit's modal loop.
    std::function<int(wxMenu& menu, const wxPoint& client_point)> popup_menu;
};

void SetContactPaneHooks(ContactPaneHooks hooks);
const ContactPaneHooks& GetContactPaneHooks();

}  // namespace mainwnd
