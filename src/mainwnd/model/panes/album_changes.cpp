/*
 * Carries out a change to one of the user's albums as a fixed series of steps: the row is edited
 * and stamped, the stored thumbnail is dropped, then the contacts are told through one shared
 * hook. A deletion ends in the same broadcast. The two calls for a changed picture leave the
 * marking to the album services and differ only in whether an online album leads to a broadcast.
 */
#include "mainwnd/model/panes/album_changes.h"

#include <mutex>

#include "core/global_collections.h"
#include "core/live_collection.h"
#include "core/time_format.h"
#include "database/db_albums.h"
#include "database/db_generic_cmds.h"
#include "mainwnd/model/panes/album_tree_rules.h"
#include "services/album_records.h"
#include "services/server/server_config.h"

namespace mainwnd {

namespace {

// Kept inside a function so that the hook is constructed on first use, whatever the order of
// static initialisation.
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

bool MarkAlbumChanged(const std::string& album_guid, const std::function<void(CT_AlbumInfo&)>& edit,
                      CT_AlbumInfo* changed) {
    if (album_guid.empty()) return false;
    const std::string now = GetCurrentTimestamp();
    const bool stored = DBChangeAlbum(
        g_pAlbumCollection, album_guid,
        [&](CT_AlbumInfo& row) {
            // The edit runs before the stamp, so a value it gives AI_AlbumLa is overwritten with
            // `now`.
            if (edit) edit(row);
            row.AI_AlbumLa.SetValue(now);
            return true;
        },
        1, changed);
    DBDeleteFileThumbnail(album_guid);
    Broadcast();
    return stored;
}

// Only these columns are copied, so the row keeps its own ids, owner and stamp; a null row is
// ignored.
void TakeAlbumFormColumns(const CT_AlbumInfo& form, CT_AlbumInfo* row) {
    if (!row) return;
    row->AI_AlbumNa.SetValue(form.AI_AlbumNa.Value());
    row->AI_AlbumDe.SetValue(form.AI_AlbumDe.Value());
    row->AI_AlbumIm.SetValue(form.AI_AlbumIm.Value());
    row->AI_AlbumI1.SetValue(form.AI_AlbumI1.Value());
    row->AI_AlbumRa.SetValue(form.AI_AlbumRa.Value());
    row->AI_AlbumTy.SetValue(form.AI_AlbumTy.Value());
    row->AI_Offline.SetValue(form.AI_Offline.Value());
    row->AI_Passwor.SetValue(form.AI_Passwor.Value());
}

bool DeleteAlbum(const CT_AlbumInfo& album) {
    // The collection may hold the only reference to the row: keep the id first.
    const std::string id = album.AI_AlbumGU.GetValue();
    if (g_pAlbumCollection) g_pAlbumCollection->Remove(GuidKey::FromText(id));
    const bool deleted = DBDeleteAlbum(id);
    Broadcast();
    return deleted;
}

bool MarkAlbumsContainingFileChangedQuiet(const std::string& file_guid) {
    return services::MarkAlbumsHoldingFileChanged(file_guid);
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
