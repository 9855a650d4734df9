#include "app/services_seam.h"

#include "core/live_option.h"
#include "core/log_window.h"
#include "platform/xdg.h"
#include "core/global_collections.h"
#include "services/app_event_worker.h"
#include "services/client_responses.h"
#include "services/idle_tracker.h"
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
    if (client_) client_->Stop();
    if (server_) server_->Stop();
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

void ServicesSeam::StopServiceThreads() {
    // The transfer manager and the event worker first, as the minimal stand-in orders them.
    minimal_.StopServiceThreads();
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
