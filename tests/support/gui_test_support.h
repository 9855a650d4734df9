// Helpers for GUI tests (programs linked with gui_test_main.cpp).
#pragma once

#include <functional>
#include <vector>

#include "support/screen_checks.h"

class wxImage;
class wxWindow;

namespace gui_test {

// Dispatches toolkit events until `done` answers true; false after `timeout_ms`. The deadline
// only ends a failing wait: it is generous because GUI tests run side by side under the
// sanitizers, on small machines too.
bool PumpUntil(const std::function<bool()>& done, int timeout_ms = 15000);

// The window's client area as it shows on screen; also saved as <name>.png into the folder
// $TARVO_SCREENSHOT_DIR when that is set, for a person to look at.
wxImage CaptureClient(wxWindow* window, const char* name);
// Whether the picture loader's placeholder for a missing picture (a grey box with a dark
// cross) shows anywhere in `shot`; `where` gets one of its pixels.
bool ShowsPlaceholderCross(const wxImage& shot, int* where_x = nullptr, int* where_y = nullptr);
// A capture as the screen checks take their shots (tests/support/screen_checks.h): the cells a
// thumbnail view draws (screen::PictureBoxes), its placeholders (screen::ShowsPlaceholder).
screen::Shot ShotOf(const wxImage& image);

}  // namespace gui_test
