/*
 * Holds the registered sender in an atomic pointer that any thread may read, and wraps a bare
 * request in a message for it; with no sender registered, the request is destroyed unsent.
 */
#include "services/service_sender.h"

#include <atomic>

#include "messages/srvmsg.h"

namespace services {

namespace {
std::atomic<IServiceSender*> g_sender{nullptr};
}

void SetServiceSender(IServiceSender* sender) {
    g_sender.store(sender);
}
IServiceSender* GetServiceSender() {
    return g_sender.load();
}

void SendServerRequestAsync(std::unique_ptr<srvmsg::Request> request) {
    IServiceSender* sender = GetServiceSender();
    if (!sender) return;
    auto message = std::make_unique<srvmsg::Message>();
    message->request = std::move(request);
    sender->SendServerRequestAsync(std::move(message));
}

}  // namespace services
