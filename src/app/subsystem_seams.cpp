/*
 * Carries the application object's calls to the local database, the global collections, the
 * desktop and the picture library. Many methods only forward; the others turn result codes into
 * true or false, log desktop failures, or change contact rows under their lock. The picture part
 * depends on order: the search services are registered before the image dispatchers start, and the
 * pull links before the peer pools open. At the end the pulls are stopped first, then the pools
 * are shut, and only then are the links withdrawn.
 */
#include "app/subsystem_seams.h"

#include <mutex>
#include <vector>

#include "core/desktop_registration.h"
#include "core/global_collections.h"
#include "core/lock_rules.h"
#include "core/log_window.h"
#include "core/registered_messages.h"
#include "database/db_contacts.h"
#include "database/db_dispatch.h"
#include "messages/srvmsg.h"
#include "pictures/pending_work.h"
#include "pictures/picture_library.h"
#include "pictures/remote_pull.h"
#include "pictures/searches.h"
#include "services/transfers/remote_pull_links.h"
#include "pictures/watched_folders.h"
#include "database/db_files.h"
#include "database/db_folders.h"
#include "database/db_groups.h"
#include "database/live_db.h"
#include "platform/autostart.h"
#include "platform/xdg.h"
#include "services/net_sends.h"
#include "services/online_status.h"
#include "services/service_hooks.h"

// Only a result of 1 counts as open. After anything else the caller asks OpenProblem, which
// describes the last error kept by g_LiveDB.
bool DatabaseSeam::OpenDatabase(const std::string& folder) { return ::OpenDatabase(folder, true) == 1; }

std::string DatabaseSeam::OpenProblem() { return database::DescribeDatabaseOpenError(g_LiveDB.LastOpenError()); }

void DatabaseSeam::CloseDatabase() { g_LiveDB.Disconnect(); }

bool DatabaseSeam::StartDBDispatchers() { return ::StartDBDispatchers(); }

bool DatabaseSeam::IsDispatchStarted() { return g_DBDispatch.IsStarted(); }

void DatabaseSeam::WaitForQueue() { DBWaitForQueue(); }

void DatabaseSeam::StopDBDispatchers() { g_DBDispatch.Stop(); }

void DatabaseSeam::InitBlockedContactCache() { ::InitBlockedContactCache(); }

bool DatabaseSeam::AddIgnoredFolder(const std::string& folder) {
    std::string guid;
    // Each step runs only if the one before succeeded, and an empty GUID is never listed. The
    // application object records its preset as done only on true, so a failure here is tried again
    // at the next start.
    return DBGetPathGuid(folder, &guid) && !guid.empty() && DBAddOneIgnored(guid);
}

void DatabaseSeam::ResetContactsOffline() {
    CBaseCollection* contacts = g_pContactCollection;
    if (!contacts) return;
    DBFetchContacts(contacts);
    // The fetch goes through the database queue; without this wait the keys could be read before
    // all the rows had arrived.
    DBWaitForQueue();
    // Everybody starts offline and off the local network until the network says otherwise;
    // the stored rows keep what they had. The network threads read the rows already: each
    // changes in a new object under the contacts lock, and the changes are announced as one
    // list.
    std::vector<GuidKey> keys;
    contacts->GetKeys(&keys);
    // The earlier state is remembered so that a collection that was not live is not switched on at
    // the end.
    const bool live = contacts->IsLive();
    if (live) contacts->SetLive(false);
    {
        // The inner block releases the lock before SetLive(true), so the changes are not announced
        // while it is held.
        std::lock_guard<core::ContactsLock> hold(core::ContactRowsLock());
        for (const GuidKey& key : keys) {
            contacts->ChangeRecord<CT_ContactBaseInfo>(key, [](CT_ContactBaseInfo& row) {
                // Both fields must already be at rest for a row to be skipped: status "0000" with
                // a local flag of 1 is still changed.
                if (row.CB_StatusF.Value() == "0000" && row.CB_IsLocal.value == 0) return false;
                row.CB_StatusF.SetValue("0000");
                row.CB_IsLocal.value = 0;
                return true;
            });
        }
    }
    if (live) contacts->SetLive(true);
}

bool CollectionsSeam::CreateGlobalCollections() { return ::CreateGlobalCollections(); }

namespace {

// A name without a collection is passed over, so callers need not check first.
void DeleteNamedCollection(const std::string& name) {
    // Emptied and retired: the view that shows it holds its own reference.
    if (CollectionRef<CLiveCollection> c = GetLiveCollectionManager()->FindCollectionRef(name)) {
        c->RemoveAll();
        c->Retire();
    }
}

}  // namespace

void CollectionsSeam::ReleaseUserCollections() {
    // The keys of the received-albums collection serve as the names of the contacts' collections.
    // This must therefore run before DestroyGlobalCollections, while that list still exists.
    if (CBaseCollection* received = GetGlobalCollection(2)) {
        std::vector<GuidKey> keys;
        received->GetKeys(&keys);
        for (const GuidKey& key : keys) DeleteNamedCollection(key.c_str());
    }
    DeleteNamedCollection(PublicPicturesAlbumGuid);
    DeleteNamedCollection(PrivatePicturesAlbumGuid);
}

void CollectionsSeam::DestroyGlobalCollections() { ::DestroyGlobalCollections(); }

// The application object ignores the result of this and the next two methods, so the log line is
// what tells of a failure.
bool DesktopSeam::RegisterWithDesktop() {
    std::string err;
    if (core::RegisterWithDesktop(&err)) return true;
    LogPrintf("The program could not be registered with the desktop: %s\n", err.c_str());
    return false;
}

bool DesktopSeam::UnregisterFromDesktop() {
    std::string err;
    if (core::UnregisterFromDesktop(&err)) return true;
    LogPrintf("The program could not be removed from the desktop: %s\n", err.c_str());
    return false;
}

bool DesktopSeam::SetAutostart(bool on) {
    std::string err;
    if (platform::SetAutostart(on, platform::ProgramPath(), &err)) return true;
    LogPrintf("The start-up entry could not be updated: %s\n", err.c_str());
    return false;
}

namespace {

// Searches and public-sharing notices reach the service through the network handlers; the
// answers come back to the server-response handler with the request's context.
void RegisterSearchServices() {
    pictures::SearchServices s;
    s.send_server_request = [](std::unique_ptr<srvmsg::Message> request,
                               std::unique_ptr<pictures::SearchRequestContext> context) {
        // From here neither the context nor the request is freed by its unique_ptr, whatever the
        // call returns. The context travels as an integer together with the function that releases
        // it; a null context gets no such function.
        pictures::SearchRequestContext* handed = context.release();
        return ::SendServerRequestAsync(request.release(), GetServerResponseEvent(),
                                        reinterpret_cast<std::intptr_t>(handed),
                                        handed ? &pictures::ReleaseSearchRequestContext : nullptr);
    };
    s.is_online = [] { return ::IsOnline(); };
    pictures::SetSearchServices(std::move(s));
}

}  // namespace

PicturesSeam::PicturesSeam() = default;

PicturesSeam::~PicturesSeam() {
    // The registration is a plain pointer to this seam's object and would dangle; links registered
    // by another owner stay.
    if (pictures::GetRemotePullLinks() == pull_links_.get()) pictures::SetRemotePullLinks(nullptr);
}

void PicturesSeam::SetTransferManagerSource(std::function<services::CTransferManager*()> source) {
    transfer_source_ = std::move(source);
}

void PicturesSeam::InitRemotePullRegistry() {
    // Made once and kept over a user switch: ShutdownRemotePullPools only withdraws the
    // registration, and the next call here registers the same object again.
    if (!pull_links_) {
        // The source is asked at each call, so a manager started after the registry is found.
        pull_links_ = std::make_unique<services::TransferPullLinks>([this]() -> services::CTransferManager* {
            return transfer_source_ ? transfer_source_() : nullptr;
        });
    }
    // Registered before the pools open, so that a pull finds its links from the start.
    pictures::SetRemotePullLinks(pull_links_.get());
    pictures::InitPeerPools();
}

void PicturesSeam::WaitForPendingPictureWork() {
    pictures::WaitForPublicShareBuild();
    pictures::WaitForSearchWork();
    pictures::WaitForPendingPictureWork();
    // The pulls download through the transfer manager, which stops next.
    pictures::StopRemotePulls();
}

void PicturesSeam::ShutdownRemotePullPools() {
    // The reverse of the start: the pools close while the links are still registered, so a pull
    // that is ending does not lose them.
    pictures::ShutdownPeerPools();
    pictures::SetRemotePullLinks(nullptr);
}

bool PicturesSeam::StartImageDispatchers() {
    // Done at each start, before the dispatchers run, so that the first search already has its
    // sender.
    RegisterSearchServices();
    return pictures::StartImageDispatchers();
}

void PicturesSeam::CloseAllOpenAlbums() { pictures::CloseAllOpenAlbums(); }
bool PicturesSeam::CreateImageCaches(const std::string& folder) { return pictures::CreateImageCaches(folder); }
void PicturesSeam::FlushImageDispatch() { pictures::FlushImageDispatch(); }
void PicturesSeam::StopImageDispatchers() { pictures::StopImageDispatchers(); }
// The shutdown calls this after StopImageDispatchers, so that no image job still uses a cache
// being deleted.
void PicturesSeam::DeleteImageCaches() { pictures::DeleteImageCaches(); }

bool PicturesSeam::StartWatchedFolderDispatch() {
    return pictures::StartWatchedFolderDispatch();
}

void PicturesSeam::DeregisterWatchedFolderNotifications() {
    pictures::DeregisterWatchedFolderNotifications();
}

void PicturesSeam::FlushWatchedFolderQueue() {
    pictures::FlushWatchedFolderQueue();
}

// The application object calls this on the helper thread, after the database dispatchers' stop, so
// it must not touch anything that belongs to the UI thread.
void PicturesSeam::StopWatchedFolderDispatch() {
    pictures::StopWatchedFolderDispatch();
}
