// Live objects: the reference-counted items that lists and trees show (contacts, albums,
// pictures, transfers, pre-populated items, search results), each named by a GuidKey.
//
// Reference rules:
//   1. A new object is registered with exactly one CLiveObjectManager before it is added to a
//      collection; registration sets its count to 0.
//   2. Each collection entry holds one reference.
//   3. Every getter that hands an object out (GetAt, Lookup, GetObjects, a cursor's
//      GetObject) has taken a reference for the caller, who releases it.
//   4. The release that brings the count to 0 unregisters and deletes the object at once.
//      An object that was only registered (count 0) lives until it is added and removed
//      again, or until its manager goes.
//   5. An object may sit in several collections that share one manager; its count is then
//      the sum of their references.
//
// Container objects carry one record (a database row, or a record of the kind's own) that
// they own: SetData attaches a record while the object is still its maker's alone, the
// destructor frees it. Once the object is shared (registered with a manager or entered in a
// collection, so that a reader may hold it), its record is read-only to everyone for the rest
// of its life (GetData hands out a const record), also after it left its manager or its entry
// (a successor took its place, its collection let it go): a change makes a new object of the
// same kind carrying an edited copy and swaps it into the collection's entry
// (CLiveCollection::ChangeRecord), so whoever reads the old object keeps reading it as it was.
//
// Managers are counted too: whoever made one holds its first reference (a collection that owns
// it, the global collections' table), a collection that registers with it holds one, and every
// object it manages holds one from its first reference to its end. So a manager outlives
// every object it manages, on whatever thread the last of them is let go (a find-alike answer
// on a network thread, long after the sign-out that dropped the collection); it is deleted by
// its last release, never directly, and takes the objects that were only registered along.
//
// Threading: counts are atomic and may be changed on any thread; the manager's map has its
// own lock (taken after a collection's lock, never before one).
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "core/guid_key.h"

class CLiveObjectManager;

class CLiveObject {
  public:
    explicit CLiveObject(const GuidKey& key);
    virtual ~CLiveObject();
    CLiveObject(const CLiveObject&) = delete;
    CLiveObject& operator=(const CLiveObject&) = delete;

    const GuidKey& GetKey() const { return key_; }
    // The manager that registered the object; null before registration and after it ends.
    CLiveObjectManager* GetOwner() const { return owner_.load(std::memory_order_acquire); }

    // Takes one reference; returns the new count.
    int AddRef();
    // Drops one reference; at 0 the owner unregisters and deletes the object (an object
    // without an owner is deleted directly). A release at count 0 is refused and changes
    // nothing. Returns the new count.
    int Release();
    int GetRefCount() const { return refs_.load(std::memory_order_acquire); }
    // True from the object's registration or first collection entry on, for good: from then on
    // readers may hold it.
    bool IsShared() const { return shared_.load(std::memory_order_acquire); }

  private:
    friend class CLiveObjectManager;
    friend class CLiveCollection;

    void MarkShared() { shared_.store(true, std::memory_order_release); }

    std::atomic<CLiveObjectManager*> owner_{nullptr};
    // The manager whose reference the object holds while it is held itself: taken with its
    // first reference, dropped after it is deleted (or when it leaves that manager).
    std::atomic<CLiveObjectManager*> pinned_{nullptr};
    const GuidKey key_;
    std::atomic<int> refs_{0};
    std::atomic<bool> shared_{false};
};

// The registry that owns live objects by key. Counted (see above): made with one reference,
// its creator's, and deleted by the last Release.
class CLiveObjectManager {
  public:
    CLiveObjectManager();
    CLiveObjectManager(const CLiveObjectManager&) = delete;
    CLiveObjectManager& operator=(const CLiveObjectManager&) = delete;

    void AddRef();
    // The last reference deletes the manager and the objects still registered with it, which
    // nobody holds (each held one holds a reference of the manager).
    void Release();
    int GetRefCount() const { return refs_.load(std::memory_order_acquire); }

    // Enters the object under its key (a different object registered under the same key is
    // let go of by the map but keeps living), makes this its owner and sets its count to 0.
    void Register(CLiveObject* object);
    // Removes the object's entry (only if the entry is this object) and clears its owner.
    bool Unregister(CLiveObject* object);
    // Unregister, then delete.
    bool DestroyObject(CLiveObject* object);

    bool Contains(const GuidKey& key) const;
    std::size_t GetCount() const;

  protected:
    // Only the last Release deletes a manager.
    virtual ~CLiveObjectManager();

  private:
    std::atomic<int> refs_{1};  // the creator's
    mutable std::mutex mutex_;  // guards objects_
    std::map<GuidKey, CLiveObject*> objects_;
};

// One counted reference of something with AddRef and Release (a collection, an object
// manager), let go when the holder goes.
template <class T>
class CountedRef {
  public:
    CountedRef() = default;
    // Shares `counted`: takes a reference of its own.
    explicit CountedRef(T* counted) : counted_(counted) {
        if (counted_) counted_->AddRef();
    }
    // Takes over a reference the caller holds (a new one's first).
    static CountedRef Adopt(T* counted) {
        CountedRef ref;
        ref.counted_ = counted;
        return ref;
    }
    CountedRef(const CountedRef& other) : CountedRef(other.counted_) {}
    CountedRef(CountedRef&& other) noexcept : counted_(other.counted_) { other.counted_ = nullptr; }
    CountedRef& operator=(CountedRef other) noexcept {
        std::swap(counted_, other.counted_);
        return *this;
    }
    ~CountedRef() { reset(); }

    void reset() {
        if (T* held = std::exchange(counted_, nullptr)) held->Release();
    }
    // Hands the reference to the caller.
    T* Detach() { return std::exchange(counted_, nullptr); }
    T* get() const { return counted_; }
    T* operator->() const { return counted_; }
    T& operator*() const { return *counted_; }
    explicit operator bool() const { return counted_ != nullptr; }

  private:
    T* counted_ = nullptr;
};

// What a collection and a registering caller hold of an object manager.
using CLiveObjectManagerRef = CountedRef<CLiveObjectManager>;

// Releases one reference of each object, in order.
void ReleaseLiveObjects(const std::vector<CLiveObject*>& objects);

// Holds one reference of an object (adopting the one a getter took) and releases it.
template <class T>
class CLiveObjectPtr {
  public:
    CLiveObjectPtr() = default;
    explicit CLiveObjectPtr(T* adopted) : object_(adopted) {}
    CLiveObjectPtr(const CLiveObjectPtr& other) : object_(other.object_) {
        if (object_) object_->AddRef();
    }
    CLiveObjectPtr(CLiveObjectPtr&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    CLiveObjectPtr& operator=(CLiveObjectPtr other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    virtual ~CLiveObjectPtr() { Reset(); }

    T* Get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    void Reset(T* adopted = nullptr) {
        T* old = object_;
        object_ = adopted;
        if (old) old->Release();
    }

  private:
    T* object_ = nullptr;
};

// A live object carrying one owned record.
class CLiveContainerObject : public CLiveObject {
  public:
    explicit CLiveContainerObject(const GuidKey& key);
    ~CLiveContainerObject() override;

    // Attaches `record` (or nothing, for null), which the object now owns; the record
    // attached before is freed. Only for an object that is still its maker's alone (never
    // registered with a manager nor entered in a collection): a shared object's record is
    // never swapped under its readers, so there the call is refused (the record given is
    // freed), logged, and fatal in a debug build. A shared record changes through
    // CLiveCollection::ChangeRecord.
    template <class T>
    void SetData(T* record) {
        if (record) {
            AttachRecord(
                record, &typeid(T), [](void* p) { delete static_cast<T*>(p); }, CopierFor<T>);
        } else {
            AttachRecord(nullptr, nullptr, nullptr, nullptr);
        }
    }
    // The record, when one is attached as exactly a T; otherwise null. Read-only: other
    // threads may be reading it too.
    template <class T>
    const T* GetData() const {
        return record_type_ && *record_type_ == typeid(T) ? static_cast<const T*>(record_) : nullptr;
    }
    bool HasData() const { return record_ != nullptr; }

    // A new object of this kind and key, without a record, carrying whatever else the kind
    // carries (a thumbnail's rendition): the successor that takes this object's place when
    // its record changes. Null for a kind whose records never change.
    virtual CLiveContainerObject* NewOfKind() const { return nullptr; }

  protected:
    // Drops the record while the object stays (what it does depends on the kind). Not for
    // its users: readers on other threads may hold the record of a shared object.
    virtual void ReleaseData() = 0;

    // Frees the attached record, if any, and clears the pointer. For the destructor and for
    // a kind's own use before the object is shared.
    void FreeData();
    // ReleaseData's drop of the record, refused (as SetData is) once the object is shared.
    void DropRecord();
    // True, after the fault is reported (fatal in a debug build), when the object is shared:
    // a change of `what` would rewrite or free what its readers may be holding.
    bool RefusedAsShared(const char* what) const;

  private:
    friend class CLiveCollection;
    using Deleter = void (*)(void*);
    using Copier = void* (*)(const void*);

    template <class T>
    static void* CopyOf(const void* p) {
        const T& from = *static_cast<const T*>(p);
        if constexpr (std::is_copy_constructible_v<T>) {
            return new T(from);
        } else {
            auto* copy = new T;
            from.CopyTo(copy);
            return copy;
        }
    }
    template <class T>
    static constexpr Copier CopierFor = [] {
        if constexpr (std::is_copy_constructible_v<T> || requires(const T& from, T* to) { from.CopyTo(to); })
            return &CopyOf<T>;
        else
            return static_cast<Copier>(nullptr);
    }();

    void AttachRecord(void* record, const std::type_info* type, Deleter deleter, Copier copier);
    // A copy of the record, to be changed and attached to a successor; null without a record
    // of type `type` or when its kind cannot be copied.
    void* CopyRecord(const std::type_info& type) const;
    // Hands a copy made by `from`'s CopyRecord to this successor, which has no record yet.
    void AdoptRecord(void* record, const CLiveContainerObject& from);

    void* record_ = nullptr;
    const std::type_info* record_type_ = nullptr;
    Deleter deleter_ = nullptr;
    Copier copier_ = nullptr;
};

// Carries a contact row (CT_ContactBaseInfo).
class CLiveContactObject : public CLiveContainerObject {
  public:
    explicit CLiveContactObject(const GuidKey& key);
    ~CLiveContactObject() override;
    CLiveContainerObject* NewOfKind() const override { return new CLiveContactObject(GetKey()); }

  protected:
    void ReleaseData() override;
};

// Carries an album row (CT_AlbumInfo); counted process-wide.
class CLiveAlbumObject : public CLiveContainerObject {
  public:
    explicit CLiveAlbumObject(const GuidKey& key);
    ~CLiveAlbumObject() override;
    CLiveContainerObject* NewOfKind() const override { return new CLiveAlbumObject(GetKey()); }
    // Album objects that exist now.
    static int GetInstanceCount();

  protected:
    void ReleaseData() override;
};

// Carries a blocked-contact row (CT_BlockedContacts).
class CBlockedContactObject : public CLiveContainerObject {
  public:
    explicit CBlockedContactObject(const GuidKey& key);
    ~CBlockedContactObject() override;
    CLiveContainerObject* NewOfKind() const override { return new CBlockedContactObject(GetKey()); }

  protected:
    void ReleaseData() override;
};

// Carries a transfer row (CT_TrafficQueueAndProgress); counted process-wide.
class CLiveTrafficQueueAndProgressObject : public CLiveContainerObject {
  public:
    explicit CLiveTrafficQueueAndProgressObject(const GuidKey& key);
    ~CLiveTrafficQueueAndProgressObject() override;
    CLiveContainerObject* NewOfKind() const override {
        return new CLiveTrafficQueueAndProgressObject(GetKey());
    }
    // Transfer objects that exist now.
    static int GetInstanceCount();

  protected:
    void ReleaseData() override;
};

// A pre-populated item announced by the server; carries no record but fields of its own,
// set by the server-response handler while views read them (hence the lock).
class CLivePrePopObject : public CLiveContainerObject {
  public:
    explicit CLivePrePopObject(const GuidKey& key);
    ~CLivePrePopObject() override;

    std::string GetName() const;
    void SetName(const std::string& name);
    unsigned char GetFlag() const;
    void SetFlag(unsigned char flag);
    std::string GetLocalPath() const;
    void SetLocalPath(const std::string& path);
    std::string GetText() const;
    void SetText(const std::string& text);

  protected:
    void ReleaseData() override {}

  private:
    mutable std::mutex mutex_;  // guards the four fields
    std::string name_;
    unsigned char flag_ = 0;
    std::string local_path_;
    std::string text_;
};
