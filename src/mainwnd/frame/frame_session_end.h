// Holding back the end of the desktop session: when the desktop announces a log-off, the frame
// is asked (the sharing question of the closing, then the sign-out when online); a No refuses
// the log-off through the desktop's inhibitor with the log-out flag, until the desktop gives
// up ending the session, so that a later log-off asks again.
//
// Two ways to the desktop over the session bus are known, tried in this order:
//  - the freedesktop portal (org.freedesktop.portal.Inhibit): a monitor session whose
//    StateChanged says "query end", answered with QueryEndResponse; Inhibit with flag 1
//    (log out), released by closing its request;
//  - the session manager (org.gnome.SessionManager): a registered client hears QueryEndSession,
//    EndSession and CancelEndSession and answers EndSessionResponse; Inhibit with flag 1,
//    Uninhibit.
// Either wants its answer within a second, while the question waits for the user: the
// inhibitor is taken and the desktop answered at once, and let go again when the answer is
// Yes. Without a session bus, or with neither answering, nothing is watched (the program log
// says so once).
//
// Threading: user-interface thread (the bus's signals arrive on its main loop; the question
// runs from an idle call, outside the bus's signal handler). Ownership: the frame's session
// binding owns the watch.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace mainwnd {

class EndSessionWatch {
  public:
    // The question when the session is about to end: true lets it end (the caller has signed
    // out by then), false refuses it.
    using AcceptEnd = std::function<bool()>;
    // `bus_address` empty: the desktop's session bus.
    explicit EndSessionWatch(AcceptEnd accept_end, const std::string& bus_address = "");
    ~EndSessionWatch();
    EndSessionWatch(const EndSessionWatch&) = delete;
    EndSessionWatch& operator=(const EndSessionWatch&) = delete;

    enum class Way { kNone, kPortal, kSessionManager };
    Way way() const;
    // While the log-off is held back (or while the question is open).
    bool HoldsInhibitor() const;
    // How many log-offs were refused.
    int Refused() const;

    struct State;  // the bus's side, shared with its callbacks

  private:
    std::shared_ptr<State> state_;
};

}  // namespace mainwnd
