// Menus on the toolkit's native menus.
//
// - The flat menu look is a per-window flag (EnableMenuXP); the toolkit draws every menu, so
//   the flag only records the choice, and installing the look's hook only counts, for the
//   start and end of the program to stay paired.
// - Command images: MenuXPSetCommandImage registers a bitmap for a command;
//   MenuXPApplyImages gives them to the items of a menu or menu bar. GTK takes an item's
//   image only when the item is attached, so items already attached are taken out and put
//   back at the same place with their image.
// - Resource menus: TrackResourceMenu shows the first pop-up of the menu table `menu_id`
//   (controls/model/menu_table.h) with its first entry enabled and returns the chosen
//   command, 0 when the user cancels. TrackResourceMenuAtControl opens it at the bottom-left
//   corner of a dialog's control, or at the mouse when the dialog has no such control.
//
// Threading: UI thread only. Ownership: the image registry copies the bitmaps and lives until
// MenuXPClearImages or the end of the program.
#pragma once

#include <wx/bitmap.h>
#include <wx/gdicmn.h>

#include <functional>
#include <vector>

#include "controls/model/menu_table.h"

class wxMenu;
class wxMenuBar;
class wxMenuItem;
class wxWindow;

void EnableMenuXP(wxWindow* window, bool enable);
bool IsMenuXPEnabled(wxWindow* window);
// Returns the new install count.
int MenuXPInstallHook();
void MenuXPUninstall();
int MenuXPInstallCount();

void MenuXPSetCommandImage(int command, const wxBitmap& bitmap);
wxBitmap MenuXPCommandImage(int command);
void MenuXPClearImages();
void MenuXPApplyImages(wxMenu* menu);
void MenuXPApplyImages(wxMenuBar* bar);

// A table's command as the toolkit's menu item id and back: the framework's standard commands
// (57634 Copy, 57665 Exit, ...) become the toolkit's own ids, other numbers too large for a
// menu item are carried below zero. Handlers of menu events compare CommandOfMenuId(id).
int ToolkitMenuId(int command);
int CommandOfMenuId(int id);

namespace controls {
// What a menu built from a table shows besides its items, by command: check items (`checkable`
// unchecked, `checked` with their mark) and disabled items.
struct MenuItemStates {
    std::vector<int> checkable;
    std::vector<int> checked;
    std::vector<int> grayed;
};
}  // namespace controls

// The pop-up of a table as a toolkit menu (images applied; item ids by ToolkitMenuId, so a
// command of any number makes a valid item).
wxMenu* BuildTableMenu(const controls::MenuTableItem& popup, const controls::MenuItemStates& states = {});
// The item of `command` in a menu built with ToolkitMenuId ids; null when it has none.
wxMenuItem* FindMenuCommand(wxMenu* menu, int command);
// Shows a built menu at a point of `owner`'s client area (the tests' menu loop when set) and
// returns the chosen command, 0 when the user cancels.
int TrackMenu(wxMenu& menu, const wxPoint& client_point, wxWindow* owner);

int TrackResourceMenu(int menu_id, const wxPoint& screen_point, wxWindow* owner);
// The same with the items of the commands in `grayed` disabled.
int TrackResourceMenu(int menu_id, const wxPoint& screen_point, wxWindow* owner, const std::vector<int>& grayed);
int TrackMenuTable(const controls::MenuTableItem& root, const wxPoint& screen_point, wxWindow* owner,
                   const std::vector<int>& grayed = {});
int TrackMenuTable(const controls::MenuTableItem& root, const wxPoint& screen_point, wxWindow* owner,
                   const controls::MenuItemStates& states);
int TrackResourceMenuAtControl(int menu_id, int control_id, wxWindow* dialog);
// Where TrackResourceMenuAtControl opens the menu (screen coordinates).
wxPoint ResourceMenuPointAtControl(int control_id, wxWindow* dialog);

// Tests replace the toolkit's modal menu loop: the function gets the menu and the point in
// the owner's client coordinates and answers like GetPopupMenuSelectionFromUser.
void TEST_SetMenuLoop(std::function<int(wxMenu& menu, const wxPoint& client_point)> loop);
