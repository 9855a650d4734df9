#include "app/subsystem_seams.h"

#include <vector>

#include "core/global_collections.h"
#include "core/registered_messages.h"
#include "database/db_dispatch.h"
#include "database/db_groups.h"
#include "database/live_db.h"

bool DatabaseSeam::OpenDatabase(const std::string& folder) { return ::OpenDatabase(folder, true) == 1; }

void DatabaseSeam::CloseDatabase() { g_LiveDB.Disconnect(); }

bool DatabaseSeam::StartDBDispatchers() { return ::StartDBDispatchers(); }

bool DatabaseSeam::IsDispatchStarted() { return g_DBDispatch.IsStarted(); }

void DatabaseSeam::WaitForQueue() { DBWaitForQueue(); }

void DatabaseSeam::StopDBDispatchers() { g_DBDispatch.Stop(); }

void DatabaseSeam::InitBlockedContactCache() { ::InitBlockedContactCache(); }

bool CollectionsSeam::CreateGlobalCollections() { return ::CreateGlobalCollections(); }

namespace {

void DeleteNamedCollection(const std::string& name) {
    if (CLiveCollection* c = GetLiveCollectionManager()->FindCollection(name)) {
        c->RemoveAll();
        delete c;
    }
}

}  // namespace

void CollectionsSeam::ReleaseUserCollections() {
    if (CBaseCollection* received = GetGlobalCollection(2)) {
        std::vector<GuidKey> keys;
        received->GetKeys(&keys);
        for (const GuidKey& key : keys) DeleteNamedCollection(key.c_str());
    }
    DeleteNamedCollection(PublicPicturesAlbumGuid);
    DeleteNamedCollection(PrivatePicturesAlbumGuid);
}

void CollectionsSeam::DestroyGlobalCollections() { ::DestroyGlobalCollections(); }
