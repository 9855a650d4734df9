#include "services/net_core_control.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include "core/live_option.h"
#include "net/local_ports.h"
#include "net/net_addresses.h"
#include "net/net_core.h"
#include "platform/xdg.h"
#include "services/net_sends.h"
#include "services/peer/inbound_handlers.h"
#include "services/peer/local_peer_check.h"
#include "services/port_mappings.h"

namespace {

std::atomic<bool> g_core_running{false};

std::mutex g_probe_mutex;  // guards g_signing_probe
std::function<bool()> g_signing_probe;

// The mappings the sign-in makes: removed again at sign-out and at the core's stop.
services::PortMappings g_port_mapper;
// The router's UPnP forwarding while the core runs (made at its start, dropped at its stop).
std::shared_ptr<IPortMapper> g_upnp;

// Whether the user's peer transports may start, and the starts under way (StopPeerTransports
// waits for them with the lock let go).
std::mutex g_transports_mutex;
std::condition_variable g_transports_idle;
bool g_transports_open = true;  // guarded by g_transports_mutex
int g_transports_starting = 0;  // guarded by g_transports_mutex

// One start of a peer transport, admitted while the user's transports are open.
class TransportStart {
  public:
    TransportStart() {
        std::lock_guard<std::mutex> hold(g_transports_mutex);
        admitted_ = g_transports_open;
        if (admitted_) ++g_transports_starting;
    }
    ~TransportStart() {
        if (!admitted_) return;
        std::lock_guard<std::mutex> hold(g_transports_mutex);
        if (--g_transports_starting == 0) g_transports_idle.notify_all();
    }
    TransportStart(const TransportStart&) = delete;
    TransportStart& operator=(const TransportStart&) = delete;
    explicit operator bool() const { return admitted_; }

  private:
    bool admitted_ = false;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Core start and stop

std::string GetCABundlePath() {
    return platform::ProgramDir() + "/ca-bundle.crt";
}

bool StartNetCore(CLiveOption& global) {
    g_core_running = true;
    const int result =
        TarvoNetCore::Startup(&GetTarvoNetEventHandler(), &GetTarvoDatabase(), &GetTarvoLogHandler());
    TarvoNetCore* core = TarvoNetCore::Instance();
    if (!core) return false;
    core->SetProperty("CertificatePath", GetCABundlePath());
    core->SetIntProperty("IsFirewalled", 0);
    core->SetProperty("Version", "1.5.0.7");
    // The sign-in asks the router to forward its port when the user's UseUPNPPortForwarding is
    // on; sign-out and the core's stop remove what it mapped.
    if (!g_upnp) {
        g_upnp = MakeUpnpPortMapper();
        g_port_mapper.SetInner(g_upnp);
    }
    // The event lists own every request and reply document, never the core.
    core->SetIntProperty("DeleteRequestResponseObjectPolicy", 0);
    for (const char* name : {"NetworkDirectoryURL", "ServerURL", "ProductCode"}) {
        std::string value;
        if (global.IsOpen() && global.GetString(name, &value)) core->SetProperty(name, value);
    }
    // Local discovery listens and broadcasts on this port instead of the usual one: only the
    // programs started with the same port meet there (the tests' programs, each test its own).
    if (const int port = PortFromEnvironment("TARVO_DISCOVERY_PORT")) {
        core->SetIntProperty("LocalDiscoveryPort", port);
        core->SetIntProperty("LocalBroadcastPort", port);
    }
    return result == TNC_OK;
}

void PushUserNetConfig(CLiveOption& user) {
    TarvoNetCore* core = TarvoNetCore::Instance();
    if (!core || !user.IsOpen()) return;
    for (const char* name : {"PublicKey", "PrivateKey", "NetworkDirectoryURL", "ServerURL", "ClientGUID"}) {
        std::string value;
        if (user.GetString(name, &value)) core->SetProperty(name, value);
    }
    std::string networks;
    user.GetString("UPNPRouterNetworks", &networks);
    g_port_mapper.SetRouterNetworks(networks);
}

void SaveUserNetConfig(CLiveOption& user) {
    if (user.IsOpen()) user.SetString("UPNPRouterNetworks", g_port_mapper.RouterNetworks());
}

void StopNetCore(CLiveOption* user) {
    if (!g_core_running) return;
    if (TarvoNetCore* core = TarvoNetCore::Instance()) {
        // Only what the core holds is copied: a value it never had must not blank the user's.
        for (const char* name : {"ServerURL", "ClientGUID"}) {
            std::string value;
            if (user && user->IsOpen() && core->GetProperty(name, &value, false))
                user->SetString(name, value);
        }
    }
    // Handed to the router thread: the window thread does not wait for the router.
    RemovePortMappings();
    if (g_upnp) {
        g_port_mapper.SetInner(nullptr);
        g_upnp.reset();
    }
    g_core_running = false;
    TarvoNetCore::Shutdown();
}

bool IsNetCoreRunning() {
    return g_core_running;
}

void SetPortMapper(IPortMapper* mapper) {
    // Not owned: the caller keeps it past the removals it is still handed (FinishRouterWork).
    g_port_mapper.SetInner(mapper ? std::shared_ptr<IPortMapper>(mapper, [](IPortMapper*) {}) : nullptr);
}
services::PortMappings* GetRememberingPortMapper() {
    return &g_port_mapper;
}
void RemovePortMappings() {
    g_port_mapper.RemoveAll();
}
bool FinishRouterWork(std::chrono::milliseconds bound) {
    return g_port_mapper.WaitForRouter(bound);
}
void TEST_SetPortMappingRenewal(std::chrono::milliseconds every) {
    g_port_mapper.TEST_SetRenewEvery(every);
}

// ---------------------------------------------------------------------------------------
// Wrappers

void StopPeerTransports() {
    {
        std::unique_lock<std::mutex> hold(g_transports_mutex);
        g_transports_open = false;
        g_transports_idle.wait(hold, [] { return g_transports_starting == 0; });
    }
    // Each stop waits for the threads of its transport: the peer server's workers, the link's
    // thread (a relayed request answered first), discovery's listener and answerer.
    StopPeerServer();
    GetNetCoreCalls()->DisconnectRouterAndWait();
    StopLocalDiscovery();
}

void OpenPeerTransports() {
    std::lock_guard<std::mutex> hold(g_transports_mutex);
    g_transports_open = true;
}

bool StartPeerServer(int port) {
    if (!g_core_running) return false;
    const TransportStart start;
    if (!start) return false;
    INetCoreCalls* calls = GetNetCoreCalls();
    // A restart keeps the router's mapping: the sign-in has just made it for this port.
    if (calls->IsSoapServerRunning()) calls->StopSoapServer();
    return calls->StartSoapServer(port) == TNC_OK;
}

bool StopPeerServer() {
    if (!g_core_running) return false;
    const bool stopped = GetNetCoreCalls()->StopSoapServer() == TNC_OK;
    RemovePortMappings();
    return stopped;
}

bool ConnectToRouter(const std::string& host, int port) {
    if (!g_core_running) return false;
    const TransportStart start;
    return start && GetNetCoreCalls()->ConnectRouter(host, port) == TNC_OK;
}

bool DisconnectFromRouter() {
    return g_core_running && GetNetCoreCalls()->DisconnectRouter() == TNC_OK;
}
bool StartLocalDiscovery() {
    const TransportStart start;
    if (!start) return false;
    ForgetLocalPeerChecks();  // each sign-in asks the service afresh
    return GetNetCoreCalls()->StartLocalDiscovery() == TNC_OK;
}
bool StopLocalDiscovery() {
    ForgetLocalPeerChecks();
    return GetNetCoreCalls()->StopLocalDiscovery() == TNC_OK;
}
bool BroadcastLocalQuery() {
    return GetNetCoreCalls()->BroadcastLocalQuery() == TNC_OK;
}
bool BroadcastLocalAnnounce() {
    return GetNetCoreCalls()->BroadcastLocalAnnounce() == TNC_OK;
}
bool AbortNetConnections() {
    return GetNetCoreCalls()->AbortConnections() == TNC_OK;
}

void SetSigningInProbe(std::function<bool()> probe) {
    std::lock_guard<std::mutex> hold(g_probe_mutex);
    g_signing_probe = std::move(probe);
}

bool IsSigningIn() {
    std::function<bool()> probe;
    {
        std::lock_guard<std::mutex> hold(g_probe_mutex);
        probe = g_signing_probe;
    }
    return probe && probe();
}
