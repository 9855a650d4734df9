// The items of an owner-drawn tree without the window: a forest of items with handles, each
// with its text, owner value, expanded state and a "has children" mark for folders filled
// later; the rows that show (every item whose ancestors are all expanded), in display order;
// one selected item, one drop-highlighted item, sorting of one level. Handles are never used
// twice in the life of a model, so a stale handle kept by a caller finds nothing instead of a
// newer item.
//
// The items live in slots reused after deletion, found through an open-addressed
// index from handle to slot, so that filling or moving thousands of items costs no allocation
// per item (a contact list of thousands comes online in one burst).
//
// Threading: one thread (the UI thread of the tree that owns it). Ownership: the model owns
// its items; the owner values are the caller's and are never touched.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/model/lists/id_table.h"

namespace controls {

using TreeItemId = std::uint32_t;
inline constexpr TreeItemId kTreeNone = 0;  // no item; as a parent: the top level
// Positions for Insert's `after`: before every sibling, after every sibling.
inline constexpr TreeItemId kTreeFirst = 0xFFFF0001u;
inline constexpr TreeItemId kTreeLast = 0xFFFF0002u;

class TreeModel {
  public:
    using Compare = std::function<int(TreeItemId a, TreeItemId b)>;

    // Inserts under `parent` (kTreeNone: top level) after sibling `after` (or kTreeFirst,
    // kTreeLast; an `after` that is no sibling appends). kTreeNone when the parent is gone.
    TreeItemId Insert(TreeItemId parent, TreeItemId after, std::string text, std::intptr_t data = 0);
    // Deletes the item and everything under it; `on_delete` sees each item, children before
    // their parent, while it still exists. False for an unknown item.
    bool Delete(TreeItemId item, const std::function<void(TreeItemId)>& on_delete = {});
    void DeleteAll(const std::function<void(TreeItemId)>& on_delete = {});
    // Deletes only what is under `item`.
    void DeleteChildren(TreeItemId item, const std::function<void(TreeItemId)>& on_delete = {});

    // Moves the item with everything under it to `parent` after `after` (as Insert places
    // it), keeping its handle, text, data, marks and state (the selection stays on it). False
    // for an unknown item or parent, or a parent inside the item's own branch.
    bool Move(TreeItemId item, TreeItemId parent, TreeItemId after);

    bool Exists(TreeItemId item) const { return Find(item) != nullptr; }
    std::size_t Count() const { return count_; }
    TreeItemId Parent(TreeItemId item) const;
    // The children of `item` (kTreeNone: the top level), in order; empty for an unknown item.
    const std::vector<TreeItemId>& Children(TreeItemId item) const;
    int Level(TreeItemId item) const;  // 0 for a top-level item, -1 for an unknown one
    // True when the item has children, or is marked as having some not read yet.
    bool HasChildren(TreeItemId item) const;
    void SetHasChildrenMark(TreeItemId item, bool mark);

    const std::string& Text(TreeItemId item) const;
    void SetText(TreeItemId item, std::string text);
    std::intptr_t Data(TreeItemId item) const;
    void SetData(TreeItemId item, std::intptr_t data);
    bool IsBold(TreeItemId item) const;
    void SetBold(TreeItemId item, bool bold);

    bool IsExpanded(TreeItemId item) const;
    // False when nothing changed (unknown item, or already in that state).
    bool SetExpanded(TreeItemId item, bool expanded);

    // The rows on show, top to bottom.
    const std::vector<TreeItemId>& VisibleRows() const;
    int RowOf(TreeItemId item) const;  // -1 when the item does not show
    // True when every ancestor is expanded.
    bool IsShown(TreeItemId item) const;

    TreeItemId Selected() const { return selected_; }
    // Only existing items (or kTreeNone); false when nothing changed.
    bool Select(TreeItemId item);
    TreeItemId DropHighlight() const { return drop_; }
    bool SetDropHighlight(TreeItemId item);

    // Orders the children of `parent` by `compare` (negative: a first); stable.
    void SortChildren(TreeItemId parent, const Compare& compare);
    // Puts the children of `parent` in the order given (the same children, each once), for a
    // caller that sorted them itself; false, and nothing changes, for any other list.
    bool OrderChildren(TreeItemId parent, const std::vector<TreeItemId>& order);

  private:
    struct Item {
        TreeItemId id = kTreeNone;  // kTreeNone: a free slot
        TreeItemId parent = kTreeNone;
        std::vector<TreeItemId> children;
        std::string text;
        std::intptr_t data = 0;
        mutable int row = -1;  // valid after Rebuild
        bool expanded = false;
        bool mark = false;
        bool bold = false;
    };
    Item* Find(TreeItemId item);
    const Item* Find(TreeItemId item) const;
    std::vector<TreeItemId>* SiblingsOf(TreeItemId parent);
    static void Place(std::vector<TreeItemId>* siblings, TreeItemId id, TreeItemId after);
    void Remove(TreeItemId item, const std::function<void(TreeItemId)>& on_delete);
    void Release(TreeItemId item);
    void Rebuild() const;

    // Slots in blocks that never move: growing costs no copy of the items already there.
    static constexpr std::uint32_t kBlockShift = 8;
    Item& Slot(std::uint32_t slot) { return blocks_[slot >> kBlockShift][slot & ((1u << kBlockShift) - 1)]; }
    const Item& Slot(std::uint32_t slot) const {
        return blocks_[slot >> kBlockShift][slot & ((1u << kBlockShift) - 1)];
    }
    std::vector<std::unique_ptr<Item[]>> blocks_;
    std::uint32_t slot_count_ = 0;  // slots handed out so far
    std::vector<std::uint32_t> free_;  // slots to reuse
    IdTable<std::uint32_t> index_;  // handle -> slot
    std::size_t count_ = 0;
    std::vector<TreeItemId> top_;
    TreeItemId next_ = 1;
    TreeItemId selected_ = kTreeNone;
    TreeItemId drop_ = kTreeNone;
    // The display order, rebuilt on the first read after a change.
    mutable std::vector<TreeItemId> rows_;
    mutable std::vector<TreeItemId> stack_;  // Rebuild's, kept for its capacity
    mutable bool dirty_ = true;
};

}  // namespace controls
