// IServiceSender: what the sharing services need of the network handlers' send operations
// (the server requests, synchronous and asynchronous, and the signed peer requests) and of
// the online state. The application registers the real one at per-user start; tests
// register a recorder.
//
// Threading: every operation may be called from any thread but the UI thread for the
// synchronous send. Ownership: the registry does not own the sender, which outlives every
// caller (it is registered before the services start and removed after they stop).
#pragma once

#include <memory>
#include <string>

namespace srvmsg {
struct Message;
struct Request;
}
namespace peermsg {
struct Message;
}

namespace services {

class IServiceSender {
  public:
    virtual ~IServiceSender() = default;
    virtual bool IsOnline() = 0;
    // Sends and waits for the reply; the result code of the network core.
    virtual int SendServerMessageSync(const srvmsg::Message& request, srvmsg::Message* reply) = 0;
    // Sends without waiting; the reply goes to the server-response handler.
    virtual void SendServerRequestAsync(std::unique_ptr<srvmsg::Message> request) = 0;
    // Sends a signed peer request to `peer` (first 32 characters); the reply goes to the
    // client-response handler. False when the network core did not take it.
    virtual bool SendPeerMessageAsync(const std::string& peer, std::unique_ptr<peermsg::Message> request,
                                      int relay, int timeout) = 0;
};

void SetServiceSender(IServiceSender* sender);
// Null until one is registered: callers then send nothing.
IServiceSender* GetServiceSender();
// Wraps the request in a message and sends it without waiting; nothing when no sender is
// registered.
void SendServerRequestAsync(std::unique_ptr<srvmsg::Request> request);

}  // namespace services
