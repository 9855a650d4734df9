// The embedded bitmaps, icons and cursors (controls/model/resources.h) as toolkit objects.
// A missing or unreadable id gives a placeholder of the asked size (grey with a dark cross)
// and one log line, so a window still draws.
//
// Threading: UI thread only (toolkit images).
#pragma once

#include <wx/bitmap.h>
#include <wx/cursor.h>
#include <wx/image.h>

// The resource as an image; a w x h placeholder when it is missing. `found` tells which.
wxImage LoadResourceImage(int id, int w, int h, bool* found = nullptr);
wxBitmap LoadResourceBitmap(int id, int w = 16, int h = 16, bool* found = nullptr);
// Icons carry their own transparency.
wxBitmap LoadResourceIcon(int id, int size = 16, bool* found = nullptr);
// A cursor from a picture resource (hot spot at the centre), else `fallback`.
wxCursor LoadResourceCursor(int id, wxStockCursor fallback = wxCURSOR_ARROW);
