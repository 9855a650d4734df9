// Menu accelerators before mnemonics: GTK gives a menu title's mnemonic (Alt+A for "&Albums") the
// key before an item's accelerator of the same keys (Alt+A "Hide &Albums Pane"), where the menus'
// own texts promise the accelerator. A window's key hook calls RunMenuAccelerator first.
//
// Threading: UI thread only.
#pragma once

class wxKeyEvent;
class wxMenuBar;
class wxWindow;

// The command of the menu bar's item whose accelerator is the key of `event` (with its
// modifiers), run as the menu would run it (nothing when the item is greyed); false when no item
// has that key.
bool RunMenuAccelerator(wxWindow* frame, wxMenuBar* bar, const wxKeyEvent& event);
