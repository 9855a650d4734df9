// The main container's picture commands with their windows: the thumbnail view's callbacks
// (open, click, right click, keys), the two right-click menus and the commands their items run,
// the properties, copy and move dialogs (through mainwnd::DialogLauncher), and the program's
// side effects behind mainwnd::IPictureCommandHost.
//
// The container owns the thumbnail view and the selection; it hands both in as a
// PictureCommandContext, with callbacks for what stays its own or the workspace's (redraw an
// item, preview an item, the workspace's FindAlike and Download buttons). Wiring takes one line
// per thumbnail-view callback, e.g.
//     view->SetKeyDownCallback([this](int key) { return OnThumbKeyDown(MakeCommandContext(), key); });
//
// Chat and comment go to the main window (OpenChatWithContact, CommentOnPictureOf): its chat
// window with the owner, and the comment dialog whose text is sent to the owner.
//
// Threading: UI thread only. Ownership: everything in the context stays the caller's.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "mainwnd/model/panes/picture_commands_model.h"

class CT_AlbumInfo;
class wxPoint;
class wxWindow;

namespace mainwnd {

// The program's side effects: the database, the disk, the package manager, the album
// broadcast and the error box.
IPictureCommandHost& DefaultPictureCommandHost();

// The main window's chat with a contact (the frame's message 1025 with 1: the window is opened
// or brought to the front) and comment on a contact's picture (message 1230). Nothing happens
// while no frame exists.
void OpenChatWithContact(const std::string& contact_id);
void CommentOnPictureOf(const std::string& contact_id, const std::string& file_guid);

struct PictureCommandContext {
    wxWindow* pane = nullptr;             // parent of menus, boxes and dialogs
    PictureSelection selection;           // the shown collection and the selected entries
    const CT_AlbumInfo* album = nullptr;  // the album pane's selected album (may be null)
    bool showing_search_results = false;
    IPictureCommandHost* host = nullptr;  // null: the program's
    std::function<void(int index)> redraw;   // redraw one item
    std::function<void(int index)> preview;  // show the item in the picture browser
    std::function<void()> find_alike;        // the workspace's FindAlike button
    std::function<void()> download;          // the workspace's Download button
};

// Double click or Enter on `index`: a script package runs its "DoubleClick" step, any other item
// is previewed. True.
bool OnThumbOpen(const PictureCommandContext& context, int index);
// Click: a script package runs its "Click" step. True.
bool OnThumbClick(const PictureCommandContext& context, int index);
// Right click at `screen_point` (on `index`): the local or remote menu, or the mixed-selection
// error; the chosen command is run. Returns the command (0 for none).
int OnThumbRightClick(const PictureCommandContext& context, int index, const wxPoint& screen_point);
// "L" and "R" turn the selection. True when the key was used.
bool OnThumbKeyDown(const PictureCommandContext& context, int key);
// Runs a command of the two menus (`index` the clicked item, for Preview).
void RunPictureCommand(const PictureCommandContext& context, int command, int index);

void ShowPictureProperties(const PictureCommandContext& context, bool remote);
// The owner of the selected item with the highest index becomes an active contact (error 6321
// when it already lists the user).
void AddPictureOwnerToContacts(const PictureCommandContext& context);
void ChatWithPictureOwner(const PictureCommandContext& context);

}  // namespace mainwnd
