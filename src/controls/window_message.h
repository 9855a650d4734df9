// Sending a window message and waiting for its answer: the synchronous partner of
// WxWindowTarget::Post. The window receives a controls::WindowMessageEvent at once, on the
// caller's stack, and answers with SetResult; a window that does not handle the message (no
// handler, or the handler skips it) answers 0. Records travel by pointer in lParam and stay
// owned by the sender.
//
// Controls tell their owner about user actions this way; the owner is the window set with the
// control's SetOwner, else its parent (NotifyTarget).
//
// Threading: UI thread only; a worker posts instead (WxWindowTarget) or hands work over with
// platform::RunOnUiThread.
#pragma once

#include <cstdint>

#include "controls/wx_window_target.h"

class wxWindow;

// Sends (msg, wparam, lparam) to `window` and returns its answer (0 when unhandled or when
// `window` is null). `handled`, when given, tells whether a handler answered.
std::intptr_t SendWindowMessage(wxWindow* window, unsigned msg, std::intptr_t wparam = 0,
                                std::intptr_t lparam = 0, bool* handled = nullptr);

// The window a control reports to: `owner` when set, else the control's parent.
wxWindow* NotifyTarget(wxWindow* control, wxWindow* owner);

// The registered number of "WM_WINMGR".
unsigned WinMgrMessage();
