/*
 * Decides which thumbnail menu and grayed items fit a selection, and carries out turning, removing
 * and deleting on the selected pictures. The query methods build on SelectedRows, which resolves
 * collection indexes to held file rows; the changing methods resolve one index at a time through
 * EntryAt. Changes reach the database, disk and peers through the host, and album broadcasts are
 * sent once after the loop rather than per picture. Methods that take entries out of the
 * collection walk the selection backwards, because its indexes refer to positions in that same
 * collection.
 */
#include "mainwnd/model/panes/picture_commands_model.h"

#include <algorithm>
#include <cctype>

#include "core/live_collection.h"
#include "database/db_tables.h"
#include "database/live_thumb_object.h"
#include "mainwnd/model/panes/picture_browser_model.h"

namespace mainwnd {

namespace {

// The entry at `index` with a reference held for as long as the holder lives.
CLiveObjectPtr<CLiveObject> EntryAt(CLiveCollection* collection, int index) {
    CLiveObject* object = nullptr;
    // A null collection or an index GetAt refuses gives an empty holder; callers notice it only by
    // the missing file row.
    if (!collection || !collection->GetAt(index, &object)) return CLiveObjectPtr<CLiveObject>();
    return CLiveObjectPtr<CLiveObject>(object);
}

}  // namespace

bool IsScriptPackageFile(const CT_FileInfo& row) { return row.FI_IsLocal.value != 0 && row.FI_Type.Value() == "1000"; }

// The match is anywhere in the name, not just at its end, so "trip.trv.bak" counts as well. The
// cast to unsigned char in the lambda matters: toupper is undefined for negative char values.
bool IsScriptPackageName(const CT_FileInfo& row) {
    if (row.FI_IsLocal.value == 0) return false;
    std::string name = row.FI_Name.Value();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    return name.find(".TRV") != std::string::npos;
}

// The order of the tests matters: an empty selection has own == selected == 0 and would otherwise
// open the local menu. With 3 selected, own 3 gives kLocal, own 0 kRemote and own 1 kMixed.
ThumbMenuChoice ChooseThumbMenu(int selected, int own, bool has_package) {
    if (selected <= 0 || has_package) return ThumbMenuChoice::kNone;
    if (own == selected) return ThumbMenuChoice::kLocal;
    if (own == 0) return ThumbMenuChoice::kRemote;
    return ThumbMenuChoice::kMixed;
}

int LocalMenuId(bool default_album_selected) {
    return default_album_selected ? kMenuThumbLocalDefaultAlbum : kMenuThumbLocal;
}

std::vector<int> LocalMenuGrayed(bool public_search, bool online) {
    if (public_search && online) return {};
    return {kCmdFindAlike};
}

// The first matching branch sets the base list and the FindAlike test then adds to it. Three
// search results selected gray all four commands, because FindAlike also needs exactly one
// picture; a single listed owner's picture with search on and the user online grays only
// Add-owner.
std::vector<int> RemoteMenuGrayed(int selected, bool download_album, bool search_results, bool public_search,
                                  bool online, bool owner_listed) {
    std::vector<int> grayed;
    if (selected > 1 && (download_album || search_results)) {
        grayed = {kCmdDownload, kCmdChatWithOwner, kCmdAddOwnerToContacts};
    } else if (owner_listed) {
        grayed = {kCmdAddOwnerToContacts};
    } else {
        grayed = {kCmdChatWithOwner};
    }
    if (!(public_search && online && selected == 1)) grayed.push_back(kCmdFindAlike);
    return grayed;
}

// The result can be shorter than the index list, since entries without a file row are skipped.
// Positions in it therefore do not match positions in selection.indexes.
std::vector<HeldRow> PictureCommands::SelectedRows(const PictureSelection& selection) const {
    std::vector<HeldRow> rows;
    for (int index : selection.indexes) {
        CLiveObjectPtr<CLiveObject> entry = EntryAt(selection.collection, index);
        // The row pointer points into the object, so the holder moves into the result along with
        // it; keeping the pointer alone could leave it dangling once the collection replaces the
        // entry.
        if (const CT_FileInfo* row = database::FileInfoOf(entry.Get()))
            rows.push_back({std::move(entry), row});
    }
    return rows;
}

std::vector<std::string> PictureCommands::SelectedGuids(const PictureSelection& selection) const {
    std::vector<std::string> guids;
    for (const HeldRow& held : SelectedRows(selection)) guids.push_back(held.row->FI_FileGUI.Value());
    return guids;
}

int PictureCommands::CountOwn(const PictureSelection& selection) const {
    int own = 0;
    for (const HeldRow& held : SelectedRows(selection))
        if (host_->IsOwnPicture(*held.row)) ++own;
    return own;
}

// An empty selection satisfies both questions, as 0 equals 0 either way; callers that need at
// least one picture must check that themselves.
bool PictureCommands::SelectionOwnedBy(const PictureSelection& selection, bool own) const {
    const int count = CountOwn(selection);
    return own ? count == static_cast<int>(SelectedRows(selection).size()) : count == 0;
}

HeldRow PictureCommands::LastSelectedRow(const PictureSelection& selection) const {
    std::vector<HeldRow> rows = SelectedRows(selection);
    return rows.empty() ? HeldRow() : std::move(rows.back());
}

bool PictureCommands::HasPackage(const PictureSelection& selection) const {
    const std::vector<HeldRow> rows = SelectedRows(selection);
    return std::any_of(rows.begin(), rows.end(),
                       [](const HeldRow& held) { return IsScriptPackageFile(*held.row); });
}

ThumbMenuChoice PictureCommands::ChooseMenu(const PictureSelection& selection) const {
    // The total counts resolved rows rather than indexes, so an entry without a file row does not
    // turn an all-own selection into a mixed one.
    return ChooseThumbMenu(static_cast<int>(SelectedRows(selection).size()), CountOwn(selection),
                           HasPackage(selection));
}

bool PictureCommands::RunPackageOf(const PictureSelection& selection, int index, const std::string& step) {
    CLiveObjectPtr<CLiveObject> entry = EntryAt(selection.collection, index);
    const CT_FileInfo* row = database::FileInfoOf(entry.Get());
    // The name rule is used here, not the recorded type that HasPackage goes by, so the two can
    // disagree about the same entry.
    if (!row || !IsScriptPackageName(*row)) return false;
    std::string path;
    // A package that cannot be found or loaded runs nothing and says nothing.
    if (host_->FindFilePath(row->FI_FileGUI.Value(), &path)) host_->RunPackageStep(path, step);
    return true;
}

int PictureCommands::RotateSelected(const PictureSelection& selection, int degrees,
                                    const std::function<void(int index)>& redraw) {
    bool online = false;
    int turned = 0;
    for (int index : selection.indexes) {
        CLiveObjectPtr<CLiveObject> entry = EntryAt(selection.collection, index);
        if (!database::FileInfoOf(entry.Get())) continue;
        // The turned row comes in a new object in the picture's place: a decode or a search
        // reading the old row meanwhile reads it whole.
        CT_FileInfo row_now;
        // The row is changed and copied inside the callback, so row_now holds exactly the turned
        // values that are then stored, without reading the entry again. The local entry still
        // holds the object fetched before the change.
        const bool changed = static_cast<bool>(selection.collection->ChangeRecord<CT_FileInfo>(
            entry->GetKey(),
            [&](CT_FileInfo& row) {
                TurnFileRow(&row, degrees);
                row.CopyTo(&row_now);
                return true;
            },
            1));
        // A picture whose record was not changed is neither stored, counted nor redrawn.
        if (!changed) continue;
        host_->StoreFileRow(row_now);
        // The flag is only ever raised, so an offline album later in the selection cannot cancel
        // the broadcast an earlier one needs.
        if (host_->MarkAlbumsHoldingFileChanged(row_now.FI_FileGUI.Value())) online = true;
        ++turned;
        if (redraw) redraw(index);
    }
    if (online) host_->BroadcastAlbumUpdate();
    return turned;
}

// Only the capital letter codes match. The key counts as handled even when the selection is empty
// and nothing turns.
bool PictureCommands::OnThumbKeyDown(int key, const PictureSelection& selection,
                                     const std::function<void(int index)>& redraw) {
    if (key == 'L') {
        RotateSelected(selection, -90, redraw);
        return true;
    }
    if (key == 'R') {
        RotateSelected(selection, 90, redraw);
        return true;
    }
    return false;
}

void PictureCommands::RemoveSelectedFromAlbum(const PictureSelection& selection, const CT_AlbumInfo* album) {
    if (!album) return;
    // Backward order keeps the remaining indexes valid, provided they ascend: with 2 and 5
    // selected, removing 2 first would shift the entry at 5 to 4.
    for (auto it = selection.indexes.rbegin(); it != selection.indexes.rend(); ++it) {
        CLiveObjectPtr<CLiveObject> entry = EntryAt(selection.collection, *it);
        const CT_FileInfo* row = database::FileInfoOf(entry.Get());
        if (!row) continue;
        // The host gets the row before the entry leaves the collection, and the entry's reference
        // keeps the row readable throughout.
        host_->RemoveFileFromAlbum(*row, *album);
        selection.collection->Remove(entry->GetKey());
    }
    host_->BroadcastAlbumUpdate();
}

int PictureCommands::DeleteSelectedFiles(const PictureSelection& selection) {
    int deleted = 0;
    std::string failures;
    for (auto it = selection.indexes.rbegin(); it != selection.indexes.rend(); ++it) {
        CLiveObjectPtr<CLiveObject> entry = EntryAt(selection.collection, *it);
        const CT_FileInfo* row = database::FileInfoOf(entry.Get());
        if (!row) continue;
        std::string path;
        if (host_->FindFilePath(row->FI_FileGUI.Value(), &path)) {
            std::string error;
            // The disk delete comes before any album link is touched, so a failure can skip the
            // rest and leave the picture's records as they were.
            if (!host_->DeleteDiskFile(path, &error)) {
                // The file is still there: its albums keep it, and so does the view.
                failures += "\n" + path + (error.empty() ? "" : ": " + error);
                continue;
            }
            host_->RemoveFileFromAllAlbums(*row);
            ++deleted;
        }
        // Reached after a successful delete and also when no path was found; only the former
        // raises the count, so the result can be lower than the number of entries that left the
        // view.
        selection.collection->Remove(entry->GetKey());
    }
    host_->BroadcastAlbumUpdate();
    if (!failures.empty()) host_->ReportError("These pictures could not be deleted:" + failures);
    return deleted;
}

// Works from ids instead of a selection, so no shown collection is changed here. An id whose row
// cannot be read is passed over, and the broadcast still follows.
void PictureCommands::RemoveFilesFromAlbum(const std::vector<std::string>& file_guids,
                                           const CT_AlbumInfo* album) {
    if (!album) return;
    for (auto it = file_guids.rbegin(); it != file_guids.rend(); ++it) {
        CT_FileInfo row;
        if (host_->ReadFileRow(*it, &row)) host_->RemoveFileFromAlbum(row, *album);
    }
    host_->BroadcastAlbumUpdate();
}

void PictureCommands::MarkFilesChanged(const std::vector<std::string>& file_guids) {
    bool online = false;
    for (const std::string& guid : file_guids)
        if (host_->MarkAlbumsHoldingFileChanged(guid)) online = true;
    if (online) host_->BroadcastAlbumUpdate();
}

}  // namespace mainwnd
