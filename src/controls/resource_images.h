// The embedded bitmaps, icons, cursors and animation frames (controls/model/resources.h) as
// toolkit objects. Every picture is rendered at its own size and at twice it: a window whose
// content scale is 2 gets the 2x render (a bitmap of the same logical size with twice the
// pixels). Icons with a standard meaning are taken from the desktop's icon theme first
// (controls/model/art_catalog.h). A missing id, or a file that cannot be read, gives a
// placeholder of the asked size (grey with a dark cross) and one log line, so a window still
// draws.
//
// Threading: UI thread only (toolkit images).
#pragma once

#include <wx/bitmap.h>
#include <wx/cursor.h>
#include <wx/image.h>

#include <vector>

class wxWindow;

// The scale a window's pictures are chosen for: 2 on a doubled display, else 1.
int ArtScaleOf(const wxWindow* window);

// The resource as an image of `scale` (its pixels are `scale` times the picture's size); a
// w x h placeholder (times `scale`) when it is missing. `found` tells which.
wxImage LoadResourceImage(int id, int w, int h, bool* found = nullptr, int scale = 1);
wxBitmap LoadResourceBitmap(int id, int w = 16, int h = 16, bool* found = nullptr, int scale = 1);
// Icons carry their own transparency; a themed icon comes from the desktop's theme when it
// has the name.
wxBitmap LoadResourceIcon(int id, int size = 16, bool* found = nullptr, int scale = 1);
// A cursor from a picture resource (hot spot at the centre), else `fallback`.
wxCursor LoadResourceCursor(int id, wxStockCursor fallback = wxCURSOR_ARROW);
// The frames of animation `id`, in order; empty when it is missing.
std::vector<wxBitmap> LoadResourceAnimation(int id, int scale = 1);

class wxIconBundle;
class wxIcon;

// The program's own icon at every size of the hicolor tree the build renders beside the program
// (for the windows and the notifications), or the embedded icon 100 when that tree is missing.
wxIconBundle LoadProgramIcons();
// The tray's icon for the program's state, from the same tree ("tarvo-online", ...), at `size`.
enum class TrayState { kPlain, kOnline, kOffline, kBusy };
wxIcon LoadTrayIcon(TrayState state, int size = 22);
