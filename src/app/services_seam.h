// The sharing services behind IServicesSeam: invitation packages and the two response
// workers. The long-lived services (transfer manager, packages, built-in albums, event
// worker, idle tracking) still go to the minimal stand-in.
//
// Until the network handler objects are registered (SetServerHost), the worker's host sends
// nothing and reports the user offline.
//
// Threading: every call on the user-interface thread, as for every seam.
// Ownership: the global option store and the host are not owned and must outlive the seam.
#pragma once

#include <memory>
#include <string>

#include "app/minimal_seams.h"
#include "app/seams.h"

class CLiveOption;
namespace services {
class CClientResponseHandler;
class CServerResponseHandler;
class IServerResponseHost;
}  // namespace services

class ServicesSeam : public IServicesSeam {
  public:
    ServicesSeam();
    ~ServicesSeam() override;

    // The global store that keeps the first sender of a pending invitation document.
    void SetGlobalOptions(CLiveOption* global) { global_ = global; }
    void SetServerHost(services::IServerResponseHost* host) { host_ = host; }
    // The running worker, or null (its event is what the send operations name).
    services::CServerResponseHandler* ServerResponses() { return server_.get(); }
    services::CClientResponseHandler* ClientResponses() { return client_.get(); }

    void ReadPendingInviteDocument(const std::string& location) override;
    void OpenInvitePackage(const std::string& path) override;
    void CreateBuiltInAlbums() override { minimal_.CreateBuiltInAlbums(); }
    int InstallPackage(const std::string& path, const std::string& client_guid) override {
        return minimal_.InstallPackage(path, client_guid);
    }
    void DeletePackageManager() override { minimal_.DeletePackageManager(); }
    void StartServerResponseHandler() override;
    void StartClientResponseHandler() override;
    void StartAppEventWorker() override { minimal_.StartAppEventWorker(); }
    void StartTransferManager() override { minimal_.StartTransferManager(); }
    void StopServiceThreads() override;
    void StartIdleTracking() override { minimal_.StartIdleTracking(); }
    void StopIdleTracking() override { minimal_.StopIdleTracking(); }

  private:
    MinimalServices minimal_;
    CLiveOption* global_ = nullptr;
    services::IServerResponseHost* host_ = nullptr;
    std::unique_ptr<services::IServerResponseHost> offline_host_;
    std::unique_ptr<services::CServerResponseHandler> server_;
    std::unique_ptr<services::CClientResponseHandler> client_;
};

// The per-user folder of downloaded roster packages: DownloadedPackages below the user's
// folder in the XDG data folder.
std::string DownloadedPackagesFolder(const std::string& client_guid);
