// Helpers for GUI tests (programs linked with gui_test_main.cpp).
#pragma once

#include <functional>
#include <vector>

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
// Whether a thumbnail view's placeholder (the picture icon on its flat pale blue box) shows in
// `shot`: a cell still waiting for its picture.
bool ShowsThumbnailPlaceholder(const wxImage& shot);
// The cells drawn in a shot of a thumbnail view: blobs of pixels that stand out from the white
// background (a picture or a placeholder with its frame and shadow), each at least `min_side`
// pixels wide and high, so that labels and text do not count. Their boxes in reading order
// go to `boxes` when given.
struct CellBox {
    int x = 0, y = 0, width = 0, height = 0;
};
int CountDrawnCells(const wxImage& shot, int min_side = 24, std::vector<CellBox>* boxes = nullptr);

}  // namespace gui_test
