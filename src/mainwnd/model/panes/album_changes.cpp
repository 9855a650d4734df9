#include "mainwnd/model/panes/album_changes.h"

#include <mutex>
#include <vector>

#include "core/global_collections.h"
#include "core/live_object.h"
#include "core/time_format.h"
#include "database/db_albums.h"
#include "database/db_dispatch.h"
#include "database/db_generic_cmds.h"
#include "database/db_search.h"
#include "mainwnd/model/panes/album_tree_rules.h"
#include "services/album_records.h"
#include "services/server/server_config.h"

namespace mainwnd {

namespace {

constexpr int kScratchCollection = 15;

std::function<void()>& BroadcastHook() {
    static std::function<void()> hook;
    return hook;
}

void Broadcast() {
    if (BroadcastHook()) {
        BroadcastHook()();
    } else {
        services::BroadcastAlbumUpdate();
    }
}

}  // namespace

void TEST_SetAlbumBroadcast(std::function<void()> broadcast) { BroadcastHook() = std::move(broadcast); }

void MarkAlbumChanged(CT_AlbumInfo* album) {
    if (!album) return;
    album->AI_AlbumLa.SetValue(GetCurrentTimestamp());
    DBUpdateAlbumInfo(album);
    DBWaitForQueue();
    const std::string id = album->AI_AlbumGU.GetValue();
    if (g_pAlbumCollection) g_pAlbumCollection->NotifyChanged(GuidKey::FromText(id), 1);
    DBDeleteFileThumbnail(id);
    Broadcast();
}

bool DeleteAlbum(const CT_AlbumInfo& album) {
    // The collection may hold the only reference to the row: keep the id first.
    const std::string id = album.AI_AlbumGU.GetValue();
    if (g_pAlbumCollection) g_pAlbumCollection->Remove(GuidKey::FromText(id));
    const bool deleted = DBDeleteAlbum(id);
    Broadcast();
    return deleted;
}

bool MarkAlbumsContainingFileChanged(const std::string& file_guid, CBaseCollection* scratch) {
    if (!scratch || !DBGetContainingAlbums(file_guid, scratch)) return false;
    DBWaitForQueue();
    std::vector<CLiveObject*> objects;
    scratch->GetObjects(&objects);
    bool online = false;
    for (CLiveObject* object : objects) {
        CT_AlbumInfo* album = static_cast<CLiveAlbumObject*>(object)->GetData<CT_AlbumInfo>();
        if (!album) continue;
        album->AI_ReadSta.SetValue("0001");
        album->AI_AlbumLa.SetValue(GetCurrentTimestamp());
        DBUpdateAlbumInfo(album);
        DBDeleteFileThumbnail(album->AI_AlbumGU.GetValue());
        DBWaitForQueue();
        if (album->AI_Offline.Value() == "0002") online = true;
    }
    ReleaseLiveObjects(objects);
    return online;
}

bool MarkAlbumsContainingFileChangedQuiet(const std::string& file_guid) {
    CBaseCollection* scratch = GetGlobalCollection(kScratchCollection);
    if (!scratch) return false;
    services::EmptyCollection(scratch, false);
    const bool online = MarkAlbumsContainingFileChanged(file_guid, scratch);
    services::EmptyCollection(scratch, false);
    return online;
}

bool MarkAlbumsContainingFileChangedNotify(const std::string& file_guid) {
    const bool online = MarkAlbumsContainingFileChangedQuiet(file_guid);
    if (online) Broadcast();
    return online;
}

bool IsSearchResultAlbum(const CT_AlbumInfo* album) {
    return album && IsSearchResultAlbumType(album->AI_AlbumTy.GetValue());
}

}  // namespace mainwnd
