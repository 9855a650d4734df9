// The sharing services behind IServicesSeam: invitation packages, the two response workers,
// the transfer manager, the application event worker, the built-in albums, package installs,
// idle tracking, avatar downloads and hosted uploads.
//
// The seam also joins the services to the network handlers while they run: the transfer
// hooks (a peer's picture request reaches the transfer manager's source, an incoming picture
// its sink), the service sender, the sharing links, the response workers' events and the peer
// request follow-ups are registered as each service starts and taken back before it stops.
// The sign-in worker's needs (the environment report among them) are LoginServices().
//
// Threading: every call on the user-interface thread, as for every seam.
// Ownership: the global option store and a host given with SetServerHost are not owned and
// must outlive the seam; the registered adapters are the seam's.
#pragma once

#include <memory>
#include <string>

#include "app/seams.h"

class CLiveOption;
class ILoginServices;
namespace services {
class CAppEventWorker;
class CClientResponseHandler;
class CServerResponseHandler;
class CTransferManager;
class ITransferHost;
class IServerResponseHost;
class IServiceSender;
class ISharingLinks;
class ServiceLinks;
}  // namespace services

class ServicesSeam : public IServicesSeam {
  public:
    ServicesSeam();
    ~ServicesSeam() override;

    // The global store that keeps the first sender of a pending invitation document.
    void SetGlobalOptions(CLiveOption* global) { global_ = global; }
    // Replaces the network handlers as the server-response worker's host (tests); null goes
    // back to them. Takes effect at the worker's next start.
    void SetServerHost(services::IServerResponseHost* host) { host_ = host; }
    // The running worker, or null (its event is what the send operations name).
    services::CServerResponseHandler* ServerResponses() { return server_.get(); }
    services::CClientResponseHandler* ClientResponses() { return client_.get(); }
    services::CTransferManager* Transfers() { return transfers_.get(); }
    // What the sign-in worker is given.
    ILoginServices* LoginServices() { return login_.get(); }

    void ReadPendingInviteDocument(const std::string& location) override;
    void OpenInvitePackage(const std::string& path) override;
    void CreateBuiltInAlbums() override;
    int InstallPackage(const std::string& path, const std::string& client_guid) override;
    void ScanShippingPackages(const std::string& folder, const std::string& client_guid) override;
    void DeletePackageManager() override;
    void DeleteHostedUploadPool() override;
    void StopAvatarDownloads() override;
    void StartServerResponseHandler() override;
    void StartClientResponseHandler() override;
    void StartAppEventWorker() override;
    void StartTransferManager() override;
    void StopServiceThreads() override;
    void StartIdleTracking() override;
    void StopIdleTracking() override;

  private:
    void PublishResponseEvents();

    CLiveOption* global_ = nullptr;
    services::IServerResponseHost* host_ = nullptr;
    std::shared_ptr<services::ServiceLinks> links_;
    std::unique_ptr<services::IServerResponseHost> net_host_;
    std::unique_ptr<services::IServiceSender> sender_;
    std::unique_ptr<services::ISharingLinks> sharing_links_;
    std::unique_ptr<ILoginServices> login_;
    std::unique_ptr<services::CServerResponseHandler> server_;
    std::unique_ptr<services::CClientResponseHandler> client_;
    std::unique_ptr<services::ITransferHost> transfer_host_;
    std::unique_ptr<services::CTransferManager> transfers_;
    std::unique_ptr<services::CAppEventWorker> events_;
};

// The per-user folder of downloaded roster packages: DownloadedPackages below the user's
// folder in the XDG data folder.
std::string DownloadedPackagesFolder(const std::string& client_guid);
