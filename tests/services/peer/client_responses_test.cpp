// Merging other clients' answers: album lists into rows and the remote-album collection,
// file lists into rows and the album's collection; answers that fail verification are not
// merged.
#include "services/peer/client_responses.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/global_collections.h"
#include "core/live_event.h"
#include "core/live_object.h"
#include "core/os_event.h"
#include "handler_test_support.h"
#include "messages/peermsg_album.h"
#include "messages/peermsg_chat.h"
#include "messages/peermsg_envelope.h"
#include "peer_answers.h"
#include "sender_recorder.h"
#include "services/peer/notice_gate.h"
#include "services/transfers/transfer_manager.h"
#include "support/test_support.h"

namespace {

using dbtest::TestGuid;

class ClientResponsesTest : public handlertest::ServicesTest {
  protected:
    void SetUp() override {
        ServicesTest::SetUp();
        peeranswers::AddContactOf(contacts_.get(), bob_, bob_machine_);
    }
    // An answer list as the network core hands it over; without a request of its own, the
    // answer comes to the request of its kind (for a file list, of its album).
    ArgListRef Answer(std::unique_ptr<peermsg::Response> response, int verification,
                      std::unique_ptr<peermsg::Request> request = nullptr, const std::string& from = "") {
        return peeranswers::Answer(from.empty() ? bob_ : from, std::move(response), verification,
                                   std::move(request));
    }
    static std::unique_ptr<peermsg::Response> Albums(
        std::vector<std::tuple<unsigned, const char*, const char*>> albums) {
        return peeranswers::Albums(std::move(albums));
    }
    static std::unique_ptr<peermsg::Response> Files(const std::string& album, std::vector<unsigned> numbers) {
        return peeranswers::Files(album, std::move(numbers));
    }
    void Merge(ArgListRef list) { handler_.ProcessResponse(*list); }

    const std::string bob_ = TestGuid(0xB0B);
    const std::string bob_machine_ = TestGuid(0xB1);
    std::unique_ptr<CSelfManagedCollection> contacts_{CSelfManagedCollection::Create(TestGuid(0xCC))};
    std::unique_ptr<CSelfManagedCollection> remote_{CSelfManagedCollection::Create(TestGuid(0xCD))};
    services::CClientResponseHandler handler_{remote_.get(), contacts_.get()};
};

TEST_F(ClientResponsesTest, AnAlbumListBecomesRowsAndCollectionEntries) {
    CLiveEvent* updates = GetLiveEventRegistry()->GetOrCreate("CP_REMOTE_ALBUM_UPDATE");
    core::OsEvent fired;
    const int watch = updates->SubscribeEvent(&fired);
    auto count_updates = [&] {
        int n = 0;
        while (ArgList* raw = updates->PopArgList(watch)) {
            ArgListRef list(raw);
            ++n;
        }
        return n;
    };
    Merge(Answer(Albums({{1, "0001", "20260101 10:00:00"}, {2, "9999", "20260101 10:00:00"},
                         {3, "0001", "20260101 10:00:00"}}),
                 0));
    EXPECT_EQ(remote_->GetCount(), 2) << "adult albums stay hidden";
    EXPECT_EQ(Count("AlbumInfo", "AI_UserGUI = '" + bob_ + "' AND AI_Machine = '" + bob_machine_ + "'"), "2");
    EXPECT_EQ(count_updates(), 2);

    Merge(Answer(Albums({{1, "0001", "20260101 10:00:00"}, {3, "0001", "20260202 10:00:00"}}), 2));
    EXPECT_EQ(count_updates(), 1) << "only the album whose date changed";
    EXPECT_EQ(Count("AlbumInfo", "AI_AlbumLa = '20260202 10:00:00'"), "1");

    Merge(Answer(Albums({{3, "0001", "20260202 10:00:00"}}), 0));
    EXPECT_EQ(remote_->GetCount(), 1) << "an album no longer listed is gone";
    EXPECT_EQ(Count("AlbumInfo"), "1");
    updates->Unsubscribe(watch);
}

// An album the owner no longer lists (deleted, or private after the user's access was
// withdrawn) takes its pictures along: from a view that shows it, which then says why, and
// from the records, keeping a picture another album still lists. A browse waiting for one
// of the owner's albums hears that his list came.
TEST_F(ClientResponsesTest, AnAlbumThatLeftTakesItsPicturesAlong) {
    const std::string gone = TestGuid(0xA1), kept = TestGuid(0xA3);
    Merge(Answer(Albums({{1, "0001", "20260101 10:00:00"}, {3, "0001", "20260101 10:00:00"}}), 0));
    Merge(Answer(Files(gone, {1, 2}), 0));
    Merge(Answer(Files(kept, {2, 3}), 0));
    for (unsigned n : {1u, 2u, 3u}) {
        CT_FileGUIDToThumbnail thumbnail;
        thumbnail.FT_FILEGUI.SetValue(TestGuid(0xF0 + n));
        ASSERT_TRUE(g_LiveDB.InsertRow(&thumbnail));
    }
    const CollectionRef<CLiveCollection> shown = GetLiveCollectionManager()->FindCollectionRef(gone);
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->GetCount(), 2);

    CLiveEvent* messages = GetLiveEventRegistry()->GetOrCreate("UI_SET_COLLECTION_MESSAGE");
    CLiveEvent* lists = GetLiveEventRegistry()->GetOrCreate("CP_REMOTE_ALBUM_LIST");
    core::OsEvent fired;
    const int message_watch = messages->SubscribeEvent(&fired);
    const int list_watch = lists->SubscribeEvent(&fired);
    auto text_at = [](const ArgList& list, std::size_t i) { return std::string(list.Text(i) ? list.Text(i) : ""); };
    Merge(Answer(Albums({{3, "0001", "20260101 10:00:00"}}), 0));
    EXPECT_EQ(shown->GetCount(), 0) << "the view of the album that left is emptied";
    bool said = false;
    while (ArgList* raw = messages->PopArgList(message_watch)) {
        ArgListRef list(raw);
        said = said ||
               (text_at(*list, 0) == gone && text_at(*list, 1) == "The owner no longer shares this album with you.");
    }
    EXPECT_TRUE(said);
    ArgListRef merged(lists->PopArgList(list_watch));
    ASSERT_TRUE(merged);
    EXPECT_EQ(text_at(*merged, 0), bob_);
    messages->Unsubscribe(message_watch);
    lists->Unsubscribe(list_watch);

    EXPECT_EQ(Count("AlbumInfo", "AI_AlbumGU = '" + gone + "'"), "0");
    EXPECT_EQ(Count("AlbToFile", "AF_AlbumGU = '" + gone + "'"), "0");
    EXPECT_EQ(Count("FileInfo", "FI_FileGUI = '" + TestGuid(0xF1) + "'"), "0") << "listed by no album any more";
    EXPECT_EQ(Count("FILETOTHMB", "FT_FILEGUI = '" + TestGuid(0xF1) + "'"), "0");
    EXPECT_EQ(Count("FileInfo", "FI_FileGUI IN ('" + TestGuid(0xF2) + "', '" + TestGuid(0xF3) + "')"), "2")
        << "still listed by the album that stays";
    EXPECT_EQ(Count("FILETOTHMB"), "2");
    shown->Retire();
    if (const auto other = GetLiveCollectionManager()->FindCollectionRef(kept)) other->Retire();
}

TEST_F(ClientResponsesTest, AnAnswerThatFailedVerificationIsNotMerged) {
    Merge(Answer(Albums({{1, "0001", "20260101 10:00:00"}}), 1));
    EXPECT_EQ(remote_->GetCount(), 0);
    EXPECT_EQ(Count("AlbumInfo"), "0");
}

TEST_F(ClientResponsesTest, AFileListReplacesTheAlbumsPictures) {
    const std::string album = TestGuid(0xA1);
    Merge(Answer(Albums({{1, "0001", "20260101 10:00:00"}}), 0));
    Merge(Answer(Files(album, {1, 2}), 0));
    const CollectionRef<CLiveCollection> collection = GetLiveCollectionManager()->FindCollectionRef(album);
    ASSERT_TRUE(collection);
    EXPECT_EQ(collection->GetCount(), 2);
    EXPECT_EQ(Count("AlbToFile", "AF_AlbumGU = '" + album + "'"), "2");
    EXPECT_EQ(Count("FileInfo", "FI_OwnCGui = '" + bob_ + "' AND FI_IsLocal = 0 AND FI_Size = 102"), "1");

    // Pictures the album no longer lists go with their records: a contact listing new ids each
    // time leaves nothing behind.
    Merge(Answer(Files(album, {3}), 0));
    EXPECT_EQ(collection->GetCount(), 1);
    EXPECT_EQ(Count("FileInfo"), "1");
    Merge(Answer(Files(album, {}), 0));
    EXPECT_EQ(collection->GetCount(), 0);
    EXPECT_EQ(Count("AlbToFile", "AF_AlbumGU = '" + album + "'"), "0");
    EXPECT_EQ(Count("FileInfo"), "0");

    // Nor does a list for an album id the contact never listed leave any.
    Merge(Answer(Files(TestGuid(0xA7), {4, 5}), 0));
    EXPECT_EQ(Count("FileInfo"), "0");
    EXPECT_EQ(Count("AlbToFile"), "0");
    collection->Retire();
    if (const auto other = GetLiveCollectionManager()->FindCollectionRef(TestGuid(0xA7))) other->Retire();
}

// What one contact's answers may make the user keep is bounded: albums per list, pictures per
// album and pictures of all his albums (here with small bounds: 2, 3 and 5). A list past them
// merges what fits, each entry once.
TEST_F(ClientResponsesTest, AContactsAnswersAreMergedWithinBounds) {
    handler_.TEST_SetBounds(2, 3, 5);
    Merge(Answer(Albums({{1, "0001", "20260101 10:00:00"},
                         {1, "0001", "20260101 10:00:00"},
                         {2, "0001", "20260101 10:00:00"},
                         {3, "0001", "20260101 10:00:00"}}),
                 0));
    EXPECT_EQ(Count("AlbumInfo"), "2");
    EXPECT_EQ(remote_->GetCount(), 2);
    const std::string first = TestGuid(0xA1), second = TestGuid(0xA2);
    Merge(Answer(Files(first, {1, 1, 2, 3, 4, 5}), 0));
    EXPECT_EQ(Count("AlbToFile", "AF_AlbumGU = '" + first + "'"), "3");
    Merge(Answer(Files(second, {6, 7, 8, 9}), 0));
    EXPECT_EQ(Count("AlbToFile", "AF_AlbumGU = '" + second + "'"), "2") << "room for five in all";
    EXPECT_EQ(Count("FileInfo"), "5");
    Merge(Answer(Files(first, {1, 2, 3}), 0));
    EXPECT_EQ(Count("FileInfo"), "5") << "the same pictures again take no more room";
    for (const std::string& album : {first, second}) {
        if (const auto made = GetLiveCollectionManager()->FindCollectionRef(album)) made->Retire();
    }
}

// A contact's album of many pictures is merged in slices, and between them the answers of
// other contacts that came meanwhile are merged: Carol's album list, which came after Bob's
// long file list, is merged before Bob's merge ends.
TEST_F(ClientResponsesTest, AContactsLongMergeHoldsNoOtherContactsAnswer) {
    const std::string carol = TestGuid(0xCA7);
    auto* contact = new CLiveContactObject(GuidKey::FromText(carol));
    auto* row = new CT_ContactBaseInfo;
    row->CB_UserGUI.SetValue(carol);
    row->CB_Machine.SetValue(TestGuid(0xC1));
    contact->SetData(row);
    contacts_->AddObject(contact);
    const std::string album = TestGuid(0xA0 + 1);
    Merge(Answer(Albums({{1, "0001", "20260101 10:00:00"}}), 0));

    // The order in which the two merges end.
    CLiveListenerQueue ends;
    CLiveEvent* lists = GetLiveEventRegistry()->GetOrCreate("CP_REMOTE_ALBUM_LIST");
    CLiveEvent* pages = GetLiveEventRegistry()->GetOrCreate("UI_SET_COLLECTION_MESSAGE");
    lists->SubscribeQueue(&ends, 1, 0);
    pages->SubscribeQueue(&ends, 2, 0);
    std::vector<unsigned> pictures(services::kMergeSlice * 3);
    for (unsigned i = 0; i < pictures.size(); ++i) pictures[i] = i;
    handler_.Post(Answer(Files(album, pictures), 0));
    auto carols = std::make_unique<peermsg::Response>();
    carols->GetAlbumInfoListResponse = std::make_unique<peermsg::GetAlbumInfoListResponse>();
    handler_.Post(Answer(std::move(carols), 0, nullptr, carol));
    ASSERT_TRUE(handler_.Start());
    std::vector<std::pair<unsigned, std::string>> ended;
    while (ended.size() < 2) {
        unsigned msg = 0;
        ArgList item;
        ASSERT_TRUE(ends.Wait(&msg, &item, 120000)) << "a merge never ended";
        ArgListRef fired(reinterpret_cast<CLiveEvent*>(item[0])->PopArgList(static_cast<int>(item[1])));
        if (fired && fired->Text(0)) ended.emplace_back(msg, fired->Text(0));
    }
    lists->UnsubscribeQueue(&ends);
    pages->UnsubscribeQueue(&ends);
    handler_.Stop();
    EXPECT_EQ(ended[0], std::make_pair(1u, carol)) << "Carol's list waited for Bob's merge";
    EXPECT_EQ(ended[1], std::make_pair(2u, album));
    EXPECT_EQ(Count("AlbToFile"), std::to_string(pictures.size())) << "Bob's merge was whole";
    if (const auto made = GetLiveCollectionManager()->FindCollectionRef(album)) made->Retire();
}

TEST_F(ClientResponsesTest, TheWorkerMergesWhatIsPostedAndStopsOnce) {
    ASSERT_TRUE(handler_.Start());
    handler_.Post(Answer(Albums({{1, "0001", "20260101 10:00:00"}}), 0));
    handler_.Stop();
    handler_.Stop();
    EXPECT_FALSE(handler_.IsRunning());
    EXPECT_EQ(remote_->GetCount(), 1);
}

}  // namespace

// The relationship answer changes only a listed contact, and a change asks for the albums again.
TEST_F(ClientResponsesTest, ARelationshipAnswerChangesHowAListedContactHoldsTheUser) {
    struct Case {
        const char* stored;
        bool private_access;
        int verification;
        const char* after;
        bool albums_asked;
    };
    const Case cases[] = {
        {"0003", true, 0, "0002", true},   {"0002", false, 0, "0003", true},
        {"0002", true, 0, "0002", false},  {"0004", true, 0, "0004", false},
        {"0001", false, 0, "0001", false}, {"0003", true, 1, "0003", false},
    };
    // The contact records work on the program's contacts.
    ASSERT_TRUE(CreateGlobalCollections());
    peeranswers::AddContactOf(g_pContactCollection, bob_, bob_machine_);
    services::CClientResponseHandler handler(remote_.get(), g_pContactCollection);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + (c.private_access ? " private" : " listed") + " verification " +
                     std::to_string(c.verification));
        testsupport::SenderRecorder sender;
        TEST_ClearNoticeGate();  // the list asked in the case before is never answered
        ASSERT_TRUE(g_pContactCollection->ChangeRecord<CT_ContactBaseInfo>(GuidKey::FromText(bob_),
                                                                           [&](CT_ContactBaseInfo& row) {
                                                                               row.CB_ThemToM.SetValue(c.stored);
                                                                               return true;
                                                                           }));
        auto response = std::make_unique<peermsg::Response>();
        response->InformPeerTypeResponse = std::make_unique<peermsg::InformPeerTypeResponse>();
        response->InformPeerTypeResponse->HasPrivateAccess = c.private_access;
        handler.ProcessResponse(*Answer(std::move(response), c.verification));
        CT_ContactBaseInfo row;
        ASSERT_TRUE(ReadContact(bob_, &row));
        EXPECT_EQ(row.CB_ThemToM.Value(), c.after);
        ASSERT_EQ(sender.peer.size(), c.albums_asked ? 1u : 0u);
        if (c.albums_asked) {
            EXPECT_EQ(sender.peer[0].first, bob_);
            EXPECT_TRUE(sender.peer[0].second->request->GetAlbumInfoList);
        }
    }
    DestroyGlobalCollections();
}

// A list that a notice wanted while the last one was awaited is asked when the answer comes,
// but not of a contact the user removed meanwhile.
TEST_F(ClientResponsesTest, AnAlbumListWantedMeanwhileGoesOnlyToAContactStillKept) {
    for (const bool removed : {false, true}) {
        SCOPED_TRACE(removed ? "removed" : "kept");
        testsupport::SenderRecorder sender;
        TEST_ClearNoticeGate();
        ASSERT_TRUE(BeginAlbumListRequest(bob_));
        EXPECT_FALSE(BeginAlbumListRequest(bob_)) << "wanted again while awaited";
        if (removed) contacts_->Remove(GuidKey::FromText(bob_));
        Merge(Answer(Albums({{1, "0001", "20260101 10:00:00"}}), 0));
        ASSERT_EQ(sender.peer.size(), removed ? 0u : 1u);
        if (!removed) {
            EXPECT_TRUE(sender.peer[0].second->request->GetAlbumInfoList);
        }
    }
}

TEST_F(ClientResponsesTest, AnOnlineStatusAnswerIsStoredOnlyWhenVerified) {
    for (int verification : {1, 0}) {
        auto response = std::make_unique<peermsg::Response>();
        response->GetOnlineStatusResponse = std::make_unique<peermsg::GetOnlineStatusResponse>();
        response->GetOnlineStatusResponse->StatusCode = "0002";
        Merge(Answer(std::move(response), verification));
    }
    EXPECT_EQ(links_.calls, std::vector<std::string>{"status " + bob_ + " 0002"});
}

// Views and other workers read the rows of the album and picture objects they hold without
// the worker's knowledge: a merge never rewrites such a row, it puts a new object with the new
// row in the old one's place. Whoever holds the old object keeps reading it as it was.
TEST_F(ClientResponsesTest, AMergeNeverRewritesARowSomeoneHolds) {
    const std::string album = TestGuid(0xA1);
    Merge(Answer(Albums({{1, "0001", "20260101 10:00:00"}}), 0));
    Merge(Answer(Files(album, {1}), 0));
    const CollectionRef<CLiveCollection> shown = GetLiveCollectionManager()->FindCollectionRef(album);
    ASSERT_TRUE(shown);
    CLiveObject* held_album = nullptr;
    CLiveObject* held_picture = nullptr;
    ASSERT_TRUE(remote_->Lookup(GuidKey::FromText(album), &held_album));
    ASSERT_TRUE(shown->Lookup(GuidKey::FromText(TestGuid(0xF1)), &held_picture));
    const CT_AlbumInfo* album_row = dynamic_cast<CLiveAlbumObject*>(held_album)->GetData<CT_AlbumInfo>();
    const CT_FileInfo* picture_row = dynamic_cast<CLiveThumbObject*>(held_picture)->GetFileInfo();
    ASSERT_EQ(album_row->AI_ReadSta.Value(), "0002") << "read once its pictures came";

    auto renamed = Files(album, {1});
    renamed->GetAlbumFileInfoListResponse->FileInfo[0].Name = "renamed.jpg";
    Merge(Answer(Albums({{1, "0001", "20260202 10:00:00"}}), 0));
    Merge(Answer(std::move(renamed), 0));

    EXPECT_EQ(album_row->AI_AlbumLa.Value(), "20260101 10:00:00");
    EXPECT_EQ(album_row->AI_ReadSta.Value(), "0002");
    EXPECT_EQ(picture_row->FI_Name.Value(), "p1.jpg");
    CLiveObject* now = nullptr;
    ASSERT_TRUE(shown->Lookup(GuidKey::FromText(TestGuid(0xF1)), &now));
    EXPECT_NE(now, held_picture);
    EXPECT_EQ(dynamic_cast<CLiveThumbObject*>(now)->GetFileInfo()->FI_Name.Value(), "renamed.jpg");
    now->Release();
    ASSERT_TRUE(remote_->Lookup(GuidKey::FromText(album), &now));
    EXPECT_EQ(dynamic_cast<CLiveAlbumObject*>(now)->GetData<CT_AlbumInfo>()->AI_AlbumLa.Value(),
              "20260202 10:00:00");
    EXPECT_EQ(remote_->FindIndex(GuidKey::FromText(album)), 1) << "in the old one's place";
    now->Release();
    held_album->Release();
    held_picture->Release();
    shown->Retire();
}

// A merge stores what the contact lists and nothing of a row read before it: the user's looks at
// his album, stored by a writer that does not hold the album's row, stay when a changed album
// list is merged and when the album is marked read as its pictures come.
TEST_F(ClientResponsesTest, AMergeStoresWhatTheContactListsAndNoRowItReadBefore) {
    const std::string album = TestGuid(0xA1);
    Merge(Answer(Albums({{1, "0001", "20260101 10:00:00"}}), 0));
    const auto looked = [&](int times) {
        EXPECT_TRUE(g_LiveDB.ExecSQL("UPDATE AlbumInfo SET AI_AlbumAc = " + std::to_string(times) +
                                     " WHERE AI_AlbumGU = '" + album + "'"));
    };
    const auto where = "AI_AlbumGU = '" + album + "'";
    looked(5);
    Merge(Answer(Albums({{1, "0001", "20260202 10:00:00"}}), 0));
    EXPECT_EQ(Count("AlbumInfo", where + " AND AI_AlbumLa = '20260202 10:00:00' AND AI_ReadSta = '0001'"), "1");
    EXPECT_EQ(Count("AlbumInfo", where + " AND AI_AlbumAc = 5"), "1") << "the new list undid the looks";
    looked(7);
    Merge(Answer(Files(album, {1}), 0));
    EXPECT_EQ(Count("AlbumInfo", where + " AND AI_ReadSta = '0002'"), "1");
    EXPECT_EQ(Count("AlbumInfo", where + " AND AI_AlbumAc = 7"), "1") << "marking it read undid the looks";
    if (const auto shown = GetLiveCollectionManager()->FindCollectionRef(album)) shown->Retire();
}

// A long file list's pictures are stored after the merge let others in: what was stored in
// their records meanwhile (the size a download of one announced) stays, and only what the list
// changed is written.
TEST_F(ClientResponsesTest, ALongMergeStoresOnlyWhatTheListChangedAfterLettingOthersIn) {
    const std::string album = TestGuid(0xA1);
    Merge(Answer(Albums({{1, "0001", "20260101 10:00:00"}}), 0));
    std::vector<unsigned> pictures(services::kMergeSlice + 1);
    for (unsigned i = 0; i < pictures.size(); ++i) pictures[i] = i;
    Merge(Answer(Files(album, pictures), 0));
    const CollectionRef<CLiveCollection> shown = GetLiveCollectionManager()->FindCollectionRef(album);
    ASSERT_TRUE(shown);
    const std::string first = TestGuid(0xF0);
    const GuidKey key = GuidKey::FromText(first);
    CLiveObject* before = nullptr;
    ASSERT_TRUE(shown->Lookup(key, &before));
    const CLiveObjectPtr<CLiveObject> held(before);

    // Once the merge has made the first picture's new row, a download of it announces its size.
    services::DefaultTransferHost downloads(nullptr, nullptr);
    bool announced = false;
    handler_.TEST_SetYieldHook([&] {
        CLiveObject* now = nullptr;
        if (announced || !shown->Lookup(key, &now)) return;
        const CLiveObjectPtr<CLiveObject> current(now);
        if (now == held.Get()) return;
        announced = true;
        downloads.RecordAnnouncedSize(first, 4242);
    });
    auto renamed = Files(album, pictures);
    renamed->GetAlbumFileInfoListResponse->FileInfo[0].Name = "renamed.jpg";
    Merge(Answer(std::move(renamed), 0));
    handler_.TEST_SetYieldHook(nullptr);
    ASSERT_TRUE(announced) << "the merge never let others in between the first picture's row and its store";
    CT_FileInfo stored;
    ASSERT_TRUE(DBGetFileInfoAndWait(first, &stored));
    EXPECT_EQ(stored.FI_Name.Value(), "renamed.jpg");
    EXPECT_EQ(stored.FI_Size.value, 4242) << "the list's unchanged size was stored over the announced one";
    shown->Retire();
}

// A view reads the rows of the contact's albums on its own thread while the worker merges his
// lists: what it reads is always one whole row (the thread sanitizer stage sees any write
// into a row being read).
TEST_F(ClientResponsesTest, AViewReadsWholeRowsWhileTheWorkerMerges) {
    CLiveEvent* lists = GetLiveEventRegistry()->GetOrCreate("CP_REMOTE_ALBUM_LIST");
    core::OsEvent fired;
    const int watch = lists->SubscribeEvent(&fired);
    ASSERT_TRUE(handler_.Start());
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread view([&] {
        while (!done.load()) {
            std::vector<CLiveObject*> objects;
            remote_->GetObjects(&objects);
            for (CLiveObject* object : objects) {
                const CT_AlbumInfo* row = dynamic_cast<CLiveAlbumObject*>(object)->GetData<CT_AlbumInfo>();
                // Each merge renames every album and dates it alike: name and date agree.
                if (row && row->AI_AlbumNa.Value().substr(6) != row->AI_AlbumLa.Value().substr(0, 4)) ++torn;
            }
            ReleaseLiveObjects(objects);
        }
    });
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        const std::string year = std::to_string(2000 + round);
        auto response = Albums({{1, "0001", ""}, {2, "0001", ""}, {3, "0001", ""}});
        for (peermsg::AlbumInfo& info : response->GetAlbumInfoListResponse->AlbumInfo) {
            info.Name = "Album " + year;
            info.ModifiedDate = year + "0101 10:00:00";
        }
        handler_.Post(Answer(std::move(response), 0));
    }
    int merged = 0;
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
            while (ArgList* raw = lists->PopArgList(watch)) {
                ArgListRef list(raw);
                ++merged;
            }
            return merged == kRounds;
        },
        60000))
        << "waited for the worker to merge " << kRounds << " lists; merged " << merged;
    done = true;
    view.join();
    handler_.Stop();
    lists->Unsubscribe(watch);
    EXPECT_EQ(torn.load(), 0);
}
