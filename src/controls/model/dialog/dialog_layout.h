// Where a dialog goes on the desktop and in what order its closing buttons stand, without a
// window:
//  - PlaceDialog: a dialog is centred on its parent (on the work area when it has none), never
//    larger than the display's work area and never beyond it;
//  - OrderButtonRow: the buttons that end a dialog stand in the desktop's order, the toolkit's
//    standard button sizer's on this desktop: whatever else the row holds first, then the
//    negative answer (No), then Cancel, the affirmative answer (OK, Yes, Share!) last, at the
//    right.
//
// Threading: pure functions; any thread.
#pragma once

#include <vector>

#include "controls/model/win_mgr.h"

namespace controls {

struct DialogPlacement {
    WinRect rect;         // the dialog's outer rectangle on the screen
    bool capped = false;  // it had to be made smaller than it asked to be
};

// `width` x `height` the dialog's outer size; `parent` the parent's outer rectangle on the
// screen (empty for none); `area` the work area of the display the dialog opens on.
DialogPlacement PlaceDialog(int width, int height, const WinRect& parent, const WinRect& area);

enum class ButtonRole { kOther, kNegative, kCancel, kAffirmative };

struct RowButton {
    ButtonRole role = ButtonRole::kOther;
    WinRect rect;
};

// The buttons' rectangles with the answering buttons put in the desktop's order: they take
// the places the answering buttons held, left to right, packed with the row's own gap when they
// stood side by side; the other buttons stay where they are. Sizes never change.
std::vector<WinRect> OrderButtonRow(const std::vector<RowButton>& row);

}  // namespace controls
