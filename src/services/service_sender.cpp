#include "services/service_sender.h"

#include <atomic>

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

}  // namespace services
