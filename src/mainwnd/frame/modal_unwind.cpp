#include "mainwnd/frame/modal_unwind.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/timer.h>

namespace mainwnd {

namespace {

constexpr int kCheckEveryMs = 10;

// A loop other than the main one is on the stack: a modal dialog's, which may still be
// unwinding after it was ended. Before the main loop runs (a box shown during the start)
// every running loop is such a loop.
bool InInnerLoop() {
    const wxEventLoopBase* active = wxEventLoopBase::GetActive();
    return wxTheApp && active && active != wxTheApp->GetMainLoop();
}

}  // namespace

bool EndModalDialogs() {
    // Nested modal dialogs are made one inside the other's loop, so the newest is the
    // innermost. (The toolkit's wxDynamicCast casts down before it checks, which is undefined
    // for the frame; the language's own cast checks first.)
    wxDialog* innermost = nullptr;
    for (wxWindow* w : wxTopLevelWindows) {
        if (auto* dlg = dynamic_cast<wxDialog*>(w); dlg && dlg->IsModal()) innermost = dlg;
    }
    if (innermost) innermost->EndModal(wxID_CANCEL);
    return innermost || InInnerLoop();
}

UnwoundRunner::UnwoundRunner() : timer_(std::make_unique<wxTimer>()) {
    timer_->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Check(); });
}

UnwoundRunner::~UnwoundRunner() { timer_->Stop(); }

void UnwoundRunner::Start(std::function<void()> then, std::function<bool()> also_wait) {
    then_ = std::move(then);
    also_wait_ = std::move(also_wait);
    if (!timer_->IsRunning()) timer_->Start(kCheckEveryMs);
}

void UnwoundRunner::Check() {
    // Both are asked every time: a dialog shown meanwhile is ended too.
    const bool ending = EndModalDialogs();
    if (ending || (also_wait_ && also_wait_())) return;
    timer_->Stop();
    auto then = std::move(then_);
    then_ = nullptr;
    also_wait_ = nullptr;
    if (then) then();
}

}  // namespace mainwnd
