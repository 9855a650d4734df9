// The item model of a thumbnail control: one item per shown collection entry, holding only
// that entry's collection index, in display order, with each item's selection state, the
// focused item, the anchor of Shift ranges and the pending focus (an index to select as soon
// as its item arrives). The window (mainwnd/thumbs/thumb_ctrl.h) draws from it and feeds it
// clicks and keys; everything a user does with the selection is decided here.
//
// Also here: how a collection notice ([kind, n, index...]) changes the items
// (ApplyCollectionNotice), the renderer's pending thumbnail requests (ThumbRequestQueue) and
// the list of remote pictures already asked for (RemoteThumbLedger).
//
// Threading: none; the control's user-interface thread owns each of these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CLiveObject;

namespace mainwnd {

// Erases up to `n` entries from the front of a node container; true once it is empty.
template <typename Container>
bool EraseSome(Container* c, std::size_t n) {
    auto end = c->begin();
    for (std::size_t k = 0; k < n && end != c->end(); ++k) ++end;
    c->erase(c->begin(), end);
    return c->empty();
}

class ThumbItemLeftovers;

// Keys that move the focus in an icon view.
enum class ThumbNavKey { kLeft, kRight, kUp, kDown, kHome, kEnd, kPageUp, kPageDown };

class ThumbItemModel {
  public:
    int GetCount() const { return static_cast<int>(items_.size()); }
    // The collection index of item `item`; -1 past the end.
    int GetItemIndex(int item) const;
    // The item showing collection index `index`; -1 when none does.
    int FindItem(int index) const;

    // Appends an item for `index`. When `index` is the pending focus, every other item is
    // deselected, the new one selected and focused, and the pending focus cleared.
    void InsertItem(int index);
    // Deletes the item showing `index`; false when none does.
    bool RemoveIndex(int index);
    void DeleteItem(int item);
    void DeleteAllItems();
    // The same, the model's index of its items moved into `leftovers` to be freed later
    // instead of in the call.
    void DeleteAllItems(ThumbItemLeftovers* leftovers);
    // Deletes the selected items (the collection is not touched).
    void DeleteSelectedItems();

    bool IsSelected(int item) const;
    void SetSelected(int item, bool selected);
    void DeselectAll();
    void SelectAll();
    // Selects every item from first to last inclusive (clamped); the focus stays where it is.
    void SelectRange(int first, int last);
    int GetSelectedCount() const { return selected_count_; }
    int GetFirstSelected() const;  // -1 when none
    // The collection index of every selected item, in list order.
    std::vector<int> GetSelectedIndices() const;

    int GetFocus() const { return focus_; }  // -1 when none
    void SetFocus(int item);

    // Selects the item showing `index` alone (true), or remembers `index` as the pending
    // focus when no item shows it yet (false). 0 is "none".
    bool SelectItemByIndex(int index);
    int GetPendingFocus() const { return pending_focus_; }
    void ClearPendingFocus() { pending_focus_ = 0; }

    // A click on `item` (-1: empty space): plain selects it alone, Ctrl toggles it, Shift
    // selects from the anchor to it (Ctrl+Shift adds that range).
    void Click(int item, bool ctrl, bool shift);
    // A navigation key with `columns` items a row and `page_rows` whole rows a page: moves the
    // focus; plain selects the new focus alone, Shift selects anchor to focus, Ctrl only moves
    // the focus. False when there are no items.
    bool Navigate(ThumbNavKey key, bool ctrl, bool shift, int columns, int page_rows);
    // Ctrl+Space: toggles the focused item.
    void ToggleFocused();

  private:
    void RebuildPositions() const;
    void ClampFocus();

    std::vector<int> items_;
    std::vector<std::uint8_t> selected_;
    int selected_count_ = 0;
    int focus_ = -1;
    int anchor_ = -1;
    int pending_focus_ = 0;
    mutable std::unordered_map<int, int> positions_;  // index -> item, rebuilt after deletions
    mutable bool positions_stale_ = false;
};

// What an emptied item model held, freed a slice at a time: freeing a 10,000-item model's index
// in one piece held the window's thread for a good part of a frame.
class ThumbItemLeftovers {
  public:
    // Frees up to `n` entries; true once nothing is left. What is left goes with this object.
    bool FreeSome(std::size_t n);

  private:
    friend class ThumbItemModel;
    std::unordered_map<int, int> positions_;  // the model's index of its items
};

// What one collection notice did to the items.
struct ThumbNoticeEffect {
    int added = 0;                   // items appended (kind 0)
    int removed = 0;                 // items deleted (kind 1)
    std::vector<int> changed_items;  // items to redraw (kind 2)
    bool reset = false;              // kind 3: the owner reloads; the items are untouched
    bool ignored = false;            // empty list, unknown kind, or a list without its count
};

// Applies [kind, n, index...] of a collection's event to the items. `holds(index)` says
// whether the collection still has an entry at that index (an added or changed entry that
// is gone by now is skipped); an added index the items list already is skipped too (each
// entry has one item); a removed index without item is ignored.
ThumbNoticeEffect ApplyCollectionNotice(ThumbItemModel& items, const std::vector<std::intptr_t>& values,
                                        const std::function<bool(int index)>& holds);

// The renderer's pending thumbnail requests: live objects, each with the item number as its
// priority, drained lowest priority first (equal priorities in arrival order). The queue
// neither takes nor drops references: whoever queues has taken one for the request, and
// whoever drains releases it.
class ThumbRequestQueue {
  public:
    struct Request {
        CLiveObject* object;
        int priority;
    };
    bool Contains(const CLiveObject* object) const { return members_.count(object) != 0; }
    // Goes in front of the first request of greater priority, else at the end.
    void Queue(CLiveObject* object, int priority);
    std::vector<Request> Take();
    bool Empty() const { return requests_.empty(); }
    std::size_t Size() const { return requests_.size(); }

  private:
    std::vector<Request> requests_;
    std::unordered_set<const CLiveObject*> members_;
};

// The file GUIDs of remote pictures a control has asked for; they are not asked for again
// until the control shows a collection afresh (Clear).
class RemoteThumbLedger {
  public:
    // The positions of `guids` not asked for yet (each noted now); a GUID twice in one call
    // counts once.
    std::vector<std::size_t> TakeNew(const std::vector<std::string>& guids);
    bool Contains(const std::string& guid) const { return guids_.count(guid) != 0; }
    void Clear() { guids_.clear(); }
    std::size_t Size() const { return guids_.size(); }

  private:
    std::unordered_set<std::string> guids_;
};

}  // namespace mainwnd
