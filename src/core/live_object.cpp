/*
 * Counts references on shared objects and deletes an object when its last one goes, while managers
 * map keys to objects and are counted the same way. An object's first reference also takes one on
 * its manager, and the final Release gives it back only after the object has been deleted, so the
 * manager is still there to unregister it. Registration must come before the first reference,
 * because it resets the count to zero. Container objects add one type-erased record with its own
 * deleter and copier, which can be swapped only until the object is shared.
 */
#include "core/live_object.h"

#include <cstdio>
#include <cstdlib>

#include "core/log_window.h"

namespace {
// Atomic because constructors and destructors run on whichever thread makes an object or drops its
// last reference.
std::atomic<int> g_album_objects{0};
std::atomic<int> g_transfer_objects{0};
}  // namespace

CLiveObject::CLiveObject(const GuidKey& key) : key_(key) {}

CLiveObject::~CLiveObject() = default;

int CLiveObject::AddRef() {
    const int count = refs_.fetch_add(1, std::memory_order_relaxed) + 1;
    // The first reference pins the manager: it must outlive the object, whichever thread
    // lets the object go last.
    if (count == 1) {
        // Without an owner nothing is pinned, and the last Release then deletes the object
        // directly.
        if (CLiveObjectManager* owner = GetOwner()) {
            owner->AddRef();
            if (CLiveObjectManager* before = pinned_.exchange(owner, std::memory_order_acq_rel))
                before->Release();
        }
    }
    // This is the count as this call left it; another thread may have changed it since.
    return count;
}

int CLiveObject::Release() {
    int count = refs_.load(std::memory_order_relaxed);
    // A failed exchange reloads count, so the zero check runs again on every try. With count 2,
    // one caller stores 1 and returns 1; a second caller racing it retries with 1 and becomes the
    // one that destroys the object.
    do {
        // An unbalanced release must not push the count below 0 and delete the object
        // under a holder that registered it but never added it.
        if (count <= 0) return count;
    } while (
        !refs_.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel, std::memory_order_relaxed));
    if (count != 1) return count - 1;
    // Held until the object is gone: the owner is still there to unregister it.
    CLiveObjectManager* pinned = pinned_.exchange(nullptr, std::memory_order_acq_rel);
    // The pin was emptied just above, so Unregister, reached through DestroyObject, finds none to
    // drop and the manager stays alive during the call.
    if (CLiveObjectManager* owner = GetOwner()) {
        owner->DestroyObject(this);
    } else {
        delete this;
    }
    // The object is already deleted here, so only the local pointer may be used. This release may
    // delete the manager as well.
    if (pinned) pinned->Release();
    return 0;
}

CLiveObjectManager::CLiveObjectManager() = default;

CLiveObjectManager::~CLiveObjectManager() {
    // The entries move to a local map so that object destructors run without the lock held.
    std::map<GuidKey, CLiveObject*> left;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        left.swap(objects_);
    }
    for (auto& [key, object] : left) {
        // An object that is still held survives with no owner, and its own last Release then
        // deletes it directly.
        object->owner_.store(nullptr, std::memory_order_release);
        // Never added anywhere (a held one would have kept the manager): nobody else can
        // delete it.
        if (object->GetRefCount() == 0) delete object;
    }
}

void CLiveObjectManager::AddRef() {
    refs_.fetch_add(1, std::memory_order_relaxed);
}

void CLiveObjectManager::Release() {
    // fetch_sub returns the value before the subtraction, so the caller that sees 1 dropped the
    // last reference.
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void CLiveObjectManager::Register(CLiveObject* object) {
    if (!object) return;
    CLiveObjectManager* pinned = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // emplace leaves an existing entry alone. If another object has the key, it loses its
        // owner but keeps its count and its pin: with two holders left, it deletes itself on the
        // second release and then lets this manager go.
        auto [it, inserted] = objects_.emplace(object->GetKey(), object);
        if (!inserted && it->second != object) {
            it->second->owner_.store(nullptr, std::memory_order_release);
            it->second = object;
        }
        object->owner_.store(this, std::memory_order_release);
        object->MarkShared();
        object->refs_.store(0, std::memory_order_release);
        // Its count starts again: the next first reference pins this manager instead.
        pinned = object->pinned_.exchange(nullptr, std::memory_order_acq_rel);
    }
    // Done after the lock is gone, because the pin may name this very manager, and deleting it
    // would destroy a mutex still in use.
    if (pinned) pinned->Release();
}

bool CLiveObjectManager::Unregister(CLiveObject* object) {
    if (!object) return false;
    bool unpinned = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = objects_.find(object->GetKey());
        // The pointer is compared as well as the key, since a successor may have taken the entry;
        // erasing by key alone would drop the successor.
        if (it != objects_.end() && it->second == object) objects_.erase(it);
        object->owner_.store(nullptr, std::memory_order_release);
        // A held object that leaves this manager no longer needs it.
        CLiveObjectManager* expected = this;
        // Clears the pin only if it names this manager. A pin on another manager, or none, stays
        // as it is and nothing is released below.
        unpinned = object->pinned_.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    }
    // May be the last reference: nothing of this manager is touched after it.
    if (unpinned) Release();
    return true;
}

bool CLiveObjectManager::DestroyObject(CLiveObject* object) {
    if (!object) return false;
    // The count is not checked, so the caller must know that nobody holds the object. Unregister
    // may delete this manager, which is why only the object is touched afterwards.
    Unregister(object);
    delete object;
    return true;
}

bool CLiveObjectManager::Contains(const GuidKey& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return objects_.count(key) != 0;
}

std::size_t CLiveObjectManager::GetCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return objects_.size();
}

void ReleaseLiveObjects(const std::vector<CLiveObject*>& objects) {
    for (CLiveObject* object : objects) {
        // Null entries are skipped, and an object listed twice loses two references. The pointers
        // may dangle afterwards.
        if (object) object->Release();
    }
}

CLiveContainerObject::CLiveContainerObject(const GuidKey& key) : CLiveObject(key) {}

CLiveContainerObject::~CLiveContainerObject() {
    // Calls FreeData rather than DropRecord, which would refuse to free the record of a shared
    // object.
    FreeData();
}

bool CLiveContainerObject::RefusedAsShared(const char* what) const {
    // An object that left its manager or its entry (a successor took its place) is still
    // held by whoever read it before: shared once, shared for good.
    if (!IsShared()) return false;
    std::fprintf(stderr, "Fault: the %s of the shared object %s was replaced in place.\n", what,
                 GetKey().str().c_str());
    LogPrintf("Fault: the %s of the shared object %s was replaced in place.\n", what, GetKey().str().c_str());
#ifndef NDEBUG
    std::abort();
#endif
    return true;
}

void CLiveContainerObject::AttachRecord(void* record, const std::type_info* type, Deleter deleter,
                                        Copier copier) {
    // Attaching the same pointer again must stop here, or FreeData would free the record being
    // attached. Dropping when there is no record also ends here, so it is no fault even on a
    // shared object.
    if (record == record_) return;
    // Readers on other threads may hold the record that would be freed here.
    if (RefusedAsShared("record")) {
        if (record && deleter) deleter(record);
        return;
    }
    FreeData();
    record_ = record;
    record_type_ = type;
    deleter_ = deleter;
    copier_ = copier;
}

void* CLiveContainerObject::CopyRecord(const std::type_info& type) const {
    // The type must match exactly; a base class of the record's type does not count. The caller
    // owns the copy until it passes it to AdoptRecord.
    if (!record_ || !record_type_ || *record_type_ != type || !copier_) return nullptr;
    return copier_(record_);
}

void CLiveContainerObject::AdoptRecord(void* record, const CLiveContainerObject& from) {
    FreeData();
    record_ = record;
    // The copy has the same type as its source, so the source's deleter and copier fit it too.
    record_type_ = from.record_type_;
    deleter_ = from.deleter_;
    copier_ = from.copier_;
}

void CLiveContainerObject::DropRecord() {
    AttachRecord(nullptr, nullptr, nullptr, nullptr);
}

void CLiveContainerObject::FreeData() {
    // The fields are cleared before the deleter runs, so a second call finds nothing and cannot
    // free the record twice.
    void* record = record_;
    Deleter deleter = deleter_;
    record_ = nullptr;
    record_type_ = nullptr;
    deleter_ = nullptr;
    copier_ = nullptr;
    if (record && deleter) deleter(record);
}

CLiveContactObject::CLiveContactObject(const GuidKey& key) : CLiveContainerObject(key) {}
CLiveContactObject::~CLiveContactObject() = default;
void CLiveContactObject::ReleaseData() {
    DropRecord();
}

CLiveAlbumObject::CLiveAlbumObject(const GuidKey& key) : CLiveContainerObject(key) {
    ++g_album_objects;
}
CLiveAlbumObject::~CLiveAlbumObject() {
    --g_album_objects;
}
void CLiveAlbumObject::ReleaseData() {
    DropRecord();
}
int CLiveAlbumObject::GetInstanceCount() {
    return g_album_objects.load();
}

CBlockedContactObject::CBlockedContactObject(const GuidKey& key) : CLiveContainerObject(key) {}
CBlockedContactObject::~CBlockedContactObject() = default;
void CBlockedContactObject::ReleaseData() {
    DropRecord();
}

CLiveTrafficQueueAndProgressObject::CLiveTrafficQueueAndProgressObject(const GuidKey& key)
    : CLiveContainerObject(key) {
    ++g_transfer_objects;
}
CLiveTrafficQueueAndProgressObject::~CLiveTrafficQueueAndProgressObject() {
    --g_transfer_objects;
}
void CLiveTrafficQueueAndProgressObject::ReleaseData() {
    DropRecord();
}
int CLiveTrafficQueueAndProgressObject::GetInstanceCount() {
    return g_transfer_objects.load();
}

CLivePrePopObject::CLivePrePopObject(const GuidKey& key) : CLiveContainerObject(key) {}
CLivePrePopObject::~CLivePrePopObject() = default;

std::string CLivePrePopObject::GetName() const {
    // The string is copied under the lock, so the caller's copy stays intact when a setter runs
    // later. Each accessor locks for one field only; two calls in a row may see values from
    // different updates.
    std::lock_guard<std::mutex> lock(mutex_);
    return name_;
}
void CLivePrePopObject::SetName(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    name_ = name;
}
unsigned char CLivePrePopObject::GetFlag() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return flag_;
}
void CLivePrePopObject::SetFlag(unsigned char flag) {
    std::lock_guard<std::mutex> lock(mutex_);
    flag_ = flag;
}
std::string CLivePrePopObject::GetLocalPath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return local_path_;
}
void CLivePrePopObject::SetLocalPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    local_path_ = path;
}
std::string CLivePrePopObject::GetText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
}
void CLivePrePopObject::SetText(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    text_ = text;
}
