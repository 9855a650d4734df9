// Which of the program's own dialogs are open, and which of them was opened last (the one
// in front: dialogs are modal, so the newest open one is the one the user sees). Code that
// must not stack a second box or start a second sign-in asks here instead of asking the
// window manager, which may not know (no window manager, a window not mapped yet).
//
// A dialog marks itself for as long as it lives with an OpenDialogMark member.
//
// Threading: any thread (the sign-in worker asks whether an error box is in front); one lock.
#pragma once

#include <cstdint>

namespace controls {

enum class DialogKind { kError, kSignIn, kSignInProgress, kSignOut };

class OpenDialogMark {
  public:
    explicit OpenDialogMark(DialogKind kind);
    ~OpenDialogMark();
    OpenDialogMark(const OpenDialogMark&) = delete;
    OpenDialogMark& operator=(const OpenDialogMark&) = delete;

  private:
    std::uint64_t token_;
};

bool IsDialogOpen(DialogKind kind);
// True when the newest open dialog is of `kind`.
bool IsDialogInFront(DialogKind kind);
// The kind of the newest open dialog; false when none is open.
bool FrontDialogKind(DialogKind* kind);

}  // namespace controls
