// Album codes, the count cache, album creation and the delete confirmations.
#include "services/album_records.h"
#include "services/sharing_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "core/live_object.h"
#include "database/db_dispatch.h"
#include "database/live_thumb_object.h"
#include "core/registered_messages.h"
#include "platform/ui_dispatch.h"
#include "handler_test_support.h"
#include "services_test_support.h"

namespace {

using dbtest::TestGuid;
using handlertest::ServicesTest;
using AlbumReadTest = servicestest::ServicesTest;

// Types 0002 and 0003 are user albums, public and private, and 0007 and 0008 are default ones;
// 0010 is none of these. Offline code 0002 means online and 0001 offline. The shared public
// predicate needs both public and online, so the second row, public but offline, fails it. The
// last row's 00020 is neither online nor offline: a code must match whole, not by its beginning.
TEST(AlbumRecords, PredicatesReadTheCodes) {
    struct Case {
        const char* type;
        const char* offline;
        const char* rating;
        bool user, offline_, online, public_, private_, def, general, adult, shared_public;
    } cases[] = {
        {"0002", "0002", "0001", true, false, true, true, false, false, true, false, true},
        {"0002", "0001", "9999", true, true, false, true, false, false, false, true, false},
        {"0003", "0002", "0001", true, false, true, false, true, false, true, false, false},
        {"0007", "0002", "0001", false, false, true, false, false, true, true, false, false},
        {"0008", "0002", "0001", false, false, true, false, false, true, true, false, false},
        {"0010", "", "", false, false, false, false, false, false, false, false, false},
        {"0002", "00020", "0001", true, false, false, true, false, false, true, false, false},
    };
    for (const Case& c : cases) {
        CT_AlbumInfo row;
        row.AI_AlbumTy.SetValue(c.type);
        row.AI_Offline.SetValue(c.offline);
        row.AI_AlbumRa.SetValue(c.rating);
        SCOPED_TRACE(std::string(c.type) + "/" + c.offline + "/" + c.rating);
        EXPECT_EQ(services::IsUserAlbum(&row), c.user);
        EXPECT_EQ(services::IsAlbumOffline(&row), c.offline_);
        EXPECT_EQ(services::IsAlbumOnline(&row), c.online);
        EXPECT_EQ(services::IsPublicAlbum(&row), c.public_);
        EXPECT_EQ(services::IsPrivateAlbum(&row), c.private_);
        EXPECT_EQ(services::IsDefaultAlbum(&row), c.def);
        EXPECT_EQ(services::IsGeneralRatedAlbum(&row), c.general);
        EXPECT_EQ(services::IsAdultRatedAlbum(&row), c.adult);
        EXPECT_EQ(services::IsSharedPublicAlbum(&row), c.shared_public);
    }
    // A missing row gives false for offline and for online alike, so neither predicate can be used
    // as the negation of the other.
    EXPECT_FALSE(services::IsAlbumOffline(nullptr));
    EXPECT_FALSE(services::IsAlbumOnline(nullptr));
    EXPECT_FALSE(services::IsDefaultAlbum(nullptr));
}

TEST(AlbumRecords, CountCacheKeepsTwoAlbumsAndNeverAnEmptyOne) {
    std::map<std::string, int> counts = {{"A", 3}, {"B", 5}, {"C", 7}, {"E", 0}};
    std::vector<std::string> asked;
    // The counting function logs each album it is asked for, so a call that leaves no entry in the
    // log was answered from the cache.
    services::AlbumFileCountCache cache([&](const std::string& album) {
        asked.push_back(album);
        return counts[album];
    });
    // Nine calls reach the counter seven times, the second A and the second B being found in the
    // cache. The B after the second miss of A takes C's slot, so A and B are held when the empty
    // album comes.
    for (const char* album : {"A", "B", "A", "B", "C", "A", "B", "E", "E"}) cache.Get(album);
    // C takes A's slot (the older), the next A takes B's, and the empty album is asked
    // every time.
    EXPECT_EQ(asked, (std::vector<std::string>{"A", "B", "C", "A", "B", "E", "E"}));
    EXPECT_EQ(cache.Get("A"), 3);
    // B is still held at this point, so its turning up at the end of the log shows that Reset
    // dropped it; otherwise the last entry would still be E.
    cache.Reset();
    EXPECT_EQ(cache.Get("B"), 5);
    EXPECT_EQ(asked.back(), "B");
}

TEST(AlbumRecords, EmptyCollectionReleasesEveryObjectAndStaysOff) {
    std::unique_ptr<CSelfManagedCollection> albums(CSelfManagedCollection::Create(TestGuid(0xC0)));
    // The class counts its living instances, so a return to this number shows that the objects
    // were deleted and not merely taken out of the collection.
    const int before = CLiveAlbumObject::GetInstanceCount();
    for (unsigned n = 1; n <= 3; ++n) albums->AddObject(new CLiveAlbumObject(GuidKey::FromText(TestGuid(n))));
    services::EmptyCollection(albums.get());
    EXPECT_EQ(albums->GetCount(), 0);
    EXPECT_FALSE(albums->IsLive());
    EXPECT_EQ(CLiveAlbumObject::GetInstanceCount(), before);
}

// A large album is emptied at once and its objects go in turns of the user-interface thread;
// where nothing runs those turns they go at once.
TEST(AlbumRecords, EmptyCollectionInSlicesLetsTheObjectsGoInTurns) {
    for (const bool dispatcher : {true, false}) {
        platform::QueueUiDispatcher ui;
        if (dispatcher) platform::SetUiDispatcher(&ui);
        std::unique_ptr<CSelfManagedCollection> album(CSelfManagedCollection::Create(TestGuid(0xC2)));
        const int before = CLiveAlbumObject::GetInstanceCount();
        for (unsigned n = 1; n <= 2500; ++n) album->AddObject(new CLiveAlbumObject(GuidKey::FromText(TestGuid(n))));
        services::EmptyCollectionInSlices(album.get());
        // The album already counts as empty while, with a dispatcher, its 2500 objects are still
        // alive, so by now they belong to the queued work and no longer to the collection.
        EXPECT_EQ(album->GetCount(), 0);
        EXPECT_FALSE(album->IsLive());
        if (dispatcher) {
            EXPECT_EQ(CLiveAlbumObject::GetInstanceCount(), before + 2500) << "nothing freed in the call";
            EXPECT_EQ(ui.DrainPending(), 10) << "ten slices of 250";
            // The dispatcher is taken away before `ui` goes out of scope at the end of this pass;
            // the second pass relies on none being set.
            platform::SetUiDispatcher(nullptr);
        }
        EXPECT_EQ(CLiveAlbumObject::GetInstanceCount(), before);
    }
}

// The pictures read again fill the view a slice a turn: afterwards it holds what a fill in
// one piece gives (in the order read, a picture it held already kept once, the rest left to
// the answer), and a fill that is told to stop leaves the rest and never says it is done.
TEST(AlbumRecords, FillCollectionInSlicesEndsAsTheWholeFill) {
    // As the database thread hands them over: taken out of the collection read into and out
    // of its registry.
    auto read = [](unsigned count) {
        auto fetched = std::make_shared<services::FetchedAlbumPictures>();
        std::unique_ptr<CSelfManagedCollection> reading(CSelfManagedCollection::Create("AlbumPicturesRead"));
        // For a count of 1000 the numbers run down from 1999 to 1000. The picture numbered 1993
        // that the tests put in the view beforehand therefore meets its duplicate as the seventh
        // one read.
        for (unsigned n = 1; n <= count; ++n)
            reading->AddObject(new CLiveAlbumObject(GuidKey::FromText(TestGuid(2000 - n))));
        // `reading` is destroyed when the lambda returns while the pictures live on in `fetched`,
        // so they must have left both the collection and its registry by then.
        reading->RemoveEach(&fetched->pictures);
        for (CLiveObject* picture : fetched->pictures) reading->GetManager()->Unregister(picture);
        fetched->pictures.push_back(nullptr);  // taken by an earlier fill
        return fetched;
    };
    auto keys = [](CBaseCollection* c) {
        std::vector<GuidKey> k;
        c->GetKeys(&k);
        return k;
    };
    // Taken once for the whole test: the comparison at the end covers the pictures of every view,
    // the duplicates and those that a stopped fill left over.
    const int before = CLiveAlbumObject::GetInstanceCount();
    std::vector<GuidKey> whole;
    {
        std::unique_ptr<CSelfManagedCollection> view(CSelfManagedCollection::Create(TestGuid(0xC4)));
        view->AddObject(new CLiveAlbumObject(GuidKey::FromText(TestGuid(2000 - 7))));
        bool done = false;
        // No dispatcher: everything at once.
        services::FillCollectionInSlices(
            view.get(), read(1000), [] { return true; }, [&] { done = true; });
        EXPECT_TRUE(done);
        whole = keys(view.get());
        // One picture held already and 1000 read make 1000, not 1001, as the duplicate is kept
        // once.
        ASSERT_EQ(whole.size(), 1000u);
    }
    struct Case {
        int stop_after;  // slices allowed after the first; -1 for all
        std::size_t held;
        bool done;
        // The slices take 400 entries. The first runs inside the call and the others take a turn
        // each, so 1000 pictures need two turns: 400, 800, 1000. A turn that finds it must stop
        // still counts as one, which is why stopping at 400 shows one turn and stopping at 800
        // shows two.
        int turns;
    } cases[] = {{-1, 1000, true, 2}, {0, 400, false, 1}, {1, 800, false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stop_after);
        platform::QueueUiDispatcher ui;
        platform::SetUiDispatcher(&ui);
        std::unique_ptr<CSelfManagedCollection> view(CSelfManagedCollection::Create(TestGuid(0xC5)));
        view->AddObject(new CLiveAlbumObject(GuidKey::FromText(TestGuid(2000 - 7))));
        int asked = 0;
        bool done = false;
        auto fetched = read(1000);
        // The only strong reference is moved into the call below, so once this weak one has
        // expired the fill has let go of the answer.
        std::weak_ptr<services::FetchedAlbumPictures> answer = fetched;
        services::FillCollectionInSlices(
            view.get(), std::move(fetched), [&] { return c.stop_after < 0 || asked++ < c.stop_after; },
            [&] { done = true; });
        // The first 400 entries include the duplicate, so 399 are added to the one picture already
        // there.
        EXPECT_EQ(view->GetCount(), 400) << "the first slice in the call";
        EXPECT_FALSE(done);
        EXPECT_EQ(ui.DrainPending(), c.turns);
        // Removed ahead of the ASSERT below, which may leave the test early and destroy `ui` while
        // it is still installed.
        platform::SetUiDispatcher(nullptr);
        EXPECT_EQ(done, c.done);
        EXPECT_TRUE(answer.expired()) << "what was not added went with the answer";
        const std::vector<GuidKey> got = keys(view.get());
        ASSERT_EQ(got.size(), c.held);
        if (c.done) {
            // The keys are compared as vectors, so filling in slices must give the same order as
            // well as the same pictures.
            EXPECT_EQ(got, whole);
        }
    }
    EXPECT_EQ(CLiveAlbumObject::GetInstanceCount(), before);
}

// The album read again for a window: the database thread reads it, the window's thread gets
// the pictures afterwards as objects of no registry, which a collection takes as its own;
// pictures not taken go with the answer.
TEST_F(AlbumReadTest, PicturesReadLaterReachTheWindowThreadUnregistered) {
    platform::QueueUiDispatcher ui;
    platform::SetUiDispatcher(&ui);
    const std::string album = TestGuid(0xA1);
    AddAlbum(album, "0002", "0002");
    for (unsigned n = 1; n <= 3; ++n) {
        AddFile(TestGuid(0xF0 + n));
        Link(album, TestGuid(0xF0 + n));
    }
    Link(TestGuid(0xA2), TestGuid(0xF9));  // another album's picture
    const int before = CLiveThumbObject::GetInstanceCount();
    std::shared_ptr<services::FetchedAlbumPictures> got;
    ASSERT_TRUE(services::FetchAlbumPicturesLater(album, [&](std::shared_ptr<services::FetchedAlbumPictures> f) {
        got = std::move(f);
    }));
    // Once the database queue has run dry the read is over, so a `got` that is still null means
    // that the answer waits for the window's thread, not that the read was slow.
    ASSERT_TRUE(DBWaitForQueue());
    EXPECT_EQ(got, nullptr) << "answered on the window's thread only";
    EXPECT_EQ(ui.DrainPending(), 1);
    ASSERT_NE(got, nullptr);
    EXPECT_FALSE(got->changed);
    ASSERT_EQ(got->pictures.size(), 3u);
    // A set, as the order in which the three pictures arrive is not part of what is checked.
    std::set<std::string> keys;
    for (CLiveObject* picture : got->pictures) {
        EXPECT_EQ(picture->GetOwner(), nullptr);
        keys.insert(picture->GetKey().str());
    }
    EXPECT_EQ(keys, (std::set<std::string>{TestGuid(0xF1), TestGuid(0xF2), TestGuid(0xF3)}));
    {
        std::unique_ptr<CSelfManagedCollection> view(CSelfManagedCollection::Create(TestGuid(0xC3)));
        CLiveObject* taken = got->pictures[0];
        ASSERT_GE(view->AddObject(taken), 0);
        // The view owns this picture from now on. The answer deletes the pictures still in its
        // list when it goes, so the slot must be cleared or the same object would have two owners.
        got->pictures[0] = nullptr;
        EXPECT_EQ(view->GetCount(), 1);
        EXPECT_NE(taken->GetOwner(), nullptr);
        got.reset();  // the two not taken go now
        EXPECT_EQ(CLiveThumbObject::GetInstanceCount(), before + 1);
    }
    // The view went at the end of the block and took the last picture with it.
    EXPECT_EQ(CLiveThumbObject::GetInstanceCount(), before);
    // An empty album key is refused at the call itself, by the return value.
    EXPECT_FALSE(services::FetchAlbumPicturesLater("", [](std::shared_ptr<services::FetchedAlbumPictures>) {}));
    platform::SetUiDispatcher(nullptr);
}

TEST(AlbumRecords, AddressBookComesFromTheRegisteredReader) {
    services::AddressBookMap map;
    EXPECT_FALSE(services::ImportAddressBook({"contacts.vcf"}, &map)) << "no reader";
    // This reader throws for an empty list of files, which ImportAddressBook must turn into false
    // instead of letting the exception reach its caller.
    services::SetAddressBookReader([](const std::vector<std::string>& files, services::AddressBookMap* out) {
        if (files.empty()) throw std::runtime_error("nothing named");
        (*out)["ann@example.com"] = {"Ann", "ann@example.com"};
        return true;
    });
    EXPECT_TRUE(services::ImportAddressBook({"contacts.vcf"}, &map));
    EXPECT_EQ(map.count("ann@example.com"), 1u);
    services::AddressBookMap empty;
    EXPECT_FALSE(services::ImportAddressBook({}, &empty)) << "a reader that throws";
    // The reader is registered for the whole process, so it is removed again; the first check of
    // this test relies on none being set.
    services::SetAddressBookReader(nullptr);
}

TEST_F(ServicesTest, SharedAlbumsLeaveTheBuiltInOnesOut) {
    std::unique_ptr<CSelfManagedCollection> albums(CSelfManagedCollection::Create(TestGuid(0xC1)));
    auto add = [&](unsigned n, const char* type, const char* offline) {
        auto* object = new CLiveAlbumObject(GuidKey::FromText(TestGuid(n)));
        auto* row = new CT_AlbumInfo;
        row->AI_AlbumTy.SetValue(type);
        row->AI_Offline.SetValue(offline);
        object->SetData(row);
        albums->AddObject(object);
    };
    // Each of these two albums meets half of the condition: the first is online but built in, the
    // second is a user album but offline. The third, type 0003 with offline code 0002, meets both
    // and turns the two answers to true.
    add(1, "0008", "0002");
    add(2, "0002", "0001");
    EXPECT_FALSE(services::HasSharedAlbums(albums.get()));
    EXPECT_FALSE(services::HasOnlineSharedAlbum(albums.get()));
    add(3, "0003", "0002");
    EXPECT_TRUE(services::HasSharedAlbums(albums.get()));
    EXPECT_TRUE(services::HasOnlineSharedAlbum(albums.get()));
}

TEST_F(ServicesTest, CreateAlbumStoresAnEmptyAlbumOfThisUser) {
    std::unique_ptr<CSelfManagedCollection> selection(CSelfManagedCollection::Create(TestGuid(0xC2)));
    // An album selected beforehand, so that the empty selection checked later shows that creating
    // an album clears it.
    selection->AddObject(new CLiveAlbumObject(GuidKey::FromText(TestGuid(0xF1))));
    std::unique_ptr<CSelfManagedCollection> albums(CSelfManagedCollection::Create(TestGuid(0xC3)));
    CT_AlbumInfo row;
    services::NewAlbum album{"Trip", "By the sea", "", true, false, true};
    ASSERT_TRUE(services::CreateAlbum(album, &row, selection.get(), albums.get()));
    EXPECT_EQ(row.AI_UserGUI.Value(), handlertest::kMe);
    // Read with the predicates tested above, these codes make a private album (0003) that is
    // online (0002) and rated adult (9999).
    EXPECT_EQ(row.AI_AlbumTy.Value(), "0003");
    EXPECT_EQ(row.AI_Offline.Value(), "0002");
    EXPECT_EQ(row.AI_AlbumRa.Value(), "9999");
    EXPECT_EQ(selection->GetCount(), 0);
    // The list began empty and the new album is found at 1, not 0.
    EXPECT_EQ(albums->FindIndex(GuidKey::FromText(row.AI_AlbumGU.Value())), 1);
    EXPECT_EQ(Count("AlbumInfo", "AI_AlbumNa = 'Trip'"), "1");
    EXPECT_EQ(services::GetAlbumFileCount(row.AI_AlbumGU.Value()), 0);
}

// Contacts take an album whose stamp they hold for unchanged: each change of a picture (a turn,
// and another right after it) gives the albums that hold it a stamp of its own.
TEST_F(ServicesTest, EachChangeOfAPictureStampsItsAlbumsAnew) {
    const std::string album = TestGuid(0xA7), file = TestGuid(0xF7);
    CT_AlbumInfo row;
    dbtest::FillAlbum(&row, album, "Arrows", "0002", handlertest::kMe);
    // The album starts with the current time as its stamp, so even the first change has to give a
    // later one, however soon it follows.
    row.AI_AlbumLa.SetValue(GetCurrentTimestamp());
    ASSERT_TRUE(g_LiveDB.InsertRow(&row));
    CT_FileInfo picture;
    dbtest::FillFile(&picture, file, "arrow.jpg", 1);
    ASSERT_TRUE(g_LiveDB.InsertRow(&picture));
    // MarkAlbumsHoldingFileChanged is given the picture's key alone; this link row is what ties
    // the picture to the album.
    CT_AlbumToFiles link;
    link.AF_AlbumGU.SetValue(album);
    link.AF_FileGUI.SetValue(file);
    ASSERT_TRUE(g_LiveDB.InsertRow(&link));
    // Reads the stamp from the database file, not from `row`, which keeps the value it was
    // inserted with.
    auto stamp = [&] {
        return dbtest::QueryFile(DatabaseFile(),
                                 "SELECT AI_AlbumLa FROM AlbumInfo WHERE AI_AlbumGU = '" + album + "'");
    };
    std::string before = stamp();
    // The changes follow each other without a pause, and an equal stamp fails the strict
    // comparison, so two changes within one tick of the clock must still differ. The stamps are
    // compared as text, so their text has to sort in order of time.
    for (int change = 0; change < 3; ++change) {
        services::MarkAlbumsHoldingFileChanged(file);
        const std::string after = stamp();
        EXPECT_GT(after, before) << "change " << change;
        before = after;
    }
}

TEST_F(ServicesTest, DeleteConfirmationsAskUnlessTurnedOff) {
    // The test's dialogs log each question in `asked` and reply with `answer`.
    dialogs_.answer = true;
    EXPECT_TRUE(services::ConfirmAlbumDelete(true));
    EXPECT_TRUE(services::ConfirmFileDelete(false));
    ASSERT_EQ(dialogs_.asked.size(), 2u);
    EXPECT_NE(dialogs_.asked[0].find("AlbumDeleteConfirm: Deleting an album"), std::string::npos);
    // Passing true asks about several albums, hence the plural wording.
    EXPECT_NE(dialogs_.asked[0].find("these albums?"), std::string::npos);
    EXPECT_NE(dialogs_.asked[1].find("FileDeleteConfirm: Deleting the file"), std::string::npos);
    dialogs_.answer = false;
    EXPECT_FALSE(services::ConfirmAlbumDelete(false));

    g_userOptions.SetInt("AlbumDeleteConfirm", 0);
    dialogs_.asked.clear();
    // The dialogs would still answer no here, so a true result comes from the option, which at 0
    // skips the question and takes it as confirmed.
    EXPECT_TRUE(services::ConfirmAlbumDelete(false));
    EXPECT_TRUE(dialogs_.asked.empty());
}

}  // namespace
