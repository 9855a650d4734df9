/*
 * Checks who keeps a live object alive and when it goes. Objects come from plain new and are
 * handed to a manager, which registers them by key without taking a reference, or to a collection,
 * which holds one reference per entry. Lookups, AddRef and the pointer wrapper add further
 * references, and the release that brings the count from one to zero deletes the object and its
 * registry entry. Since a deleted object can't be asked anything, the tests watch an outside
 * counter that destructors raise. The container tests add an attached record, which may be swapped
 * while its maker alone can reach the object.
 */
#include "core/live_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "core/live_collection.h"
#include "live_test_support.h"

namespace {

// Raises the caller's tally on destruction, so a test can see when a record is freed. The
// destructor is virtual because an OtherRow may be deleted through a Row pointer, and it still
// counts once.
struct Row {
    explicit Row(std::atomic<int>* freed) : freed(freed) {}
    virtual ~Row() { ++*freed; }
    std::atomic<int>* freed;
};
// Although this derives from Row, an attached OtherRow is not returned by GetData<Row>(): the
// lookup goes by the attached type, not by its bases.
struct OtherRow : Row {
    using Row::Row;
};

TEST(LiveObject, TheLastReleaseUnregistersAndDeletes) {
    // Declared ahead of the collection so that it outlives it: locals are destroyed in reverse
    // order, and probes write to this counter as they die.
    std::atomic<int> deleted{0};
    CBaseCollection albums("A");
    auto* manager = new CLiveObjectManager();
    albums.SetManager(manager, true);
    auto* object = new ProbeObject(1, &deleted);
    EXPECT_EQ(albums.AddObject(object), 1);
    EXPECT_EQ(object->GetOwner(), manager);
    // A new object starts at zero references, so the collection's own is the sole one here and the
    // test has none to give back.
    EXPECT_EQ(object->GetRefCount(), 1);
    EXPECT_TRUE(manager->Contains(TestKey(1)));

    // Takes the count from 1 to 0 and so deletes the object; from here on the pointer dangles and
    // the checks go by counter and key.
    EXPECT_TRUE(albums.Remove(TestKey(1)));
    EXPECT_EQ(deleted, 1);
    EXPECT_FALSE(manager->Contains(TestKey(1)));
}

TEST(LiveObject, CollectionsSharingAManagerEachHoldOneReference) {
    std::atomic<int> deleted{0};
    auto* manager = new CLiveObjectManager();
    CBaseCollection local("L"), choosers("C");
    local.SetManager(manager, true);
    choosers.SetManager(manager, false);
    auto* object = new ProbeObject(1, &deleted);
    local.AddObject(object);
    choosers.AddIfNotNull(object);
    // One reference per collection, 1 + 1 = 2; the manager they share adds none. The two removals
    // below then step through 1 to 0.
    EXPECT_EQ(object->GetRefCount(), 2);

    local.Remove(TestKey(1));
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(object->GetRefCount(), 1);
    choosers.Remove(TestKey(1));
    EXPECT_EQ(deleted, 1);
}

TEST(LiveObject, AReaderKeepsTheObjectAlivePastItsRemoval) {
    std::atomic<int> deleted{0};
    CSelfManagedCollection* c = CSelfManagedCollection::Create("S");
    c->AddObject(new ProbeObject(1, &deleted));
    CLiveObject* held = nullptr;
    // Position 1 is the first entry, and GetAt hands out a reference that the caller must release.
    // That makes two, so the removal below leaves one.
    ASSERT_TRUE(c->GetAt(1, &held));
    c->Remove(TestKey(1));
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(held->GetKey(), TestKey(1));
    // Release returns the count that remains. At 0 the object is already gone, so held must not be
    // used again.
    EXPECT_EQ(held->Release(), 0);
    EXPECT_EQ(deleted, 1);
    delete c;
}

TEST(LiveObject, AnUnbalancedReleaseDeletesNothing) {
    std::atomic<int> deleted{0};
    auto* manager = new CLiveObjectManager();
    auto* object = new ProbeObject(1, &deleted);
    manager->Register(object);
    // Deletion hangs on the step from 1 to 0. With the count already at 0 there is no such step,
    // while the AddRef and Release pair below goes 0, 1, 0 and does delete.
    EXPECT_EQ(object->Release(), 0);  // registered, never added
    EXPECT_EQ(deleted, 0);
    EXPECT_TRUE(manager->Contains(TestKey(1)));
    object->AddRef();
    object->Release();
    EXPECT_EQ(deleted, 1);
    manager->Release();
}

// The owner lets its manager go (a sign-out) while a worker still holds an object: the manager
// lives on until that object is released, then goes and takes the objects only registered.
TEST(LiveObject, AManagerLivesUntilTheLastObjectItManagesIsReleased) {
    std::atomic<int> deleted{0};
    auto* idle = new ProbeObject(1, &deleted);  // registered only
    auto* held = new ProbeObject(2, &deleted);  // a worker still holds it
    auto* manager = new CLiveObjectManager();
    manager->Register(idle);
    manager->Register(held);
    // The held object now counts 1 and the idle one stays at 0. This one reference is what keeps
    // the manager going after its owner releases it.
    held->AddRef();
    manager->Release();
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(held->GetOwner(), manager);
    EXPECT_TRUE(manager->Contains(TestKey(2)));
    // Ends three lives at once: the held object, then its manager, and with that the idle object,
    // hence a tally of 2. None of the three pointers may be used afterwards.
    held->Release();
    EXPECT_EQ(deleted, 2);
}

TEST(LiveObject, ReplacingAnObjectOfTheSameKeyKeepsTheRegistryRight) {
    std::atomic<int> deleted{0};
    auto* manager = new CLiveObjectManager();
    auto* first = new ProbeObject(1, &deleted);
    auto* second = new ProbeObject(1, &deleted);
    manager->Register(first);
    first->AddRef();
    // Both objects carry key 1, so this entry takes over from the first object's, which lives on
    // through the reference taken above.
    manager->Register(second);
    first->Release();  // deleting the first must not drop the second's entry
    EXPECT_EQ(deleted, 1);
    EXPECT_TRUE(manager->Contains(TestKey(1)));
    second->AddRef();
    second->Release();
    EXPECT_FALSE(manager->Contains(TestKey(1)));
    manager->Release();
}

TEST(LiveContainerObject, RecordsAreOwnedFreedOnceAndReadByTheirType) {
    std::atomic<int> freed{0};
    auto* contact = new CLiveContactObject(TestKey(1));
    EXPECT_FALSE(contact->HasData());
    contact->SetData(new Row(&freed));
    ASSERT_NE(contact->GetData<Row>(), nullptr);
    EXPECT_EQ(contact->GetData<OtherRow>(), nullptr);  // not what was attached

    contact->SetData(new OtherRow(&freed));  // replacing frees the previous record
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(contact->GetData<Row>(), nullptr);
    EXPECT_NE(contact->GetData<OtherRow>(), nullptr);

    // The type is spelled out because nullptr gives the template nothing to deduce it from.
    contact->SetData<Row>(nullptr);  // dropped while the object is its maker's alone
    EXPECT_EQ(freed, 2);
    EXPECT_FALSE(contact->HasData());

    contact->SetData(new Row(&freed));
    // Goes 0, 1, 0 to trigger deletion. The tally of 3 is the replaced Row, the dropped OtherRow
    // and this last Row.
    contact->AddRef();
    contact->Release();  // no owner: deleted directly, with its record
    EXPECT_EQ(freed, 3);
}

// Whichever way an object came within readers' reach, its record stays as they read it: SetData
// is refused (the fault is fatal in a debug build) and the record given is freed.
std::atomic<int> g_offered_rows_freed{0};

// Tries to swap the record of an object that readers may reach. A build with NDEBUG compares the
// record pointer before and after; other builds expect the process to die, which a death test runs
// in a child, so the object in the parent is left as it was.
void ExpectRecordKept(CLiveContainerObject* object, const std::string& how) {
#ifdef NDEBUG
    const Row* before = object->GetData<Row>();
    // The tally is global and grows from one call to the next, so the check is for a rise of one
    // over this snapshot, not for a fixed number.
    const int freed = g_offered_rows_freed;
    object->SetData(new Row(&g_offered_rows_freed));
    EXPECT_EQ(object->GetData<Row>(), before) << how;
    EXPECT_EQ(g_offered_rows_freed, freed + 1) << how << ": the record given is freed";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(object->SetData(new Row(&g_offered_rows_freed)), "was replaced in place") << how;
#endif
}

TEST(LiveContainerObject, ARecordThatReadersMayHoldIsNeverReplaced) {
    std::atomic<int> freed{0};
    // Attaches the record before the object is entered anywhere, while SetData is still accepted.
    auto contact = [&](unsigned n) {
        auto* object = new CLiveContactObject(TestKey(n));
        object->SetData(new Row(&freed));
        return object;
    };
    std::unique_ptr<CSelfManagedCollection> c(CSelfManagedCollection::Create("C"));
    // Entered without a manager of its own: a collection that registers nothing.
    CBaseCollection plain("P");
    const CLiveObjectManagerRef manager = c->GetManager();
    auto* registered = contact(1);
    manager->Register(registered);
    ASSERT_EQ(plain.AddIfNotNull(contact(2)), 1);
    ASSERT_GT(c->AddObject(contact(3)), 0);
    ASSERT_GT(c->AddObject(contact(4)), 0);
    ASSERT_GT(c->AddObject(contact(5)), 0);
    CLiveObject* renewed = nullptr;
    CLiveObject* replaced = nullptr;
    CLiveObject* removed = nullptr;
    CLiveObject* entered = nullptr;
    // These references must be taken before the entries are changed below: once the collection
    // drops its own, they are what keeps the old objects alive for the check.
    ASSERT_TRUE(c->Lookup(TestKey(3), &renewed));
    ASSERT_TRUE(c->Lookup(TestKey(4), &replaced));
    ASSERT_TRUE(c->Lookup(TestKey(5), &removed));
    ASSERT_TRUE(plain.Lookup(TestKey(2), &entered));
    // A change of record puts a successor in the entry: the reader's object left its manager.
    ASSERT_TRUE(c->ChangeRecord<Row>(TestKey(3), [](Row&) { return true; }));
    // The reader still points at the old object, not at its successor. Having no owner any more
    // must not make its record replaceable.
    EXPECT_EQ(renewed->GetOwner(), nullptr);
    ASSERT_GT(c->ReplaceObject(contact(4)), 0);
    EXPECT_EQ(replaced->GetOwner(), nullptr);
    ASSERT_TRUE(c->Remove(TestKey(5)));

    const std::pair<CLiveObject*, const char*> cases[] = {
        {registered, "registered, in no collection yet"},
        {entered, "in a collection that registers nothing"},
        {renewed, "held by a reader after a change of record took its place"},
        {replaced, "held by a reader after another object took its place"},
        {removed, "held by a reader after it left the collection"},
    };
    for (const auto& [object, how] : cases) ExpectRecordKept(static_cast<CLiveContainerObject*>(object), how);

    // Gives back the four Lookup references. The registered object is left out, as it was never
    // looked up and holds none.
    for (CLiveObject* held : {renewed, replaced, removed, entered}) held->Release();
    plain.RemoveAll();
    // With a count of 0 and no collection holding it, no release would delete this object, so the
    // manager is told to.
    manager->DestroyObject(registered);
}

TEST(LiveContainerObject, AlbumAndTransferObjectsAreCounted) {
    // The counts are shared by the whole process, so the test compares against a starting value
    // instead of assuming zero.
    const int albums = CLiveAlbumObject::GetInstanceCount();
    const int transfers = CLiveTrafficQueueAndProgressObject::GetInstanceCount();
    auto* a = new CLiveAlbumObject(TestKey(1));
    auto* b = new CLiveAlbumObject(TestKey(2));
    auto* t = new CLiveTrafficQueueAndProgressObject(TestKey(3));
    EXPECT_EQ(CLiveAlbumObject::GetInstanceCount(), albums + 2);
    EXPECT_EQ(CLiveTrafficQueueAndProgressObject::GetInstanceCount(), transfers + 1);
    delete a;
    delete t;
    EXPECT_EQ(CLiveAlbumObject::GetInstanceCount(), albums + 1);
    EXPECT_EQ(CLiveTrafficQueueAndProgressObject::GetInstanceCount(), transfers);
    delete b;
    EXPECT_EQ(CLiveAlbumObject::GetInstanceCount(), albums);
}

TEST(LiveContainerObject, PrePopulatedItemsKeepTheirOwnFields) {
    // Can live on the stack because no reference is taken or released, so nothing tries to delete
    // it.
    CLivePrePopObject item(TestKey(1));
    EXPECT_EQ(item.GetName(), "");
    EXPECT_EQ(item.GetFlag(), 0);
    item.SetName("Sample pictures");
    item.SetFlag(1);
    item.SetLocalPath("/tmp/sample.tro");
    item.SetText("more");
    EXPECT_EQ(item.GetName(), "Sample pictures");
    EXPECT_EQ(item.GetFlag(), 1);
    EXPECT_EQ(item.GetLocalPath(), "/tmp/sample.tro");
    EXPECT_EQ(item.GetText(), "more");
}

TEST(LiveObjectPtr, ReleasesTheReferenceItAdopted) {
    std::atomic<int> deleted{0};
    CSelfManagedCollection* c = CSelfManagedCollection::Create("S");
    c->AddObject(new ProbeObject(1, &deleted));
    CLiveObject* raw = nullptr;
    ASSERT_TRUE(c->GetAt(1, &raw));
    {
        CLiveObjectPtr<CLiveObject> ptr(raw);
        CLiveObjectPtr<CLiveObject> copy = ptr;
        // The collection holds one, ptr adopted the one from GetAt without adding to it, and copy
        // added its own: 1 + 1 + 1 = 3. Remove leaves 2, which the end of the scope releases.
        EXPECT_EQ(raw->GetRefCount(), 3);
        c->Remove(TestKey(1));
    }
    EXPECT_EQ(deleted, 1);
    delete c;
}

// Readers take and drop references on several threads while the entry is removed: the
// object is deleted exactly once, by whichever release comes last.
TEST(LiveObjectConcurrency, ReferencesFromManyThreadsReachZeroOnce) {
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> deleted{0};
        CSelfManagedCollection* c = CSelfManagedCollection::Create("S");
        c->AddObject(new ProbeObject(1, &deleted));
        std::vector<std::thread> readers;
        for (int t = 0; t < 4; ++t) {
            readers.emplace_back([&] {
                for (int i = 0; i < 200; ++i) {
                    CLiveObject* o = nullptr;
                    // Fails once the entry is removed, which ends this reader; a thread that
                    // starts late may leave on its first pass.
                    if (!c->Lookup(TestKey(1), &o)) break;
                    // Two references are held now, one from Lookup and this one, and the two
                    // releases balance them. The second may delete the object, so o is not touched
                    // after it.
                    o->AddRef();
                    o->Release();
                    o->Release();
                }
            });
        }
        c->Remove(TestKey(1));
        // The joins come before both the check and the delete: after them no reader holds a
        // reference, and none still uses the collection.
        for (auto& t : readers) t.join();
        EXPECT_EQ(deleted, 1);
        delete c;
    }
}

}  // namespace
