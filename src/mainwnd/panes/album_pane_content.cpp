// The album pane's content albums: the files the service pushes show under "Tarvo Network".
#include <vector>

#include "controls/dialog/message_boxes.h"
#include "controls/lists/live_list.h"
#include "core/arg_list.h"
#include "core/global_collections.h"
#include "core/live_event.h"
#include "database/db_albums.h"
#include "database/db_dispatch.h"
#include "database/db_tables.h"
#include "mainwnd/model/panes/album_content.h"
#include "mainwnd/panes/album_pane.h"
#include "pictures/picture_info.h"
#include "platform/ascii.h"

using controls::kTreeNone;
using mainwnd::AlbumRoot;

namespace {
// Gives items of the pre-pop collection albums under the network root and takes them away again. A
// notice of added items leads to AddContentAlbum, which reuses an album of the same name or has
// one created. Created albums are noted in content_albums_ by the item's key, and
// RemoveAllContentAlbums works from those notes, so it must read the keys before it empties the
// collection.
constexpr int kStringMachineMissing = 8246;
}  // namespace

void CAlbumPane::OnPrePopChanged(std::intptr_t event, std::intptr_t subscription) {
    CLiveEvent* source = SubscribedEvent(event, g_pPrePopCollection, prepop_sub_);
    // The arguments are popped before the tree is checked, so a notice that comes too early is
    // still taken off the event.
    ArgListRef list(source ? source->PopArgList(static_cast<int>(subscription)) : nullptr);
    if (!list || !tree_built_) return;
    const std::vector<std::intptr_t> values = list->Values();
    if (values.size() < 2 || values[0] != CLiveCollection::kAdded) return;
    // The values are the kind of change, a count, then the indexes. The count is held to what is
    // really there: a count of 5 followed by two indexes gives 2, and a negative one gives 0. The
    // size test above keeps the subtraction from wrapping.
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(std::max<std::intptr_t>(values[1], 0)),
                                                    values.size() - 2);
    for (std::size_t i = 0; i < count; ++i) AddContentAlbum(static_cast<int>(values[2 + i]));
}

void CAlbumPane::AddContentAlbum(int prepop_index) {
    CLiveObject* object = nullptr;
    if (!g_pPrePopCollection || !g_pPrePopCollection->GetAt(prepop_index, &object)) return;
    // Takes over the reference GetAt gave and releases it on each way out.
    CLiveObjectPtr<CLivePrePopObject> prepop(static_cast<CLivePrePopObject*>(object));
    mainwnd::ContentItem item{prepop->GetName(), prepop->GetFlag() != 0, prepop->GetLocalPath()};
    if (!pictures::IsPackageFile(item.path)) return;

    // An album of that name is the item's album already (two items of one name make one).
    for (TreeItemId child : tree_->GetChildren(GetRoot(AlbumRoot::kNetwork))) {
        // Placeholders are passed over, and names match whatever their case. An item matched here
        // gets no entry in content_albums_, so this path does not mark the album for removal.
        if (tree_->GetItemData(child) <= 0 || !platform::EqualsNoCase(tree_->GetItemText(child), item.name)) continue;
        found_content_ = child;
        if (item.open_at_once) {
            tree_->EnsureVisible(child);
            ShowAlbumItem(child);
        }
        CT_AlbumInfo album;
        CT_FileInfo file;
        DBGetNamedAlbumInfo(item.name, &album);
        // The queue must be drained before the album's id is read for the next query, and again
        // before the file's size is used.
        DBWaitForQueue();
        DBGetFirstFileInAlbum(album.AI_AlbumGU.GetValue(), &file);
        DBWaitForQueue();
        if (file.FI_ResX.value > 0 && file.FI_ResY.value > 0 && host_.set_content_fallback_size) {
            host_.set_content_fallback_size(file.FI_ResX.value, file.FI_ResY.value);
        }
        return;
    }

    std::string album_guid;
    int width = 0, height = 0;
    switch (mainwnd::CreateContentAlbum(item, &album_guid, &width, &height)) {
        case mainwnd::ContentAlbumResult::kCreated:
            // RemoveAllContentAlbums finds the album to delete through this entry.
            content_albums_[prepop->GetKey().str()] = album_guid;
            if (width > 0 && height > 0 && host_.set_content_fallback_size) {
                host_.set_content_fallback_size(width, height);
            }
            break;
        case mainwnd::ContentAlbumResult::kMissingIds:
            ShowErrorBox(kStringMachineMissing);
            break;
        default:
            break;
    }
}

bool CAlbumPane::OpenPackageAlbum(const CT_AlbumInfo& album) { return mainwnd::OpenPackageAlbum(album); }

void CAlbumPane::RemoveAllContentAlbums() {
    if (!g_pPrePopCollection || g_pPrePopCollection->GetCount() == 0) return;
    // Pairs with Thaw at the end; a return added in between would leave the tree frozen.
    tree_->Freeze();
    std::vector<GuidKey> keys;
    g_pPrePopCollection->GetKeys(&keys);
    for (const GuidKey& key : keys) {
        const auto found = content_albums_.find(key.str());
        if (found == content_albums_.end()) continue;
        const std::string album_id = found->second;
        // The id is copied out first, because erasing makes `found` invalid.
        content_albums_.erase(found);
        DBDeleteAlbum(album_id);
        const TreeItemId root = GetRoot(AlbumRoot::kNetwork);
        // Walks a copy of the children, as deleting an item changes the tree's own list.
        for (TreeItemId child : std::vector<TreeItemId>(tree_->GetChildren(root))) {
            CLiveObjectPtr<CLiveAlbumObject> album = AlbumAt(static_cast<int>(tree_->GetItemData(child)));
            const CT_AlbumInfo* row = album ? album->GetData<CT_AlbumInfo>() : nullptr;
            if (row && row->AI_AlbumGU.Value() == album_id) {
                tree_->DeleteItem(child);
                // The album object goes too, so the tree and the collection agree.
                album.Reset();
                if (g_pAlbumCollection) g_pAlbumCollection->Remove(GuidKey::FromText(album_id));
                break;
            }
        }
    }
    g_pPrePopCollection->RemoveAll();
    RefreshPlaceholders();
    tree_->Thaw();
}
