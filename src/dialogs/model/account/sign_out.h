// Signing out, without windows: whom to tell, what is sent, and the count of answers that
// decides when the sign-out dialog may close.
//
// Every online contact that may see the user's albums gets "OnlineStatusUpdate" 0000, the
// service gets "ClientLogoff", then the router connection is dropped and the user's own
// status becomes offline. Each accepted send ends in exactly one answer on the event it was
// sent with; a send the network refuses counts as answered at once (nothing would ever
// answer it). When an answer is lost all the same, the dialog gives up after an overall
// time-out and MissingText says what never came, for the log.
//
// Threading: SignOutProgress on the user-interface thread (answers are counted there).
// Ownership: the network seam is shared; events belong to the caller.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "services/server/server_config.h"

class CLiveEvent;

namespace dialogs {

inline constexpr std::chrono::milliseconds kSignOutTimeout{15000};

// The peer ids (first 32 characters of the contact's GUID) of the contacts that may see the
// user's albums and are online, in collection order.
std::vector<std::string> SignOutPeers(const std::vector<services::ContactState>& contacts);

// The side effects of a sign-out, as one seam (tests give a fake).
class ISignOutNetwork {
  public:
    virtual ~ISignOutNetwork() = default;
    virtual std::vector<std::string> PeersToTell() = 0;
    // True when the network took the request; its answer then comes on `event`.
    virtual bool SendOfflineNotice(const std::string& peer, CLiveEvent* event) = 0;
    virtual bool SendLogoff(CLiveEvent* event) = 0;
    virtual void DisconnectRouter() = 0;
    virtual void MarkOffline() = 0;
    // Holds the contacts collection's change notices while signing out (the contact panes
    // would redraw for every contact going offline) and lets them go, in one batch, after.
    virtual void HoldContactNotices(bool hold) = 0;
};
// The program's: the contacts collection, the network core and the user's status.
std::shared_ptr<ISignOutNetwork> DefaultSignOutNetwork();

class SignOutProgress {
  public:
    // Sends everything (offline notices on `client_event`, the log-off on `server_event`),
    // then disconnects and marks the user offline.
    void Start(ISignOutNetwork& network, CLiveEvent* server_event, CLiveEvent* client_event);
    // One answer; true when every message has been answered.
    bool OnServerAnswer();
    bool OnClientAnswer();
    bool Done() const { return answered() >= sent(); }
    int sent() const { return peers_sent_ + (server_sent_ ? 1 : 0); }
    int answered() const { return peers_answered_ + (server_answered_ ? 1 : 0); }
    // What never came, e.g. "the service's answer, 2 of 3 contacts' answers"; "" when done.
    std::string MissingText() const;

  private:
    int peers_sent_ = 0;
    int peers_answered_ = 0;
    bool server_sent_ = false;
    bool server_answered_ = false;
};

}  // namespace dialogs
