// Public search answers into result thumbnails and owners into the contacts collection.
#include "mainwnd/model/panes/search_results.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/global_collections.h"
#include "core/live_collection.h"
#include "core/live_object.h"
#include "database/db_tables.h"
#include "database/live_thumb_object.h"
#include "messages/srvmsg_public.h"
#include "pictures/searches.h"

// Named, not anonymous: the folder's tests share unity batches.
namespace search_results_test {

// Checks how a public search answer becomes pictures in a results album and rows in the global
// contact collection. The fixture creates both collections and an environment whose callbacks
// return fixed answers, so outcomes depend only on the records fed in. One test passes single
// records to AddResult; the other hands a whole response to FillPublicSearchResults, then reads
// back the album's order and the contact rows. Live objects are reference counted, so a test
// releases what it looked up before teardown destroys the collections.
const std::string kMe = "11111111111111111111111111111111";
const std::string kPeer = "22222222222222222222222222222222";
const std::string kBlocked = "33333333333333333333333333333333";
const std::string kContact = "44444444444444444444444444444444";
const std::string kQuery = "99999999999999999999999999999999";

// The machine id is the owner id with its first character replaced by M, so it keeps the same
// length and differs per owner. An empty peer would make substr(1) throw.
srvmsg::SearchResult Result(const std::string& file, const std::string& peer, const std::string& rating = "0001") {
    srvmsg::SearchResult r;
    r.FileGUID = file;
    r.PeerGUID = peer;
    r.PeerMachineGUID = "M" + peer.substr(1);
    r.RatingFlag = rating;
    r.Name = "pic.jpg";
    r.Username = "someone";
    r.ExternalIPAddress = "192.0.2.7";
    r.ExternalPort = 4000;
    r.Ranking = -3.5;
    return r;
}

class SearchResultsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(CreateGlobalCollections());
        // This id is how FillPublicSearchResults finds the album: the second test repeats it in
        // search.collection_id and passes no pointer.
        results_.reset(CSelfManagedCollection::Create("ABCDEF0123456789ABCDEF0123456789"));
        env_.client_guid = kMe;
        // With 0 here a record rated "9999" is refused, while one rated "0001" passes.
        env_.show_adult = 0;
        env_.is_blocked = [](const std::string& owner) { return owner == kBlocked; };
        env_.read_local_row = [](const std::string&, CT_FileInfo*) { return false; };
        // A fixed stamp lets the test compare FI_Date exactly.
        env_.now_stamp = [] { return std::string("20261215 01:02:03"); };
    }
    // The order matters: the album is emptied and freed first, while the global collections still
    // exist.
    void TearDown() override {
        results_->RemoveAll();
        results_.reset();
        DestroyGlobalCollections();
    }
    // Returns nullptr when the contact is not there. Otherwise the row belongs to the object in
    // held, so read the row first and release held afterwards.
    const CT_ContactBaseInfo* ContactRow(const std::string& id, CLiveObject** held) {
        if (!g_pContactCollection->Lookup(GuidKey::FromText(id), held) || !*held) return nullptr;
        return static_cast<CLiveContainerObject*>(*held)->GetData<CT_ContactBaseInfo>();
    }
    std::unique_ptr<CSelfManagedCollection> results_;
    mainwnd::PublicSearchEnv env_;
};

TEST_F(SearchResultsTest, TheFiltersOfATextAndAnAlikeSearch) {
    auto* query = new CLiveThumbObject(GuidKey::FromText(kQuery));
    auto* row = new CT_FileInfo();
    row->FI_FileGUI.SetValue(kQuery);
    query->SetFileInfo(row);
    // This reference belongs to the test and keeps the query picture alive across the sets built
    // in the loop. The Release at the end of the test pairs with it.
    query->AddRef();

    struct Case {
        const char* name;
        bool alike;
        srvmsg::SearchResult record;
        bool taken;
    };
    const Case cases[] = {
        {"a stranger's picture", false, Result("A0000000000000000000000000000001", kPeer), true},
        {"adult-rated, adult hidden", false, Result("A0000000000000000000000000000002", kPeer, "9999"), false},
        {"own picture in a text search", false, Result("A0000000000000000000000000000003", kMe), false},
        {"own picture in an alike search", true, Result("A0000000000000000000000000000004", kMe), true},
        {"the query picture itself", true, Result(kQuery, kPeer), false},
        {"an ignored owner", false, Result("A0000000000000000000000000000005", kBlocked), false},
        {"a malformed file id", false, Result("A00000000000000000000000000000/6", kPeer), false},
    };
    for (const Case& c : cases) {
        // Each case gets its own set but shares one album, so the file ids in the table must stay
        // distinct. The query picture is passed only for alike searches.
        mainwnd::CPublicSearchResults set("S", c.alike, c.alike ? query : nullptr, env_);
        EXPECT_EQ(set.AddResult(results_.get(), c.record), c.taken) << c.name;
    }
    // A file listed twice in one answer is taken once.
    mainwnd::CPublicSearchResults set("S", false, nullptr, env_);
    // Accepted pictures from the table are already in the album, so the check is on growth by one,
    // not on an absolute count.
    const int before = results_->GetCount();
    EXPECT_TRUE(set.AddResult(results_.get(), Result("A0000000000000000000000000000007", kPeer)));
    EXPECT_FALSE(set.AddResult(results_.get(), Result("A0000000000000000000000000000007", kPeer)));
    EXPECT_EQ(results_->GetCount(), before + 1);

    // A stranger's result carries its arrival time and the placeholder folder.
    CLiveObject* object = nullptr;
    // This picture was added by the first row of the table. The lookup hands back a reference that
    // is released below.
    ASSERT_TRUE(results_->Lookup(GuidKey::FromText("A0000000000000000000000000000001"), &object));
    auto* result = dynamic_cast<pictures::CLiveSearchResultObject*>(object);
    ASSERT_TRUE(result && result->GetFileInfo() && result->GetResult());
    EXPECT_EQ(result->GetFileInfo()->FI_Date.Value(), "20261215 01:02:03");
    EXPECT_EQ(result->GetFileInfo()->FI_PathGUI.Value(), "00000000000000000000000000000000");
    EXPECT_EQ(result->GetFileInfo()->FI_OwnCGui.Value(), kPeer);
    // A missing ranking would read as 0 and fail against -3.5.
    EXPECT_DOUBLE_EQ(result->GetResult()->Ranking.value_or(0), -3.5);
    object->Release();
    query->Release();
}

TEST_F(SearchResultsTest, AnAlikeAnswerPutsTheQueryFirstAndOwnersBecomeKnown) {
    // A known contact, offline.
    auto* contact = new CLiveContactObject(GuidKey::FromText(kContact));
    auto* contact_row = new CT_ContactBaseInfo();
    contact_row->CB_UserGUI.SetValue(kContact);
    // "0002" differs from the "0001" a stranger is given, and the status starts at "0000", so the
    // checks below can tell a kept relationship from an overwritten one and see the status change.
    contact_row->CB_ThemToM.SetValue("0002");
    contact_row->CB_StatusF.SetValue("0000");
    contact->SetData(contact_row);
    ASSERT_GE(g_pContactCollection->AddObject(contact), 0);

    auto* query = new CLiveThumbObject(GuidKey::FromText(kQuery));
    auto* row = new CT_FileInfo();
    row->FI_FileGUI.SetValue(kQuery);
    query->SetFileInfo(row);
    query->AddRef();
    pictures::SearchRequestContext search;
    search.collection_id = "ABCDEF0123456789ABCDEF0123456789";
    search.find_alike = 1;
    search.item = query;  // the context's reference

    srvmsg::PublicSearchResponse answer;
    answer.SearchResult.push_back(Result("B0000000000000000000000000000001", kPeer));
    answer.SearchResult.push_back(Result("B0000000000000000000000000000002", kPeer));
    answer.SearchResult.push_back(Result("B0000000000000000000000000000003", kContact));
    // Counts the results taken, two from the stranger and one from the contact. The query picture
    // is not included, which is why the album holds four keys.
    EXPECT_EQ(mainwnd::FillPublicSearchResults(search, answer, env_), 3);
    std::vector<GuidKey> keys;
    results_->GetKeys(&keys);
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0].str(), kQuery) << "the query picture comes first";

    CLiveObject* held = nullptr;
    const CT_ContactBaseInfo* stranger = ContactRow(kPeer, &held);
    ASSERT_TRUE(stranger) << "an owner who is not a contact becomes known";
    EXPECT_EQ(stranger->CB_ThemToM.Value(), "0001");
    EXPECT_EQ(stranger->CB_MeToThe.Value(), "0001");
    EXPECT_EQ(stranger->CB_StatusF.Value(), "0001");
    EXPECT_EQ(stranger->CB_ExtHost.Value(), "192.0.2.7");
    held->Release();
    const CT_ContactBaseInfo* known = ContactRow(kContact, &held);
    ASSERT_TRUE(known);
    EXPECT_EQ(known->CB_ThemToM.Value(), "0002") << "the relationship stays";
    EXPECT_EQ(known->CB_StatusF.Value(), "0001") << "shown online";
    EXPECT_EQ(known->CB_ExtPort.value, 4000);
    held->Release();

    // No collection has this id. The answer is -1, which a caller can tell apart from a count of
    // results.
    search.collection_id = "00000000000000000000000000000077";
    EXPECT_EQ(mainwnd::FillPublicSearchResults(search, answer, env_), -1) << "the search's album was closed";
}

}  // namespace search_results_test
