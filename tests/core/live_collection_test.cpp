#include "core/live_collection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/listener_queue.h"
#include "live_test_support.h"

namespace {

using NoticeValues = std::vector<std::intptr_t>;
using Notices = std::vector<NoticeValues>;

// A self-managed collection watched by a window that records every notice.
class CollectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        c_ = CSelfManagedCollection::Create("7E2A5C0B9D8F4E6A8B1C3D5E7F9A1B2C");
        window_ = std::make_shared<RecordingWindow>();
        sub_ = c_->SubscribeWindow(window_, 0xC001, 0);
    }
    void TearDown() override { delete c_; }

    int AddProbe(unsigned n) { return c_->AddObject(new ProbeObject(n, &deleted_)); }

    CSelfManagedCollection* c_ = nullptr;
    std::shared_ptr<RecordingWindow> window_;
    int sub_ = 0;
    std::atomic<int> deleted_{0};
};

TEST_F(CollectionTest, ChangesAreAnnouncedByIndex) {
    EXPECT_EQ(AddProbe(1), 1);
    EXPECT_EQ(AddProbe(2), 2);
    EXPECT_TRUE(c_->NotifyChanged(TestKey(2), 99));
    EXPECT_TRUE(c_->Remove(TestKey(1)));
    c_->NotifyReset();
    EXPECT_FALSE(c_->Remove(TestKey(1)));
    EXPECT_FALSE(c_->NotifyChanged(TestKey(7), 0));
    EXPECT_EQ(window_->Take(), (Notices{{0, 1, 1}, {0, 1, 2}, {2, 1, 2}, {1, 1, 1}, {3}}));
    EXPECT_EQ(window_->notices.size(), 0u);
    EXPECT_EQ(c_->GetName(), "CLiveCollection: 7E2A5C0B9D8F4E6A8B1C3D5E7F9A1B2C");
}

// A changed record comes in a new object that takes the old one's entry: same index, same
// place, announced as a change (also while not live); the old object lives as long as a
// reader holds it.
TEST_F(CollectionTest, ReplaceTakesTheEntrysPlaceAndLetsTheOldObjectGo) {
    AddProbe(1);
    AddProbe(2);
    CLiveObject* held = nullptr;
    ASSERT_TRUE(c_->Lookup(TestKey(1), &held));
    window_->Take();
    auto* fresh = new ProbeObject(1, &deleted_);
    EXPECT_EQ(c_->ReplaceObject(fresh), 1);
    EXPECT_EQ(window_->Take(), (Notices{{2, 1, 1}}));
    EXPECT_EQ(deleted_, 0) << "held by its reader";
    CLiveObject* now = nullptr;
    ASSERT_TRUE(c_->GetAt(1, &now));
    EXPECT_EQ(now, fresh);
    now->Release();
    held->Release();
    EXPECT_EQ(deleted_, 1);
    std::vector<GuidKey> keys;
    c_->GetKeys(&keys);
    EXPECT_EQ(keys, (std::vector<GuidKey>{TestKey(1), TestKey(2)}));

    c_->SetLive(false);
    EXPECT_EQ(c_->ReplaceObject(new ProbeObject(2, &deleted_)), 2);
    EXPECT_EQ(deleted_, 2);
    EXPECT_TRUE(window_->Take().empty());
    c_->SetLive(true);
    EXPECT_EQ(window_->Take(), (Notices{{2, 1, 2}}));
    auto stray = std::make_unique<ProbeObject>(3);
    EXPECT_FALSE(c_->Replace(stray.get())) << "no entry of that key";
    EXPECT_EQ(c_->ReplaceObject(new ProbeObject(3, &deleted_)), 3) << "added when there is none";
}

// A row kind that changes: its successors are of its kind and carry what else it carries.
struct RenewedNote {
    std::string text;
    int number = 0;
};
class RenewableProbe : public CLiveContainerObject {
  public:
    RenewableProbe(unsigned n, std::string text, std::atomic<int>* deleted)
        : CLiveContainerObject(TestKey(n)), deleted_(deleted) {
        SetData(new RenewedNote{std::move(text), 0});
    }
    ~RenewableProbe() override { ++*deleted_; }
    void ReleaseData() override { FreeData(); }
    CLiveContainerObject* NewOfKind() const override {
        auto* next = new RenewableProbe(GetKey(), deleted_);
        next->tag = tag;
        return next;
    }
    int tag = 0;

  private:
    RenewableProbe(const GuidKey& key, std::atomic<int>* deleted)
        : CLiveContainerObject(key), deleted_(deleted) {}
    std::atomic<int>* deleted_;
};

// A row handed out by a container is read-only: writing a shared row in place does not compile.
static_assert(std::is_same_v<decltype(std::declval<const CLiveContainerObject&>().GetData<RenewedNote>()),
                             const RenewedNote*>);

const RenewedNote* NoteOf(const CLiveObject* object) {
    auto* container = dynamic_cast<const CLiveContainerObject*>(object);
    return container ? container->GetData<RenewedNote>() : nullptr;
}

// A change comes in a new object of the entry's kind carrying an edited copy: it takes the
// entry's place (index, order, a cursor on it), is registered where the old one was and is
// announced; whoever reads the old object keeps reading it unchanged until it lets go.
TEST_F(CollectionTest, ChangeRecordPutsAnEditedCopyInANewObjectInTheEntrysPlace) {
    auto* first = new RenewableProbe(1, "first", &deleted_);
    first->tag = 5;
    ASSERT_EQ(c_->AddObject(first), 1);
    ASSERT_EQ(c_->AddObject(new RenewableProbe(2, "second", &deleted_)), 2);
    CLiveObject* reader = nullptr;
    ASSERT_TRUE(c_->Lookup(TestKey(1), &reader));
    CLiveCollectionCursor* cursor = c_->OpenCursor(1);
    window_->Take();

    const CLiveObjectPtr<CLiveContainerObject> changed = c_->ChangeRecord<RenewedNote>(
        TestKey(1),
        [](RenewedNote& note) {
            note.text = "edited";
            ++note.number;
            return true;
        },
        7);
    ASSERT_TRUE(changed);
    EXPECT_NE(changed.Get(), reader);
    EXPECT_EQ(NoteOf(changed.Get())->text, "edited");
    EXPECT_EQ(static_cast<RenewableProbe*>(changed.Get())->tag, 5);
    EXPECT_EQ(changed->GetOwner(), c_->GetManager().get());
    EXPECT_EQ(NoteOf(reader)->text, "first") << "the reader's row is never written";
    EXPECT_EQ(window_->Take(), (Notices{{2, 1, 1}}));
    CLiveObject* at = nullptr;
    ASSERT_TRUE(cursor->GetObject(&at));
    EXPECT_EQ(at, changed.Get());
    at->Release();
    std::vector<GuidKey> keys;
    c_->GetKeys(&keys);
    EXPECT_EQ(keys, (std::vector<GuidKey>{TestKey(1), TestKey(2)}));
    EXPECT_EQ(deleted_, 0);
    reader->Release();
    EXPECT_EQ(deleted_, 1) << "the old object goes with its last reader";
    c_->CloseCursor(cursor);

    // Held back while not live, with its hint; two changes in a row build on each other.
    c_->SetLive(false);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(
            c_->ChangeRecord<RenewedNote>(TestKey(2), [](RenewedNote& note) { return ++note.number > 0; }));
    c_->SetLive(true);
    EXPECT_EQ(window_->Take(), (Notices{{2, 2, 2, 2}}));
    ASSERT_TRUE(c_->Lookup(TestKey(2), &at));
    EXPECT_EQ(NoteOf(at)->number, 2);
    at->Release();
}

TEST_F(CollectionTest, ChangeRecordChangesNothingItCannotChangeWhole) {
    ASSERT_EQ(c_->AddObject(new RenewableProbe(1, "kept", &deleted_)), 1);
    AddProbe(2);  // a kind without successors
    window_->Take();
    int edits = 0;
    auto edit = [&edits](RenewedNote& note) {
        ++edits;
        note.text = "lost";
        return false;
    };
    EXPECT_FALSE(c_->ChangeRecord<RenewedNote>(TestKey(1), edit)) << "the edit changed nothing";
    EXPECT_EQ(edits, 1);
    EXPECT_FALSE(c_->ChangeRecord<RenewedNote>(TestKey(3), edit)) << "no such entry";
    EXPECT_FALSE(c_->ChangeRecord<int>(TestKey(1), [](int&) { return true; })) << "another kind of record";
    EXPECT_FALSE(c_->ChangeRecord<RenewedNote>(TestKey(2), [](RenewedNote&) { return true; }))
        << "a kind that is never renewed";
    EXPECT_EQ(edits, 1);
    EXPECT_TRUE(window_->Take().empty());
    CLiveObject* at = nullptr;
    ASSERT_TRUE(c_->Lookup(TestKey(1), &at));
    EXPECT_EQ(NoteOf(at)->text, "kept");
#ifdef NDEBUG
    // Swapping a registered object's record is refused (and fatal in a debug build).
    static_cast<CLiveContainerObject*>(at)->SetData(new RenewedNote{"swapped", 0});
    EXPECT_EQ(NoteOf(at)->text, "kept");
#endif
    at->Release();
}

TEST_F(CollectionTest, ChangesWhileNotLiveArriveAsRecordedWhenLiveAgain) {
    c_->SetLive(false);
    AddProbe(1);  // A
    AddProbe(2);  // B
    c_->Remove(TestKey(1));
    c_->NotifyChanged(TestKey(2), 5);
    c_->SetLive(false);  // no change
    EXPECT_TRUE(window_->Take().empty());
    c_->SetLive(true);
    EXPECT_EQ(window_->Take(), (Notices{{0, 2, 1, 2}, {1, 1, 1}, {2, 1, 2}}));
    c_->SetLive(true);  // nothing recorded, nothing fired
    EXPECT_TRUE(window_->Take().empty());
}

TEST_F(CollectionTest, RemoveAllAlwaysAnnouncesAndIndexesAreNeverReused) {
    c_->SetLive(false);
    c_->RemoveAll();
    EXPECT_EQ(window_->Take(), (Notices{{1, 0}}));
    c_->SetLive(true);
    AddProbe(1);
    AddProbe(2);
    AddProbe(3);
    window_->Take();
    c_->RemoveAll();
    EXPECT_EQ(window_->Take(), (Notices{{1, 3, 1, 2, 3}}));
    EXPECT_EQ(deleted_, 3);
    EXPECT_EQ(AddProbe(4), 4);
    EXPECT_EQ(c_->GetCount(), 1);
}

TEST_F(CollectionTest, RemoveEachAnnouncesAsRemovingEveryEntryWould) {
    c_->RemoveEach();
    EXPECT_TRUE(window_->Take().empty()) << "nothing to remove, nothing fired";
    AddProbe(1);
    AddProbe(2);
    AddProbe(3);
    window_->Take();
    c_->RemoveEach();
    EXPECT_EQ(window_->Take(), (Notices{{1, 3, 1, 2, 3}}));
    EXPECT_EQ(deleted_, 3);
    EXPECT_EQ(c_->FindIndex(TestKey(2)), 0);
    // While not live the removals are held with the adds, as Remove's are.
    c_->SetLive(false);
    AddProbe(4);
    c_->RemoveEach();
    EXPECT_TRUE(window_->Take().empty());
    EXPECT_EQ(c_->GetCount(), 0);
    c_->SetLive(true);
    EXPECT_EQ(window_->Take(), (Notices{{0, 1, 4}, {1, 1, 4}}));
    EXPECT_EQ(AddProbe(4), 5) << "indexes are not reused";
    EXPECT_EQ(c_->FindIndex(TestKey(4)), 5);
}

// The bookkeeping moved out with the entries: the collection is empty and usable at once, the
// moved entries are freed in slices, and a second emptying adds to what is still held.
TEST_F(CollectionTest, RemoveEachCanHandTheEntriesOverToBeFreedLater) {
    for (unsigned n = 1; n <= 5; ++n) AddProbe(n);
    CLiveCollection::RemovedEntries entries;
    std::vector<CLiveObject*> taken;
    c_->RemoveEach(&taken, &entries);
    EXPECT_EQ(c_->GetCount(), 0);
    EXPECT_EQ(c_->FindIndex(TestKey(3)), 0);
    EXPECT_EQ(c_->GetIdArray(), (std::vector<int>{0}));
    EXPECT_EQ(AddProbe(6), 6);
    EXPECT_EQ(c_->FindIndex(TestKey(6)), 6);
    c_->RemoveEach(&taken, &entries);
    EXPECT_EQ(taken.size(), 6u);
    EXPECT_FALSE(entries.FreeSome(2));
    EXPECT_FALSE(entries.FreeSome(3));
    EXPECT_TRUE(entries.FreeSome(1)) << "six entries in all";
    EXPECT_TRUE(entries.FreeSome(1));
    EXPECT_EQ(deleted_, 0) << "the objects are the caller's";
    for (CLiveObject* object : taken) object->Release();
    EXPECT_EQ(deleted_, 6);
}

TEST_F(CollectionTest, ReadersFindEntriesByIndexAndKeyInDisplayOrder) {
    EXPECT_EQ(c_->GetIdArray(), (std::vector<int>{0}));
    AddProbe(10);
    AddProbe(11);
    AddProbe(12);
    c_->Remove(TestKey(11));
    EXPECT_EQ(c_->FindIndex(TestKey(12)), 3);
    EXPECT_EQ(c_->FindIndex(GuidKey::FromText("0000000000000000000000000000000c")), 3);  // any case
    EXPECT_EQ(c_->FindIndex(TestKey(11)), 0);
    EXPECT_EQ(c_->GetIdArray(), (std::vector<int>{2, 1, 3}));
    std::vector<GuidKey> keys;
    c_->GetKeys(&keys);
    EXPECT_EQ(keys, (std::vector<GuidKey>{TestKey(10), TestKey(12)}));
    c_->GetFirstKeys(&keys, 1);
    EXPECT_EQ(keys, (std::vector<GuidKey>{TestKey(10)}));

    CLiveObject* o = nullptr;
    EXPECT_FALSE(c_->GetAt(2, &o));
    ASSERT_TRUE(c_->Lookup(TestKey(12), &o));
    EXPECT_EQ(o->GetRefCount(), 2);
    o->Release();
    std::vector<CLiveObject*> all;
    c_->GetObjects(&all);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->GetRefCount(), 2);
    ReleaseLiveObjects(all);
    EXPECT_EQ(deleted_, 1);  // only the removed one
}

// The many-index reader gives what GetAt gives for each index, whether the indexes follow
// each other in the collection (its quick path), skip a removed entry, go backwards or name
// no entry.
TEST_F(CollectionTest, GetAtEachAnswersAsGetAtForEveryIndex) {
    for (unsigned n = 1; n <= 5; ++n) AddProbe(n);
    c_->Remove(TestKey(3));
    const std::vector<int> indexes = {1, 2, 3, 4, 5, 2, 9, 1};
    std::vector<CLiveObject*> got(indexes.size());
    c_->GetAtEach(indexes.data(), indexes.size(), got.data());
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        CLiveObject* expected = nullptr;
        if (c_->GetAt(indexes[i], &expected)) expected->Release();
        EXPECT_EQ(got[i], expected) << "index " << indexes[i];
    }
    EXPECT_EQ(got[0]->GetRefCount(), 3);  // the entry's, and one for each of the two reads
    for (CLiveObject* o : got) {
        if (o) o->Release();
    }
    EXPECT_EQ(got[1]->GetRefCount(), 1);
}

TEST_F(CollectionTest, NotifyAllAddedReachesOnlyTheNewSubscriber) {
    auto late = std::make_shared<RecordingWindow>();
    c_->NotifyAllAdded(sub_);  // empty: nothing
    AddProbe(1);
    AddProbe(2);
    int late_sub = c_->SubscribeWindow(late, 0xC001, 0);
    window_->Take();
    c_->NotifyAllAdded(late_sub);
    EXPECT_EQ(late->Take(), (Notices{{0, 2, 1, 2}}));
    EXPECT_TRUE(window_->Take().empty());

    c_->NotifyAllAdded(999);  // an id this collection never gave: nothing delivered
    EXPECT_TRUE(window_->Take().empty());
    EXPECT_TRUE(late->Take().empty());
}

TEST_F(CollectionTest, ACursorStaysOnAValidEntryAsEntriesGo) {
    for (unsigned n = 1; n <= 4; ++n) AddProbe(n);
    CLiveCollectionCursor* cursor = c_->OpenCursor(2);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(c_->OpenCursor(99), nullptr);

    struct Step {
        unsigned remove;  // key of the entry removed
        int expected;     // index the cursor then stands on (0: the end)
    } steps[] = {
        {2, 3},  // the entry it stood on: on to the next
        {1, 3},  // another entry: stays
        {4, 3},  // another entry: stays
        {3, 0},  // the only one left: the end
    };
    AddProbe(5);  // index 5, after 3
    c_->Remove(TestKey(5));
    for (const auto& s : steps) {
        c_->Remove(TestKey(s.remove));
        EXPECT_EQ(cursor->GetIndex(), s.expected) << "after removing " << s.remove;
    }
    EXPECT_FALSE(cursor->MoveNext());
    EXPECT_FALSE(cursor->MoveFirst());
    c_->CloseCursor(cursor);
}

TEST_F(CollectionTest, ACursorOnTheLastEntryFallsBackToThePreviousOne) {
    for (unsigned n = 1; n <= 3; ++n) AddProbe(n);
    CLiveCollectionCursor* cursor = c_->OpenCursor(3);
    EXPECT_FALSE(cursor->MoveNext());  // stays on the last entry
    EXPECT_EQ(cursor->GetIndex(), 3);
    c_->Remove(TestKey(3));
    EXPECT_EQ(cursor->GetIndex(), 2);
    EXPECT_TRUE(cursor->MovePrev());
    EXPECT_FALSE(cursor->MovePrev());  // stays on the first entry
    EXPECT_EQ(cursor->GetIndex(), 1);
    EXPECT_TRUE(cursor->MoveLast());
    CLiveObject* o = nullptr;
    ASSERT_TRUE(cursor->GetObject(&o));
    EXPECT_EQ(o->GetKey(), TestKey(2));
    o->Release();
    c_->RemoveAll();
    EXPECT_EQ(cursor->GetIndex(), 0);
    EXPECT_FALSE(cursor->GetObject(&o));
}

// Orders by key number, descending; equal numbers modulo 10 compare equal.
int ByTensDescending(CLiveObject* b, CLiveObject* a, std::intptr_t user) {
    auto tens = [](CLiveObject* o) { return std::stoi(o->GetKey().str(), nullptr, 16) / 10; };
    return static_cast<int>(user) * (tens(b) - tens(a));
}

TEST_F(CollectionTest, ResortIsStableAndKeepsCursorsOnTheirEntries) {
    for (unsigned n : {11u, 25u, 12u, 21u, 30u}) AddProbe(n);  // indexes 1..5
    CLiveCollectionCursor* cursor = c_->OpenCursor(3);         // key 12
    c_->Resort();                                              // no callback: nothing happens
    std::vector<int> order;
    c_->GetIndexes(&order);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));

    c_->SetSortCallback(&ByTensDescending, 1);
    window_->Take();
    c_->Resort();
    c_->GetIndexes(&order);
    EXPECT_EQ(order, (std::vector<int>{5, 2, 4, 1, 3}));  // 30, 25 21, 11 12 (ties keep index order)
    EXPECT_EQ(cursor->GetIndex(), 3);
    EXPECT_FALSE(cursor->MoveNext());      // key 12 is now last
    EXPECT_TRUE(window_->Take().empty());  // Resort announces nothing

    // A callback that is no order at all must not break the collection.
    c_->SetSortCallback([](CLiveObject*, CLiveObject*, std::intptr_t) { return std::rand() % 3 - 1; }, 0);
    for (int i = 0; i < 20; ++i) c_->Resort();
    c_->GetIndexes(&order);
    EXPECT_EQ(order.size(), 5u);
}

TEST(CollectionManager, FindsCollectionsByIdInAnyLetterCase) {
    CBaseCollection c("4686C08667C242798DF72DC04EEC8B47");
    CLiveCollectionManager* m = GetLiveCollectionManager();
    EXPECT_EQ(m->FindCollectionRef("4686c08667c242798df72dc04eec8b47").get(), &c);
    EXPECT_EQ(m->FindCollectionRef("4686C08667C242798DF72DC04EEC8B4").get(), nullptr);
    {
        CBaseCollection later("4686C08667C242798DF72DC04EEC8B47");
        EXPECT_EQ(m->FindCollectionRef("4686C08667C242798DF72DC04EEC8B47").get(), &c);  // the first made
    }
    GuidKey id;
    c.GetId(&id);
    EXPECT_EQ(id.str(), "4686C08667C242798DF72DC04EEC8B47");
}

TEST(CollectionManager, CollectionsLeaveTheListWhenDestroyed) {
    auto* c = new CBaseCollection("9A6B1E2F3C4D4E5F8A7B6C5D4E3F2A1B");
    EXPECT_EQ(GetLiveCollectionManager()->FindCollectionRef("9A6B1E2F3C4D4E5F8A7B6C5D4E3F2A1B").get(), c);
    delete c;
    EXPECT_EQ(GetLiveCollectionManager()->FindCollectionRef("9A6B1E2F3C4D4E5F8A7B6C5D4E3F2A1B").get(),
              nullptr);
}

// A collection shared with work that may outlive its owner: the owner retires it, look-ups
// stop finding it at once (a newer one of the same name is found instead), and it goes, with
// its objects, only when the last holder lets go.
TEST(CollectionLifetime, ARetiredCollectionLivesUntilItsLastHolderLetsGo) {
    const char* name = "5B1D3F7A9C2E4B6D8F0A1C3E5B7D9F1A";
    std::atomic<int> deleted{0};
    CSelfManagedCollection* owned = CSelfManagedCollection::Create(name);
    owned->AddObject(new ProbeObject(1, &deleted));
    CollectionRef<CBaseCollection> worker(owned);
    CollectionRef<CLiveCollection> found = GetLiveCollectionManager()->FindCollectionRef(name);
    ASSERT_EQ(found.get(), owned);
    EXPECT_EQ(3, owned->GetRefCount());

    owned->Retire();
    EXPECT_FALSE(GetLiveCollectionManager()->FindCollectionRef(name));
    CSelfManagedCollection* newer = CSelfManagedCollection::Create(name);
    EXPECT_EQ(newer, GetLiveCollectionManager()->FindCollectionRef(name).get());
    newer->Retire();

    // The holders still use it.
    EXPECT_GT(worker->AddObject(new ProbeObject(2, &deleted)), 0);
    found.reset();
    EXPECT_EQ(2, worker->GetCount());
    EXPECT_EQ(0, deleted);
    worker.reset();
    EXPECT_EQ(2, deleted);
}

// A worker finds collections by name while their owner retires them: each look-up either
// misses or holds a collection that stays whole until it lets go, never one on its way out.
TEST(CollectionLifetime, ALookUpByNameNeverHandsOutACollectionOnItsWayOut) {
    std::vector<std::string> names;
    std::vector<CSelfManagedCollection*> made;
    for (unsigned i = 0; i < 1000; ++i) {
        names.push_back(TestKey(0x5EED0000u + i).str());
        made.push_back(CSelfManagedCollection::Create(names.back()));
        made.back()->AddObject(new ProbeObject(1));
    }
    std::atomic<bool> done{false};
    std::thread finder([&] {
        while (!done.load()) {
            for (const std::string& name : names) {
                CollectionRef<CLiveCollection> found = GetLiveCollectionManager()->FindCollectionRef(name);
                auto* base = dynamic_cast<CBaseCollection*>(found.get());
                if (base && base->FindIndex(TestKey(7)) == 0) base->AddObject(new ProbeObject(7));
            }
        }
    });
    for (CSelfManagedCollection* c : made) {
        c->RemoveAll();
        c->Retire();
    }
    done.store(true);
    finder.join();
    for (const std::string& name : names)
        EXPECT_EQ(nullptr, GetLiveCollectionManager()->FindCollectionRef(name).get());
}

TEST(BaseCollection, AddingNeedsAnObjectAndForRegistrationAManager) {
    std::atomic<int> deleted{0};
    CBaseCollection c("B");
    auto* object = new ProbeObject(1, &deleted);
    EXPECT_EQ(c.AddObject(nullptr), -1);
    EXPECT_EQ(c.AddObject(object), -1);  // no manager yet
    EXPECT_EQ(c.AddIfNotNull(nullptr), -1);

    struct Filter : core::ILiveObjectFilter {
        Filter(bool active, bool accepts) : active(active), accepts(accepts) {}
        bool IsActive() const override { return active; }
        bool Accepts(CLiveObject*) const override { return accepts; }
        bool active, accepts;
    };
    Filter yes(true, true), inactive(false, true), no(true, false);
    EXPECT_FALSE(c.Check(object, &yes));  // not registered

    CLiveObjectManager* manager = new CLiveObjectManager();
    c.SetManager(manager, true);
    EXPECT_EQ(c.GetManager().get(), manager);
    EXPECT_EQ(c.AddObject(object), 1);
    EXPECT_TRUE(c.Check(object, &yes));
    EXPECT_FALSE(c.Check(object, &inactive));
    EXPECT_FALSE(c.Check(object, &no));
    EXPECT_FALSE(c.Check(object, nullptr));
    EXPECT_FALSE(c.Check(nullptr, &yes));
}

TEST(BaseCollection, ACollectionThatOwnsItsManagerReleasesEveryObjectFirst) {
    std::atomic<int> deleted{0};
    auto* c = CSelfManagedCollection::Create("S");
    c->AddObject(new ProbeObject(1, &deleted));
    c->AddObject(new ProbeObject(2, &deleted));
    auto* plain = new CBaseCollection("P");
    plain->SetManager(new CLiveObjectManager(), true);
    plain->AddObject(new ProbeObject(3, &deleted));
    delete c;
    delete plain;
    EXPECT_EQ(deleted, 3);
}

// Two threads place the same keys at once, as a loader and a folder scan do: the look-up and
// the add (or the registration and the swap) are one step, so each key gets one entry, held by
// the object its manager knows under the key, and no object is lost or kept twice.
TEST(CollectionConcurrency, TwoThreadsPlacingTheSameKeysAtOnceMakeOneEntryEach) {
    enum class Way { kReplace, kAddIfAbsent };
    constexpr unsigned kKeys = 300;
    for (Way way : {Way::kReplace, Way::kAddIfAbsent}) {
        const char* what = way == Way::kReplace ? "replace" : "add if absent";
        for (int round = 0; round < 25; ++round) {
            std::atomic<int> deleted{0};
            std::unique_ptr<CSelfManagedCollection> c(CSelfManagedCollection::Create("C"));
            std::atomic<int> ready{0};
            std::atomic<int> placed{0};
            auto place = [&] {
                ++ready;
                while (ready.load() < 2) {
                }
                for (unsigned n = 1; n <= kKeys; ++n) {
                    auto* object = new ProbeObject(n, &deleted);
                    const int index =
                        way == Way::kReplace ? c->ReplaceObject(object) : c->AddObjectIfAbsent(object);
                    if (index > 0) {
                        ++placed;
                    } else {
                        delete object;  // the key was listed: still the caller's
                    }
                }
            };
            std::thread other(place);
            place();
            other.join();
            SCOPED_TRACE(what);
            ASSERT_EQ(c->GetCount(), static_cast<int>(kKeys)) << "round " << round;
            EXPECT_EQ(placed, static_cast<int>(way == Way::kReplace ? 2 * kKeys : kKeys));
            EXPECT_EQ(deleted, static_cast<int>(kKeys)) << "the one not in the entry is gone";
            int strays = 0;
            std::vector<CLiveObject*> held;
            c->GetObjects(&held);
            for (CLiveObject* object : held) strays += object->GetOwner() != c->GetManager().get();
            ReleaseLiveObjects(held);
            EXPECT_EQ(strays, 0) << "entries whose object lost its manager to the other placer";
            c.reset();
            ASSERT_EQ(deleted, static_cast<int>(2 * kKeys));
        }
    }
}

// Writers add, change and remove while a worker follows the notices and reads the entries
// they name, as a view does: every object is deleted exactly once and no notice is lost.
TEST(CollectionConcurrency, WritersAndAReaderAgreeOnEveryObject) {
    std::atomic<int> deleted{0};
    auto* c = CSelfManagedCollection::Create("C");
    CLiveListenerQueue queue;
    int sub = c->SubscribeQueue(&queue, 1, 0);
    std::atomic<bool> done{false};
    std::atomic<int> added_seen{0};
    std::thread reader([&] {
        for (;;) {
            unsigned msg = 0;
            ArgList note;
            if (!queue.Wait(&msg, &note, 5)) {
                if (done) return;
                continue;
            }
            ArgListRef list(c->PopArgList(sub));
            if (!list) continue;
            if ((*list)[0] == CLiveCollection::kAdded) added_seen += static_cast<int>((*list)[1]);
            for (std::size_t i = 2; i < list->GetCount(); ++i) {
                CLiveObject* o = nullptr;
                if (c->GetAt(static_cast<int>((*list)[i]), &o)) o->Release();
            }
        }
    });
    constexpr int kWriters = 4, kEach = 300;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < kEach; ++i) {
                unsigned n = static_cast<unsigned>(w * kEach + i + 1);
                c->AddObject(new ProbeObject(n, &deleted));
                c->NotifyChanged(TestKey(n), 0);
                if (i % 2 == 0) c->Remove(TestKey(n));
                if (w == 0 && i % 50 == 0) {
                    c->SetLive(false);
                    c->SetLive(true);
                }
            }
        });
    }
    for (auto& t : writers) t.join();
    done = true;
    reader.join();
    EXPECT_EQ(added_seen, kWriters * kEach);
    EXPECT_EQ(deleted, kWriters * kEach / 2);
    c->Unsubscribe(sub);
    delete c;
    EXPECT_EQ(deleted, kWriters * kEach);
}

}  // namespace
