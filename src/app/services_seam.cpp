/*
 * Starts, connects and stops the sharing workers of the current user, and forwards the remaining
 * calls to the services. The response handlers and the transfer manager are built, started and
 * only then made known through the shared links_, the hooks and the response events, so that
 * network code finds them running. StopServiceThreads works the other way: hooks and links are
 * withdrawn before the worker behind them stops, and the response events are republished at the
 * end. The response handlers stay allocated after a stop and are replaced at the next start, while
 * the transfer manager and the event worker are destroyed.
 */
#include "app/services_seam.h"

#include "core/global_collections.h"
#include "core/live_collection.h"
#include "core/live_option.h"
#include "core/log_window.h"
#include "database/db_tables.h"
#include "platform/xdg.h"
#include "services/app_event_worker.h"
#include "services/peer/client_responses.h"
#include "services/peer/notice_gate.h"
#include "services/contacts.h"
#include "services/transfers/hosted_upload.h"
#include "services/idle_tracker.h"
#include "services/server/inbox_items.h"
#include "services/net_core_control.h"
#include "services/net_sends.h"
#include "services/peer/inbound_handlers.h"
#include "services/packages/package_manager.h"
#include "services/profiles.h"
#include "services/server/server_responses.h"
#include "services/service_hooks.h"
#include "services/service_links.h"
#include "services/sharing_commands.h"
#include "services/transfers/transfer_manager.h"

std::string DownloadedPackagesFolder(const std::string& client_guid) {
    // An empty GUID is replaced by "default", so the path never has an empty part: "AB12" ends in
    // /AB12/DownloadedPackages, "" in /default/DownloadedPackages.
    return platform::XdgDataHome() + "/Qarn/Tarvo/" + (client_guid.empty() ? "default" : client_guid) +
           "/DownloadedPackages";
}

ServicesSeam::ServicesSeam()
    : links_(std::make_shared<services::ServiceLinks>()),
      net_host_(std::make_unique<services::NetServerResponseHost>()),
      sender_(std::make_unique<services::NetServiceSender>()),
      sharing_links_(std::make_unique<services::ProgramSharingLinks>(links_)),
      login_(std::make_unique<services::SharingLoginServices>(links_)) {
    // The sharing links, the sign-in services and the hooks made later are given this same object,
    // so a worker set in it or cleared from it changes for them all at once.
    services::SetProgramServiceLinks(links_);
}

ServicesSeam::~ServicesSeam() {
    // The workers must end and the sender and sharing links be unregistered while the members they
    // point to still exist.
    StopServiceThreads();
    // Links that someone else registered in the meantime are left in place.
    if (services::GetProgramServiceLinks() == links_) services::SetProgramServiceLinks(nullptr);
}

void ServicesSeam::PublishResponseEvents() {
    // Everything is worked out anew from both workers, so either one's start or stop can call
    // this. With only the client handler running, the server event is null but the sender and the
    // sharing links stay registered.
    const bool server_runs = server_ && server_->IsRunning();
    const bool client_runs = client_ && client_->IsRunning();
    SetResponseHandlerEvents(client_runs ? client_->GetEvent() : nullptr,
                             server_runs ? server_->GetEvent() : nullptr);
    // The senders go with the workers that take their answers.
    services::SetServiceSender(server_runs || client_runs ? sender_.get() : nullptr);
    services::SetSharingLinks(server_runs || client_runs ? sharing_links_.get() : nullptr);
}

void ServicesSeam::ReadPendingInviteDocument(const std::string& location) {
    // The store arrives through SetGlobalOptions; until then an invitation is logged and skipped.
    if (!global_) {
        LogPrintf("The pending invitation %s is not read: no settings store.\n", location.c_str());
        return;
    }
    services::ReadPendingInviteDocument(location, *global_);
}

void ServicesSeam::OpenInvitePackage(const std::string& path) { services::OpenInvitePackage(path, true); }

void ServicesSeam::StartServerResponseHandler() {
    // A handler that exists but has stopped does not count: it is replaced, and the new one takes
    // the present user's folder and a host set since.
    if (server_ && server_->IsRunning()) return;
    std::string client;
    g_userOptions.GetString("LocalClientGUID", &client);
    server_ = std::make_unique<services::CServerResponseHandler>(host_ ? host_ : net_host_.get(),
                                                                 DownloadedPackagesFolder(client));
    server_->Start();
    links_->SetServerResponses(server_.get());
    PublishResponseEvents();
    SetPeerRequestHooks(services::MakePeerRequestHooks(links_));
    // Opens the gate that StopNoticeLookups shut, once the handler, its events and the peer hooks
    // are all in place.
    StartNoticeLookups();
}

void ServicesSeam::StartClientResponseHandler() {
    if (client_ && client_->IsRunning()) return;
    // Collection 2 holds the albums received from contacts.
    client_ = std::make_unique<services::CClientResponseHandler>(GetGlobalCollection(2), g_pContactCollection);
    client_->Start();
    PublishResponseEvents();
}

void ServicesSeam::StartTransferManager() {
    // The pointer alone is tested here, unlike for the response handlers, because
    // StopServiceThreads resets it.
    if (transfers_) return;
    transfer_host_ = std::make_unique<services::DefaultTransferHost>(
        [](const std::string& file_id, const std::string& key, const std::string& peer) {
            // (0, 0): the whole file.
            ::RequestImagesFromPeer({file_id}, {key}, {{0, 0}}, peer);
        },
        [](const std::string& file_id, const std::string& temp_path) {
            return services::CompleteFileDownload(file_id, temp_path);
        });
    // The manager gets a plain pointer to the host, so the host is made before it and must be
    // destroyed after it.
    transfers_ = std::make_unique<services::CTransferManager>(transfer_host_.get());
    transfers_->Start();
    links_->SetTransferManager(transfers_.get());
    SetTransferHooks(services::MakeTransferHooks(links_));
}

void ServicesSeam::StartAppEventWorker() {
    if (events_) return;
    // None of the callbacks below captures anything, so the worker can hold them without depending
    // on this seam's lifetime.
    services::AppEventHost host;
    host.stop_peer_server = [] { ::StopPeerServer(); };
    host.disconnect_router = [] { ::DisconnectFromRouter(); };
    host.stop_discovery = [] { ::StopLocalDiscovery(); };
    host.start_discovery = [] {
        // The announcement and the query go out only when discovery did start.
        if (::StartLocalDiscovery()) {
            ::BroadcastLocalAnnounce();
            ::BroadcastLocalQuery();
        }
    };
    host.mark_offline = [](const std::vector<std::string>& user_guids) {
        // One batch of notices for the contact views.
        if (g_pContactCollection) g_pContactCollection->SetLive(false);
        for (const std::string& id : user_guids) ::SetContactStatus(id, "0000");
        if (g_pContactCollection) g_pContactCollection->SetLive(true);
    };
    host.clear_local_flag = [](const std::string& user_guid) {
        ChangeContact(
            user_guid,
            [](CT_ContactBaseInfo& row) {
                // A row whose flag is already 0 is left untouched and reported as unchanged.
                if (row.CB_IsLocal.value == 0) return false;
                row.CB_IsLocal.value = 0;
                return true;
            },
            0, false);
    };
    host.request_profile_and_avatars = [](const std::string& client_id) {
        services::RequestPeerProfile(client_id);
        services::RequestAvatarList(client_id);
    };
    events_ = std::make_unique<services::CAppEventWorker>(std::move(host));
    events_->Start();
}

// May run more than once: the destructor repeats it after an ordinary stop. The manager and the
// event worker are null by then, but the response handlers are not reset, so their Stop must
// accept a second call.
void ServicesSeam::StopServiceThreads() {
    // The transfer manager and the event worker first: their last work may still answer.
    // A peer's request served from now on finds no transfer waiting; one being served is
    // let finish before the manager goes.
    SetTransferHooks({});
    links_->SetTransferManager(nullptr);
    if (transfers_) transfers_->Stop();
    transfers_.reset();
    // Only after the manager is gone, since it works through this host.
    transfer_host_.reset();
    if (events_) events_->Stop();
    events_.reset();
    SetPeerRequestHooks({});
    // No look-up a contact's notice put off may be made for this user once his services stop,
    // nor put off from now on: the response workers may still serve requests they had queued
    // (a relayed one among the pending actions), and the gate stays shut until the next user's
    // services start.
    StopNoticeLookups();
    // Cleared before the handler stops, so nobody reaches a stopping handler through the links.
    links_->SetServerResponses(nullptr);
    if (server_) server_->Stop();
    if (client_) client_->Stop();
    // Has to follow both stops: it goes by IsRunning, and while a handler still ran it would
    // register the events and the sender again.
    PublishResponseEvents();
}

void ServicesSeam::CreateBuiltInAlbums() {
    services::EnsureBuiltInAlbums();
}

int ServicesSeam::InstallPackage(const std::string& path, const std::string& client_guid) {
    // The list of missing prerequisites is dropped here; the caller gets only the result code.
    // Note that Install takes the GUID before the path.
    std::vector<VantrelScriptedPackage::PackagePrerequisite> missing;
    return VantrelScriptedPackage::GetPackageManager()->Install(client_guid, path, &missing);
}

void ServicesSeam::ScanShippingPackages(const std::string& folder, const std::string& client_guid) {
    VantrelScriptedPackage::ScanShippingPackages(folder, client_guid);
}

void ServicesSeam::DeletePackageManager() {
    VantrelScriptedPackage::DeletePackageManager();
}

void ServicesSeam::DeleteHostedUploadPool() {
    services::DeleteHostedUploadPool();
}

void ServicesSeam::StopAvatarDownloads() {
    services::StopAvatarDownloads();
}

void ServicesSeam::StartIdleTracking() {
    // The input source is set first, so that tracking has it from its start.
    services::UseDefaultLastInputSource();
    services::StartIdleTracking();
}

void ServicesSeam::StopIdleTracking() {
    services::StopIdleTracking();
}
