// Two small helpers the album pickers share: a picture control's rotation from its picture's
// file record, and the insertion of an album into an album tree (sorted, with its status
// icon, replacing the group's placeholder line).
//
// Threading: UI thread. ApplyPictureRotation waits for the database; prefer a rotation read
// on a worker (dialogs::PictureRotationOf) where the user moves quickly.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "controls/lists/live_list.h"
#include "dialogs/model/albums/select_album_rules.h"

class CBaseCollection;
class CStaticPic;
class CT_AlbumInfo;

// Sets the control's rotation to the stored rotation of `file_guid` (0 without one).
void ApplyPictureRotation(CStaticPic* picture, const std::string& file_guid);

// Removes the placeholder child (item data -1) of `parent`, if it has one.
void RemovePlaceholderChild(CLiveList* tree, controls::TreeItemId parent);

// Inserts an album item under `parent`, sorted by text (letter case ignored), with item data
// `data` and status icon `image`, and makes it visible. False (nothing inserted) without a
// parent or with data 0; `out` gets the new item.
bool InsertAlbumTreeItem(CLiveList* tree, controls::TreeItemId parent, int image, std::intptr_t data,
                         const std::string& text, controls::TreeItemId* out);

// A copy of the album row at `index` of the collection; false when there is none.
bool AlbumRowAt(CBaseCollection* albums, int index, CT_AlbumInfo* row);

// An album tree of the pickers: its roots (bold, by group) and items, filled from `albums`.
struct PickerAlbumTree {
    std::array<controls::TreeItemId, 3> roots{};        // by dialogs::PickerGroup
    controls::TreeItemId preset = controls::kTreeNone;  // the album whose GUID was preset
    controls::TreeItemId first = controls::kTreeNone;   // the first album inserted
    controls::TreeItemId Root(dialogs::PickerGroup group) const;
};
// Fills `tree` (emptied first) with the roots the filter shows, every listed album of the
// collection in collection order, and a grey placeholder under a root without albums.
PickerAlbumTree FillPickerAlbumTree(CLiveList* tree, CBaseCollection* albums,
                                    const dialogs::AlbumPickerFilter& filter, const std::string& preset_guid);
// Inserts one album row (index `index`) where the filter files it; false when it is not listed.
bool InsertPickerAlbum(CLiveList* tree, const PickerAlbumTree& roots,
                       const dialogs::AlbumPickerFilter& filter, int index, const CT_AlbumInfo& row,
                       controls::TreeItemId* item);
