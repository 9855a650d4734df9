// The router's port forwarding as the program keeps it: the mappings the sign-in made are
// remembered, renewed while they are held (each lasts a lease, net/net_addresses.h, so a
// program that crashes leaves none open for long), and removed at sign-out and when the
// network core stops.
//
// A sign-in does not wait on a router that may never answer: while the search for the router
// begun with the sign-in (SearchAhead) is still waiting, the mapping is put off to the router
// thread, which makes it once the router has answered (after the sign-in, typically), unless
// the network is one where a router answered before: there the sign-in waits for its answer,
// so that the port is forwarded before the service hears of it. Those networks (this machine's
// address on them) are remembered from the mappings' outcomes.
//
// Threading: any thread. No lock is held across a round trip to the router. A mapping is made
// on the caller's thread (the sign-in worker, which needs the router's answer) unless it is put
// off; removals, renewals and mappings put off are handed to a thread of its own, which runs
// while there is something to do, so that a sign-out, an exit or a stopping worker never waits
// for the router. WaitForRouter lets the program's very end give that thread a bounded time.
//
// Ownership: the forwarding behind it (`inner`) is shared: a removal still to be made through
// one that was replaced keeps it until then. The router thread shares the mappings' state, so
// that the object may go while it still runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "net/net_addresses.h"

namespace services {

class PortMappings : public IPortMapper {
  public:
    // A held mapping is made again at half its lease.
    static constexpr std::chrono::seconds kRenewEvery{kPortMappingLeaseSeconds / 2};

    PortMappings();
    ~PortMappings() override;
    PortMappings(const PortMappings&) = delete;
    PortMappings& operator=(const PortMappings&) = delete;

    // Puts `inner` behind it (null: none); what the one before mapped is removed through it.
    void SetInner(std::shared_ptr<IPortMapper> inner);
    // Asks the router on the calling thread and remembers a mapping it made. One made while
    // the mappings were being removed (the core stopped meanwhile) is removed again at once. A
    // removal of the same port through the same router that is still to be made is dropped (it
    // would remove the new mapping), and one the router is making is waited for. While a search
    // begun ahead is still waiting for a router, on a network where none answered before, the
    // mapping is handed to the router thread instead and 3 returned at once; it is dropped if
    // the mappings are let go of first, and a port the router has in use then stays unmapped.
    int AddPortMapping(int external_port, int internal_port, const std::string& description,
                       std::string* external_address) override;
    void SearchAhead() override;
    bool SearchingAhead() override;
    // Forgets the mapping and hands its removal to the router thread; returns at once.
    void RemovePortMapping(int external_port) override;
    // The same for every mapping held.
    void RemoveAll();
    // Waits until the router thread has done what it was handed, at most `bound`; true when
    // it has.
    bool WaitForRouter(std::chrono::milliseconds bound);
    // The external ports held now.
    std::vector<int> Held() const;
    // The networks where a router answered, most recent first, as blank-separated addresses
    // (kept in the user's settings between runs); at most kRouterNetworks.
    static constexpr std::size_t kRouterNetworks = 8;
    void SetRouterNetworks(const std::string& list);
    std::string RouterNetworks() const;

    void TEST_SetRenewEvery(std::chrono::milliseconds every);

    // What the router thread shares with this object.
    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace services
