// The program's joints between the sharing services and the network handlers: the transfer
// hooks the handler objects call for a peer's picture request and an incoming picture, the
// real IServiceSender, ISharingLinks and IServerResponseHost, the follow-up work of peer
// requests (PeerRequestHooks), and the sign-in's needs (ILoginServices) with the environment
// report attached.
//
// The running services are reached through one ServiceLinks object: the services seam puts
// its transfer manager and server-response worker there while they run and takes them out
// before it stops them. A network thread that is using one when it is taken out finishes
// first (the hand-over waits for it); one that comes later finds none and answers as if
// nothing waited (no source, no sink, nothing polled).
//
// Threading: every hook and every adapter operation may be called from any thread; the
// ServiceLinks setters run on the UI thread. Ownership: the hooks share the ServiceLinks
// object, so it outlives every hook copy still held by a network thread; the services it
// names are not owned.
#pragma once

#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>

#include "net/login_controller.h"
#include "services/net_core_control.h"
#include "services/net_sends.h"
#include "services/online_status.h"
#include "services/peer/inbound_handlers.h"
#include "services/server/server_responses.h"
#include "services/service_hooks.h"
#include "services/service_sender.h"
#include "services/transfers/sharing_links.h"
#include "services/transfers/transfer_manager.h"

class CLiveDataSource;
class CLiveFileSource;

namespace services {

class CServerResponseHandler;

class ServiceLinks {
  public:
    void SetTransferManager(CTransferManager* transfers);
    void SetServerResponses(CServerResponseHandler* server);

    // Runs `use` with the transfer manager (null when none runs) while it cannot be taken out.
    template <class F>
    auto WithTransfers(F use) {
        std::shared_lock<std::shared_mutex> hold(mutex_);
        return use(transfers_);
    }
    template <class F>
    auto WithServerResponses(F use) {
        std::shared_lock<std::shared_mutex> hold(mutex_);
        return use(server_);
    }

  private:
    std::shared_mutex mutex_;  // guards transfers_ and server_
    CTransferManager* transfers_ = nullptr;
    CServerResponseHandler* server_ = nullptr;
};

// The program's links while its services exist (the services seam registers them when it is
// made and takes them out when it goes); null otherwise. For readers beside the network
// handlers, such as the traffic monitor's view of the transfers.
void SetProgramServiceLinks(std::shared_ptr<ServiceLinks> links);
std::shared_ptr<ServiceLinks> GetProgramServiceLinks();

// What the transfer manager needs of an incoming picture's descriptor: the file, the transfer
// key the request carried as its token, the sender's status and the announced size.
AttachmentInfo AttachmentOf(const peermsg::SoapImageAttachmentDescriptor& descriptor);

// The network core reads served pictures as file sources. A resized picture the transfer
// manager made in memory is served through a file source that reads it: its reads count on
// the manager's source (so the transfer view moves), and the state the core gives it at the
// end goes on to that source. Takes its own reference of `source`; the result has one
// reference for the caller. A file source is returned itself, with one more reference.
CLiveFileSource* ServeAsFileSource(CLiveDataSource* source);

// The transfer hooks over the linked transfer manager.
TransferHooks MakeTransferHooks(std::shared_ptr<ServiceLinks> links);

// The peer request follow-ups: the poll through the linked server-response worker, user and
// contact actions, coupon claims, comments, profile requests and the relationship notice.
PeerRequestHooks MakePeerRequestHooks(std::shared_ptr<ServiceLinks> links);

// The send operations of the network handlers; the answers go to the response workers'
// events (service_hooks.h), and a server request is not sent while no worker waits for it.
class NetServiceSender : public IServiceSender {
  public:
    bool IsOnline() override;
    int SendServerMessageSync(const srvmsg::Message& request, srvmsg::Message* reply) override;
    void SendServerRequestAsync(std::unique_ptr<srvmsg::Message> request) override;
    bool SendPeerMessageAsync(const std::string& peer, std::unique_ptr<peermsg::Message> request, int relay,
                              int timeout) override;
};

// The server-response worker's host: the network handlers, the core's properties, the
// profiles' answers, roster files over HTTP and the pre-populated items collection.
class NetServerResponseHost : public IServerResponseHost {
  public:
    bool SendServerRequest(std::unique_ptr<srvmsg::Request> request) override;
    bool IsOnline() override;
    void SetMyOnlineStatus(const std::string& code) override;
    void ConnectToRouter(const std::string& host, int port) override;
    void SetNetProperty(const std::string& name, const std::string& value) override;
    bool DownloadRosterFile(const std::string& url, const std::string& path) override;
    void AddRosterItem(const std::string& name, bool is_default, const std::string& path) override;
    void ClearRoster() override;
};

// The sharing helpers' links: online state, contact records, the linked transfer manager and
// the view notices.
class ProgramSharingLinks : public ISharingLinks {
  public:
    explicit ProgramSharingLinks(std::shared_ptr<ServiceLinks> links) : links_(std::move(links)) {}
    bool IsOnline() override;
    bool IsSigningIn() override;
    std::string ResolveFileSource(const CT_FileInfo& file) override;
    bool QueueDownload(const std::string& file_guid, const std::string& contact_guid,
                       const std::string& name) override;
    void GrantPrivateAccess(const std::string& contact_guid, const std::string& username,
                            const std::string& alias) override;
    void AddContactToList(const std::string& contact_guid, const std::string& username,
                          const std::string& alias) override;
    void AddViewInboxItem(const std::string& action_code, const std::string& sender,
                          const std::string& content_guid, const std::string& username, const std::string& alias,
                          const std::string& content_name) override;
    void AddContactViewInboxItem(const std::string& sender, const std::string& username,
                                 const std::string& alias) override;
    void SetContactStatus(const std::string& contact_guid, const std::string& status) override;

  private:
    std::shared_ptr<ServiceLinks> links_;
};

// The sign-in's needs met by the sharing services: the peer server through the handlers'
// wrapper, the router's port forwarding, the directory's first contact, the environment report in the
// ClientLogin, the synchronous send of the handlers, and the reply applied by the linked server-response
// worker (the core alone applies it while none runs).
class SharingLoginServices : public DefaultLoginServices {
  public:
    explicit SharingLoginServices(std::shared_ptr<ServiceLinks> links) : links_(std::move(links)) {}
    bool StartPeerServer(int port) override;
    void StopPeerServer() override;
    bool AddInitialContact(const std::string& client_guid, const std::string& username,
                           const std::string& alias) override;
    void AttachEnvironmentReport(srvmsg::ClientLogin* login) override;
    int SendServerMessageSync(const srvmsg::Message& request, srvmsg::Message* reply) override;
    void ProcessResponse(srvmsg::Message* request, srvmsg::Message* reply) override;
    // The texts of failed sign-ins come from the dialogs' table (they sit above the services);
    // set once before the first sign-in. Unset: the inherited texts.
    using ErrorTextTable = std::function<std::string(int result, const srvmsg::Message* reply)>;
    void SetServerErrorText(ErrorTextTable table) { error_text_ = std::move(table); }
    std::string GetServerErrorText(int result, const srvmsg::Message& reply) override;
    // The router's forwarding that remembers its mappings (services/net_core_control.h): the
    // UPnP gateway while the core runs; sign-out and the core's stop remove what it mapped.
    IPortMapper* GetPortMapper() override { return GetRememberingPortMapper(); }

  private:
    std::shared_ptr<ServiceLinks> links_;
    ErrorTextTable error_text_;
};

}  // namespace services
