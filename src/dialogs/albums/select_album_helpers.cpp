/*
 * Builds and extends the pickers' album tree and reads album rows and picture rotations for it.
 * FillPickerAlbumTree makes the roots, then passes each collection row through AlbumRowAt and
 * InsertPickerAlbum, which finds the root and leaves the sorted insertion to InsertAlbumTreeItem.
 * Item data ties the steps together: 0 marks a root, -1 a placeholder, and an album carries its
 * collection index. An album added later takes the same path, so the order and the placeholder
 * rule hold for it too.
 */
#include "dialogs/albums/select_album_helpers.h"

#include <strings.h>

#include "controls/static_pic.h"
#include "core/live_collection.h"
#include "core/live_object.h"
#include "core/string_table.h"
#include "database/db_tables.h"
#include "database/record_helpers.h"

void ApplyPictureRotation(CStaticPic* picture, const std::string& file_guid) {
    if (!picture) return;
    // Clears the previous picture's angle first, so it does not remain while the lookup waits for
    // the database.
    picture->SetRotation(0);
    picture->SetRotation(dialogs::PictureRotationOf(file_guid));
}

void RemovePlaceholderChild(CLiveList* tree, controls::TreeItemId parent) {
    if (!tree || parent == controls::kTreeNone) return;
    // The loop walks a copy, because DeleteItem changes the parent's children.
    const std::vector<controls::TreeItemId> children = tree->GetChildren(parent);
    for (controls::TreeItemId child : children)
        if (tree->GetItemData(child) == -1) tree->DeleteItem(child);
}

bool InsertAlbumTreeItem(CLiveList* tree, controls::TreeItemId parent, int image, std::intptr_t data,
                         const std::string& text, controls::TreeItemId* out) {
    // Data 0 is refused because it marks roots; an album carrying it could not be told from one.
    if (!tree || parent == controls::kTreeNone || data == 0) return false;
    RemovePlaceholderChild(tree, parent);
    // After the last sibling whose text does not sort after this one.
    controls::TreeItemId after = controls::kTreeFirst;
    // Relies on the siblings being sorted already, as they are when every album comes in through
    // here. With "Alps", "beach" and "Zoo" present, "Beach" compares equal to "beach" and goes
    // after it, before "Zoo". If the first child already sorts later, the item becomes the first.
    for (controls::TreeItemId child : tree->GetChildren(parent)) {
        if (strcasecmp(tree->GetItemText(child).c_str(), text.c_str()) > 0) break;
        after = child;
    }
    const controls::TreeItemId item = tree->InsertItem(parent, text, after, data);
    if (item == controls::kTreeNone) return false;
    tree->AddItemIcon(item, image);
    tree->EnsureVisible(item);
    if (out) *out = item;
    return true;
}

// GetAt hands over a reference that must be released on every path after it succeeds. The row is
// copied before Release, since the data belongs to the object. On false, `row` is unchanged.
bool AlbumRowAt(CBaseCollection* albums, int index, CT_AlbumInfo* row) {
    CLiveObject* object = nullptr;
    if (!albums || index <= 0 || !albums->GetAt(index, &object) || !object) return false;
    auto* container = dynamic_cast<CLiveContainerObject*>(object);
    const CT_AlbumInfo* data = container ? container->GetData<CT_AlbumInfo>() : nullptr;
    if (data) data->CopyTo(row);
    object->Release();
    return data != nullptr;
}

controls::TreeItemId PickerAlbumTree::Root(dialogs::PickerGroup group) const {
    const int i = static_cast<int>(group);
    // A group value outside 0 to 2 yields no root, which InsertPickerAlbum treats as not listed.
    return i >= 0 && i < 3 ? roots[i] : controls::kTreeNone;
}

bool InsertPickerAlbum(CLiveList* tree, const PickerAlbumTree& roots,
                       const dialogs::AlbumPickerFilter& filter, int index, const CT_AlbumInfo& row,
                       controls::TreeItemId* item) {
    const controls::TreeItemId root =
        roots.Root(dialogs::PickerGroupOf(row.AI_AlbumTy.Value(), row.AI_Offline.Value(), filter));
    if (root == controls::kTreeNone) return false;
    return InsertAlbumTreeItem(tree, root, dialogs::PickerRatingImage(row.AI_AlbumRa.Value()), index,
                               FormatAlbumDisplayName(&row), item);
}

PickerAlbumTree FillPickerAlbumTree(CLiveList* tree, CBaseCollection* albums,
                                    const dialogs::AlbumPickerFilter& filter,
                                    const std::string& preset_guid) {
    using dialogs::PickerGroup;
    constexpr PickerGroup kGroups[] = {PickerGroup::kPublic, PickerGroup::kPrivate, PickerGroup::kOffline};
    auto text = [](int id) {
        const char* t = LoadTarvoString(id);
        return std::string(t ? t : "");
    };
    PickerAlbumTree out;
    tree->DeleteAllItems();
    // Roots come first because the insertion of an album needs its group's root. A hidden group
    // gets none, and that alone keeps its albums out of the tree.
    for (PickerGroup group : kGroups) {
        if (!dialogs::PickerShowsGroup(group, filter)) continue;
        const controls::TreeItemId root = tree->InsertItem(
            controls::kTreeNone, text(dialogs::PickerStrings(group).text), controls::kTreeLast, 0);
        tree->SetItemBold(root, true);
        tree->AddItemIcon(root, 0);
        out.roots[static_cast<int>(group)] = root;
    }
    std::vector<int> indexes;
    if (albums) albums->GetIndexes(&indexes);
    for (int index : indexes) {
        CT_AlbumInfo row;
        controls::TreeItemId item = controls::kTreeNone;
        if (!AlbumRowAt(albums, index, &row) || !InsertPickerAlbum(tree, out, filter, index, row, &item))
            continue;
        // First in collection order, not the topmost item: if the collection gives "Zoo" before
        // "Alps", `first` is "Zoo" although "Alps" stands above it.
        if (out.first == controls::kTreeNone) out.first = item;
        if (out.preset == controls::kTreeNone && !preset_guid.empty() &&
            row.AI_AlbumGU.Value() == preset_guid)
            out.preset = item;
    }
    // Only now is it known which roots stayed empty. The placeholder's -1 lets
    // RemovePlaceholderChild find it when an album is added later.
    for (PickerGroup group : kGroups) {
        const controls::TreeItemId root = out.Root(group);
        if (root == controls::kTreeNone) continue;
        if (tree->GetChildren(root).empty()) {
            const controls::TreeItemId placeholder = tree->InsertItem(
                root, text(dialogs::PickerStrings(group).placeholder), controls::kTreeLast, -1);
            tree->DimItem(placeholder);
        }
        tree->Expand(root);
    }
    return out;
}
