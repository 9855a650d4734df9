// The modal dialogs on the stack, and waiting for them to be gone before the main window goes
// or the program ends.
//
// A modal dialog runs an event loop of its own, nested in the loop that was running when it
// was shown (the main loop, another dialog's, or none yet while the program starts). The
// toolkit can end only the innermost loop: ending an outer one first leaves it running for
// good. And an ended loop returns only once control is back in it, so whatever waits for the
// loops must not post itself again and again (the toolkit keeps handling posted functions as
// long as more are queued, and the ended loop would never get control back).
//
// Threading: UI thread only.
#pragma once

#include <functional>
#include <memory>

class wxTimer;

namespace mainwnd {

// Ends the innermost modal dialog (cancelled); true when one was open or an inner event loop
// still runs (a dialog's loop returns only once the caller's handler has): the main window must
// not go until then, since a modal dialog on the stack may be its child. A caller that wants
// them all ends them one at a time, calling again once the last one ended has returned, until
// this answers false (UnwoundRunner does).
bool EndModalDialogs();

// Runs a function once every modal dialog was ended and has returned and no inner event loop
// runs, ending the dialogs one at a time, innermost first. It looks again every few
// milliseconds, from a timer.
class UnwoundRunner {
  public:
    UnwoundRunner();
    ~UnwoundRunner();
    UnwoundRunner(const UnwoundRunner&) = delete;
    UnwoundRunner& operator=(const UnwoundRunner&) = delete;

    // `then` runs once, from the event loop that is left; `also_wait` (may be empty) holds it
    // back while it answers true. A later Start replaces what an earlier one was to run.
    void Start(std::function<void()> then, std::function<bool()> also_wait = {});

  private:
    void Check();

    std::unique_ptr<wxTimer> timer_;
    std::function<void()> then_;
    std::function<bool()> also_wait_;
};

}  // namespace mainwnd
