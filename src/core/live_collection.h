// Collections: ordered, keyed sets of live objects that announce every change as a named
// event (the collection is itself an unregistered CLiveEvent, named "CLiveCollection: " +
// its name).
//
// Every entry gets an index when it is added: 1 for the first, then one more per Add, never
// reused while the collection lives. Receivers know entries by index and look them up with
// GetAt. The lists fired on the collection's event carry no owned values:
//   [0, n, indexes...]  entries were added
//   [1, n, indexes...]  entries were removed
//   [2, n, indexes...]  entries changed
//   [3]                 everything may have changed; reload
// While a collection is not live, adds, removals and changes are recorded instead and fired
// as at most three lists (added, removed, changed, as recorded, unmerged) when it goes live
// again; RemoveAll, NotifyReset and NotifyAllAdded fire whatever the live flag.
//
// Cursors walk the display order for one holder each; the collection keeps them on a valid
// entry when entries are removed or re-sorted.
//
// Threading: every operation may be called from any thread; each takes the collection's
// lock, and notifications are fired after the lock is released, so a receiver may call back
// into the collection. Lock order: a collection's lock, then the object manager's lock.
// Objects are usually added on the database thread and read on the user-interface thread.
//
// Ownership: each entry holds one reference of its object (rule 2 of core/live_object.h);
// the getters that hand out objects take one more for the caller. The collection owns its
// cursors; a CBaseCollection holds a reference of its object manager (the creator's own one
// when told it owns it).
//
// Lifetime: a collection is reference-counted. Its creator holds the first reference; every
// view that shows it and every piece of queued work that reports to it (a database command,
// a decode, a pull, a joined waiter) holds one of its own, best through CollectionRef. A
// collection that such work may reach is retired (Retire, or Release), never deleted: it
// lives until the last holder lets go, on whatever thread that is. Deleting a collection
// directly is for one that only its owner ever held (a stack or scratch collection the owner
// waits on); deleting one that another holder still has is a fault, logged and fatal in a
// debug build.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "core/guid_key.h"
#include "core/live_event.h"
#include "core/live_object.h"

class CLiveCollection;

// Orders two objects for Resort: a value above 0 puts `b` before an `a` that precedes it.
using LiveSortCallback = int (*)(CLiveObject* b, CLiveObject* a, std::intptr_t user_data);

// A position in a collection's display order (or its end).
class CLiveCollectionCursor {
  public:
    bool MoveFirst();  // false when the collection is empty
    bool MoveLast();   // false when the collection is empty
    bool MoveNext();   // on the last entry: stays there, false
    bool MovePrev();   // on the first entry: stays there, false

    // The object at the position, with a reference taken for the caller; false at the end.
    bool GetObject(CLiveObject** out) const;
    // The index of the entry at the position; 0 at the end.
    int GetIndex() const;

  private:
    friend class CLiveCollection;
    using Position = std::list<std::pair<CLiveObject*, int>>::iterator;

    CLiveCollectionCursor(CLiveCollection* collection, Position position)
        : collection_(collection), position_(position) {}

    CLiveCollection* collection_;
    Position position_;  // guarded by the collection's lock
};

class CLiveCollection : public CLiveEvent {
  public:
    enum Notice : std::intptr_t { kAdded = 0, kRemoved = 1, kChanged = 2, kReset = 3 };

    explicit CLiveCollection(std::string_view name);
    ~CLiveCollection() override;

    // Takes one reference; returns the new count.
    int AddRef();
    // Drops one reference; the last one deletes the collection. Returns the new count.
    int Release();
    // The owner's end of a collection that others may hold: unlisted at once (look-ups by
    // name no longer find it, and find a newer collection of the same name instead), then
    // the owner's reference is dropped.
    void Retire();
    int GetRefCount() const { return refs_.load(std::memory_order_acquire); }

    // Appends the object (taking one reference) and returns its new index. The key is not
    // checked: callers look it up first (FindIndex, Lookup) and add only absent keys.
    int Add(CLiveObject* object);
    // Drops the entry with that key; false when there is none.
    bool Remove(const GuidKey& key);
    // Drops every entry and fires [1, n, indexes...] (also [1, 0], also while not live).
    void RemoveAll();
    // Drops every entry as Remove does one at a time (in display order, recorded while not
    // live, nothing fired when empty), in one pass: no key is looked up. With `taken`, the
    // collection's references to the objects are handed to the caller instead of released.
    void RemoveEach(std::vector<CLiveObject*>* taken = nullptr);
    // The bookkeeping of the entries RemoveEach dropped, moved out to be freed later.
    class RemovedEntries;
    // The same, the collection's bookkeeping of its entries moved into `entries` instead of
    // freed in the call (a 10,000-entry album's took the window some 10 ms).
    void RemoveEach(std::vector<CLiveObject*>* taken, RemovedEntries* entries);
    // Puts `object` in the place of the entry with its key (same index and place in the display
    // order; the object gains the entry's reference, the old one loses it) and announces the
    // entry as changed; false when no entry has that key. A record is never rewritten under
    // its readers: a changed record comes in a new object, and whoever holds the old one keeps
    // reading it as it was.
    bool Replace(CLiveObject* object);
    // The one way the record of an entry changes, from any thread (a record is never written
    // under its readers): under the collection's lock `edit` gets a fresh copy of the T record
    // of the entry with `key`; when it answers true, the copy goes into a new object of the
    // entry's kind and key (registered with the old object's manager), which takes the
    // entry's place (index, place in the display order, cursors), and the entry is announced
    // as changed (`hint` is recorded with a change held while not live). Whoever holds the
    // old object keeps reading it as it was; a read-modify-write is one step under the lock,
    // never an edit of a copy read earlier. `edit` runs under the lock: it waits for nothing
    // and reaches into no other collection (it may queue work: its store, say, so that
    // stores keep the order of the changes). Returns the new object with a reference for the
    // caller; empty when no entry has the key, its record is not a T, its kind is never
    // renewed (CLiveContainerObject::NewOfKind), or `edit` answered false.
    template <class T, class Edit>
    CLiveObjectPtr<CLiveContainerObject> ChangeRecord(const GuidKey& key, Edit&& edit,
                                                      std::intptr_t hint = 0) {
        return CLiveObjectPtr<CLiveContainerObject>(RenewEntry(
            key, typeid(T), [&edit](void* record) { return edit(*static_cast<T*>(record)); }, hint));
    }
    // Announces a change of the entry with that key; false when there is none. The hint is
    // recorded with a change held while not live and plays no part in the notice.
    bool NotifyChanged(const GuidKey& key, std::intptr_t hint);

    void SetLive(bool live);
    bool IsLive() const;
    // Fires [3].
    void NotifyReset();
    // Fires [0, n, every index in display order] to one subscription (nothing when empty),
    // so that a view that has just subscribed receives the current content.
    void NotifyAllAdded(int subscription_id);

    int GetCount() const;
    // The collection's id: the first 32 characters of its name.
    void GetId(GuidKey* out) const;
    const GuidKey& GetId() const { return id_; }
    // The index of the entry with that key; 0 when absent.
    int FindIndex(const GuidKey& key) const;
    // The object at `index` with a reference for the caller; false when no entry has it.
    bool GetAt(int index, CLiveObject** out) const;
    bool Lookup(const GuidKey& key, CLiveObject** out) const;
    // GetAt for many indexes under one lock: out[i] is the object at indexes[i] with a reference
    // for the caller, or null when no entry has it. A view reads the thousands of entries of a
    // notice at once; indexes that follow each other in the collection (as a notice lists
    // them) cost a step each, not a search.
    void GetAtEach(const int* indexes, std::size_t count, CLiveObject** out) const;
    // Every index in display order.
    void GetIndexes(std::vector<int>* out) const;
    // The count followed by every index in display order.
    std::vector<int> GetIdArray() const;
    void GetKeys(std::vector<GuidKey>* out) const;
    void GetFirstKeys(std::vector<GuidKey>* out, int n) const;

    // Add does not use the callback; Resort does.
    void SetSortCallback(LiveSortCallback callback, std::intptr_t user_data);
    // Re-sorts the display order stably with the callback, starting from index order; cursors
    // stay on their entries. Announces nothing: the caller redraws.
    void Resort();

    // A cursor on the entry with `index`; null when there is no such entry.
    CLiveCollectionCursor* OpenCursor(int index);
    void CloseCursor(CLiveCollectionCursor* cursor);

  protected:
    // Every object in display order, each with a reference for the caller.
    void CollectObjects(std::vector<CLiveObject*>* out) const;
    // The one step of ReplaceObject (`replace`) and AddObjectIfAbsent: under the lock,
    // registers `object` with `manager` (when given) and puts it in the place of the entry
    // with its key, or adds it when there is none; with `replace` false a listed key leaves
    // everything as it is (0). The entry's index.
    int PlaceEntry(CLiveObject* object, CLiveObjectManager* manager, bool replace);

  private:
    friend class CLiveCollectionCursor;
    friend class CLiveCollectionManager;
    using Order = std::list<std::pair<CLiveObject*, int>>;

    void FireNotice(Notice notice, const std::vector<int>& indexes, int target_id = 0);
    // Puts `successor(old)` (asked under the lock) in the place of the entry with `key` and
    // announces it; nothing when it answers null or the old object. The successor placed (or
    // what it answered); `found` tells whether the key had an entry.
    CLiveObject* SwapEntry(const GuidKey& key, const std::function<CLiveObject*(CLiveObject*)>& successor,
                           std::intptr_t hint, bool* found = nullptr);
    // ChangeRecord's work: the successor with a reference for the caller, or null.
    CLiveContainerObject* RenewEntry(const GuidKey& key, const std::type_info& type,
                                     const std::function<bool(void*)>& edit, std::intptr_t hint);

    // A reference for a look-up that found the collection listed; false once the last
    // reference has gone (it is on its way out).
    bool TryAddRef();

    const GuidKey id_;
    std::atomic<int> refs_{1};            // the creator's reference
    mutable std::recursive_mutex mutex_;  // guards everything below and every cursor's position
    bool live_ = true;
    std::vector<int> pending_added_;
    std::vector<int> pending_removed_;
    std::vector<int> pending_changed_;
    std::vector<std::intptr_t> pending_hints_;
    std::map<int, Order::iterator> by_index_;
    std::map<GuidKey, int> by_key_;
    int next_index_ = 1;
    Order order_;
    LiveSortCallback sort_callback_ = nullptr;
    std::intptr_t sort_user_data_ = 0;
    std::list<std::unique_ptr<CLiveCollectionCursor>> cursors_;
};

class CLiveCollection::RemovedEntries {
  public:
    // Frees up to `n` entries' bookkeeping; true once none is left. What is left goes with
    // this object.
    bool FreeSome(std::size_t n);

  private:
    friend class CLiveCollection;
    std::map<int, Order::iterator> by_index_;
    std::map<GuidKey, int> by_key_;
    Order order_;
};

namespace core {
// What CBaseCollection::Check asks of a view's filter.
class ILiveObjectFilter {
  public:
    virtual ~ILiveObjectFilter() = default;
    virtual bool IsActive() const = 0;
    virtual bool Accepts(CLiveObject* object) const = 0;
};
}  // namespace core

// The usual collection: it registers the objects it is given with its object manager.
class CBaseCollection : public CLiveCollection {
  public:
    explicit CBaseCollection(std::string_view name);
    // Lets go of its manager, which lives on while an object it manages is still held (the
    // collection's own entries too, until the base empties it).
    ~CBaseCollection() override;

    // The collection holds a reference of `manager` while it is set: with `owns`, the one the
    // caller held (a new manager's first), else one of its own.
    virtual void SetManager(CLiveObjectManager* manager, bool owns);
    // Registers the object with the manager (count 0) and adds it; -1 for null or without a
    // manager.
    virtual int AddObject(CLiveObject* object);
    // Registers the object and puts it in the place of the entry with its key (Replace), or
    // adds it when there is none, in one step under the collection's lock; the index, or -1
    // for null or without a manager.
    int ReplaceObject(CLiveObject* object);
    // Registers and adds the object unless the collection lists its key already, in one step
    // under the collection's lock (a look-up first and an add after would let another thread
    // add the key in between). The new entry's index; 0 when the key is listed, -1 for null or
    // without a manager: in both cases the object is untouched and still the caller's.
    int AddObjectIfAbsent(CLiveObject* object);
    // Adds an object that is already registered; -1 for null.
    virtual int AddIfNotNull(CLiveObject* object);
    // True when both are given, the object is registered, and the filter is active and
    // accepts the object.
    virtual bool Check(CLiveObject* object, const core::ILiveObjectFilter* filter) const;
    // The manager, with a reference for the caller (so that it cannot go while the caller
    // registers with it, whatever SetManager does meanwhile); empty without one.
    virtual CLiveObjectManagerRef GetManager() const;

    // Every object in display order, each with a reference for the caller (release them,
    // for example with ReleaseLiveObjects).
    void GetObjects(std::vector<CLiveObject*>* out) const { CollectObjects(out); }

  private:
    mutable std::mutex manager_mutex_;  // guards manager_
    CLiveObjectManagerRef manager_;
};

// A collection that owns its own object manager.
class CSelfManagedCollection : public CBaseCollection {
  public:
    // A new collection called `name` with a new manager that it owns.
    static CSelfManagedCollection* Create(std::string_view name);
    ~CSelfManagedCollection() override;

  private:
    explicit CSelfManagedCollection(std::string_view name);
};

// One counted reference of a collection, let go when the holder goes. What queued work and
// views keep of a collection they report to or show.
template <class T>
using CollectionRef = CountedRef<T>;

class WindowThreadTokens;

namespace core {
// A proof that its holder runs on the window thread, asked for by the look-ups that take no
// reference. A listed collection is retired only on the window thread (or deleted by its one
// holder, a worker's scratch collection that nothing looks up by name), so what such a look-up
// finds there stays valid until that thread itself lets it go; anywhere else it may be freed
// under the caller. Only the window layer makes one (controls/window_thread.h, which checks the
// thread), so code below it cannot compile a look-up without a reference.
class WindowThreadToken {
  public:
    WindowThreadToken(const WindowThreadToken&) = default;
    WindowThreadToken& operator=(const WindowThreadToken&) = default;

  private:
    friend class ::WindowThreadTokens;
    WindowThreadToken() = default;
};
}  // namespace core

// The list of every live collection, in creation order.
class CLiveCollectionManager {
  public:
    CLiveCollectionManager();
    virtual ~CLiveCollectionManager();

    void Add(CLiveCollection* collection);
    void Remove(CLiveCollection* collection);
    // The first collection whose id equals `name`, compared without regard to case; null
    // when there is none. No reference is taken: for the window thread alone (see
    // core::WindowThreadToken).
    CLiveCollection* FindCollection(std::string_view name, core::WindowThreadToken) const;
    // The same with a reference taken under the list's lock, for any thread: the collection
    // cannot go while the reference is held. Empty when there is none.
    CollectionRef<CLiveCollection> FindCollectionRef(std::string_view name) const;

  private:
    mutable std::mutex mutex_;  // guards collections_
    std::vector<CLiveCollection*> collections_;
};

// The process-wide collection list; it exists from its first use to the end of the process.
CLiveCollectionManager* GetLiveCollectionManager();
