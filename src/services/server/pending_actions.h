// The service's store-and-forward queue of pending actions: invitations, notices and peer
// requests relayed by the service. An action is taken once: its ID is recorded in the
// processed-action table (ProcAct) before it runs, so an action that fails half-way or a
// program that stops in the middle never replays it, and an ID listed again (in the same
// answer or after a restart) is skipped until the service has been told to purge it. The
// poll sends PurgeActions for the recorded IDs when there are any, else GetPendingActions;
// the purge's answer deletes the IDs and asks for new actions.
//
// A relayed peer request carries no signature of its sender: it is handed on as unverified
// (no key known), so it gets only what an unknown peer may have. An action body that does
// not parse is logged and not acted on.
//
// Threading: one instance belongs to the server-response worker (the sign-in worker calls
// Process on its own thread before the worker starts polling); it waits for the database
// thread and so never runs on it.
// Ownership: the sender and the hooks are not owned and must outlive the instance.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "messages/srvmsg.h"
#include "net/net_interfaces.h"

namespace peermsg {
struct Message;
}
namespace srvnotify {
struct Action;
}

namespace services {

// Sends a request to the central service with the server-response handler's event; false
// when the network core refused it.
class IServerRequestSender {
  public:
    virtual ~IServerRequestSender() = default;
    virtual bool SendServerRequest(std::unique_ptr<srvmsg::Request> request) = 0;
};

// The standing of a relayed request: it carries no signature, so its sender is a stranger.
inline constexpr PeerStanding kRelayedStanding = PeerStanding::kNoPublicKey;

class PendingActions {
  public:
    // Runs a relayed peer request for `sender` (the peer request server's dispatch).
    using PeerRequestRunner =
        std::function<void(const std::string& sender, peermsg::Message& message, PeerStanding standing)>;
    // Acts on a parsed notification (the first one present).
    using NotificationRunner = std::function<void(const srvnotify::Action& body, const std::string& text)>;

    explicit PendingActions(IServerRequestSender* sender);
    void SetPeerRequestRunner(PeerRequestRunner runner) { peer_runner_ = std::move(runner); }
    void SetNotificationRunner(NotificationRunner runner) { notification_runner_ = std::move(runner); }

    // One step of the poll; false when nothing could be sent.
    bool Poll();
    // Takes each action not yet recorded, in list order.
    void Process(const std::vector<srvmsg::Action>& actions);
    // The service purged these IDs: forget them and ask for new actions.
    void OnPurged(const srvmsg::PurgeActions& request);

  private:
    void ReplayPeerRequest(const srvmsg::Action& action);
    void ProcessActionBody(const srvmsg::Action& action);

    IServerRequestSender* sender_;
    PeerRequestRunner peer_runner_;
    NotificationRunner notification_runner_;
};

// Acts on the first notification of a body, in the handling order of the service's
// notifications; RequestRoster is called for FetchPrePopulatedRoster.
void DispatchNotification(const srvnotify::Action& body, const std::string& text,
                          const std::function<void()>& request_roster);

}  // namespace services
