/*
 * Keeps a forest of items as parent links plus ordered child lists, with the top level in a list
 * of its own, and derives from them the flat list of rows on show. Handles are turned into items
 * through the index on each call. Changes that can alter the rows only set a dirty flag; the next
 * read of the rows rebuilds them in one walk. Insert, Move and the deleting methods must keep
 * parent links, child lists, index and free slots in step.
 */
#include "controls/model/lists/tree_model.h"

#include <algorithm>

namespace controls {

namespace {
// Children and Text return references, so an unknown item needs an object that outlives the call.
const std::vector<TreeItemId> kNoChildren;
const std::string kNoText;
}  // namespace

// The pointer stays good while other items are inserted, since blocks do not move, but not past
// the item's release, after which the slot may hold another item.
TreeModel::Item* TreeModel::Find(TreeItemId item) {
    const std::uint32_t* slot = index_.Find(item);
    return slot ? &Slot(*slot) : nullptr;
}

const TreeModel::Item* TreeModel::Find(TreeItemId item) const {
    const std::uint32_t* slot = index_.Find(item);
    return slot ? &Slot(*slot) : nullptr;
}

// The top level has no Item of its own; handing out its list here lets callers treat both cases
// alike. Null means an unknown parent.
std::vector<TreeItemId>* TreeModel::SiblingsOf(TreeItemId parent) {
    if (parent == kTreeNone) return &top_;
    Item* p = Find(parent);
    return p ? &p->children : nullptr;
}

// Changes only the list; the caller sets the item's parent link. Testing the last sibling first
// spares a search when items are added in order. With siblings 1, 2, 3 and `after` 2, the new id
// lands between 2 and 3.
void TreeModel::Place(std::vector<TreeItemId>* siblings, TreeItemId id, TreeItemId after) {
    if (after == kTreeFirst) {
        siblings->insert(siblings->begin(), id);
    } else if (after == kTreeLast || siblings->empty() || siblings->back() == after) {
        siblings->push_back(id);
    } else {
        auto it = std::find(siblings->begin(), siblings->end(), after);
        siblings->insert(it == siblings->end() ? siblings->end() : it + 1, id);
    }
}

TreeItemId TreeModel::Insert(TreeItemId parent, TreeItemId after, std::string text, std::intptr_t data) {
    // Checked before a handle or slot is taken, so a refused insert changes nothing.
    if (parent != kTreeNone && !Find(parent)) return kTreeNone;
    const TreeItemId id = next_++;
    std::uint32_t slot;
    if (!free_.empty()) {
        slot = free_.back();
        free_.pop_back();
    } else {
        slot = slot_count_++;
        // A block holds 256 slots: slot 255 still lies in block 0, while slot 256 gives index 1
        // and needs a second block.
        if ((slot >> kBlockShift) >= blocks_.size()) blocks_.push_back(std::make_unique<Item[]>(1u << kBlockShift));
    }
    // Only these fields are set here. The child list and the flags rely on Release having cleared
    // them in a reused slot.
    Item& item = Slot(slot);
    item.id = id;
    item.parent = parent;
    item.text = std::move(text);
    item.data = data;
    item.row = -1;
    index_[id] = slot;
    ++count_;
    Place(SiblingsOf(parent), id, after);
    // Items filled into a closed branch leave the rows on show as they are.
    if (IsShown(id)) dirty_ = true;
    return id;
}

bool TreeModel::Move(TreeItemId item, TreeItemId parent, TreeItemId after) {
    Item* it = Find(item);
    if (!it || (parent != kTreeNone && !Find(parent))) return false;
    // Walks up from the new parent. Meeting the item there, or at the first step, means the move
    // would close a loop and cut the branch off from the top level.
    for (TreeItemId p = parent; p != kTreeNone; p = Parent(p)) {
        if (p == item) return false;
    }
    // Has to be read before the parent link changes, because IsShown follows that link. A move
    // between two hidden places leaves the rows valid.
    const bool was_shown = IsShown(item);
    std::vector<TreeItemId>* from = SiblingsOf(it->parent);
    if (from) {
        if (auto at = std::find(from->begin(), from->end(), item); at != from->end()) from->erase(at);
    }
    it->parent = parent;
    Place(SiblingsOf(parent), item, after);
    if (was_shown || IsShown(item)) dirty_ = true;
    return true;
}

// Frees the item's slot (its children are the caller's to free).
void TreeModel::Release(TreeItemId item) {
    const std::uint32_t* found = index_.Find(item);
    if (!found) return;
    // Copied out because `found` points into the index, and the entry is erased below.
    const std::uint32_t slot = *found;
    Item& it = Slot(slot);
    it.id = kTreeNone;
    it.children.clear();  // keeps the capacity for the next user of the slot
    it.text.clear();
    it.data = 0;
    it.row = -1;
    it.expanded = it.mark = it.bold = false;
    index_.Erase(item);
    free_.push_back(slot);
    --count_;
}

// Leaves the item's handle in its parent's child list; callers take it out or clear the list
// afterwards.
void TreeModel::Remove(TreeItemId item, const std::function<void(TreeItemId)>& on_delete) {
    Item* it = Find(item);
    if (!it) return;
    // A copy, so a callback that changes the live list cannot upset the loop.
    const std::vector<TreeItemId> children = it->children;
    for (TreeItemId c : children) Remove(c, on_delete);
    // The item's text, data and parent can still be read here, but its child list still names the
    // children already released, and those handles find nothing.
    if (on_delete) on_delete(item);
    if (selected_ == item) selected_ = kTreeNone;
    if (drop_ == item) drop_ = kTreeNone;
    Release(item);
}

bool TreeModel::Delete(TreeItemId item, const std::function<void(TreeItemId)>& on_delete) {
    Item* it = Find(item);
    if (!it) return false;
    // Parent and visibility are read first, since Remove releases the item they come from.
    const TreeItemId parent = it->parent;
    const bool shown = IsShown(item);
    Remove(item, on_delete);
    std::vector<TreeItemId>* siblings = &top_;
    if (parent != kTreeNone) {
        if (Item* p = Find(parent)) siblings = &p->children;
    }
    siblings->erase(std::remove(siblings->begin(), siblings->end(), item), siblings->end());
    if (shown) dirty_ = true;
    return true;
}

void TreeModel::DeleteAll(const std::function<void(TreeItemId)>& on_delete) {
    const std::vector<TreeItemId> top = top_;
    for (TreeItemId t : top) Remove(t, on_delete);
    // Blocks, slot count, free list and index are reset together, or a later Insert could take a
    // slot in a block that is gone. The handle counter is left running, so old handles stay
    // unknown.
    top_.clear();
    blocks_.clear();
    slot_count_ = 0;
    free_.clear();
    index_.Clear();
    count_ = 0;
    rows_.clear();
    selected_ = drop_ = kTreeNone;
    dirty_ = true;
}

void TreeModel::DeleteChildren(TreeItemId item, const std::function<void(TreeItemId)>& on_delete) {
    Item* it = Find(item);
    if (!it) return;
    if (it->children.empty()) return;
    const std::vector<TreeItemId> children = it->children;
    for (TreeItemId c : children) Remove(c, on_delete);
    // Looked up again because callbacks have run since the first lookup. The item keeps its
    // expanded state and its mark, so HasChildren can still be true.
    if ((it = Find(item))) it->children.clear();
    dirty_ = true;
}

TreeItemId TreeModel::Parent(TreeItemId item) const {
    const Item* it = Find(item);
    return it ? it->parent : kTreeNone;
}

const std::vector<TreeItemId>& TreeModel::Children(TreeItemId item) const {
    if (item == kTreeNone) return top_;
    const Item* it = Find(item);
    return it ? it->children : kNoChildren;
}

int TreeModel::Level(TreeItemId item) const {
    const Item* it = Find(item);
    if (!it) return -1;
    int level = 0;
    // Relies on each parent link leading to a live item, which is why Remove releases children
    // before their parent.
    while (it->parent != kTreeNone) {
        it = Find(it->parent);
        ++level;
    }
    return level;
}

bool TreeModel::HasChildren(TreeItemId item) const {
    const Item* it = Find(item);
    return it && (!it->children.empty() || it->mark);
}

// Mark, text, data and bold do not affect which rows show or their order, so their setters leave
// the dirty flag alone.
void TreeModel::SetHasChildrenMark(TreeItemId item, bool mark) {
    if (Item* it = Find(item)) it->mark = mark;
}

const std::string& TreeModel::Text(TreeItemId item) const {
    const Item* it = Find(item);
    return it ? it->text : kNoText;
}

void TreeModel::SetText(TreeItemId item, std::string text) {
    if (Item* it = Find(item)) it->text = std::move(text);
}

std::intptr_t TreeModel::Data(TreeItemId item) const {
    const Item* it = Find(item);
    return it ? it->data : 0;
}

void TreeModel::SetData(TreeItemId item, std::intptr_t data) {
    if (Item* it = Find(item)) it->data = data;
}

bool TreeModel::IsBold(TreeItemId item) const {
    const Item* it = Find(item);
    return it && it->bold;
}

void TreeModel::SetBold(TreeItemId item, bool bold) {
    if (Item* it = Find(item)) it->bold = bold;
}

bool TreeModel::IsExpanded(TreeItemId item) const {
    const Item* it = Find(item);
    return it && it->expanded;
}

bool TreeModel::SetExpanded(TreeItemId item, bool expanded) {
    Item* it = Find(item);
    if (!it || it->expanded == expanded) return false;
    it->expanded = expanded;
    dirty_ = true;
    // A collapsed branch takes its selection with it, the way a tree moves it to the parent.
    if (!expanded && selected_ != kTreeNone && selected_ != item) {
        // With A above B above C and C selected, collapsing A selects A. Expanding it again does
        // not bring the old selection back.
        for (TreeItemId p = Parent(selected_); p != kTreeNone; p = Parent(p)) {
            if (p == item) {
                selected_ = item;
                break;
            }
        }
    }
    return true;
}

void TreeModel::Rebuild() const {
    if (!dirty_) return;
    // The old rows forget their places (a deleted row's slot may hold another item by now,
    // which then had none either).
    for (TreeItemId id : rows_) {
        if (const Item* it = Find(id)) it->row = -1;
    }
    rows_.clear();
    // Pushed in reverse so that the first sibling is popped first. With top level 1, 4 and 1
    // expanded over 2, 3, the stack goes from 4, 1 to 4, 3, 2, and the rows come out as 1, 2, 3,
    // 4.
    stack_.assign(top_.rbegin(), top_.rend());
    while (!stack_.empty()) {
        const TreeItemId id = stack_.back();
        stack_.pop_back();
        const Item* it = Find(id);
        // Child lists can name released items while a deletion is still running its callbacks.
        if (!it) continue;
        it->row = static_cast<int>(rows_.size());
        rows_.push_back(id);
        if (it->expanded) stack_.insert(stack_.end(), it->children.rbegin(), it->children.rend());
    }
    dirty_ = false;
}

// The reference is to the model's own list, which a later read refills after a change; a caller
// that edits the tree while looping needs a copy.
const std::vector<TreeItemId>& TreeModel::VisibleRows() const {
    Rebuild();
    return rows_;
}

int TreeModel::RowOf(TreeItemId item) const {
    Rebuild();
    const Item* it = Find(item);
    return it ? it->row : -1;
}

// Follows parent links instead of the row list, so changing methods can ask in mid-change without
// a rebuild. The item's own expanded state plays no part.
bool TreeModel::IsShown(TreeItemId item) const {
    const Item* it = Find(item);
    if (!it) return false;
    while (it->parent != kTreeNone) {
        it = Find(it->parent);
        if (!it || !it->expanded) return false;
    }
    return true;
}

bool TreeModel::Select(TreeItemId item) {
    if (item != kTreeNone && !Exists(item)) return false;
    if (selected_ == item) return false;
    selected_ = item;
    return true;
}

bool TreeModel::SetDropHighlight(TreeItemId item) {
    if (item != kTreeNone && !Exists(item)) return false;
    if (drop_ == item) return false;
    drop_ = item;
    return true;
}

void TreeModel::SortChildren(TreeItemId parent, const Compare& compare) {
    std::vector<TreeItemId>* siblings = &top_;
    if (parent != kTreeNone) {
        Item* p = Find(parent);
        if (!p) return;
        siblings = &p->children;
    }
    // Only a negative result counts as less, so items comparing as 0 keep their order. `compare`
    // must be a consistent ordering, as std::stable_sort requires.
    std::stable_sort(siblings->begin(), siblings->end(),
                     [&](TreeItemId a, TreeItemId b) { return compare(a, b) < 0; });
    dirty_ = true;
}

bool TreeModel::OrderChildren(TreeItemId parent, const std::vector<TreeItemId>& order) {
    std::vector<TreeItemId>* siblings = SiblingsOf(parent);
    if (!siblings || siblings->size() != order.size()) return false;
    // Sorted copies are equal only when both lists hold the same handles equally often: for
    // children 3, 5, 7 the order 7, 3, 3 sorts to 3, 3, 7 and is refused.
    std::vector<TreeItemId> given = order, present = *siblings;
    std::sort(given.begin(), given.end());
    std::sort(present.begin(), present.end());
    if (given != present) return false;
    *siblings = order;
    dirty_ = true;
    return true;
}

}  // namespace controls
