#include "controls/model/lists/tree_model.h"

#include <algorithm>

namespace controls {

namespace {
const std::vector<TreeItemId> kNoChildren;
const std::string kNoText;
}  // namespace

TreeModel::Item* TreeModel::Find(TreeItemId item) {
    auto it = items_.find(item);
    return it == items_.end() ? nullptr : &it->second;
}

const TreeModel::Item* TreeModel::Find(TreeItemId item) const {
    auto it = items_.find(item);
    return it == items_.end() ? nullptr : &it->second;
}

TreeItemId TreeModel::Insert(TreeItemId parent, TreeItemId after, std::string text, std::intptr_t data) {
    std::vector<TreeItemId>* siblings = &top_;
    if (parent != kTreeNone) {
        Item* p = Find(parent);
        if (!p) return kTreeNone;
        siblings = &p->children;
    }
    const TreeItemId id = next_++;
    Item item;
    item.parent = parent;
    item.text = std::move(text);
    item.data = data;
    items_.emplace(id, std::move(item));
    if (after == kTreeFirst) {
        siblings->insert(siblings->begin(), id);
    } else if (after == kTreeLast || siblings->empty() || siblings->back() == after) {
        siblings->push_back(id);
    } else {
        auto it = std::find(siblings->begin(), siblings->end(), after);
        siblings->insert(it == siblings->end() ? siblings->end() : it + 1, id);
    }
    // Items filled into a closed branch leave the rows on show as they are.
    if (IsShown(id)) dirty_ = true;
    return id;
}

void TreeModel::Remove(TreeItemId item, const std::function<void(TreeItemId)>& on_delete) {
    Item* it = Find(item);
    if (!it) return;
    const std::vector<TreeItemId> children = it->children;
    for (TreeItemId c : children) Remove(c, on_delete);
    if (on_delete) on_delete(item);
    if (selected_ == item) selected_ = kTreeNone;
    if (drop_ == item) drop_ = kTreeNone;
    items_.erase(item);
}

bool TreeModel::Delete(TreeItemId item, const std::function<void(TreeItemId)>& on_delete) {
    Item* it = Find(item);
    if (!it) return false;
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
    top_.clear();
    items_.clear();
    selected_ = drop_ = kTreeNone;
    dirty_ = true;
}

void TreeModel::DeleteChildren(TreeItemId item, const std::function<void(TreeItemId)>& on_delete) {
    Item* it = Find(item);
    if (!it) return;
    const std::vector<TreeItemId> children = it->children;
    for (TreeItemId c : children) Remove(c, on_delete);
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
    rows_.clear();
    row_of_.clear();
    std::vector<TreeItemId> stack(top_.rbegin(), top_.rend());
    while (!stack.empty()) {
        const TreeItemId id = stack.back();
        stack.pop_back();
        row_of_[id] = static_cast<int>(rows_.size());
        rows_.push_back(id);
        const Item* it = Find(id);
        if (it && it->expanded) stack.insert(stack.end(), it->children.rbegin(), it->children.rend());
    }
    dirty_ = false;
}

const std::vector<TreeItemId>& TreeModel::VisibleRows() const {
    Rebuild();
    return rows_;
}

int TreeModel::RowOf(TreeItemId item) const {
    Rebuild();
    auto it = row_of_.find(item);
    return it == row_of_.end() ? -1 : it->second;
}

bool TreeModel::IsShown(TreeItemId item) const {
    if (!Exists(item)) return false;
    for (TreeItemId p = Parent(item); p != kTreeNone; p = Parent(p)) {
        if (!IsExpanded(p)) return false;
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
    std::stable_sort(siblings->begin(), siblings->end(),
                     [&](TreeItemId a, TreeItemId b) { return compare(a, b) < 0; });
    dirty_ = true;
}

}  // namespace controls
