// The members found on the local network, as the discovery dialog lists them, without
// windows.
//
// A local announcement is neither signed nor checked by whoever sent it, so anyone who can
// reach the announcement port could make the dialog offer any id under any name. An
// announced id is therefore only a question: it is asked of the service
// (GetPeerNetworkIdentity), and the member is listed when the service knows that id, under
// the user name and screen name the service holds. An id the service does not know, or an
// answer about another id, is dropped (and said so in the program log by the caller).
//
// Threading: one thread (the dialog's). Ownership: values only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "messages/srvmsg.h"

namespace dialogs {

struct DiscoveredPeer {
    std::string guid;
    std::string user_name;
    std::string screen_name;
};

// The list entry's text: "<screen name> (<user name>)".
std::string DiscoveredPeerText(const DiscoveredPeer& peer);

class DiscoveryList {
  public:
    // An announced id: true when it is to be asked of the service (well-formed, neither
    // listed nor asked already); it then waits for Confirm.
    bool Announce(const std::string& guid);
    // The service's answer to the question about `asked`: each id the answer confirms (same
    // id, letter case aside) is listed under the service's names and returned; the others
    // leave the waiting list and go into `dropped`. A null answer (the exchange failed)
    // drops them all.
    std::vector<DiscoveredPeer> Confirm(const std::vector<std::string>& asked,
                                        const srvmsg::GetPeerNetworkIdentityResponse* answer,
                                        std::vector<std::string>* dropped);
    const std::vector<DiscoveredPeer>& listed() const { return listed_; }
    std::size_t waiting() const { return waiting_.size(); }

  private:
    bool Known(const std::string& guid) const;
    std::vector<DiscoveredPeer> listed_;
    std::vector<std::string> waiting_;
};

// The question for one announced id.
std::unique_ptr<srvmsg::Message> BuildIdentityQuestion(const std::string& guid);
// The ids a question asked.
std::vector<std::string> AskedIds(const srvmsg::Message* question);

}  // namespace dialogs
