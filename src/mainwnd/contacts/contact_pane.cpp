// The contact tree: roots, contact and album items, placeholders, the album-list request.
#include "mainwnd/contacts/contact_pane.h"

#include <wx/imaglist.h>

#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "controls/lists/live_list.h"
#include "controls/wx_window_target.h"
#include "core/arg_list.h"
#include "core/cache_string_to_ptr.h"
#include "core/live_collection.h"
#include "core/live_event.h"
#include "core/log_window.h"
#include "core/string_table.h"
#include "core/text_helpers.h"
#include "database/db_albums.h"
#include "database/db_contacts.h"
#include "database/db_groups.h"
#include "database/db_tables.h"
#include "database/record_helpers.h"
#include "mainwnd/contacts/contact_pane_hooks.h"
#include "mainwnd/model/panes/album_tree_rules.h"
#include "platform/ascii.h"
#include "services/contacts.h"
#include "services/peer/client_responses.h"

using controls::kTreeLast;
using controls::kTreeNone;
using mainwnd::ContactRoot;
using mainwnd::TreeItemKind;

// What the tree takes of a contact, read under the contacts lock: the two texts it keeps, and
// the codes already turned into what they decide (a notice at sign-in reads thousands, and
// copying each code only to look at it once was most of the read).
struct CContactPane::ContactView {
    std::string id, name;
    std::uint32_t machine = 0;  // IdNumber of the machine id
    ContactRoot root = ContactRoot::kNone;
    bool online = false;
    int icon = 0;
    int overlay = -1;
};

// Copied whole, then upper-cased over the fixed size: a loop the compiler turns into a few
// vector steps (a notice of thousands of albums makes two keys per album).
CContactPane::IdKey CContactPane::MakeIdKey(std::string_view id) {
    IdKey key{};
    std::memcpy(key.data(), id.data(), std::min(key.size(), id.size()));
    for (char& c : key) c = static_cast<char>(c - ((c >= 'a' && c <= 'z') ? 'a' - 'A' : 0));
    return key;
}

std::uint32_t CContactPane::IdNumber(std::string_view id, IdMemo* memo) {
    if (id.empty()) return 0;
    if (memo && memo->number != 0 && memo->text == id) return memo->number;
    const std::uint32_t number = id_numbers_.Number(MakeIdKey(id));
    if (memo) {
        memo->text.assign(id);
        memo->number = number;
    }
    return number;
}

std::uint32_t CContactPane::FindIdNumber(std::string_view id) const {
    if (id.empty()) return 0;
    return id_numbers_.Find(MakeIdKey(id));
}

std::uint32_t CContactPane::IdNumbers::Find(const IdKey& key) const {
    if (slots_.empty()) return 0;
    for (std::size_t i = Home(key);; i = (i + 1) & (slots_.size() - 1)) {
        const Slot& slot = slots_[i];
        if (slot.number == 0) return 0;
        if (slot.key == key) return slot.number;
    }
}

std::uint32_t CContactPane::IdNumbers::Number(const IdKey& key) {
    if ((count_ + 1) * 2 > slots_.size()) Reserve(count_ + 1);
    std::size_t i = Home(key);
    for (; slots_[i].number != 0; i = (i + 1) & (slots_.size() - 1)) {
        if (slots_[i].key == key) return slots_[i].number;
    }
    slots_[i].key = key;
    slots_[i].number = static_cast<std::uint32_t>(++count_);
    return slots_[i].number;
}

// Room for `count` ids in all, at most half the slots used.
void CContactPane::IdNumbers::Reserve(std::size_t count) {
    std::size_t size = slots_.empty() ? 64 : slots_.size();
    while ((count + 1) * 2 > size) size *= 2;
    if (size == slots_.size()) return;
    std::vector<Slot> old(size);
    old.swap(slots_);
    shift_ = 64;
    for (std::size_t n = size; n > 1; n >>= 1) --shift_;
    for (const Slot& slot : old) {
        if (slot.number == 0) continue;
        std::size_t i = Home(slot.key);
        while (slots_[i].number != 0) i = (i + 1) & (slots_.size() - 1);
        slots_[i] = slot;
    }
}

// Eight bytes a step: the tables are searched once or twice for each album of a notice that
// brings thousands, and a byte-wise hash of the 32 characters was a good part of that.
std::size_t CContactPane::IdKeyHash::operator()(const IdKey& key) const {
    static_assert(std::tuple_size_v<IdKey> % 8 == 0);
    std::uint64_t h = 0;
    for (std::size_t i = 0; i < key.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, key.data() + i, sizeof word);
        h = (h ^ word) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
    return static_cast<std::size_t>(h);
}

namespace {

// Placeholders and roots carry these values as item data; contacts and albums their index.
constexpr std::intptr_t kPlaceholderData = -1;

int CompareTextNoCase(const std::string& a, const std::string& b) {
    const auto fold = [](char c) {
        return static_cast<unsigned char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    };
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = fold(a[i]);
        const unsigned char y = fold(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

std::vector<CLiveObjectPtr<CLiveObject>> CContactPane::ObjectsAt(const CLiveCollection* collection,
                                                                 const std::vector<int>& indexes) {
    std::vector<CLiveObjectPtr<CLiveObject>> held;
    if (!collection || indexes.empty()) return held;
    std::vector<CLiveObject*> objects(indexes.size());
    collection->GetAtEach(indexes.data(), indexes.size(), objects.data());
    held.reserve(objects.size());
    for (CLiveObject* object : objects) held.emplace_back(object);
    return held;
}

// The views of the notice's contacts, read under one hold of the contacts lock (the services
// change rows on their own threads); `read[i]` is false for a contact gone before its notice
// was handled.
void CContactPane::ReadContactViews(const std::vector<CLiveObjectPtr<CLiveObject>>& objects,
                                    std::vector<ContactView>* views, std::vector<char>* read) {
    views->assign(objects.size(), ContactView());
    read->assign(objects.size(), 0);
    std::vector<CLiveObject*> raw(objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i) raw[i] = objects[i].Get();
    ReadContactRows(raw.data(), raw.size(), [&](std::size_t i, const CT_ContactBaseInfo& row) {
        ContactView* out = &(*views)[i];
        (*read)[i] = 1;
        const std::string& id = row.CB_UserGUI.Value();
        if (id.empty()) {
            out->id.assign(raw[i]->GetKey().view());
        } else {
            out->id.assign(id);
        }
        out->machine = IdNumber(row.CB_Machine.Value(), &contact_machine_memo_);
        const std::string& them_to_me = row.CB_ThemToM.Value();
        const std::string& status = row.CB_StatusF.Value();
        out->root = mainwnd::ContactRootOf(them_to_me, status);
        out->online = mainwnd::IsOnlineStatus(status);
        out->icon = mainwnd::ContactStatusIcon(them_to_me, out->online);
        out->overlay = out->online ? mainwnd::ContactOverlayIcon(status) : -1;
        out->name = GetContactDisplayName(&row);
    });
}

bool CContactPane::ReadAlbumView(CLiveObject* object, AlbumView* out) {
    if (!object) return false;
    // The remote albums are album objects: a type test, not a search of the class tree, for
    // each of the thousands a notice brings.
    const CLiveContainerObject* container = typeid(*object) == typeid(CLiveAlbumObject)
                                                ? static_cast<const CLiveAlbumObject*>(object)
                                                : dynamic_cast<const CLiveContainerObject*>(object);
    const CT_AlbumInfo* row = container ? container->GetData<CT_AlbumInfo>() : nullptr;
    if (!row) return false;
    out->owner = IdNumber(row->AI_UserGUI.Value(), &album_owner_memo_);
    out->machine = IdNumber(row->AI_Machine.Value(), &album_machine_memo_);
    out->icon = mainwnd::AlbumIcon(row->AI_AlbumAc.value, row->AI_AlbumRa.Value(), row->AI_AlbumTy.Value());
    // A contact's album is named by his program: shown on one line, in its own order.
    out->name = FormatAlbumDisplayName(row);
    if (out->name.empty()) out->name = row->AI_AlbumNa.Value();
    // The tree isolates a right-to-left name when it draws it; done here too, the isolates
    // themselves would be drawn as the marks of direction controls.
    out->name = core::DisplayableLine(out->name);
    return true;
}

const CContactPane::ContactEntry* CContactPane::EntryOf(TreeItemId item) const {
    return contact_items_.Find(item);
}

TreeItemKind CContactPane::KindOf(TreeItemId item) const {
    if (item == kTreeNone) return TreeItemKind::kNone;
    if (contact_items_.Contains(item)) return TreeItemKind::kContact;
    if (album_items_.Contains(item)) return TreeItemKind::kAlbum;
    if (group_items_.count(item)) return TreeItemKind::kGroup;
    if (placeholders_.count(item)) return TreeItemKind::kPlaceholder;
    if (item == online_ || item == offline_ || item == groups_ || item == casual_) return TreeItemKind::kRoot;
    return TreeItemKind::kNone;
}

ContactRoot CContactPane::RootKindOf(TreeItemId root) const {
    if (root != kTreeNone) {
        if (root == online_) return ContactRoot::kOnline;
        if (root == offline_) return ContactRoot::kNotOnline;
        if (root == casual_) return ContactRoot::kCasual;
    }
    return ContactRoot::kNone;
}

CContactPane::TreeItemId CContactPane::GetRootItem(ContactRoot root) const {
    switch (root) {
        case ContactRoot::kOnline: return online_;
        case ContactRoot::kNotOnline: return offline_;
        case ContactRoot::kCasual: return casual_;
        case ContactRoot::kNone: break;
    }
    return groups_;
}

CContactPane::TreeItemId CContactPane::RootItemOf(ContactRoot root) {
    if (root == ContactRoot::kCasual) return EnsureCasualRoot();
    if (root == ContactRoot::kNone) return kTreeNone;
    return GetRootItem(root);
}

CContactPane::TreeItemId CContactPane::EnsureCasualRoot() {
    if (casual_ == kTreeNone) {
        casual_ = tree_->InsertItem(kTreeNone, LoadTarvoString(8048), kTreeLast, 0);
        tree_->SetItemBold(casual_, true);
    }
    return casual_;
}

CContactPane::TreeItemId CContactPane::FindContactItem(const std::string& contact_id, TreeItemId* root) const {
    const TreeItemId* item = item_of_contact_id_.Find(FindIdNumber(contact_id));
    if (!item) return kTreeNone;
    if (root) *root = tree_->GetItemParent(*item);
    return *item;
}

// Placeholders ---------------------------------------------------------------------------

CContactPane::TreeItemId CContactPane::InsertPlaceholder(TreeItemId parent, int string_id) {
    const TreeItemId item = tree_->InsertItem(parent, LoadTarvoString(string_id), kTreeLast, kPlaceholderData);
    placeholders_.insert(item);
    tree_->DimItem(item);
    return item;
}

void CContactPane::RemovePlaceholder(TreeItemId parent) {
    if (parent == kTreeNone) return;
    const auto& children = tree_->GetChildren(parent);
    if (!children.empty() && placeholders_.count(children.front())) tree_->DeleteItem(children.front());
}

void CContactPane::RefreshRootPlaceholder(TreeItemId root) {
    if (root == kTreeNone || !tree_->GetChildren(root).empty()) return;
    InsertPlaceholder(root, mainwnd::RootPlaceholderString(root == groups_ ? ContactRoot::kNone : RootKindOf(root)));
}

void CContactPane::RefreshContactPlaceholder(TreeItemId contact_item) {
    const ContactEntry* entry = EntryOf(contact_item);
    // An offline contact gets none, so it shows no expander.
    if (!entry || !entry->online || !tree_->GetChildren(contact_item).empty()) return;
    InsertPlaceholder(contact_item, mainwnd::AlbumPlaceholderString(requests_.IsPending(entry->id)));
}

void CContactPane::RefreshAllPlaceholders() {
    for (TreeItemId root : {online_, offline_, groups_, casual_}) RefreshRootPlaceholder(root);
    std::vector<TreeItemId> contacts;
    contacts.reserve(contact_items_.Size());
    contact_items_.ForEach([&](TreeItemId item, const ContactEntry&) { contacts.push_back(item); });
    for (TreeItemId item : contacts) RefreshContactPlaceholder(item);
}

// Contacts -------------------------------------------------------------------------------

void CContactPane::OnContactsChanged(std::intptr_t subscription) {
    ArgListRef list(contacts_ ? contacts_->PopArgList(static_cast<int>(subscription)) : nullptr);
    if (!list || !tree_) return;
    const std::intptr_t notice = (*list)[0];
    if (notice == CLiveCollection::kReset) return;
    const std::size_t count = static_cast<std::size_t>(std::max<std::intptr_t>(0, (*list)[1]));
    std::vector<int> indexes;
    indexes.reserve(count);
    for (std::size_t i = 0; i < count && i + 2 < list->GetCount(); ++i) indexes.push_back(static_cast<int>((*list)[i + 2]));
    // The contacts read in one pass over the collection (a notice at sign-in lists them all).
    const auto objects = notice == CLiveCollection::kRemoved ? std::vector<CLiveObjectPtr<CLiveObject>>()
                                                             : ObjectsAt(contacts_, indexes);
    if (notice == CLiveCollection::kAdded && count > 1) {
        contact_items_.Reserve(contact_items_.Size() + count);
        item_of_contact_.Reserve(item_of_contact_.Size() + count);
        id_numbers_.Reserve(id_numbers_.Size() + count);
    }
    std::vector<ContactView> views;
    std::vector<char> read;
    if (notice != CLiveCollection::kRemoved) ReadContactViews(objects, &views, &read);
    tree_->Freeze();
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        const int index = indexes[i];
        // A contact gone before its notice was handled is left as it is.
        if (notice == CLiveCollection::kAdded) {
            if (read[i]) AddContactItem(index, &views[i]);
        } else if (notice == CLiveCollection::kRemoved) {
            RemoveContactItem(index);
        } else if (notice == CLiveCollection::kChanged) {
            if (read[i]) UpdateContactItem(index, &views[i], false);
        }
    }
    SortDirtyRoots();
    tree_->Thaw();
    tree_->Refresh(false);
}

void CContactPane::AddContactItem(int index, ContactView* contact) {
    if (item_of_contact_.Contains(ContactKey(index))) {
        UpdateContactItem(index, contact, false);
        return;
    }
    // The contact shows as its status is now (the status the services keep is "0000" while the
    // user is offline, so nothing stale shows online).
    UpdateContactItem(index, contact, true);
    const TreeItemId* item = item_of_contact_.Find(ContactKey(index));
    if (item && tree_->GetItemParent(*item) == casual_) tree_->EnsureVisible(*item);
}

void CContactPane::UpdateContactItem(int index, ContactView* contact, bool fresh) {
    ContactView& view = *contact;
    TreeItemId current = kTreeNone;
    if (const TreeItemId* item = item_of_contact_.Find(ContactKey(index))) current = *item;
    const ContactRoot root_kind = view.root;
    if (root_kind == ContactRoot::kNone) {
        if (current != kTreeNone) RemoveContactItem(index);
        return;
    }
    const TreeItemId target = RootItemOf(root_kind);
    bool moved = fresh;
    if (current != kTreeNone && tree_->GetItemParent(current) != target) {
        const TreeItemId old_root = tree_->GetItemParent(current);
        if (CanMoveContactItem(current)) {
            // The item moves with its records; it starts over as a fresh one would: without
            // children and not yet expanded.
            tree_->DeleteChildren(current);
            expanded_once_.erase(current);
            RemovePlaceholder(target);
            tree_->MoveItem(current, target);
            moved = true;
        } else {
            tree_->DeleteItem(current);
            current = kTreeNone;
        }
        RefreshRootPlaceholder(old_root);
    }
    // A new item has its text, no icons, no children and is not bold: only what differs is set.
    const bool inserted = current == kTreeNone;
    ContactEntry* record = nullptr;
    if (inserted) {
        RemovePlaceholder(target);
        current = tree_->InsertItem(target, view.name, kTreeLast, index);
        record = &contact_items_[current];
        record->index = index;
        record->user = IdNumber(view.id);
        item_of_contact_id_[record->user] = current;
        item_of_contact_[ContactKey(index)] = current;
        moved = true;
    } else {
        record = &contact_items_[current];
    }
    ContactEntry& entry = *record;
    bool resort = false;
    if (!inserted && tree_->GetItemText(current) != view.name) {
        tree_->SetItemText(current, view.name);
        resort = true;
    }
    const bool online = view.online;
    entry.online = online;
    entry.machine = view.machine;
    entry.key = mainwnd::MakeContactSortKey(online, view.name, view.id);
    if (inserted) entry.id = std::move(view.id);

    if (!inserted) tree_->RemoveItemIcons(current);
    tree_->AddItemIcon(current, view.icon);
    tree_->SetItemIconButton(current);  // a click on it starts a chat
    if (!inserted || view.overlay >= 0) tree_->SetItemOverlayIcon(current, view.overlay);

    if (moved || root_kind == ContactRoot::kCasual) {
        if (online) {
            RemovePlaceholder(current);
            if (tree_->GetChildren(current).empty()) AddContactAlbums(current);
            tree_->SetItemBold(current, true);
        } else if (!inserted) {
            tree_->DeleteChildren(current);
            tree_->SetItemBold(current, false);
        }
        RefreshContactPlaceholder(current);
        resort = true;
    }
    if (resort) dirty_roots_.insert(target);
}

// A contact changing roots keeps its item unless the move would show: an open branch, the
// selection or the drop highlight in it (a fresh item takes those away, as the user expects).
bool CContactPane::CanMoveContactItem(TreeItemId item) const {
    if (tree_->IsExpanded(item)) return false;
    for (TreeItemId marked : {tree_->GetSelection(), tree_->GetDropHighlight()}) {
        if (marked != kTreeNone && (marked == item || tree_->GetItemParent(marked) == item)) return false;
    }
    return true;
}

void CContactPane::RemoveContactItem(int index) {
    const TreeItemId* item = item_of_contact_.Find(ContactKey(index));
    if (!item) return;
    const TreeItemId contact_item = *item;
    const TreeItemId root = tree_->GetItemParent(contact_item);
    tree_->DeleteItem(contact_item);  // the records go in OnDeleteItem
    RefreshRootPlaceholder(root);
}

void CContactPane::SortDirtyRoots() {
    std::vector<const ContactEntry*> entries;
    std::vector<std::pair<const ContactEntry*, TreeItemId>> records;
    std::vector<TreeItemId> order;
    for (TreeItemId root : dirty_roots_) {
        if (!tree_->Model().Exists(root)) continue;
        // Each child's record looked up once and the records sorted here, with the comparison
        // called directly; the tree takes the finished order. Only contacts under the root
        // (as it always is once one is there): anything else sorts through the tree.
        if (const auto& children = tree_->GetChildren(root); children.size() > 1) {
            records.clear();
            records.reserve(children.size());
            for (TreeItemId child : children) {
                const ContactEntry* entry = EntryOf(child);
                if (!entry) break;
                records.emplace_back(entry, child);
            }
            if (records.size() == children.size()) {
                std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
                    return mainwnd::ContactGoesFirst(a.first->key, b.first->key);
                });
                order.clear();
                for (const auto& record : records) order.push_back(record.second);
                if (tree_->OrderChildren(root, order)) continue;
            }
        }
        // Each child's record found once, not twice per comparison: a table over the range of
        // the children's ids (ids are handed out in order, so the range stays near their count).
        const auto& children = tree_->GetChildren(root);
        if (children.empty()) continue;
        const auto [low, high] = std::minmax_element(children.begin(), children.end());
        const std::size_t span = static_cast<std::size_t>(*high - *low) + 1;
        const bool table = span <= 4 * children.size() + 64;
        if (table) {
            entries.assign(span, nullptr);
            for (TreeItemId child : children) entries[child - *low] = EntryOf(child);
        }
        const TreeItemId base = *low;
        const auto entry = [&](TreeItemId item) { return table ? entries[item - base] : EntryOf(item); };
        tree_->SortChildren(root, [&](TreeItemId a, TreeItemId b) {
            const ContactEntry* ea = entry(a);
            const ContactEntry* eb = entry(b);
            if (!ea || !eb) return 0;
            return mainwnd::CompareContacts(ea->key, eb->key);
        });
    }
    dirty_roots_.clear();
}

// Albums ---------------------------------------------------------------------------------

void CContactPane::AddContactAlbums(TreeItemId contact_item) {
    ReadPendingAlbums();
    const ContactEntry* entry = EntryOf(contact_item);
    if (!entry) return;
    if (entry->user == 0 || entry->user >= albums_of_owner_.size()) return;
    std::vector<std::pair<const AlbumView*, int>> albums;
    for (std::uint32_t at = albums_of_owner_[entry->user].first; at != 0; at = album_views_[at - 1].next) {
        const AlbumView* known = &album_views_[at - 1];
        if (item_of_album_.Contains(AlbumKey(known->index))) continue;
        // An album of the same user on another machine is not this contact's.
        if (known->machine != entry->machine) continue;
        albums.emplace_back(known, known->index);
    }
    if (albums.empty()) return;
    // Under a contact without children (as when it comes online) the albums go in in their
    // order, read from the records: the tree needs no sort, which would fetch each text again.
    const bool in_order = tree_->GetChildren(contact_item).empty();
    if (in_order) {
        // A contact has a few: an insertion sort (stable, as the tree's) without a buffer.
        for (std::size_t i = 1; i < albums.size(); ++i) {
            for (std::size_t j = i; j > 0 && CompareTextNoCase(albums[j].first->name, albums[j - 1].first->name) < 0; --j) {
                std::swap(albums[j], albums[j - 1]);
            }
        }
    }
    for (const auto& [album, album_index] : albums) AddRemoteAlbumItem(album_index, *album, contact_item);
    if (!in_order) SortAlbums(contact_item);
}

void CContactPane::AddRemoteAlbumItem(int album_index, const AlbumView& album, TreeItemId contact_item) {
    if (item_of_album_.Contains(AlbumKey(album_index))) return;
    RemovePlaceholder(contact_item);
    const TreeItemId item = tree_->InsertItem(contact_item, album.name, kTreeLast, album_index);
    item_of_album_[AlbumKey(album_index)] = item;
    album_items_[item] = album_index;
    tree_->AddItemIcon(item, album.icon);
}

void CContactPane::SortAlbums(TreeItemId contact_item) {
    tree_->SortChildren(contact_item, [this](TreeItemId a, TreeItemId b) {
        return CompareTextNoCase(tree_->GetItemText(a), tree_->GetItemText(b));
    });
}

void CContactPane::OnRemoteAlbumsChanged(std::intptr_t subscription) {
    ArgListRef list(remote_albums_ ? remote_albums_->PopArgList(static_cast<int>(subscription)) : nullptr);
    if (!list || !tree_) return;
    const std::intptr_t notice = (*list)[0];
    if (notice == CLiveCollection::kReset) return;
    const std::size_t count = static_cast<std::size_t>(std::max<std::intptr_t>(0, (*list)[1]));
    std::vector<int> indexes;
    indexes.reserve(count);
    for (std::size_t i = 0; i < count && i + 2 < list->GetCount(); ++i) indexes.push_back(static_cast<int>((*list)[i + 2]));
    if (!albums_listed_) {
        // No album read yet: the first read takes the collection as it is then, this notice's
        // albums with it.
        if (!AnyContactOnline()) return;
        ReadPendingAlbums();
        if (notice == CLiveCollection::kAdded) return;
    } else if (notice == CLiveCollection::kAdded && !AnyContactOnline()) {
        // Nobody whose albums show is online (a sign-in brings the albums of every contact
        // while all are still offline): they are read once somebody is.
        pending_albums_.insert(pending_albums_.end(), indexes.begin(), indexes.end());
        return;
    }
    ReadPendingAlbums();
    ApplyAlbumNotice(notice, indexes);
}

void CContactPane::ApplyAlbumNotice(std::intptr_t notice, const std::vector<int>& indexes) {
    // The albums read in one pass over the collection (a notice at sign-in lists them all).
    const auto objects = notice == CLiveCollection::kRemoved ? std::vector<CLiveObjectPtr<CLiveObject>>()
                                                             : ObjectsAt(remote_albums_, indexes);
    // The whole collection comes in one notice when the pane is made: one table growth.
    if (notice == CLiveCollection::kAdded) {
        album_slot_.Reserve(album_slot_.Size() + indexes.size());
        album_views_.reserve(album_views_.size() + indexes.size());
    }
    tree_->Freeze();
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        const int index = indexes[i];
        if (notice == CLiveCollection::kAdded) {
            OnRemoteAlbumAdded(index, objects[i].Get());
        } else if (notice == CLiveCollection::kRemoved) {
            OnRemoteAlbumRemoved(index);
        } else if (notice == CLiveCollection::kChanged) {
            OnRemoteAlbumChanged(index, objects[i].Get());
        }
    }
    tree_->Thaw();
    tree_->Refresh(false);
}

bool CContactPane::AnyContactOnline() const {
    bool online = false;
    contact_items_.ForEach([&](TreeItemId, const ContactEntry& entry) { online = online || entry.online; });
    return online;
}

void CContactPane::ReadPendingAlbums() {
    if (!remote_albums_ || !tree_) return;
    std::vector<int> indexes;
    if (!albums_listed_) {
        albums_listed_ = true;
        pending_albums_.clear();
        remote_albums_->GetIndexes(&indexes);
    } else {
        indexes.swap(pending_albums_);
    }
    if (!indexes.empty()) ApplyAlbumNotice(CLiveCollection::kAdded, indexes);
}

CContactPane::AlbumView* CContactPane::FindAlbumView(int album_index) {
    ReadPendingAlbums();
    const std::uint32_t* slot = album_slot_.Find(AlbumKey(album_index));
    return slot ? &album_views_[*slot - 1] : nullptr;
}

std::uint32_t CContactPane::AddAlbumView(int album_index) {
    std::uint32_t position;
    if (!free_album_views_.empty()) {
        position = free_album_views_.back();
        free_album_views_.pop_back();
    } else {
        position = static_cast<std::uint32_t>(album_views_.size());
        album_views_.emplace_back();
    }
    album_slot_[AlbumKey(album_index)] = position + 1;
    return position;
}

void CContactPane::EraseAlbumView(int album_index) {
    const std::uint32_t* slot = album_slot_.Find(AlbumKey(album_index));
    if (!slot) return;
    const std::uint32_t position = *slot - 1;
    UnlinkAlbumView(position);
    album_views_[position] = AlbumView{};
    free_album_views_.push_back(position);
    album_slot_.Erase(AlbumKey(album_index));
}

// Appends the record to its owner's chain.
void CContactPane::LinkAlbumView(std::uint32_t position) {
    AlbumView& view = album_views_[position];
    view.next = 0;
    if (view.owner == 0) return;
    if (view.owner >= albums_of_owner_.size()) albums_of_owner_.resize(id_numbers_.Size() + 1);
    OwnerAlbums& owner = albums_of_owner_[view.owner];
    if (owner.last != 0) {
        album_views_[owner.last - 1].next = position + 1;
    } else {
        owner.first = position + 1;
    }
    owner.last = position + 1;
}

// Takes the record out of its owner's chain (an owner has a few: a walk from the first).
void CContactPane::UnlinkAlbumView(std::uint32_t position) {
    AlbumView& view = album_views_[position];
    if (view.owner == 0 || view.owner >= albums_of_owner_.size()) return;
    OwnerAlbums& owner = albums_of_owner_[view.owner];
    std::uint32_t before = 0;
    std::uint32_t at = owner.first;
    while (at != 0 && at != position + 1) {
        before = at;
        at = album_views_[at - 1].next;
    }
    if (at == 0) return;
    if (before != 0) {
        album_views_[before - 1].next = view.next;
    } else {
        owner.first = view.next;
    }
    if (owner.last == position + 1) owner.last = before;
    view.next = 0;
}

const CContactPane::AlbumView& CContactPane::NoteAlbum(int album_index, AlbumView album) {
    const std::uint32_t* slot = album_slot_.Find(AlbumKey(album_index));
    const bool known = slot != nullptr;
    const std::uint32_t position = known ? *slot - 1 : AddAlbumView(album_index);
    AlbumView& view = album_views_[position];
    // A record whose owner stays keeps its place in the owner's chain.
    const bool relink = !known || view.owner != album.owner;
    if (known && relink) UnlinkAlbumView(position);
    const std::uint32_t next = view.next;
    view = std::move(album);
    view.index = album_index;
    view.next = next;
    if (relink) LinkAlbumView(position);
    return view;
}

void CContactPane::OnRemoteAlbumAdded(int album_index, CLiveObject* object) {
    AlbumView read;
    if (!ReadAlbumView(object, &read)) return;
    const AlbumView& album = NoteAlbum(album_index, std::move(read));
    const TreeItemId* found = item_of_contact_id_.Find(album.owner);
    if (!found) return;
    const TreeItemId contact_item = *found;
    const ContactEntry* entry = EntryOf(contact_item);
    // Only under an online owner, and only the albums of the owner's own machine.
    if (!entry || !entry->online || entry->machine != album.machine || item_of_album_.Contains(AlbumKey(album_index))) return;
    AddRemoteAlbumItem(album_index, album, contact_item);
    SortAlbums(contact_item);
}

void CContactPane::OnRemoteAlbumChanged(int album_index, CLiveObject* object) {
    AlbumView read;
    if (!ReadAlbumView(object, &read)) return;
    const AlbumView& album = NoteAlbum(album_index, std::move(read));
    const TreeItemId* shown = item_of_album_.Find(AlbumKey(album_index));
    if (!shown) return;
    const TreeItemId item = *shown;
    tree_->SetItemText(item, album.name);
    tree_->RemoveItemIcons(item);
    tree_->AddItemIcon(item, album.icon);
}

void CContactPane::OnRemoteAlbumRemoved(int album_index) {
    EraseAlbumView(album_index);
    const TreeItemId* shown = item_of_album_.Find(AlbumKey(album_index));
    if (!shown) return;
    const TreeItemId item = *shown;
    const TreeItemId contact_item = tree_->GetItemParent(item);
    tree_->DeleteItem(item);
    RefreshContactPlaceholder(contact_item);
}

void CContactPane::MarkRemoteAlbumViewed(const CT_AlbumInfo* album) {
    if (!album) return;
    // The row is the contact's live one, which only the client-response worker replaces (as it
    // merges his answers): the look is counted there, in a new row that takes this one's place.
    // The icon is shown at once from a copy.
    CT_AlbumInfo looked;
    album->CopyTo(&looked);
    ++looked.AI_AlbumAc.value;
    const auto& hooks = mainwnd::GetContactPaneHooks();
    if (hooks.count_album_view) {
        hooks.count_album_view(looked.AI_AlbumGU.Value());
    } else if (remote_albums_) {
        services::CountRemoteAlbumView(remote_albums_, looked.AI_AlbumGU.Value());
    }
    if (!remote_albums_) return;
    const int index = remote_albums_->FindIndex(GuidKey::FromText(looked.AI_AlbumGU.Value()));
    const int icon =
        mainwnd::AlbumIcon(looked.AI_AlbumAc.value, looked.AI_AlbumRa.Value(), looked.AI_AlbumTy.Value());
    if (AlbumView* known = FindAlbumView(index)) known->icon = icon;
    const TreeItemId* shown = item_of_album_.Find(AlbumKey(index));
    if (!shown) return;
    const TreeItemId item = *shown;
    tree_->RemoveItemIcons(item);
    tree_->AddItemIcon(item, icon);
}

void CContactPane::MarkAlbumLookedAt(const std::string& album_guid) {
    if (album_guid.empty() || !remote_albums_) return;
    const GuidKey key = GuidKey::FromText(album_guid);
    if (!counted_by_tree_.empty() && GuidKey::FromText(counted_by_tree_) == key) {
        counted_by_tree_.clear();
        return;
    }
    SelectShownAlbum(key);
    CLiveObject* object = nullptr;
    if (!remote_albums_->Lookup(key, &object) || !object) return;
    CLiveObjectPtr<CLiveObject> hold(object);
    auto* container = dynamic_cast<CLiveContainerObject*>(object);
    if (const CT_AlbumInfo* row = container ? container->GetData<CT_AlbumInfo>() : nullptr)
        MarkRemoteAlbumViewed(row);
}

void CContactPane::SelectShownAlbum(const GuidKey& album) {
    if (!tree_) return;
    // The album's item, or none: then no other album may look like the one shown.
    TreeItemId item = kTreeNone;
    if (const int index = remote_albums_->FindIndex(album)) {
        if (const TreeItemId* shown = item_of_album_.Find(AlbumKey(index))) item = *shown;
    }
    if (tree_->GetSelection() == item) return;
    // The container shows it already: selecting it here browses nothing again.
    following_shown_album_ = true;
    tree_->SelectItem(item);
    following_shown_album_ = false;
}

const CT_AlbumInfo* CContactPane::GetBrowsedRemoteAlbum() const {
    auto* container = dynamic_cast<CLiveContainerObject*>(browsed_album_.Get());
    return container ? container->GetData<CT_AlbumInfo>() : nullptr;
}

// Groups ---------------------------------------------------------------------------------

void CContactPane::RebuildGroups() {
    if (!tree_ || groups_ == kTreeNone) return;
    tree_->DeleteChildren(groups_);
    RefreshRootPlaceholder(groups_);
    CCacheStringToPtr<CT_DistributionGroupList> cache;
    DBFetchGroups(&cache);
    for (const auto& [key, row] : cache) {
        if (!row) continue;
        RemovePlaceholder(groups_);
        const TreeItemId item = tree_->InsertItem(groups_, row->GD_GroupNa.Value(), kTreeLast, 0);
        tree_->AddItemIcon(item, mainwnd::kIconGroup);
        auto copy = std::make_unique<CT_DistributionGroupList>();
        row->CopyTo(copy.get());
        tree_->SetItemData(item, reinterpret_cast<std::intptr_t>(copy.get()));
        group_items_[item] = std::move(copy);
    }
}

// Tree events ----------------------------------------------------------------------------

void CContactPane::OnDeleteItem(controls::OwnerTreeEvent& event) {
    const TreeItemId item = event.GetItem();
    if (const ContactEntry* entry = contact_items_.Find(item)) {
        item_of_contact_.Erase(ContactKey(entry->index));
        if (const TreeItemId* by_id = item_of_contact_id_.Find(entry->user); by_id && *by_id == item) {
            item_of_contact_id_.Erase(entry->user);
        }
        contact_items_.Erase(item);
    }
    if (const int* album = album_items_.Find(item)) {
        item_of_album_.Erase(AlbumKey(*album));
        album_items_.Erase(item);
    }
    group_items_.erase(item);
    placeholders_.erase(item);
    expanded_once_.erase(item);
    // Handled here: a notice that went on up the windows would cost a search per level.
}

void CContactPane::OnItemExpanded(controls::OwnerTreeEvent& event) {
    const TreeItemId item = event.GetItem();
    if (!expanded_once_.insert(item).second) return;  // only the first expansion asks
    const ContactEntry* entry = EntryOf(item);
    if (!entry) return;
    const std::string id = entry->id;
    if (!requests_.Start(id, mainwnd::AlbumListRequests::Clock::now())) return;
    RemovePlaceholder(item);
    RefreshContactPlaceholder(item);  // now "Fetching albums..." for an online contact
    const auto& hooks = mainwnd::GetContactPaneHooks();
    const bool sent = hooks.send_album_list_request && hooks.send_album_list_request(id, result_event_);
    if (!sent) {
        // Nothing will answer: the contact shows as it is known.
        requests_.Finish(id);
        RemovePlaceholder(item);
        RefreshContactPlaceholder(item);
        return;
    }
    if (!request_timer_.IsRunning()) request_timer_.Start(1000);
}

void CContactPane::OnAlbumListResult(std::intptr_t subscription) {
    ArgListRef list(result_event_ ? result_event_->PopArgList(static_cast<int>(subscription)) : nullptr);
    if (!list) return;
    const char* peer_text = list->Text(1);
    const std::string peer = peer_text ? peer_text : "";
    const auto& hooks = mainwnd::GetContactPaneHooks();
    if (hooks.merge_album_list) {
        hooks.merge_album_list(std::move(list));
    } else {
        LogPrintf("An album list arrived with nobody to merge it.\n");
    }
    if (peer.empty()) return;
    requests_.Finish(peer);
    const TreeItemId item = FindContactItem(peer);
    if (item == kTreeNone) return;
    RemovePlaceholder(item);
    RefreshContactPlaceholder(item);
}

void CContactPane::OnRequestTimer(wxTimerEvent&) { ExpireRequests(mainwnd::AlbumListRequests::Clock::now()); }

void CContactPane::ExpireRequests(mainwnd::AlbumListRequests::Clock::time_point now) {
    for (const std::string& id : requests_.Expire(now)) {
        LogPrintf("The album list of contact %s did not come in time.\n", id.c_str());
        const TreeItemId item = FindContactItem(id);
        if (item == kTreeNone) continue;
        RemovePlaceholder(item);
        RefreshContactPlaceholder(item);
    }
    if (requests_.Count() == 0) request_timer_.Stop();
}

void CContactPane::OnSelChanged(controls::OwnerTreeEvent& event) {
    if (IsBeingDeleted() || event.GetItem() == kTreeNone || following_shown_album_) return;
    BrowseToRemoteAlbum(event.GetItem());
    const auto& hooks = mainwnd::GetContactPaneHooks();
    if (hooks.after_browse) hooks.after_browse();
}

void CContactPane::BrowseToRemoteAlbum(TreeItemId item) {
    const int* album = album_items_.Find(item);
    if (!album || !remote_albums_) return;
    CLiveObject* object = nullptr;
    if (!remote_albums_->GetAt(*album, &object) || !object) return;
    CLiveObjectPtr<CLiveObject> hold(object);
    auto* container = dynamic_cast<CLiveContainerObject*>(object);
    const CT_AlbumInfo* row = container ? container->GetData<CT_AlbumInfo>() : nullptr;
    if (!row) return;
    ArgList args;
    args.PushOwnedText(object->GetKey().view());
    args.PushOwnedText(row->AI_UserGUI.Value());
    core::FireNamedEvent("CP_BROWSE_TO_ALBUM", args);
    const auto& hooks = mainwnd::GetContactPaneHooks();
    if (hooks.show_browse_title)
        hooks.show_browse_title(
            core::DisplayableName(FormatAlbumDisplayName(row)),
            mainwnd::AlbumStateText(row->AI_AlbumTy.GetValue(), row->AI_Offline.GetValue(),
                                    row->AI_AlbumRa.GetValue()));
    MarkRemoteAlbumViewed(row);
    counted_by_tree_ = row->AI_AlbumGU.Value();
    // Held with a reference, so the record stays readable while it is the browsed one.
    browsed_album_ = hold;
}
