// Keeps the toolkit from starting GL when it opens the display.
//
// GTK 3 on X11 picks the visuals it likes best for GL when it opens a display, and for that
// loads the GL driver and asks it about every visual, unless the display records an earlier
// choice (the root window's GDK_VISUALS, which the first GTK program on a display writes and
// every later one reads). On a display where this program is the first GTK program (started
// at log-in, or on a display of its own), that probe cost the start about a tenth of a second
// and, with a software renderer, some 50 MB of driver and compiler library mapped for good,
// although no window of the start draws with GL. Only the web engine's view draws with it,
// and the toolkit starts GL by itself when the view first asks for a GL context.
//
// DeferToolkitGl, before the toolkit opens the display, records on a display without a
// record the choice the toolkit makes without GL (the display's default visual, and no pick
// of the 32-bit visual, which leaves the toolkit's own); EndToolkitGlDeferral, once the
// toolkit has opened the display, removes that record again if it is still the one written
// here, so that GTK programs started later make their own choice. The connection opened for
// this stays open in between, so that an X server that resets when its last client leaves
// keeps the record until the toolkit has read it.
//
// UI thread (before and during the toolkit's start) only.
#pragma once

#include <string>
#include <vector>

namespace deferred_gl {

// The X display the toolkit will open for these program arguments: a --display switch of
// theirs, else $DISPLAY; empty when the toolkit will not use X11 (another backend chosen
// through GDK_BACKEND, or no display named). GDK_GL set by the user leaves GL to the
// toolkit: empty then too.
std::string DisplayForToolkit(const std::vector<std::string>& arguments);

// Before the toolkit's start: records the choice on `display_name` (see above) when it has
// none. False when nothing was recorded (no display, or a record was there).
bool DeferToolkitGl(const std::string& display_name);

// Once the toolkit has opened the display (or has failed to): removes what DeferToolkitGl
// recorded when it is still that, and closes the connection. Safe to call more than once.
void EndToolkitGlDeferral();

// The record itself on a window of the caller's connection, for the tests (which keep to a
// window of their own instead of the shared root window). `display` is an Xlib Display*.
bool TEST_RecordWhenAbsent(void* display, unsigned long window);
void TEST_RemoveWhenOurs(void* display, unsigned long window);

}  // namespace deferred_gl
