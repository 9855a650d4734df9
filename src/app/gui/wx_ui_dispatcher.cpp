#include "app/gui/wx_ui_dispatcher.h"

#include <wx/app.h>
#include <wx/thread.h>

bool WxUiDispatcher::Post(std::function<void()> fn) {
    if (stopped_ || !wxTheApp) return false;
    auto* self = this;
    // CallAfter queues through wxQueueEvent, which is safe from any thread.
    wxTheApp->CallAfter([self, fn = std::move(fn)] {
        if (!self->stopped_) fn();
    });
    return true;
}

bool WxUiDispatcher::IsUiThread() const { return wxIsMainThread(); }
