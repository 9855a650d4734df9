#include "core/global_collections.h"

#include <mutex>
#include <vector>

CBaseCollection* g_pPrePopCollection = nullptr;
CBaseCollection* g_pAlbumCollection = nullptr;
CBaseCollection* g_pContactCollection = nullptr;

namespace {
// Written only on the user-interface thread, which reads them without the lock; other threads
// take a reference under it (HoldGlobalCollection).
std::mutex g_table_mutex;  // guards the writes of g_collections and the named pointers
std::array<CBaseCollection*, kGlobalCollectionCount> g_collections{};
std::array<CLiveObjectManager*, kGlobalCollectionCount> g_managers{};

void PublishNamedPointers() {
    g_pPrePopCollection = g_collections[kPrePopCollectionNumber];
    g_pAlbumCollection = g_collections[kAlbumCollectionNumber];
    g_pContactCollection = g_collections[kContactCollectionNumber];
}
}  // namespace

CBaseCollection* GetGlobalCollection(int number) {
    if (number < 0 || number >= kGlobalCollectionCount) return nullptr;
    return g_collections[number];
}

CollectionRef<CBaseCollection> HoldGlobalCollection(int number) {
    if (number < 0 || number >= kGlobalCollectionCount) return {};
    std::lock_guard<std::mutex> hold(g_table_mutex);
    return CollectionRef<CBaseCollection>(g_collections[number]);
}

void CreateGlobalCollection(CBaseCollection** collection, CLiveObjectManager** manager, const char* guid) {
    if (!*manager) *manager = new CLiveObjectManager();
    *collection = new CBaseCollection(guid);
    (*collection)->SetManager(*manager, false);
}

void DestroyGlobalCollection(CBaseCollection** collection, CLiveObjectManager** manager) {
    if (*collection) {
        CBaseCollection* c = *collection;
        c->SetLive(false);
        if (c->GetCount() > 0) {
            // Each removal is recorded while not live, so that views get a single notice.
            std::vector<int> ids = c->GetIdArray();
            for (std::size_t i = 1; i < ids.size(); ++i) {
                CLiveObject* object = nullptr;
                if (!c->GetAt(ids[i], &object)) continue;
                GuidKey key = object->GetKey();
                object->Release();
                c->Remove(key);
            }
            c->SetLive(true);
        }
        // Retired, not deleted: a view may still hold it (its reference goes when the view
        // shows another collection or closes). Without its manager nothing can be added to it
        // any more. Unpublished before the table's reference goes, so that a reader that took
        // one of its own still has it and no reader finds it afterwards.
        c->SetManager(nullptr, false);
        {
            std::lock_guard<std::mutex> hold(g_table_mutex);
            *collection = nullptr;
            PublishNamedPointers();
        }
        c->Retire();
    }
    // The table's reference: the manager itself goes with the last object it manages, which
    // a worker may still hold (a search's query picture, released with the search's answer).
    if (manager && *manager) {
        (*manager)->Release();
        *manager = nullptr;
    }
}

bool CreateGlobalCollections() {
    for (CBaseCollection* c : g_collections) {
        if (c) return false;
    }
    std::lock_guard<std::mutex> hold(g_table_mutex);
    for (int n = 0; n < kGlobalCollectionCount; ++n) {
        CreateGlobalCollection(&g_collections[n], &g_managers[n], core::kGlobalCollectionIds[n]);
        if (n == 12) {
            // Local albums and the picture choosers share one registry of objects. Collection
            // 10's own manager stays unused until it is deleted with the collection.
            g_collections[10]->SetManager(g_managers[11], false);
        }
    }
    PublishNamedPointers();
    return true;
}

void DestroyGlobalCollections() {
    for (int n : core::kGlobalCollectionDestroyOrder) {
        DestroyGlobalCollection(&g_collections[n], &g_managers[n]);
    }
}
