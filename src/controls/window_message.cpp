/*
 * Runs a window's handlers for a message inside the caller's own call, and picks the window a
 * control reports to.
 */
#include "controls/window_message.h"

#include <wx/window.h>

#include "core/registered_messages.h"

std::intptr_t SendWindowMessage(wxWindow* window, unsigned msg, std::intptr_t wparam, std::intptr_t lparam,
                                bool* handled) {
    // Cleared first so that the early return also reports unhandled; this flag alone tells an
    // answer of 0 from no answer.
    if (handled) *handled = false;
    if (!window || window->IsBeingDeleted()) return 0;
    controls::WindowMessageEvent event(msg, wparam, lparam);
    event.SetEventObject(window);
    const bool processed = window->HandleWindowEvent(event);
    if (handled) *handled = processed;
    return processed ? event.GetResult() : 0;
}

wxWindow* NotifyTarget(wxWindow* control, wxWindow* owner) {
    if (owner) return owner;
    return control ? control->GetParent() : nullptr;
}

unsigned WinMgrMessage() {
    static const unsigned msg = core::RegisterMessage("WM_WINMGR");
    return msg;
}
