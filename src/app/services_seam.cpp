#include "app/services_seam.h"

#include "core/live_option.h"
#include "core/log_window.h"
#include "platform/xdg.h"
#include "core/global_collections.h"
#include "services/app_event_worker.h"
#include "services/client_responses.h"
#include "services/idle_tracker.h"
#include "services/net_handlers.h"
#include "services/sharing_commands.h"
#include "services/transfer_manager.h"
#include "services/inbox_items.h"
#include "services/package_manager.h"
#include "services/server_responses.h"

namespace {

// Stands in for the network handler objects until they are registered: nothing is sent.
class OfflineServerHost : public services::IServerResponseHost {
  public:
    bool SendServerRequest(std::unique_ptr<srvmsg::Request>) override { return false; }
    bool IsOnline() override { return false; }
    void SetMyOnlineStatus(const std::string&) override {}
    void ConnectToRouter(const std::string&, int) override {}
    void SetNetProperty(const std::string&, const std::string&) override {}
    void ForwardResponse(const srvmsg::Request&, const srvmsg::Response&, std::intptr_t) override {}
    bool DownloadRosterFile(const std::string&, const std::string&) override { return false; }
    void AddRosterItem(const std::string&, bool, const std::string&) override {}
    void ClearRoster() override {}
};

}  // namespace

std::string DownloadedPackagesFolder(const std::string& client_guid) {
    return platform::XdgDataHome() + "/Qarn/Tarvo/" + (client_guid.empty() ? "default" : client_guid) +
           "/DownloadedPackages";
}

ServicesSeam::ServicesSeam() : offline_host_(std::make_unique<OfflineServerHost>()) {}

ServicesSeam::~ServicesSeam() {
    StopServiceThreads();
}

void ServicesSeam::ReadPendingInviteDocument(const std::string& location) {
    if (!global_) {
        LogPrintf("The pending invitation %s is not read: no settings store.\n", location.c_str());
        return;
    }
    services::ReadPendingInviteDocument(location, *global_);
}

void ServicesSeam::OpenInvitePackage(const std::string& path) { services::OpenInvitePackage(path, true); }

void ServicesSeam::StartServerResponseHandler() {
    if (server_ && server_->IsRunning()) return;
    std::string client;
    g_userOptions.GetString("LocalClientGUID", &client);
    server_ = std::make_unique<services::CServerResponseHandler>(host_ ? host_ : offline_host_.get(),
                                                                 DownloadedPackagesFolder(client));
    server_->Start();
}

void ServicesSeam::StartClientResponseHandler() {
    if (client_ && client_->IsRunning()) return;
    // Collection 2 holds the albums received from contacts.
    client_ = std::make_unique<services::CClientResponseHandler>(GetGlobalCollection(2), g_pContactCollection);
    client_->Start();
}

void ServicesSeam::StartTransferManager() {
    if (transfers_) return;
    transfer_host_ = std::make_unique<services::DefaultTransferHost>(
        [](const std::string& file_id, const std::string& key, const std::string& peer) {
            // (0, 0): the whole file.
            ::RequestImagesFromPeer({file_id}, {key}, {{0, 0}}, peer);
        },
        [](const std::string& file_id, const std::string& temp_path) {
            return services::CompleteFileDownload(file_id, temp_path);
        });
    transfers_ = std::make_unique<services::CTransferManager>(transfer_host_.get());
    transfers_->Start();
}

void ServicesSeam::StartAppEventWorker() {
    if (events_) return;
    services::AppEventHost host;
    host.stop_peer_server = [] { ::StopPeerServer(); };
    host.disconnect_router = [] { ::DisconnectFromRouter(); };
    host.stop_discovery = [] { ::StopLocalDiscovery(); };
    host.start_discovery = [] {
        if (::StartLocalDiscovery()) {
            ::BroadcastLocalAnnounce();
            ::BroadcastLocalQuery();
        }
    };
    events_ = std::make_unique<services::CAppEventWorker>(std::move(host));
    events_->Start();
}

void ServicesSeam::StopServiceThreads() {
    // The transfer manager and the event worker first: their last work may still answer.
    if (transfers_) transfers_->Stop();
    transfers_.reset();
    transfer_host_.reset();
    if (events_) events_->Stop();
    events_.reset();
    if (server_) server_->Stop();
    if (client_) client_->Stop();
}

void ServicesSeam::CreateBuiltInAlbums() {
    services::EnsureBuiltInAlbums();
}

int ServicesSeam::InstallPackage(const std::string& path, const std::string& client_guid) {
    std::vector<VantrelScriptedPackage::PackagePrerequisite> missing;
    return VantrelScriptedPackage::GetPackageManager()->Install(client_guid, path, &missing);
}

void ServicesSeam::DeletePackageManager() {
    VantrelScriptedPackage::DeletePackageManager();
}

void ServicesSeam::StartIdleTracking() {
    services::UseDefaultLastInputSource();
    services::StartIdleTracking();
}

void ServicesSeam::StopIdleTracking() {
    services::StopIdleTracking();
}
