/*
 * Builds native menus from parsed menu tables, shows them and reports the chosen command. A
 * resource menu passes through lookup, parsing, the choice of its first pop-up and BuildTableMenu
 * to TrackMenu, and an early exit on that path gives 0, like a cancelled menu. Item ids go out
 * through ToolkitMenuId and come back through CommandOfMenuId. The flags, install count, images
 * and test loop are shared static state, so an image must be registered before a menu is built, or
 * be given later by MenuXPApplyImages. RunMenuAccelerator stands apart and works on a menu bar's
 * own ids.
 */
#include "controls/menus.h"
#include "controls/menu_keys.h"

#include <wx/accel.h>
#include <wx/event.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "controls/model/resources.h"

namespace {

std::set<wxWindow*>& XPWindows() {
    static std::set<wxWindow*> windows;
    return windows;
}
int& InstallCount() {
    static int count = 0;
    return count;
}
std::map<int, wxBitmap>& CommandImages() {
    static std::map<int, wxBitmap> images;
    return images;
}
// Empty unless a test sets it; TrackMenu then uses the toolkit's own pop-up loop.
std::function<int(wxMenu&, const wxPoint&)>& MenuLoop() {
    static std::function<int(wxMenu&, const wxPoint&)> loop;
    return loop;
}

// The framework's standard commands are numbered above what the toolkit accepts as a menu
// item's id; the toolkit's own ids for the same commands take their place.
constexpr std::pair<int, int> kStandardCommands[] = {
    {57634, wxID_COPY},  {57635, wxID_CUT},   {57637, wxID_PASTE},         {57642, wxID_SELECTALL},
    {57643, wxID_UNDO},  {57664, wxID_ABOUT}, {57665, wxID_EXIT},          {57667, wxID_HELP_CONTENTS},
    {57669, wxID_HELP_INDEX}, {57670, wxID_HELP_SEARCH}, {57671, wxID_HELP_COMMANDS},
};
constexpr int kLargestMenuId = 0x7FFF;

}  // namespace

// Example: 57634 becomes wxID_COPY by the table, 40000 becomes 40000 - 65536 = -25536, and 1200
// stays 1200.
int ToolkitMenuId(int command) {
    for (const auto& [standard, id] : kStandardCommands) {
        if (command == standard) return id;
    }
    // Any other large number is carried below zero, in the range the toolkit allows, and
    // comes back unchanged through CommandOfMenuId.
    if (command >= kLargestMenuId && command - 0x10000 >= wxID_AUTO_LOWEST && command - 0x10000 <= wxID_AUTO_HIGHEST)
        return command - 0x10000;
    return command;
}

// The inverse of ToolkitMenuId: wxID_COPY gives 57634, and -25536 gives 40000.
int CommandOfMenuId(int id) {
    for (const auto& [standard, toolkit] : kStandardCommands) {
        if (id == toolkit) return standard;
    }
    // The last test leaves alone negative ids that ToolkitMenuId cannot have made: -40000 + 65536
    // = 25536 is below the limit, so -40000 is returned as it is.
    if (id >= wxID_AUTO_LOWEST && id <= wxID_AUTO_HIGHEST && id + 0x10000 >= kLargestMenuId) return id + 0x10000;
    return id;
}

void EnableMenuXP(wxWindow* window, bool enable) {
    if (!window) return;
    if (!enable) {
        XPWindows().erase(window);
        return;
    }
    // insert reports whether the window is new, so enabling it twice in a row binds one handler.
    if (XPWindows().insert(window).second) {
        // The flag goes with the window.
        window->Bind(wxEVT_DESTROY, [window](wxWindowDestroyEvent& e) {
            // Destroy events travel up from child windows too; without this test a dying child
            // would clear its parent's flag.
            if (e.GetEventObject() == window) XPWindows().erase(window);
            e.Skip();
        });
    }
}

bool IsMenuXPEnabled(wxWindow* window) { return XPWindows().count(window) != 0; }

int MenuXPInstallHook() { return ++InstallCount(); }

void MenuXPUninstall() {
    // Never falls below zero, so an extra uninstall cannot upset later pairs.
    if (InstallCount() > 0) --InstallCount();
}

int MenuXPInstallCount() { return InstallCount(); }

void MenuXPSetCommandImage(int command, const wxBitmap& bitmap) {
    // An invalid bitmap takes the command's image away.
    if (bitmap.IsOk()) {
        CommandImages()[command] = bitmap;
    } else {
        CommandImages().erase(command);
    }
}

wxBitmap MenuXPCommandImage(int command) {
    const auto it = CommandImages().find(command);
    return it == CommandImages().end() ? wxBitmap() : it->second;
}

void MenuXPClearImages() { CommandImages().clear(); }

// Goes down into submenus; separators, check items and commands without an image keep their place
// untouched.
void MenuXPApplyImages(wxMenu* menu) {
    if (!menu) return;
    for (std::size_t pos = 0; pos < menu->GetMenuItemCount(); ++pos) {
        wxMenuItem* item = menu->FindItemByPosition(pos);
        if (item->IsSubMenu()) {
            MenuXPApplyImages(item->GetSubMenu());
            continue;
        }
        if (item->IsSeparator() || item->IsCheckable()) continue;
        const wxBitmap image = MenuXPCommandImage(CommandOfMenuId(item->GetId()));
        if (!image.IsOk()) continue;
        const bool enabled = item->IsEnabled();
        // Remove detaches the item without deleting it and Insert gives it back to the menu at the
        // same position, so the count and the loop's index stay valid. The enabled state is read
        // before and set again after.
        menu->Remove(item);
        item->SetBitmap(image);
        menu->Insert(pos, item);
        item->Enable(enabled);
    }
}

void MenuXPApplyImages(wxMenuBar* bar) {
    if (!bar) return;
    for (std::size_t i = 0; i < bar->GetMenuCount(); ++i) MenuXPApplyImages(bar->GetMenu(i));
}

// The caller owns the returned menu; each nested pop-up passes to its parent through
// AppendSubMenu.
wxMenu* BuildTableMenu(const controls::MenuTableItem& popup, const controls::MenuItemStates& states) {
    auto listed = [](const std::vector<int>& commands, int command) {
        return std::find(commands.begin(), commands.end(), command) != commands.end();
    };
    auto* menu = new wxMenu;
    for (const controls::MenuTableItem& item : popup.children) {
        switch (item.kind) {
            case controls::MenuTableItem::kSeparator:
                menu->AppendSeparator();
                break;
            case controls::MenuTableItem::kPopup:
                menu->AppendSubMenu(BuildTableMenu(item, states), wxString::FromUTF8(item.text));
                break;
            case controls::MenuTableItem::kItem: {
                const bool checked = listed(states.checked, item.command);
                // A command listed only in `checked` still becomes a check item, since a normal
                // item cannot carry a mark.
                const bool check = checked || listed(states.checkable, item.command);
                auto* entry = new wxMenuItem(menu, ToolkitMenuId(item.command), wxString::FromUTF8(item.text),
                                             wxString(), check ? wxITEM_CHECK : wxITEM_NORMAL);
                const wxBitmap image = MenuXPCommandImage(item.command);
                // The image must be set before Append, as GTK takes it only when the item is
                // attached.
                if (image.IsOk() && !check) entry->SetBitmap(image);
                menu->Append(entry);
                if (checked) entry->Check(true);
                if (listed(states.grayed, item.command)) entry->Enable(false);
                break;
            }
        }
    }
    return menu;
}

wxMenuItem* FindMenuCommand(wxMenu* menu, int command) {
    return menu ? menu->FindItem(ToolkitMenuId(command)) : nullptr;
}

int TrackMenu(wxMenu& menu, const wxPoint& client_point, wxWindow* owner) {
    if (!owner) return 0;
    const int chosen = MenuLoop() ? MenuLoop()(menu, client_point)
                                  : owner->GetPopupMenuSelectionFromUser(menu, client_point);
    // wxID_NONE means cancelled and is turned into 0 before the id is mapped back.
    return chosen == wxID_NONE ? 0 : CommandOfMenuId(chosen);
}

int TrackMenuTable(const controls::MenuTableItem& root, const wxPoint& screen_point, wxWindow* owner,
                   const std::vector<int>& grayed) {
    controls::MenuItemStates states;
    states.grayed = grayed;
    return TrackMenuTable(root, screen_point, owner, states);
}

// Only the first pop-up directly under the root is built; separators and plain items before it are
// skipped.
int TrackMenuTable(const controls::MenuTableItem& root, const wxPoint& screen_point, wxWindow* owner,
                   const controls::MenuItemStates& states) {
    const controls::MenuTableItem* first = nullptr;
    for (const controls::MenuTableItem& item : root.children) {
        if (item.kind == controls::MenuTableItem::kPopup) {
            first = &item;
            break;
        }
    }
    if (!first || !owner) return 0;
    // The menu is attached to no bar, so it is freed here once the choice has been made.
    std::unique_ptr<wxMenu> menu(BuildTableMenu(*first, states));
    // Callers give screen coordinates, while the pop-up call wants the owner's client coordinates.
    return TrackMenu(*menu, owner->ScreenToClient(screen_point), owner);
}

int TrackResourceMenu(int menu_id, const wxPoint& screen_point, wxWindow* owner) {
    return TrackResourceMenu(menu_id, screen_point, owner, {});
}

int TrackResourceMenu(int menu_id, const wxPoint& screen_point, wxWindow* owner, const std::vector<int>& grayed) {
    const controls::ResourceData data = controls::FindResource(controls::ResourceKind::kMenu, menu_id);
    if (!data) return 0;
    controls::MenuTableItem root;
    std::string error;
    // A table that does not parse is logged and gives 0, the same answer as a cancelled menu.
    if (!controls::ParseMenuTable(
            std::string_view(reinterpret_cast<const char*>(data.data), data.size), &root, &error)) {
        wxLogError("menu %d: %s", menu_id, wxString::FromUTF8(error));
        return 0;
    }
    return TrackMenuTable(root, screen_point, owner, grayed);
}

wxPoint ResourceMenuPointAtControl(int control_id, wxWindow* dialog) {
    wxWindow* control = dialog ? dialog->FindWindow(control_id) : nullptr;
    // FindWindow also matches the dialog's own id, which is no control to open a menu at.
    if (!control || control == dialog) return wxGetMousePosition();
    const wxRect r = control->GetScreenRect();
    // GetBottom is the last row inside the control: at top 100 and height 24 it is 123, so the
    // menu opens at 124.
    return wxPoint(r.GetLeft(), r.GetBottom() + 1);
}

int TrackResourceMenuAtControl(int menu_id, int control_id, wxWindow* dialog) {
    return TrackResourceMenu(menu_id, ResourceMenuPointAtControl(control_id, dialog), dialog);
}

void TEST_SetMenuLoop(std::function<int(wxMenu& menu, const wxPoint& client_point)> loop) {
    MenuLoop() = std::move(loop);
}

namespace {
// Searches depth first in menu order, so the first item with the key wins; wxID_NONE when there is
// none.
int FindAccelerator(wxMenu* menu, int modifiers, int key) {
    for (wxMenuItem* item : menu->GetMenuItems()) {
        if (wxMenu* sub = item->GetSubMenu()) {
            if (const int id = FindAccelerator(sub, modifiers, key); id != wxID_NONE) return id;
            continue;
        }
        // GetAccel returns a new object that the caller must delete.
        const std::unique_ptr<wxAcceleratorEntry> accel(item->GetAccel());
        // The modifiers must match exactly: Ctrl+Shift+A does not run an item on Ctrl+A. The
        // wxMOD_ and wxACCEL_ values for Alt, Ctrl and Shift are the same, so they compare
        // directly.
        if (accel && accel->GetFlags() == modifiers && accel->GetKeyCode() == key) return item->GetId();
    }
    return wxID_NONE;
}
}  // namespace

bool RunMenuAccelerator(wxWindow* frame, wxMenuBar* bar, const wxKeyEvent& event) {
    if (!frame || !bar) return false;
    int key = event.GetKeyCode();
    // Letters are compared in upper case; the bound keeps key codes beyond ASCII away from
    // wxIsalpha.
    if (key < 128 && wxIsalpha(key)) key = wxToupper(key);
    const int modifiers = event.GetModifiers() & (wxMOD_ALT | wxMOD_CONTROL | wxMOD_SHIFT);
    // A key without Alt, Ctrl or Shift, such as plain F5, is left to the normal handling.
    if (modifiers == 0) return false;
    for (size_t i = 0; i < bar->GetMenuCount(); ++i) {
        const int id = FindAccelerator(bar->GetMenu(i), modifiers, key);
        if (id == wxID_NONE) continue;
        // Runs the update handlers first, so that the enabled test below sees the present state
        // and not that of the menu's last opening.
        bar->UpdateMenus();
        if (!bar->IsEnabled(id)) return true;  // the item's key, greyed: nothing to do, no menu
        wxCommandEvent command(wxEVT_MENU, id);
        command.SetEventObject(frame);
        frame->GetEventHandler()->ProcessEvent(command);
        // The key counts as used even when no handler took the command, so it does not go on to a
        // mnemonic.
        return true;
    }
    return false;
}
