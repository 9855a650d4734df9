// The sharing services behind IServicesSeam: invitation packages, the two response workers,
// the transfer manager, the application event worker, the built-in albums, package installs
// and idle tracking.
//
// Until the network handler objects are registered (SetServerHost), the worker's host sends
// nothing and reports the user offline.
//
// Threading: every call on the user-interface thread, as for every seam.
// Ownership: the global option store and the host are not owned and must outlive the seam.
#pragma once

#include <memory>
#include <string>

#include "app/seams.h"

class CLiveOption;
namespace services {
class CAppEventWorker;
class CClientResponseHandler;
class CServerResponseHandler;
class CTransferManager;
class ITransferHost;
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
    services::CTransferManager* Transfers() { return transfers_.get(); }

    void ReadPendingInviteDocument(const std::string& location) override;
    void OpenInvitePackage(const std::string& path) override;
    void CreateBuiltInAlbums() override;
    int InstallPackage(const std::string& path, const std::string& client_guid) override;
    void DeletePackageManager() override;
    void StartServerResponseHandler() override;
    void StartClientResponseHandler() override;
    void StartAppEventWorker() override;
    void StartTransferManager() override;
    void StopServiceThreads() override;
    void StartIdleTracking() override;
    void StopIdleTracking() override;

  private:
    CLiveOption* global_ = nullptr;
    services::IServerResponseHost* host_ = nullptr;
    std::unique_ptr<services::IServerResponseHost> offline_host_;
    std::unique_ptr<services::CServerResponseHandler> server_;
    std::unique_ptr<services::CClientResponseHandler> client_;
    std::unique_ptr<services::ITransferHost> transfer_host_;
    std::unique_ptr<services::CTransferManager> transfers_;
    std::unique_ptr<services::CAppEventWorker> events_;
};

// The per-user folder of downloaded roster packages: DownloadedPackages below the user's
// folder in the XDG data folder.
std::string DownloadedPackagesFolder(const std::string& client_guid);
