// The album pane's commands: context menus, properties, refiling between roots, rating,
// deletion, drags out of and drops into the tree, and the tooltips.
#include <wx/imaglist.h>
#include <wx/menu.h>

#include <functional>
#include <memory>

#include "controls/lists/live_list.h"
#include "controls/markup/tooltip.h"
#include "controls/menus.h"
#include "controls/model/markup/html_markup.h"
#include "controls/model/menu_table.h"
#include "controls/model/resources.h"
#include "core/live_collection.h"
#include "core/live_option.h"
#include "core/log_window.h"
#include "core/string_table.h"
#include "database/db_tables.h"
#include "mainwnd/dialog_launcher.h"
#include "mainwnd/model/panes/album_changes.h"
#include "mainwnd/model/thumbs/tooltip_texts.h"
#include "mainwnd/panes/album_pane.h"
#include "pictures/searches.h"
#include "services/album_records.h"
#include "services/sharing_commands.h"

using controls::kTreeNone;
using mainwnd::AlbumRoot;

namespace {

// Turns right clicks, double clicks, drags and hovers on the album tree into changes of albums and
// of the items that show them. An item's data above 0 is an index, looked up with OpenedAlbumAt
// under the search root and with AlbumAt under the other roots, so the handlers ask RootOf first.
// The menus hand the chosen command to a Run method. Edits go through MarkAlbumChanged, and the
// row it gives back, not the one read before, then drives ShowAlbumRating or RefileAlbum. Refiling
// deletes the item, so the caller must go on with the id it returns.
constexpr int kAlbumMenu = 14016;
constexpr int kOpenedAlbumMenu = 7137;

constexpr int kCmdAddPictures = 2151;
constexpr int kCmdOnline = 10204;
constexpr int kCmdPrivate = 10206;
constexpr int kCmdAdult = 10207;
constexpr int kCmdDelete = 2117;
constexpr int kCmdProperties = 2113;
constexpr int kCmdRemove = 7114;
constexpr int kCmdRemoveAll = 10098;

// Tests answer the menus instead of the toolkit's modal loop.
std::function<int(int menu, const std::vector<int>& checked)>& MenuAnswer() {
    // An empty function tests false, so until an answer is set TrackMenu shows the real menu.
    static std::function<int(int, const std::vector<int>&)> answer;
    return answer;
}

// Shows the first pop-up of menu table `menu_id` at `point` (client coordinates of `owner`)
// with the given commands checked; the chosen command or 0.
int TrackMenu(int menu_id, const std::vector<int>& checked, wxWindow* owner, const wxPoint& point) {
    if (MenuAnswer()) return MenuAnswer()(menu_id, checked);
    const controls::ResourceData data = controls::FindResource(controls::ResourceKind::kMenu, menu_id);
    // A menu that is not found, does not parse or holds no pop-up gives 0, which the callers take
    // as nothing chosen.
    if (!data) return 0;
    controls::MenuTableItem root;
    std::string error;
    if (!controls::ParseMenuTable(std::string_view(reinterpret_cast<const char*>(data.data), data.size), &root,
                                  &error)) {
        LogPrintf("menu %d: %s\n", menu_id, error.c_str());
        return 0;
    }
    const controls::MenuTableItem* popup = nullptr;
    // The search looks at the top level alone: the first pop-up wins, and one nested deeper is not
    // found.
    for (const auto& item : root.children) {
        if (item.kind == controls::MenuTableItem::kPopup) {
            popup = &item;
            break;
        }
    }
    if (!popup) return 0;
    controls::MenuItemStates states;
    // These three commands carry check marks. The opened albums' menu goes through here too, with
    // an empty checked list.
    states.checkable = {kCmdOnline, kCmdPrivate, kCmdAdult};
    states.checked = checked;
    std::unique_ptr<wxMenu> menu(BuildTableMenu(*popup, states));
    // This is the three-argument TrackMenu for a menu already built, not a recursion. The
    // unique_ptr keeps the menu alive until the choice is made and then frees it.
    return TrackMenu(*menu, point, owner);
}

}  // namespace

// Setting an empty function brings the real menus back.
void TEST_SetAlbumMenuAnswer(std::function<int(int menu, const std::vector<int>& checked)> answer) {
    MenuAnswer() = std::move(answer);
}

// The old icons go before the new one is added, or they would pile up with each change of rating.
// The title strip is redrawn only on request and when this item is the selected one, as the strip
// describes the selection.
void CAlbumPane::ShowAlbumRating(TreeItemId item, const CT_AlbumInfo& album, bool refresh) {
    if (tree_->Model().Exists(item)) {
        tree_->RemoveItemIcons(item);
        tree_->AddItemIcon(item, mainwnd::RatingImage(album.AI_AlbumRa.GetValue()));
    }
    if (refresh && item == tree_->GetSelection()) ShowAlbumTitle(album);
}

// Moves an album by deleting its item and inserting a new one under the root that its type and
// offline state now call for. The index goes along as the new item's data, so AlbumAt still finds
// the album. The old id is invalid afterwards; the returned one replaces it.
CAlbumPane::TreeItemId CAlbumPane::RefileAlbum(TreeItemId item, int index, const CT_AlbumInfo& album,
                                               bool select) {
    const AlbumRoot root = mainwnd::SharedAlbumRoot(album.AI_AlbumTy.GetValue(), album.AI_Offline.GetValue(),
                                                    AlbumRoot::kPrivate);
    if (tree_->Model().Exists(item)) tree_->DeleteItem(item);
    // Runs after the delete, so that the root the album left is looked at without it.
    RefreshPlaceholders();
    const TreeItemId moved =
        InsertUnder(root, GetAlbumTitle(album), mainwnd::RatingImage(album.AI_AlbumRa.GetValue()), index);
    if (select) {
        ShowAlbumItem(moved);
        ShowAlbumTitle(album);
    }
    return moved;
}

void CAlbumPane::DeleteAlbum(const CT_AlbumInfo& album) {
    // The pane no longer names a deleted album as the one it shows, and the view lets go of
    // its pictures first (from the album's menu or Manage Albums alike).
    const CT_AlbumInfo* selected = GetSelectedAlbum();
    // Decided before the deletion, while both rows can still be read; the two steps below depend
    // on it.
    const bool shown = selected && GuidTextEqual(selected->AI_AlbumGU.Value(), album.AI_AlbumGU.Value());
    if (shown && host_.show_page) host_.show_page(kStartPage);
    mainwnd::DeleteAlbum(album);
    if (shown) shown_.Reset();
}

// Skip lets the tree handle the click as well. Roots and placeholders carry data of 0 or less and
// get no menu. The point goes from the tree's coordinates through the screen to the pane's,
// because the pane is the menu's owner.
void CAlbumPane::OnTreeRightDown(wxMouseEvent& event) {
    event.Skip();
    const TreeItemId item = ItemUnderMouse(event.GetPosition());
    if (item == kTreeNone || tree_->GetItemData(item) <= 0) return;
    const wxPoint at = ScreenToClient(tree_->ClientToScreen(event.GetPosition()));
    if (RootOf(item) == AlbumRoot::kSearch) {
        ShowOpenedAlbumMenu(item, at);
    } else {
        ShowAlbumMenu(item, at);
    }
}

void CAlbumPane::ShowOpenedAlbumMenu(TreeItemId item, const wxPoint& point) {
    if (!OpenedAlbumAt(static_cast<int>(tree_->GetItemData(item)))) return;
    const int command = TrackMenu(kOpenedAlbumMenu, {}, this, point);
    if (command) RunOpenedAlbumCommand(item, command);
}

// Checks the item and its album again although the menu did so, because the tree may have changed
// while the menu was open.
void CAlbumPane::RunOpenedAlbumCommand(TreeItemId item, int command) {
    CBaseCollection* opened = pictures::OpenedAlbums();
    if (!opened || !tree_->Model().Exists(item)) return;
    if (command == kCmdRemove) {
        const int index = static_cast<int>(tree_->GetItemData(item));
        if (!OpenedAlbumAt(index)) return;
        // Removing an album that is not selected leaves the page alone, whereas removing all of
        // them goes to the start page in any case.
        if (item == tree_->GetSelection() && host_.show_page) host_.show_page(kStartPage);
        // CloseOpenAlbum counts positions in the collection's order.
        std::vector<int> indexes;
        opened->GetIndexes(&indexes);
        // The item holds the collection's index, which need not equal the position. With indexes
        // 4, 9, 7 and an item holding 9, the position passed on is 1. An index no longer listed
        // closes nothing.
        const auto at = std::find(indexes.begin(), indexes.end(), index);
        if (at != indexes.end()) pictures::CloseOpenAlbum(static_cast<int>(at - indexes.begin()));
    } else if (command == kCmdRemoveAll) {
        pictures::CloseAllOpenAlbums();
        if (host_.show_page) host_.show_page(kStartPage);
    }
}

// The check marks are worked out from the row's type, offline state and rating at the moment of
// opening. Albums whose type has no menu stop here, and RunAlbumCommand applies the same test
// again.
void CAlbumPane::ShowAlbumMenu(TreeItemId item, const wxPoint& point) {
    CLiveObjectPtr<CLiveAlbumObject> album = AlbumAt(static_cast<int>(tree_->GetItemData(item)));
    const CT_AlbumInfo* row = album ? album->GetData<CT_AlbumInfo>() : nullptr;
    if (!row || !mainwnd::HasAlbumMenu(row->AI_AlbumTy.GetValue())) return;
    const mainwnd::AlbumMenuChecks checks =
        mainwnd::MenuChecks(row->AI_AlbumTy.GetValue(), row->AI_Offline.GetValue(), row->AI_AlbumRa.GetValue());
    std::vector<int> checked;
    if (checks.online) checked.push_back(kCmdOnline);
    if (checks.priv) checked.push_back(kCmdPrivate);
    if (checks.adult) checked.push_back(kCmdAdult);
    const int command = TrackMenu(kAlbumMenu, checked, this, point);
    if (command) RunAlbumCommand(item, command);
}

void CAlbumPane::RunAlbumCommand(TreeItemId item, int command) {
    if (!tree_->Model().Exists(item)) return;
    const int index = static_cast<int>(tree_->GetItemData(item));
    CLiveObjectPtr<CLiveAlbumObject> album = AlbumAt(index);
    const CT_AlbumInfo* row = album ? album->GetData<CT_AlbumInfo>() : nullptr;
    if (!row || !mainwnd::HasAlbumMenu(row->AI_AlbumTy.GetValue())) return;
    // A copy, because the edit below replaces the row this text is read from.
    const std::string id = row->AI_AlbumGU.GetValue();
    // The album changes as the albums collection holds it (a new row in its place, stored and
    // announced); the tree then shows the changed row.
    CT_AlbumInfo changed;
    // Returns false when no row came back, seen by the empty id in `changed`; the tree item is
    // then left as it was. After a call, use `changed` and not `row`, which was read before the
    // edit.
    auto change = [&](const std::function<void(CT_AlbumInfo&)>& edit) {
        mainwnd::MarkAlbumChanged(id, edit, &changed);
        FollowShownAlbum();
        return !changed.AI_AlbumGU.Value().empty();
    };
    switch (command) {
        case kCmdAddPictures:
            AddPictures(item, *row);
            break;
        case kCmdOnline: {
            const std::string offline = mainwnd::ToggledOffline(row->AI_Offline.GetValue());
            // The new value is worked out before the edit and captured, so the edit does not
            // depend on the old row. Going on or off line can change the album's root, hence the
            // refiling.
            if (change([&](CT_AlbumInfo& r) { r.AI_Offline.SetValue(offline); }))
                RefileAlbum(item, index, changed, true);
            SortAlbumRoots();
            break;
        }
        case kCmdPrivate: {
            const std::string type = mainwnd::ToggledType(row->AI_AlbumTy.GetValue());
            // A type that the toggle leaves as it is needs no storing, refiling or sorting.
            if (type == row->AI_AlbumTy.GetValue()) break;
            if (change([&](CT_AlbumInfo& r) { r.AI_AlbumTy.SetValue(type); }))
                RefileAlbum(item, index, changed, true);
            SortAlbumRoots();
            break;
        }
        case kCmdAdult: {
            const std::string rating = mainwnd::ToggledRating(row->AI_AlbumRa.GetValue());
            if (rating == row->AI_AlbumRa.GetValue()) break;
            // The rating plays no part in choosing the root, so the item stays and only its icon
            // and title are redrawn.
            if (change([&](CT_AlbumInfo& r) { r.AI_AlbumRa.SetValue(rating); }))
                ShowAlbumRating(item, changed, true);
            break;
        }
        case kCmdDelete: {
            const std::string type = row->AI_AlbumTy.GetValue();
            // The type is tested first, so the question is not put for an album of another type.
            if ((type != "0002" && type != "0003") || !services::ConfirmAlbumDelete(false)) break;
            DeleteAlbum(*row);
            break;
        }
        case kCmdProperties:
            EditAlbumProperties(item);
            break;
        default:
            break;
    }
}

// The folder goes into the dialog as its starting value and comes back as the user left it. It is
// saved before the result is looked at, so a cancelled dialog still updates it.
void CAlbumPane::AddPictures(TreeItemId item, const CT_AlbumInfo& album) {
    std::string folder;
    g_userOptions.GetString("LastAlbumBrowsedFolder", &folder);
    mainwnd::IDialogLauncher::AddPicturesTexts texts{LoadTarvoString(8019), LoadTarvoString(8018),
                                                     LoadTarvoString(8020), LoadTarvoString(8009)};
    const std::string id = album.AI_AlbumGU.GetValue();
    const bool ok = mainwnd::DialogLauncher().AddPicturesToAlbum(this, id, texts, &folder);
    g_userOptions.SetString("LastAlbumBrowsedFolder", folder);
    if (!ok) return;
    FollowShownAlbum();
    SortAlbumRoots();
    // The item may have gone while the dialog was open or while the shown album was followed, so
    // it is looked up again.
    if (tree_->Model().Exists(item)) ShowAlbumItem(item);
}

void CAlbumPane::EditAlbumProperties(TreeItemId item) {
    if (!tree_->Model().Exists(item)) return;
    const int index = static_cast<int>(tree_->GetItemData(item));
    CLiveObjectPtr<CLiveAlbumObject> album = AlbumAt(index);
    const CT_AlbumInfo* row = album ? album->GetData<CT_AlbumInfo>() : nullptr;
    if (!row) return;
    // The form edits a copy; what it changed goes into the album as the collection holds it.
    CT_AlbumInfo form;
    row->CopyTo(&form);
    // `row` belongs to the object let go here and must not be used below; `form` has what is
    // needed.
    album.Reset();
    auto note = [](const CT_AlbumInfo& r) {
        return mainwnd::AlbumPropertyValues{
            r.AI_AlbumRa.GetValue(), r.AI_AlbumTy.GetValue(), GetAlbumTitle(r),       r.AI_AlbumDe.GetValue(),
            r.AI_AlbumIm.GetValue(), r.AI_AlbumI1.GetValue(), r.AI_Offline.GetValue()};
    };
    // The same seven values are noted before and after the form, and the plan comes from comparing
    // them. If the plan marks no change, nothing is stored and the tree is not touched.
    const mainwnd::AlbumPropertyValues before = note(form);
    if (!mainwnd::DialogLauncher().EditAlbumProperties(this, &form, LoadTarvoString(8134),
                                                       LoadTarvoString(8133))) {
        return;
    }
    const mainwnd::AlbumPropertiesPlan plan = mainwnd::PlanAlbumProperties(before, note(form));
    if (!plan.mark_changed) return;
    CT_AlbumInfo changed;
    // The form's columns are put into the row the collection holds now, instead of the form
    // replacing it whole, so other columns changed while the dialog was open are kept.
    mainwnd::MarkAlbumChanged(
        form.AI_AlbumGU.GetValue(), [&form](CT_AlbumInfo& r) { mainwnd::TakeAlbumFormColumns(form, &r); },
        &changed);
    FollowShownAlbum();
    if (changed.AI_AlbumGU.Value().empty()) return;
    // Has to come before the refiling, which deletes this item. The new item gets its rating image
    // from RefileAlbum itself.
    if (plan.set_rating) ShowAlbumRating(item, changed, true);
    if (plan.refile != mainwnd::AlbumRefile::kNone || plan.rename_refile)
        item = RefileAlbum(item, index, changed, true);
    if (plan.sort_roots) SortAlbumRoots();
}

void CAlbumPane::OnActivated(controls::OwnerTreeEvent& event) {
    // Enter keeps the tree's own meaning (open or close); a double click decides below.
    if (event.GetPoint() == wxDefaultPosition) return;
    const TreeItemId item = event.GetItem();
    const bool is_root = tree_->GetItemParent(item) == kTreeNone;
    const std::intptr_t index = tree_->GetItemData(item);
    const bool under_search = RootOf(item) == AlbumRoot::kSearch;
    // Under the search root the index counts the opened albums. Given to AlbumAt it could name an
    // unrelated album, so no lookup is made there.
    CLiveObjectPtr<CLiveAlbumObject> album = under_search ? CLiveObjectPtr<CLiveAlbumObject>()
                                                          : AlbumAt(static_cast<int>(index));
    const CT_AlbumInfo* row = album ? album->GetData<CT_AlbumInfo>() : nullptr;
    const mainwnd::AlbumDoubleClick action =
        mainwnd::DecideDoubleClick(is_root, under_search, row != nullptr, row ? row->AI_AlbumTy.GetValue() : "");
    if (action == mainwnd::AlbumDoubleClick::kToggle) return;  // allowed: the root opens or closes
    // Without the veto the tree would also open or close the item.
    event.Veto();
    if (action == mainwnd::AlbumDoubleClick::kProperties) {
        album.Reset();
        EditAlbumProperties(item);
    }
}

// Drags one album by its id. Opened albums are left out, since their index does not belong to
// AlbumAt.
void CAlbumPane::OnBeginDrag(controls::OwnerTreeEvent& event) {
    const TreeItemId item = event.GetItem();
    if (RootOf(item) == AlbumRoot::kSearch) return;
    CLiveObjectPtr<CLiveAlbumObject> album = AlbumAt(static_cast<int>(tree_->GetItemData(item)));
    const CT_AlbumInfo* row = album ? album->GetData<CT_AlbumInfo>() : nullptr;
    if (!row || !mainwnd::CanDragAlbum(row->AI_AlbumTy.GetValue(), row->AI_Offline.GetValue())) return;
    controls::CTarvoDragDropCollection collection;
    collection.guids.push_back(row->AI_AlbumGU.GetValue());
    collection.kind = controls::kDragAlbums;
    collection.source_view = controls::kDragFromAlbumTree;
    // Copied out because the object is let go before the drag starts, and the pointer's picture
    // still needs the rating.
    const std::string rating = row->AI_AlbumRa.GetValue();
    album.Reset();
    CTarvoOleDataSource data;
    if (!data.CacheCollection(collection, {})) return;
    // The album's picture from the tree goes with the pointer.
    const int image = mainwnd::RatingImage(rating);
    DoTarvoDragDrop(tree_, data, [this, image] {
        wxIcon icon;
        // An image number past the end of the list, or no list at all, yields an empty icon.
        if (images_ && image < images_->GetImageCount()) icon = images_->GetIcon(image);
        return icon;
    });
}

// Answers 1 whatever is dragged; OnDragOver reads the data and gives the effect for it.
int CAlbumPane::OnDragEnter(const DropData&, int, const wxPoint&) { return 1; }

void CAlbumPane::OnDragLeave() { tree_->SetDropHighlight(kTreeNone); }

// Unreadable data is passed on as null, so the decision covers it too. The highlight is set anew
// on each call, which also takes it off when the decision no longer asks for it.
int CAlbumPane::OnDragOver(const DropData& data, int, const wxPoint&) {
    controls::CTarvoDragDropCollection dragged;
    const bool has = data.ReadCollection(&dragged);
    const mainwnd::AlbumDropDecision decision = mainwnd::DecideAlbumDrop(has ? &dragged : nullptr);
    tree_->SetDropHighlight(decision.highlight_recent ? GetRoot(AlbumRoot::kRecent) : kTreeNone);
    return decision.effect;
}

// Starts a download for each id that DropDownloads picks from the dropped collection. It returns
// true even when there was nothing to read or fetch.
bool CAlbumPane::OnDrop(const DropData& data, int, const wxPoint&) {
    controls::CTarvoDragDropCollection dropped;
    if (data.ReadCollection(&dropped)) {
        for (const std::string& id : mainwnd::DropDownloads(dropped)) services::DownloadRemoteFile(id);
    }
    tree_->SetDropHighlight(kTreeNone);
    return true;
}

// `lparam` carries a pointer to the display info, which is changed in place. A tip meant for
// 200,120 moves to 195,115, while its text is chosen by where the mouse is, not by that point.
void CAlbumPane::OnTooltip(std::intptr_t lparam) {
    auto* info = reinterpret_cast<TooltipDisplayInfo*>(lparam);
    if (!info || !info->tool || !info->point) return;
    info->point->x -= 5;
    info->point->y -= 5;
    info->tool->text = TooltipTextAt(tree_->ScreenToClient(wxGetMousePosition()));
}

// Item data selects the answer: 0 gives no text, -1 marks a placeholder, and other values are
// looked up as albums. Opened albums give none, and neither does an index whose album is gone.
std::string CAlbumPane::TooltipTextAt(const wxPoint& tree_point) const {
    const TreeItemId item = tree_->HitTest(tree_point);
    if (item == kTreeNone || tree_->GetItemData(item) == 0) return {};
    if (tree_->GetItemData(item) == -1) {
        // A placeholder too long for a narrow section is read in full here.
        return tree_->IsItemTextCut(item) ? EscapeTooltipText(tree_->GetItemText(item)) : std::string();
    }
    if (RootOf(item) == AlbumRoot::kSearch) return {};
    CLiveObjectPtr<CLiveAlbumObject> album = AlbumAt(static_cast<int>(tree_->GetItemData(item)));
    if (const CT_AlbumInfo* row = album ? album->GetData<CT_AlbumInfo>() : nullptr) {
        return mainwnd::FormatAlbumTooltip(*row);
    }
    return {};
}
