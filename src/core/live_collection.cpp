/*
 * Holds reference-counted objects in a display order and reports to event subscribers which
 * entries came, went or changed. The list gives the order, one map leads from index to list
 * position and another from key to index; they change together under one recursive mutex, and each
 * entry owns a reference to its object. A change is made under the lock and reported after it, or,
 * while the collection is not live, recorded until SetLive sends it. CBaseCollection adds an
 * object manager, and a process-wide manager finds collections by name.
 */
#include "core/live_collection.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <typeinfo>

#include "core/log_window.h"

#include "platform/ascii.h"

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

}  // namespace

// ---- cursors (their positions are guarded by the collection's lock) ----

bool CLiveCollectionCursor::MoveFirst() {
    Lock lock(collection_->mutex_);
    if (collection_->order_.empty()) return false;
    position_ = collection_->order_.begin();
    return true;
}

bool CLiveCollectionCursor::MoveLast() {
    Lock lock(collection_->mutex_);
    if (collection_->order_.empty()) return false;
    position_ = std::prev(collection_->order_.end());
    return true;
}

bool CLiveCollectionCursor::MoveNext() {
    Lock lock(collection_->mutex_);
    if (position_ == collection_->order_.end()) return false;
    auto next = std::next(position_);
    // Stops on the last entry instead of stepping to end(), so the cursor still has an entry after
    // a loop that ran until false.
    if (next == collection_->order_.end()) return false;
    position_ = next;
    return true;
}

bool CLiveCollectionCursor::MovePrev() {
    Lock lock(collection_->mutex_);
    if (position_ == collection_->order_.end() || position_ == collection_->order_.begin()) return false;
    --position_;
    return true;
}

bool CLiveCollectionCursor::GetObject(CLiveObject** out) const {
    Lock lock(collection_->mutex_);
    if (position_ == collection_->order_.end()) return false;
    // Counted while the lock is held: after it, another thread could remove the entry and drop the
    // last reference. The caller releases it.
    position_->first->AddRef();
    *out = position_->first;
    return true;
}

int CLiveCollectionCursor::GetIndex() const {
    Lock lock(collection_->mutex_);
    return position_ == collection_->order_.end() ? 0 : position_->second;
}

// ---- CLiveCollection ----

CLiveCollection::CLiveCollection(std::string_view name)
    : CLiveEvent(("CLiveCollection: " + std::string(name)).c_str()), id_(GuidKey::FromText(name)) {
    GetLiveCollectionManager()->Add(this);
}

CLiveCollection::~CLiveCollection() {
    // Unlisted before the last emptying, so that look-ups by name stop handing it out.
    GetLiveCollectionManager()->Remove(this);
    // 0: the last Release; 1: its only holder deleted it. More: deleted under a view or
    // queued work that will still report to it.
    const int held = refs_.load(std::memory_order_acquire);
    if (held > 1) {
        // Also on the standard error: the log may have no reader, and what follows is memory
        // written after it was freed.
        std::fprintf(stderr, "Fault: the collection %s was deleted while %d other holders still had it.\n",
                     id_.str().c_str(), held - 1);
        LogPrintf("Fault: the collection %s was deleted while %d other holders still had it.\n",
                  id_.str().c_str(), held - 1);
#ifndef NDEBUG
        std::abort();
#endif
    }
    RemoveAll();
}

int CLiveCollection::AddRef() {
    return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
}

int CLiveCollection::Release() {
    // acq_rel lets the deleting thread see what other holders wrote before their Release. `left`
    // is a local, so returning it after the delete touches no member.
    const int left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

void CLiveCollection::Retire() {
    GetLiveCollectionManager()->Remove(this);
    Release();
}

bool CLiveCollection::TryAddRef() {
    int held = refs_.load(std::memory_order_acquire);
    while (held > 0) {
        // A failed exchange reloads `held`, so a count that another thread took to 0 in between
        // ends the loop and a collection about to be deleted is not revived.
        if (refs_.compare_exchange_weak(held, held + 1, std::memory_order_acq_rel)) return true;
    }
    return false;
}

// Builds [notice, count, index...]: kAdded for entries 4 and 7 becomes [kAdded, 2, 4, 7], hence
// the two extra places; kReset goes alone. Called after mutex_ is let go, so delivery does not
// keep other threads out.
void CLiveCollection::FireNotice(Notice notice, const std::vector<int>& indexes, int target_id) {
    ArgList list;
    if (notice != kReset) list.Reserve(indexes.size() + 2);
    list.Push(static_cast<std::intptr_t>(notice));
    if (notice != kReset) {
        list.Push(static_cast<std::intptr_t>(indexes.size()));
        for (int index : indexes) list.Push(index);
    }
    Fire(list, target_id);
}

// Appends without looking for the key: an object whose key is already held gets a second entry,
// and by_key_ then names the newer one. The entry takes its own reference; the caller keeps
// theirs.
int CLiveCollection::Add(CLiveObject* object) {
    if (!object) return 0;
    int index = 0;
    bool live = false;
    {
        Lock lock(mutex_);
        index = next_index_++;
        auto position = order_.insert(order_.end(), {object, index});
        by_index_.emplace(index, position);
        by_key_[object->GetKey()] = index;
        object->MarkShared();
        object->AddRef();
        // Read under the same lock as the insertion, so the change is either recorded for SetLive
        // or sent below, not both.
        live = live_;
        if (!live) pending_added_.push_back(index);
    }
    if (live) FireNotice(kAdded, {index});
    return index;
}

// With the key held, `replace` puts the object into the old entry, which keeps its index and place
// in the order; without `replace` nothing changes and the result is 0. A key not held gets a new
// entry at the end. `manager` may be null.
int CLiveCollection::PlaceEntry(CLiveObject* object, CLiveObjectManager* manager, bool replace) {
    CLiveObject* old = nullptr;
    Notice notice = kAdded;
    int index = 0;
    bool live = false;
    {
        Lock lock(mutex_);
        auto key_it = by_key_.find(object->GetKey());
        auto index_it = key_it == by_key_.end() ? by_index_.end() : by_index_.find(key_it->second);
        if (index_it != by_index_.end()) {
            index = key_it->second;
            if (!replace || index_it->second->first == object) return replace ? index : 0;
            // Registered under the lock: a second placer of the key waits here, so it finds
            // this entry instead of adding a second one, and the manager's map keeps the object
            // the entry holds.
            if (manager) manager->Register(object);
            old = index_it->second->first;
            index_it->second->first = object;
            notice = kChanged;
        } else {
            if (manager) manager->Register(object);
            index = next_index_++;
            auto position = order_.insert(order_.end(), {object, index});
            by_index_.emplace(index, position);
            by_key_[object->GetKey()] = index;
        }
        object->MarkShared();
        object->AddRef();
        live = live_;
        if (!live) {
            if (notice == kAdded) {
                pending_added_.push_back(index);
            } else {
                pending_changed_.push_back(index);
                pending_hints_.push_back(0);
            }
        }
    }
    if (old) old->Release();
    if (live) FireNotice(notice, {index});
    return index;
}

bool CLiveCollection::Remove(const GuidKey& key) {
    CLiveObject* object = nullptr;
    int index = 0;
    bool live = false;
    {
        Lock lock(mutex_);
        auto key_it = by_key_.find(key);
        if (key_it == by_key_.end()) return false;
        index = key_it->second;
        auto index_it = by_index_.find(index);
        if (index_it == by_index_.end()) return false;
        auto position = index_it->second;
        // Cursors leave the entry before it is erased, since erasing invalidates their iterator.
        // With A, B, C: a cursor on B goes to C, one on C goes back to B, and one on a sole entry
        // gets end().
        for (auto& cursor : cursors_) {
            if (cursor->position_ != position) continue;
            auto next = std::next(position);
            if (next != order_.end()) {
                cursor->position_ = next;
            } else if (position != order_.begin()) {
                cursor->position_ = std::prev(position);
            } else {
                cursor->position_ = order_.end();
            }
        }
        object = position->first;
        order_.erase(position);
        by_index_.erase(index_it);
        by_key_.erase(key_it);
        live = live_;
        if (!live) pending_removed_.push_back(index);
    }
    // The entry's reference goes after the lock: the object may be deleted now, and its
    // destructor is none of the collection's business.
    object->Release();
    if (live) FireNotice(kRemoved, {index});
    return true;
}

// Gathers from by_index_, which also holds entries whose key a later Add took over, so their
// references are released too. The notice does not depend on live_ and goes out for an empty
// collection as well, with count 0.
void CLiveCollection::RemoveAll() {
    std::vector<int> indexes;
    std::vector<CLiveObject*> objects;
    {
        Lock lock(mutex_);
        indexes.reserve(by_index_.size());
        objects.reserve(by_index_.size());
        for (const auto& [index, position] : by_index_) {
            indexes.push_back(index);
            objects.push_back(position->first);
        }
        by_index_.clear();
        by_key_.clear();
        order_.clear();
        for (auto& cursor : cursors_) cursor->position_ = order_.end();
    }
    ReleaseLiveObjects(objects);  // in ascending index order
    FireNotice(kRemoved, indexes);
}

namespace {

template <typename Container>
void EraseFirst(Container* c, std::size_t n) {
    auto end = c->begin();
    for (std::size_t k = 0; k < n && end != c->end(); ++k) ++end;
    c->erase(c->begin(), end);
}

}  // namespace

// Frees the nodes in portions, to spread the cost of a large removal. Five entries with n = 2
// leave 3, 1 and 0, so the third call answers true; n = 0 makes no progress. The objects
// themselves are not released here.
bool CLiveCollection::RemovedEntries::FreeSome(std::size_t n) {
    EraseFirst(&by_index_, n);
    EraseFirst(&by_key_, n);
    EraseFirst(&order_, n);
    return by_index_.empty() && by_key_.empty() && order_.empty();
}

void CLiveCollection::RemoveEach(std::vector<CLiveObject*>* taken) {
    RemoveEach(taken, nullptr);
}

// With `taken`, the entries' references pass to the caller, who must release them; otherwise they
// are released here. With `entries`, the container nodes move out too, so that they can be freed
// through FreeSome, outside the lock.
void CLiveCollection::RemoveEach(std::vector<CLiveObject*>* taken, RemovedEntries* entries) {
    std::vector<int> indexes;
    std::vector<CLiveObject*> objects;
    bool live = false;
    {
        Lock lock(mutex_);
        indexes.reserve(order_.size());
        objects.reserve(order_.size());
        for (const auto& [object, index] : order_) {
            indexes.push_back(index);
            objects.push_back(object);
        }
        if (entries) {
            // Moved out whole (added to what `entries` holds already); the collection is left
            // with empty ones.
            if (entries->by_index_.empty())
                entries->by_index_.swap(by_index_);
            else
                entries->by_index_.merge(by_index_);
            if (entries->by_key_.empty())
                entries->by_key_.swap(by_key_);
            else
                entries->by_key_.merge(by_key_);
            entries->order_.splice(entries->order_.end(), order_);
        }
        // merge leaves behind the keys that `entries` already holds, so the maps may still have
        // something to clear.
        by_index_.clear();
        by_key_.clear();
        order_.clear();
        for (auto& cursor : cursors_) cursor->position_ = order_.end();
        live = live_;
        if (!live) pending_removed_.insert(pending_removed_.end(), indexes.begin(), indexes.end());
    }
    if (taken) {
        taken->insert(taken->end(), objects.begin(), objects.end());
    } else {
        ReleaseLiveObjects(objects);
    }
    if (live && !indexes.empty()) FireNotice(kRemoved, indexes);
}

// Puts the object that `successor` returns into the key's entry, keeping index and place. The
// successor runs under the lock, so it must not wait for a thread that needs this collection. Null
// refuses and the old object means no change; neither sends a notice. `found` is set to true but
// not to false, so the caller initialises it.
CLiveObject* CLiveCollection::SwapEntry(const GuidKey& key,
                                        const std::function<CLiveObject*(CLiveObject*)>& successor,
                                        std::intptr_t hint, bool* found) {
    CLiveObject* old = nullptr;
    CLiveObject* next = nullptr;
    int index = 0;
    bool live = false;
    {
        Lock lock(mutex_);
        auto key_it = by_key_.find(key);
        if (key_it == by_key_.end()) return nullptr;
        index = key_it->second;
        auto index_it = by_index_.find(index);
        if (index_it == by_index_.end()) return nullptr;
        if (found) *found = true;
        old = index_it->second->first;
        next = successor(old);
        if (!next || next == old) return next;
        index_it->second->first = next;
        next->MarkShared();
        next->AddRef();
        live = live_;
        if (!live) {
            pending_changed_.push_back(index);
            pending_hints_.push_back(hint);
        }
    }
    old->Release();
    if (live) FireNotice(kChanged, {index});
    return next;
}

// True when the key has an entry, even if it already holds this object. An unknown key is not
// added, and no manager is told, unlike in CBaseCollection::ReplaceObject.
bool CLiveCollection::Replace(CLiveObject* object) {
    if (!object) return false;
    bool found = false;
    SwapEntry(
        object->GetKey(), [object](CLiveObject*) { return object; }, 0, &found);
    return found;
}

// Edits by copy: a new object of the same kind adopts a copy of the record, `edit` changes that
// copy, and only then does the new object take the entry. Null when the key is unknown, the object
// is no container, no successor or copy can be made, or `edit` refuses; otherwise the caller must
// release the result.
CLiveContainerObject* CLiveCollection::RenewEntry(const GuidKey& key, const std::type_info& type,
                                                  const std::function<bool(void*)>& edit,
                                                  std::intptr_t hint) {
    CLiveContainerObject* renewed = nullptr;
    SwapEntry(
        key,
        [&](CLiveObject* old) -> CLiveObject* {
            auto* container = dynamic_cast<CLiveContainerObject*>(old);
            if (!container) return nullptr;
            // A kind without successors (or whose successor would be another kind) keeps its
            // record as it is.
            std::unique_ptr<CLiveContainerObject> next(container->NewOfKind());
            if (!next || typeid(*next) != typeid(*container)) return nullptr;
            void* copy = container->CopyRecord(type);
            if (!copy) return nullptr;
            next->AdoptRecord(copy, *container);
            // A refusal destroys `next` before it is registered or placed, so entry and manager
            // keep the old object.
            if (!edit(next->record_)) return nullptr;
            // The successor takes the old object's place with its manager too.
            if (CLiveObjectManager* owner = old->GetOwner()) owner->Register(next.get());
            // One reference for the caller, taken before the entry's, so that the successor
            // cannot go before the caller has it.
            next->AddRef();
            renewed = next.release();
            return renewed;
        },
        hint);
    return renewed;
}

bool CLiveCollection::NotifyChanged(const GuidKey& key, std::intptr_t hint) {
    int index = 0;
    bool live = false;
    {
        Lock lock(mutex_);
        auto it = by_key_.find(key);
        if (it == by_key_.end()) return false;
        index = it->second;
        live = live_;
        if (!live) {
            pending_changed_.push_back(index);
            pending_hints_.push_back(hint);
        }
    }
    if (live) FireNotice(kChanged, {index});
    return true;
}

// Going live sends the recorded indexes as at most three notices. Adding 5 and 6 and removing 5
// beforehand gives added [5, 6], then removed [5], so a receiver may find no entry for an index
// reported as added.
void CLiveCollection::SetLive(bool live) {
    std::vector<int> added, removed, changed;
    {
        // The flag changes under the lock, so that no live notice of a newer change can
        // overtake the changes recorded before it.
        Lock lock(mutex_);
        if (live_ == live) return;
        live_ = live;
        if (!live) return;
        added.swap(pending_added_);
        removed.swap(pending_removed_);
        changed.swap(pending_changed_);
        pending_hints_.clear();
    }
    if (!added.empty()) FireNotice(kAdded, added);
    if (!removed.empty()) FireNotice(kRemoved, removed);
    if (!changed.empty()) FireNotice(kChanged, changed);
}

bool CLiveCollection::IsLive() const {
    Lock lock(mutex_);
    return live_;
}

void CLiveCollection::NotifyReset() {
    FireNotice(kReset, {});
}

// Reports the present entries, in display order, as added, passing `subscription_id` to Fire as
// the target. It does not depend on live_, and an empty collection sends nothing.
void CLiveCollection::NotifyAllAdded(int subscription_id) {
    std::vector<int> indexes;
    GetIndexes(&indexes);
    if (!indexes.empty()) FireNotice(kAdded, indexes, subscription_id);
}

int CLiveCollection::GetCount() const {
    Lock lock(mutex_);
    return static_cast<int>(by_index_.size());
}

void CLiveCollection::GetId(GuidKey* out) const {
    *out = id_;
}

int CLiveCollection::FindIndex(const GuidKey& key) const {
    Lock lock(mutex_);
    auto it = by_key_.find(key);
    return it == by_key_.end() ? 0 : it->second;
}

bool CLiveCollection::GetAt(int index, CLiveObject** out) const {
    Lock lock(mutex_);
    auto it = by_index_.find(index);
    if (it == by_index_.end()) return false;
    it->second->first->AddRef();
    *out = it->second->first;
    return true;
}

// Tries the neighbour of the last hit before searching, which makes ascending runs cheap. With
// entries 3, 4, 5, 7 and a request for 3, 4, 7: 3 is searched, 4 is the neighbour, and 7 is
// searched because the neighbour is 5. Found objects carry a reference for the caller; unknown
// indexes give null.
void CLiveCollection::GetAtEach(const int* indexes, std::size_t count, CLiveObject** out) const {
    Lock lock(mutex_);
    auto last = by_index_.end();
    for (std::size_t i = 0; i < count; ++i) {
        auto it = last;
        if (it != by_index_.end()) ++it;
        if (it == by_index_.end() || it->first != indexes[i]) it = by_index_.find(indexes[i]);
        if (it == by_index_.end()) {
            out[i] = nullptr;
            continue;
        }
        last = it;
        it->second->first->AddRef();
        out[i] = it->second->first;
    }
}

// One lock spans both steps, so the entry cannot go between finding its index and fetching it; the
// mutex is recursive, so the nested calls may take it again.
bool CLiveCollection::Lookup(const GuidKey& key, CLiveObject** out) const {
    Lock lock(mutex_);
    int index = FindIndex(key);
    return index != 0 && GetAt(index, out);
}

void CLiveCollection::GetIndexes(std::vector<int>* out) const {
    Lock lock(mutex_);
    out->clear();
    out->reserve(order_.size());
    for (const auto& entry : order_) out->push_back(entry.second);
}

// Count first, then the indexes in display order: entries 3 and 8 give [2, 3, 8], an empty
// collection [0].
std::vector<int> CLiveCollection::GetIdArray() const {
    Lock lock(mutex_);
    std::vector<int> ids;
    ids.reserve(order_.size() + 1);
    ids.push_back(static_cast<int>(order_.size()));
    for (const auto& entry : order_) ids.push_back(entry.second);
    return ids;
}

void CLiveCollection::GetKeys(std::vector<GuidKey>* out) const {
    GetFirstKeys(out, GetCount());
}

void CLiveCollection::GetFirstKeys(std::vector<GuidKey>* out, int n) const {
    Lock lock(mutex_);
    out->clear();
    for (const auto& entry : order_) {
        if (static_cast<int>(out->size()) >= n) break;
        out->push_back(entry.first->GetKey());
    }
}

// Each pointer carries a reference the caller must release; pointers already in `out` are dropped
// without a release.
void CLiveCollection::CollectObjects(std::vector<CLiveObject*>* out) const {
    Lock lock(mutex_);
    out->clear();
    out->reserve(order_.size());
    for (const auto& entry : order_) {
        entry.first->AddRef();
        out->push_back(entry.first);
    }
}

// Stores the callback without sorting: the order changes at the next Resort, and entries added
// after that go to the end again.
void CLiveCollection::SetSortCallback(LiveSortCallback callback, std::intptr_t user_data) {
    Lock lock(mutex_);
    sort_callback_ = callback;
    sort_user_data_ = user_data;
}

void CLiveCollection::Resort() {
    Lock lock(mutex_);
    if (!sort_callback_) return;
    // std::list::sort is a stable merge that moves nodes, not values: every cursor stays on
    // its entry, and a callback that is not a consistent order cannot make it misbehave.
    order_.sort([](const auto& x, const auto& y) { return x.second < y.second; });
    const LiveSortCallback callback = sort_callback_;
    const std::intptr_t user_data = sort_user_data_;
    // The sort by index above restored the order of adding, and entries the callback finds equal
    // keep it, whatever earlier sorts did. A result above 0 puts the first argument ahead. The
    // callback runs under the lock.
    order_.sort([&](const auto& b, const auto& a) { return callback(b.first, a.first, user_data) > 0; });
}

// The collection owns the cursor; the pointer is good until CloseCursor or the collection's end.
// An unknown index gives null.
CLiveCollectionCursor* CLiveCollection::OpenCursor(int index) {
    Lock lock(mutex_);
    auto it = by_index_.find(index);
    if (it == by_index_.end()) return nullptr;
    cursors_.push_back(std::unique_ptr<CLiveCollectionCursor>(new CLiveCollectionCursor(this, it->second)));
    return cursors_.back().get();
}

void CLiveCollection::CloseCursor(CLiveCollectionCursor* cursor) {
    Lock lock(mutex_);
    cursors_.remove_if([&](const auto& c) { return c.get() == cursor; });
}

// ---- CBaseCollection ----

CBaseCollection::CBaseCollection(std::string_view name) : CLiveCollection(name) {}

// The entries still held go with the base's emptying; each pins the manager until it goes.
CBaseCollection::~CBaseCollection() {
    SetManager(nullptr, false);
}

// With `owns`, the caller's reference passes to the collection, as for the new manager in
// CSelfManagedCollection::Create.
void CBaseCollection::SetManager(CLiveObjectManager* manager, bool owns) {
    CLiveObjectManagerRef next =
        owns ? CLiveObjectManagerRef::Adopt(manager) : CLiveObjectManagerRef(manager);
    {
        std::lock_guard<std::mutex> lock(manager_mutex_);
        std::swap(manager_, next);
    }
    // The one set before is let go of here, outside the lock.
}

// The local reference keeps the manager alive if another thread calls SetManager meanwhile. -1
// means a null object or no manager; otherwise the result is the new entry's index.
int CBaseCollection::AddObject(CLiveObject* object) {
    const CLiveObjectManagerRef manager = GetManager();
    if (!object || !manager) return -1;
    manager->Register(object);
    return Add(object);
}

int CBaseCollection::ReplaceObject(CLiveObject* object) {
    const CLiveObjectManagerRef manager = GetManager();
    if (!object || !manager) return -1;
    return PlaceEntry(object, manager.get(), true);
}

// 0 when the key already has an entry: the object is then neither registered nor added.
int CBaseCollection::AddObjectIfAbsent(CLiveObject* object) {
    const CLiveObjectManagerRef manager = GetManager();
    if (!object || !manager) return -1;
    return PlaceEntry(object, manager.get(), false);
}

// Needs no manager: the object is listed without being registered.
int CBaseCollection::AddIfNotNull(CLiveObject* object) {
    if (!object) return -1;
    return Add(object);
}

// An object without an owner is turned down before the filter is asked.
bool CBaseCollection::Check(CLiveObject* object, const core::ILiveObjectFilter* filter) const {
    return object && filter && object->GetOwner() && filter->IsActive() && filter->Accepts(object);
}

CLiveObjectManagerRef CBaseCollection::GetManager() const {
    std::lock_guard<std::mutex> lock(manager_mutex_);
    return manager_;
}

// ---- CSelfManagedCollection ----

CSelfManagedCollection::CSelfManagedCollection(std::string_view name) : CBaseCollection(name) {}

CSelfManagedCollection* CSelfManagedCollection::Create(std::string_view name) {
    auto* collection = new CSelfManagedCollection(name);
    collection->SetManager(new CLiveObjectManager(), true);
    return collection;
}

CSelfManagedCollection::~CSelfManagedCollection() {
    // Empties while the manager is still set; CBaseCollection's destructor lets go of it next.
    RemoveAll();
}

// ---- CLiveCollectionManager ----

CLiveCollectionManager::CLiveCollectionManager() = default;
CLiveCollectionManager::~CLiveCollectionManager() = default;

void CLiveCollectionManager::Add(CLiveCollection* collection) {
    std::lock_guard<std::mutex> lock(mutex_);
    collections_.push_back(collection);
}

// A collection not listed is no error: after Retire, the destructor calls this a second time.
void CLiveCollectionManager::Remove(CLiveCollection* collection) {
    std::lock_guard<std::mutex> lock(mutex_);
    collections_.erase(std::remove(collections_.begin(), collections_.end(), collection), collections_.end());
}

// The pointer carries no reference, so it is good only while someone else holds the collection. Of
// several with the same name, the first created wins.
CLiveCollection* CLiveCollectionManager::FindCollection(std::string_view name,
                                                        core::WindowThreadToken) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (CLiveCollection* collection : collections_) {
        if (platform::EqualsNoCase(collection->GetId().view(), name)) return collection;
    }
    return nullptr;
}

// A collection's destructor must pass Remove, which waits for this mutex, so a listed one can
// still be read during the scan. If TryAddRef refuses, the scan goes on to the next of that name;
// Adopt takes over the reference just counted.
CollectionRef<CLiveCollection> CLiveCollectionManager::FindCollectionRef(std::string_view name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (CLiveCollection* collection : collections_) {
        // One whose last reference has gone is still listed until its destructor runs.
        if (platform::EqualsNoCase(collection->GetId().view(), name) && collection->TryAddRef())
            return CollectionRef<CLiveCollection>::Adopt(collection);
    }
    return {};
}

// A local static is built once, on the first call, even when threads race for it. The collection
// constructor calls this, so the manager outlives a collection that is itself static.
CLiveCollectionManager* GetLiveCollectionManager() {
    static CLiveCollectionManager manager;
    return &manager;
}
