// Searches and public-sharing notices over a real database and thread, with a recording
// sender in place of the service.
#include "pictures/searches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "core/global_collections.h"
#include "core/live_collection.h"
#include "core/live_event.h"
#include "core/os_event.h"
#include "database/db_albums.h"
#include "database/db_library_test_support.h"
#include "database/db_search.h"
#include "messages/srvmsg.h"
#include "picture_fixtures.h"
#include "pictures/find_alike.h"
#include "pictures/image_decoder.h"
#include "pictures/image_dispatch.h"
#include "pictures/remote_pull.h"
#include "platform/ui_dispatch.h"

namespace {

using dbtest::TestGuid;

// Records the collection messages fired for the views (id, text), on any thread.
class CollectionMessages : public platform::IWindowTarget {
  public:
    // The event is handed over as a pointer in wparam and the id of one argument list in lparam.
    // The list has to be fetched from the event before its texts can be read.
    bool Post(unsigned, std::intptr_t wparam, std::intptr_t lparam) override {
        ArgListRef list(reinterpret_cast<CLiveEvent*>(wparam)->PopArgList(static_cast<int>(lparam)));
        // A list without both an id and a text is dropped, yet the post still counts as delivered.
        if (!list || list->GetCount() < 2) return true;
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.emplace_back(list->Text(0), list->Text(1));
        return true;
    }
    // Returns a copy made under the lock, in order of arrival, so a test can compare the whole
    // sequence of texts one collection received while other threads may still be posting.
    std::vector<std::string> For(const std::string& id) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> texts;
        for (const auto& [who, text] : seen_)
            if (who == id) texts.push_back(text);
        return texts;
    }

  private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> seen_;
};

// One request as the recording sender received it. The test owns the context from then on, so
// whatever the context holds is let go only when the Sent is destroyed; several tests rely on that
// moment. The thread id shows where the request was made.
struct Sent {
    std::unique_ptr<srvmsg::Message> message;
    std::unique_ptr<pictures::SearchRequestContext> context;
    std::thread::id thread;
};

// The id is returned as text because the views' messages, the request contexts and the opened
// albums are all compared by that text.
std::string IdOf(CBaseCollection* collection) {
    GuidKey key;
    collection->GetId(&key);
    return key.str();
}

// The caption, kind and view of an opened album, by its GUID.
struct OpenedAlbum {
    std::string name, type, view;
};
// An album that is not open, or a row that is missing, leaves three empty strings, so a comparison
// with the expected caption fails instead of crashing.
OpenedAlbum OpenedAlbumRow(const std::string& guid) {
    OpenedAlbum out;
    CLiveObject* object = nullptr;
    // A successful look-up hands back a reference, which the Release below returns. The row's
    // texts are copied into the result before that, as the row belongs to the object.
    if (pictures::OpenedAlbums()->Lookup(GuidKey::FromText(guid), &object) && object) {
        if (auto* row = static_cast<CLiveContainerObject*>(object)->GetData<CT_AlbumInfo>())
            out = {row->AI_AlbumNa.Value(), row->AI_AlbumTy.Value(), row->AI_ViewTyp.Value()};
        object->Release();
    }
    return out;
}

class SearchesTest : public dbtest::LibraryTest {
  protected:
    // The collections come first and the message subscription next, so that the first
    // "Searching..." of a test is already recorded. The replaced services go in last, once
    // everything they write to exists.
    void SetUp() override {
        LibraryTest::SetUp();
        ASSERT_TRUE(CreateGlobalCollections());
        messages_ = std::make_shared<CollectionMessages>();
        message_event_ = GetLiveEventRegistry()->GetOrCreate("UI_SET_COLLECTION_MESSAGE");
        subscription_ = message_event_->SubscribeWindow(messages_, 0x4001, 0);
        pictures::SearchServices s;
        // The sender may run on a worker thread, as it does for find-alike searches, so it appends
        // under the lock. A request is recorded even when send_ok_ makes the sender report
        // failure.
        s.send_server_request = [this](std::unique_ptr<srvmsg::Message> m,
                                       std::unique_ptr<pictures::SearchRequestContext> c) {
            std::lock_guard<std::mutex> lock(mutex_);
            sent_.push_back({std::move(m), std::move(c), std::this_thread::get_id()});
            return send_ok_;
        };
        s.is_online = [this] { return online_; };
        s.show_status = [this](const std::string& text) {
            std::lock_guard<std::mutex> lock(mutex_);
            status_.push_back(text);
        };
        // The draw is whatever the test put into draw_, which makes the "random" start of a
        // publication predictable.
        s.random_15bit = [this] { return draw_; };
        // A name missing from ints_ reports false and leaves the output untouched, so a test that
        // does not set MaxPublicUpload runs with the publisher's own handling of an absent
        // setting.
        s.get_int = [this](const std::string& name, std::uint32_t* v) {
            auto it = ints_.find(name);
            if (it == ints_.end()) return false;
            *v = it->second;
            return true;
        };
        // Any name other than ClientGUID gets the second GUID; the publishing test expects that
        // one as the machine's.
        s.get_string = [](const std::string& name, std::string* v) {
            *v = name == "ClientGUID" ? TestGuid(0xC1) : TestGuid(0x3C);
            return true;
        };
        pictures::SetSearchServices(s);
    }
    // The order matters. Background work is waited for first, because it calls the lambdas that
    // capture this fixture. The recorded contexts go next, while the collections and pictures they
    // refer to still have their managers. Only then are the albums closed and the global
    // collections destroyed.
    void TearDown() override {
        pictures::WaitForSearchWork();
        pictures::WaitForPublicShareBuild();
        // No lock is taken: the two waits above come first, so no worker is expected to append any
        // more.
        sent_.clear();
        pictures::CloseAllOpenAlbums();
        message_event_->Unsubscribe(subscription_);
        DestroyGlobalCollections();
        // Empty services replace the lambdas so that none of them, with its pointer to this
        // fixture, is left installed after the test.
        pictures::SetSearchServices({});
        LibraryTest::TearDown();
    }

    // The wait for the queue means the album is stored when the helper returns. A failed ASSERT in
    // here ends only the helper, not the test that called it.
    void AddAlbum(const std::string& guid, const std::string& name, const char* type, const std::string& text = "",
                  const char* rating = "0001") {
        CT_AlbumInfo row;
        dbtest::FillAlbum(&row, guid, name, type);
        row.AI_AlbumDe.SetValue(text);
        row.AI_AlbumRa.SetValue(rating);
        ASSERT_TRUE(DBAddAlbumInfo(&row));
        ASSERT_TRUE(DBWaitForQueue());
    }
    // Stores the file record and then its link to each album; an empty list gives a picture that
    // belongs to no album. The row lives on the stack, so it must not be needed by the database
    // code after the wait.
    void AddPicture(const std::string& guid, const std::string& name, const std::vector<std::string>& albums) {
        CT_FileInfo row;
        dbtest::FillFile(&row, guid, name);
        ASSERT_TRUE(DBAddFile(&row, 0));
        for (const std::string& album : albums) ASSERT_TRUE(DBAddFileToAlbum(album, guid));
        ASSERT_TRUE(DBWaitForQueue());
    }
    // A local JPEG file with its records; its thumbnail object (one reference, the caller's).
    CLiveThumbObject* AddJpegFile(const std::string& name, const pictures::Bitmap& picture, int quality = 90) {
        std::vector<std::uint8_t> jpeg;
        pictures::JpegEncodeOptions o;
        o.quality = quality;
        // EXPECT is used in this helper because ASSERT can only be used in functions that return
        // void.
        EXPECT_TRUE(pictures::EncodeJpeg(picture, o, &jpeg, nullptr));
        picture_fixtures::WriteFile(dir_.File(name), jpeg);
        std::string path_guid, file_guid;
        EXPECT_TRUE(DBGetFolderGuid(dir_.path(), &path_guid));
        EXPECT_TRUE(DBGetFileGuid(path_guid, name, &file_guid, 1));
        // The row is allocated because the thumbnail object below keeps it as its file record; the
        // database call only reads it before that.
        auto* row = new CT_FileInfo;
        dbtest::FillFile(row, file_guid, name, 1, path_guid);
        EXPECT_TRUE(DBAddFile(row, 0));
        // The record must be stored before the test searches for it or links it to an album.
        EXPECT_TRUE(DBWaitForQueue());
        auto* item = new CLiveThumbObject(GuidKey::FromText(file_guid));
        item->SetFileInfo(row);
        // This is the caller's reference. Tests give it back with Release and expect 0, which
        // proves that no request or worker still holds the picture.
        item->AddRef();
        return item;
    }
    // Leaves sent_ empty, so each call returns only the requests made since the previous one. The
    // contexts move to the caller and go with the returned vector.
    std::vector<Sent> TakeSent() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(sent_, {});
    }

    std::shared_ptr<CollectionMessages> messages_;
    CLiveEvent* message_event_ = nullptr;
    int subscription_ = 0;
    std::mutex mutex_;  // guards sent_ and status_
    std::vector<Sent> sent_;
    std::vector<std::string> status_;
    // The sender's answer; false stands for a request that could not be sent.
    bool send_ok_ = true;
    bool online_ = true;
    int draw_ = 0;
    // The defaults of each test: firewalled, and no adult content. Names not listed here are
    // reported as unset.
    std::map<std::string, std::uint32_t> ints_{{"IsFirewalled", 1}, {"ShowAdultContent", 0}};
};

// --- local and network searches --------------------------------------------------------

TEST_F(SearchesTest, LocalSearchFillsAResultAlbumAndSaysWhenItIsDone) {
    // Three pictures in two albums of different types. Two names contain the word, one of them in
    // the middle and both with a capital S, so the search must ignore case and match inside a
    // name.
    AddAlbum(TestGuid(1), "Summer Trip", "0002");
    AddAlbum(TestGuid(2), "Family", "0003");
    AddPicture(TestGuid(10), "IMG_Sunset.jpg", {TestGuid(1)});
    AddPicture(TestGuid(11), "Sunset at home.jpg", {TestGuid(2)});
    AddPicture(TestGuid(12), "Party.jpg", {TestGuid(2)});

    // The spaces around the word are deliberate: the caption checked further down is "sunset - My
    // Albums", so they must be trimmed before the album is named.
    std::string error;
    CBaseCollection* found = pictures::StartSearch(true, "  sunset ", "", &error);
    ASSERT_NE(nullptr, found) << error;
    // A word without matches still gives a collection and an opened album; a null result is kept
    // for searches that could not be started.
    CBaseCollection* none = pictures::StartSearch(true, "volcano", "", &error);
    ASSERT_NE(nullptr, none) << error;
    // The local search fills its collection on the database thread, so the contents may be read
    // only after the queue has run empty.
    ASSERT_TRUE(DBWaitForQueue());

    std::vector<GuidKey> keys;
    found->GetKeys(&keys);
    // Gathered into a set because the order in which matches arrive is not part of what is tested.
    std::set<std::string> files;
    for (const GuidKey& k : keys) files.insert(k.str());
    EXPECT_EQ((std::set<std::string>{TestGuid(10), TestGuid(11)}), files);
    EXPECT_EQ(0, none->GetCount());

    const OpenedAlbum album = OpenedAlbumRow(IdOf(found));
    EXPECT_EQ("sunset - My Albums", album.name);
    EXPECT_EQ("0006", album.type);
    EXPECT_EQ("0000", album.view);
    EXPECT_EQ(2, pictures::OpenedAlbums()->GetCount());
    for (CBaseCollection* c : {found, none}) {
        EXPECT_EQ((std::vector<std::string>{"Searching...", "Search complete.  No results were found."}),
                  messages_->For(IdOf(c)));
    }
    // A local search must not send anything to the service.
    EXPECT_TRUE(TakeSent().empty());
}

TEST_F(SearchesTest, NetworkSearchSendsOnePublicSearchWithItsContext) {
    // The adult setting decides the rating sent with the search: 0 gives "0001" and 1 gives
    // "9999".
    struct Case {
        std::uint32_t adult;
        const char* rating;
    } cases[] = {{0, "0001"}, {1, "9999"}};
    for (const Case& c : cases) {
        ints_["ShowAdultContent"] = c.adult;
        std::string error;
        CBaseCollection* results = pictures::StartSearch(false, "red cars", "110000", &error);
        ASSERT_NE(nullptr, results) << error;
        // Taken inside the loop, so the count of one below is the count for this search alone.
        std::vector<Sent> sent = TakeSent();
        ASSERT_EQ(1u, sent.size());
        const srvmsg::PublicSearch* search = sent[0].message->request->PublicSearch.get();
        ASSERT_NE(nullptr, search);
        EXPECT_EQ("0001", search->SearchVersion);
        EXPECT_TRUE(search->IsFirewalled);
        EXPECT_EQ(c.rating, search->RatingFlag);
        ASSERT_NE(nullptr, search->TextSearch);
        EXPECT_EQ("red cars", search->TextSearch->Text);
        EXPECT_EQ("0001", search->TextSearch->ContentType);
        EXPECT_EQ("110000", search->TextSearch->TypeMap);
        // A word search carries no signature; the find-alike test checks the opposite, a signature
        // and no text.
        EXPECT_TRUE(search->FindAlikeSignature.empty());
        // The context carries the id of the result collection, which ties the request to the album
        // it is to fill.
        EXPECT_EQ(IdOf(results), sent[0].context->collection_id);
        EXPECT_EQ(0, sent[0].context->find_alike);
        EXPECT_EQ("red cars - Tarvo Network", OpenedAlbumRow(IdOf(results)).name);
        // Only the first text is there, because the recording sender never produces an answer.
        EXPECT_EQ(std::vector<std::string>{"Searching..."}, messages_->For(IdOf(results)));
    }

    // A request that cannot be sent: an error, and the album keeps its "Searching...".
    send_ok_ = false;
    std::string error;
    EXPECT_EQ(nullptr, pictures::StartSearch(false, "boats", "", &error));
    EXPECT_FALSE(error.empty());
    // Two albums from the loop and one from the refused request: the album is opened before the
    // request is sent, and a failed send does not close it.
    EXPECT_EQ(3, pictures::OpenedAlbums()->GetCount());
}

// Blank text is refused for both kinds of search, tabs and line ends included. The refusal must
// come before an album is opened or a request is made, which the two checks after the loops
// confirm.
TEST_F(SearchesTest, SearchesWithoutWordsAreRefusedWithAClearError) {
    for (bool local : {true, false}) {
        for (const char* words : {"", "   ", "\t\n"}) {
            std::string error;
            EXPECT_EQ(nullptr, pictures::StartSearch(local, words, "", &error)) << words;
            EXPECT_EQ("Type the words to search for.", error);
        }
    }
    EXPECT_EQ(0, pictures::OpenedAlbums()->GetCount());
    EXPECT_TRUE(TakeSent().empty());
}

// --- find-alike ------------------------------------------------------------------------

// A picture of a few blocks on a gradient: `variant` moves and recolours them.
pictures::Bitmap Scene(int w, int h, int variant) {
    // The width must be at least 8 and the height at least 6, or the cell sizes below become zero
    // and are divided by.
    pictures::Bitmap b = picture_fixtures::Gradient(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = b.Row(y) + x * 4;
            // Variant 0 places its two blocks by fractions of the size, so 320 by 240 shows the
            // same scene as 640 by 480. Other variants draw a chessboard instead: at 640 by 480
            // the cells are 80 by 80 pixels, and the cell at the top left is filled.
            const bool block = variant == 0 ? (x < w / 3 && y > h / 2) || (x > w / 2 && y < h / 4)
                                            : ((x / (w / 8)) + (y / (h / 6))) % 2 == 0;
            if (block) {
                p[0] = variant == 0 ? 20 : 240;
                p[1] = variant == 0 ? 30 : 10;
                p[2] = variant == 0 ? 220 : 90;
            }
        }
    return b;
}

// How many of the query's 48 strongest coefficients the other signature shares, with the
// same sign.
int Likeness(const std::string& a, const std::string& b) {
    // Plain base64 without padding. Each character adds 6 bits, and a byte is taken off the top as
    // soon as 8 are there: after two characters 12 bits are held, one byte goes out and 4 bits
    // remain. Characters outside the alphabet are not caught, so the text must be a well-formed
    // signature.
    auto decode = [](const std::string& text) {
        static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::vector<std::uint8_t> out;
        unsigned bits = 0;
        int count = 0;
        for (char c : text) {
            bits = (bits << 6) | static_cast<unsigned>(alphabet.find(c));
            count += 6;
            if (count >= 8) {
                count -= 8;
                out.push_back(static_cast<std::uint8_t>(bits >> count));
            }
        }
        return out;
    };
    // Reads three channel records of 44 bytes each. The first 8 bytes are skipped, then come
    // sixteen 16-bit positions with the low byte first, then 4 bytes of sign bits. Three times 44
    // is 132 bytes, which is the 176 characters of a whole signature.
    auto coefficients = [](const std::vector<std::uint8_t>& record) {
        std::set<std::pair<int, int>> set;  // (channel * 65536 + position, sign)
        for (int ch = 0; ch < 3; ++ch) {
            const std::uint8_t* at = record.data() + ch * 44;
            // The last byte is made unsigned before the shift because its top bit would otherwise
            // land in the sign bit of an int.
            const unsigned signs = at[40] | (at[41] << 8) | (at[42] << 16) | (static_cast<unsigned>(at[43]) << 24);
            for (int i = 0; i < 16; ++i) {
                const int position = at[8 + 2 * i] | (at[9 + 2 * i] << 8);
                // Bit i is the sign of position i. The channel is folded into the position so that
                // equal positions in different channels stay apart: channel 1, position 5 becomes
                // 65541.
                set.insert({ch * 65536 + position, static_cast<int>((signs >> i) & 1)});
            }
        }
        return set;
    };
    const auto x = coefficients(decode(a));
    const auto y = coefficients(decode(b));
    // A position found in both signatures but with opposite signs does not count. The result runs
    // from 0 to 48.
    return static_cast<int>(std::count_if(x.begin(), x.end(), [&](const auto& c) { return y.count(c) > 0; }));
}

TEST_F(SearchesTest, FindAlikeSearchMakesItsSignatureOffTheCallingThreadAndRanksANearCopyFirst) {
    // The copy has half the width and height and a much lower JPEG quality, so it differs in its
    // bytes while showing the same scene. The third picture has the same size as the original but
    // other content.
    CLiveThumbObject* original = AddJpegFile("harbour.jpg", Scene(640, 480, 0));
    CLiveThumbObject* copy = AddJpegFile("harbour-small.jpg", Scene(320, 240, 0), 40);
    CLiveThumbObject* other = AddJpegFile("chess.jpg", Scene(640, 480, 1));

    std::map<std::string, std::string> signatures;
    for (CLiveThumbObject* item : {original, copy, other}) {
        std::string outcome = "not called";
        // The callback writes to a local of this loop pass, so the wait below must come before the
        // pass ends. An empty text reports success, while "not called" would show that it never
        // ran.
        ASSERT_TRUE(pictures::StartFindAlikeSearch(item, nullptr, [&](const std::string& e) { outcome = e; }));
        pictures::WaitForSearchWork();
        EXPECT_EQ("", outcome);
        std::vector<Sent> sent = TakeSent();
        ASSERT_EQ(1u, sent.size());
        // The request is made where the signature is computed, so its thread must differ from the
        // one that started the search.
        EXPECT_NE(std::this_thread::get_id(), sent[0].thread);
        const srvmsg::PublicSearch* search = sent[0].message->request->PublicSearch.get();
        ASSERT_NE(nullptr, search);
        EXPECT_EQ(nullptr, search->TextSearch);
        ASSERT_EQ(1u, search->FindAlikeSignature.size());
        EXPECT_EQ("0001", search->FindAlikeSignature[0].TypeFlag);
        EXPECT_TRUE(pictures::IsWellFormedSignature(search->FindAlikeSignature[0].Data));
        EXPECT_EQ(1, sent[0].context->find_alike);
        // The context refers to the query picture itself. It is let go when this pass's vector of
        // requests is destroyed, which the Release checks after the loop depend on.
        EXPECT_EQ(item, sent[0].context->item);
        const std::string name = item->GetFileInfo()->FI_Name.Value();
        EXPECT_EQ(name + " - FindAlike", OpenedAlbumRow(sent[0].context->collection_id).name);
        EXPECT_EQ(std::vector<std::string>{"Searching..."}, messages_->For(sent[0].context->collection_id));
        signatures[name] = search->FindAlikeSignature[0].Data;
    }
    // The contexts are gone: only the test's references remain.
    for (CLiveThumbObject* item : {original, copy, other}) EXPECT_EQ(0, item->Release());

    // Compared both ways: the small copy must share more with the original than the unrelated
    // scene does, and at least half of its 48 coefficients, so that two poor scores cannot pass.
    const int near = Likeness(signatures["harbour.jpg"], signatures["harbour-small.jpg"]);
    const int far = Likeness(signatures["harbour.jpg"], signatures["chess.jpg"]);
    EXPECT_GT(near, far) << near << " vs " << far;
    EXPECT_GE(near, 24);  // of 48
}

// The album a picture was found from is closed while its find-alike search is out: the request
// keeps that album's collection, whose manager owns the picture, until it has let the picture go.
TEST_F(SearchesTest, FindAlikeKeepsTheCollectionOfItsPictureUntilTheAnswer) {
    // The album is a collection of its own, not one of the global ones, so the test's reference
    // and the request's are the only ones that matter.
    CSelfManagedCollection* shown = CSelfManagedCollection::Create("shown album");
    CLiveThumbObject* item = AddJpegFile("harbour.jpg", Scene(320, 240, 0));
    shown->AddObject(item);  // the album's reference alone from here
    // The collection is passed along with the picture so that the request can hold it; without
    // that, the Release on the next line would end the picture's manager while the signature is
    // being made.
    ASSERT_TRUE(pictures::StartFindAlikeSearch(item, shown));
    shown->Release();  // the album closes at once
    pictures::WaitForSearchWork();
    std::vector<Sent> sent = TakeSent();
    ASSERT_EQ(1u, sent.size());
    // The pointer may still be compared and used after the test's Release only because the context
    // holds the collection.
    EXPECT_EQ(shown, sent[0].context->item_owner.get());
    EXPECT_EQ(1, shown->GetRefCount()) << "held by the request";
    EXPECT_NE(nullptr, item->GetOwner()) << "the picture still has its manager";
    sent.clear();  // the answer is handled: the picture, then its collection, go
}

// Says when a collection has given its pictures up (its first notice), on the firing thread.
class EmptiedWatch : public platform::IWindowTarget {
  public:
    bool Post(unsigned, std::intptr_t wparam, std::intptr_t lparam) override {
        // The argument list is taken off the event although nothing in it is read, so that it does
        // not stay behind there.
        ArgListRef list(reinterpret_cast<CLiveEvent*>(wparam)->PopArgList(static_cast<int>(lparam)));
        emptied.store(true);
        return true;
    }
    // Written on the thread that ends the collections and read on the answering thread, hence
    // atomic.
    std::atomic<bool> emptied{false};
};

// The answer of a find-alike search lets its query picture go on a network thread while the
// sign-out takes the user's collections and their managers down: the picture, a local one in
// the shared registry of collections 10 and 11, goes once, through a manager that is still there.
TEST_F(SearchesTest, AFindAlikeAnswerLetsItsPictureGoWhileTheSignOutEndsItsCollection) {
    // The meeting of the two threads has no fixed order, so it is repeated many times, with a new
    // GUID for the picture in each round.
    for (int round = 0; round < 300; ++round) {
        auto* item = new CLiveThumbObject(GuidKey::FromText(TestGuid(0xF00 + round)));
        auto* row = new CT_FileInfo;
        dbtest::FillFile(row, TestGuid(0xF00 + round), "harbour.jpg");
        item->SetFileInfo(row);
        ASSERT_GT(GetGlobalCollection(10)->AddObject(item), 0);
        auto context = std::make_unique<pictures::SearchRequestContext>();
        // The owner is recorded as a counted reference, so the collection outlives its removal
        // from the global ones for as long as the context lives.
        context->item_owner = CollectionRef<CLiveCollection>(GetGlobalCollection(10));
        // The context gets a reference of its own, added before the pointer is stored, as
        // destroying the context gives one back.
        item->AddRef();
        context->item = item;
        // The answer comes as the sign-out reaches the picture's collections.
        auto watch = std::make_shared<EmptiedWatch>();
        GetGlobalCollection(10)->SubscribeWindow(watch, 0x4003, 0);
        // The thread owns the context and spins until the collection fires its first notice.
        // Dropping the context at that moment makes the release of the picture overlap with the
        // teardown running on the test's thread.
        std::thread answer([&watch, held = std::move(context)]() mutable {
            while (!watch->emptied.load()) std::this_thread::yield();
            held.reset();
        });
        DestroyGlobalCollections();
        answer.join();
        // The next round needs the collections again, and after the last round TearDown destroys
        // them once more.
        ASSERT_TRUE(CreateGlobalCollections());
    }
}

TEST_F(SearchesTest, FindAlikeWithoutAUsableSignatureSearchesNothing) {
    // Not a picture at all.
    testsupport::WriteFile(dir_.File("notes.jpg"), "no picture here");
    std::string path_guid, file_guid;
    ASSERT_TRUE(DBGetFolderGuid(dir_.path(), &path_guid));
    ASSERT_TRUE(DBGetFileGuid(path_guid, "notes.jpg", &file_guid, 1));
    auto* row = new CT_FileInfo;
    dbtest::FillFile(row, file_guid, "notes.jpg", 1, path_guid);
    ASSERT_TRUE(DBAddFile(row, 0));
    auto* broken = new CLiveThumbObject(GuidKey::FromText(file_guid));
    broken->SetFileInfo(row);
    broken->AddRef();

    // A picture whose stored signature is damaged (current date, so it is not made again).
    CLiveThumbObject* damaged = AddJpegFile("boat.jpg", Scene(200, 150, 0));
    // The signature is stored under the picture's own file date, so it is taken as current and its
    // bad text reaches the check for damage.
    ASSERT_TRUE(DBAddFindAlikeSignature(damaged->GetFileInfo()->FI_FileGUI.Value(), "0001", "AAAA!!",
                                        damaged->GetFileInfo()->FI_Date.Value()));

    // Three ways to have no usable signature: a file that cannot be decoded, a stored text that is
    // malformed, and no picture at all. Each must name its cause in the callback.
    struct Case {
        CLiveThumbObject* item;
        const char* error_part;
    } cases[] = {{broken, "No likeness signature could be made of \"notes.jpg\""},
                 {damaged, "signature of \"boat.jpg\" is damaged"},
                 {nullptr, "no picture"}};
    for (const Case& c : cases) {
        std::string outcome = "not called";
        // A null picture is refused at once with a false result, but the callback still receives
        // the reason. The other two are accepted and fail later, on the worker.
        const bool queued = pictures::StartFindAlikeSearch(c.item, nullptr, [&](const std::string& e) { outcome = e; });
        EXPECT_EQ(c.item != nullptr, queued);
        pictures::WaitForSearchWork();
        EXPECT_NE(std::string::npos, outcome.find(c.error_part)) << outcome;
    }
    // The signature is made before an album is opened, so a failure leaves no empty result album
    // behind.
    EXPECT_EQ(0, pictures::OpenedAlbums()->GetCount());
    EXPECT_TRUE(TakeSent().empty());
    // A count of 0 shows that the failed searches kept no reference to their pictures.
    EXPECT_EQ(0, broken->Release());
    EXPECT_EQ(0, damaged->Release());
}

TEST(FindAlikeSignatureText, OnlyTheWholeBase64RecordIsWellFormed) {
    const std::string good = pictures::ComputeFindAlikeSignature(picture_fixtures::Gradient(64, 48));
    // The record is 132 bytes, and 132 / 3 * 4 gives 176 characters. As 132 divides by 3 there is
    // no padding, which is why a '=' is rejected below.
    ASSERT_EQ(176u, good.size());
    EXPECT_TRUE(pictures::IsWellFormedSignature(good));
    EXPECT_FALSE(pictures::IsWellFormedSignature(""));
    EXPECT_FALSE(pictures::IsWellFormedSignature(good.substr(0, 175)));
    EXPECT_FALSE(pictures::IsWellFormedSignature(good + "A"));
    // The length stays right here, so only the check of the characters can refuse the text.
    std::string bad = good;
    bad[100] = '=';
    EXPECT_FALSE(pictures::IsWellFormedSignature(bad));
    bad[100] = ' ';
    EXPECT_FALSE(pictures::IsWellFormedSignature(bad));
}

// --- public-sharing notices ------------------------------------------------------------

TEST(PublicShareStart, DrawsFromFifteenBitsWhateverTheLibraryRandomRange) {
    // The start is (count - max) * draw / 32767, rounded down: 200 * 16384 / 32767 gives 100. The
    // highest draw gives 200, from where 1000 files just reach the end of 1200. With no more files
    // than the maximum the start is 0, and a draw beyond 15 bits must not go past the last start.
    struct Case {
        int count, max, draw, start;
    } cases[] = {
        {1200, 1000, 0, 0},    {1200, 1000, 32767, 200}, {1200, 1000, 16384, 100},
        {1000, 1000, 32767, 0}, {5, 10, 32767, 0},       {1200, 1000, 99999, 200},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.start, pictures::PublicShareStart(c.count, c.max, c.draw)) << c.count << " " << c.draw;
    }
}

class PublishTest : public SearchesTest {
  protected:
    // `count` remote pictures (no signature to be had) with their albums known.
    void MakeFiles(int count) {
        // A generated name keeps the collection's id distinct from those of other tests.
        files_.reset(CSelfManagedCollection::Create(CGuid::Generate().Text()));
        for (int i = 0; i < count; ++i) {
            // The GUIDs count up with the index, so a test can tell from a GUID in a notice which
            // position it came from.
            const std::string guid = TestGuid(0x10000 + static_cast<unsigned>(i));
            auto* row = new CT_FileInfo;
            dbtest::FillFile(row, guid, "p" + std::to_string(i) + ".jpg");
            row->FI_Descrip.SetValue("picture " + std::to_string(i));
            auto* item = new CLiveThumbObject(GuidKey::FromText(guid));
            item->SetFileInfo(row);
            ASSERT_GT(files_->AddObject(item), 0);
            // The rating and album names are supplied here, so the publisher has them without
            // album records in the database. Album names repeat every three files: picture 100 is
            // in "Album 1".
            facts_[guid] = {"0001", {"Album " + std::to_string(i % 3)}};
        }
    }
    std::unique_ptr<CSelfManagedCollection> files_;
    std::map<std::string, pictures::PublicShareFacts> facts_;
};

TEST_F(PublishTest, PublishesAtMostTheMaximumFromARandomStartInNoticesOfFiveHundred) {
    MakeFiles(1200);
    ints_["MaxPublicUpload"] = 1000;
    // With 1200 files, a maximum of 1000 and this draw, publishing starts at index 100 and ends at
    // index 1099, which fills exactly two notices of 500.
    draw_ = 16384;
    ASSERT_TRUE(pictures::PublishPublicShares(files_.get(), &facts_));

    std::vector<Sent> sent = TakeSent();
    ASSERT_EQ(2u, sent.size());
    for (const Sent& s : sent) {
        // A notice travels without a context, unlike a search.
        EXPECT_EQ(nullptr, s.context);
        const srvmsg::PublicShareFileNotify* notice = s.message->request->PublicShareFileNotify.get();
        ASSERT_NE(nullptr, notice);
        EXPECT_EQ("0001", notice->ShareInfoVersion);
        EXPECT_EQ(TestGuid(0xC1), notice->ClientGUID);
        EXPECT_EQ(TestGuid(0x3C), notice->MachineGUID);
        EXPECT_EQ(500u, notice->SharedFile.size());
    }
    const srvmsg::SharedFile& first = sent[0].message->request->PublicShareFileNotify->SharedFile[0];
    EXPECT_EQ(TestGuid(0x10000 + 100), first.FileGUID);  // (1200 - 1000) * 16384 / 32767
    EXPECT_EQ("0001", first.UpdateType);
    EXPECT_EQ("p100.jpg", first.Name.value_or(""));
    EXPECT_EQ("picture 100", first.FileDescription.value_or(""));
    EXPECT_EQ("0001", first.RatingFlag.value_or(""));
    EXPECT_EQ(std::vector<std::string>{"Album 1"}, first.AlbumDescription);
    EXPECT_TRUE(first.FindAlikeSignature.empty());  // published all the same
    // The last file of the second notice is 100 + 1000 - 1, so nothing was skipped between the two
    // notices or added after them.
    EXPECT_EQ(TestGuid(0x10000 + 1099),
              sent[1].message->request->PublicShareFileNotify->SharedFile.back().FileGUID);

    // A status every five files until the maximum, then the status cleared.
    ASSERT_EQ(200u, status_.size());
    EXPECT_EQ("Preparing files for public search... (5 of 1200)", status_.front());
    EXPECT_EQ("Preparing files for public search... (995 of 1200)", status_[198]);
    EXPECT_EQ("", status_.back());
}

// A picture's name is a raw file name: one that is not UTF-8 goes out with replacement marks,
// and its notice (with every other picture in it) is still written; the stored row keeps its
// name, by which (with its folder) the file is found.
TEST_F(PublishTest, ANameThatIsNotUtf8KeepsItsNoticeWhole) {
    MakeFiles(3);
    std::vector<GuidKey> keys;
    files_->GetKeys(&keys);
    // The second picture is changed so that intact ones stand on both sides of it; the third must
    // still come through after it.
    ASSERT_TRUE(files_->ChangeRecord<CT_FileInfo>(keys.at(1), [](CT_FileInfo& row) {
        // The byte E9 before a control character is not valid UTF-8, and the control character 01
        // is not allowed in XML 1.0 text. Each of the two is expected to become its own
        // replacement mark, EF BF BD.
        row.FI_Name.SetValue("caf\xE9\x01.jpg");
        return true;
    }));
    ASSERT_TRUE(pictures::PublishPublicShares(files_.get(), &facts_));

    std::vector<Sent> sent = TakeSent();
    ASSERT_EQ(1u, sent.size());
    ASSERT_TRUE(InitializeXerces());
    std::string text, err;
    const bool written = SerializeToString(*sent[0].message, &text, &err);
    // The message is written and read back, because a name that breaks the XML would only show in
    // the serialised form.
    srvmsg::Message back;
    const bool read = written && ParseFromString(text, back, &err);
    // The results are kept in variables and checked only after this call, so that a failing ASSERT
    // cannot skip the matching termination.
    TerminateXerces();
    ASSERT_TRUE(written) << err;
    ASSERT_TRUE(read) << err;
    const std::vector<srvmsg::SharedFile>& shared = back.request->PublicShareFileNotify->SharedFile;
    ASSERT_EQ(3u, shared.size());
    EXPECT_EQ("caf\xEF\xBF\xBD\xEF\xBF\xBD.jpg", shared[1].Name.value_or(""));
    EXPECT_EQ("p2.jpg", shared[2].Name.value_or(""));
    CLiveObject* item = nullptr;
    ASSERT_TRUE(files_->Lookup(keys.at(1), &item));
    // Takes over the reference from the look-up, so it is given back on every way out of the test.
    const CLiveObjectPtr<CLiveObject> hold(item);
    EXPECT_EQ("caf\xE9\x01.jpg", database::FileInfoOf(item)->FI_Name.Value())
        << "the stored name, by which the file is found, stays";
}

TEST_F(PublishTest, GoingOfflineStopsAndDiscardsTheUnsentNotice) {
    MakeFiles(12);
    online_ = false;
    // Being offline is not a failure: the call still returns true, sends nothing and leaves the
    // cleared status as its only text.
    ASSERT_TRUE(pictures::PublishPublicShares(files_.get(), &facts_));
    EXPECT_TRUE(TakeSent().empty());
    EXPECT_EQ(std::vector<std::string>{""}, status_);

    online_ = true;
    ASSERT_TRUE(pictures::PublishPublicShares(files_.get(), &facts_));
    std::vector<Sent> sent = TakeSent();
    // The same files are published again from the beginning. One notice with exactly 12 entries
    // shows that nothing was left over from the offline run, and that a notice which is not full
    // is sent at the end.
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(12u, sent[0].message->request->PublicShareFileNotify->SharedFile.size());
}

// The queue of the UI is drained by this same thread. If the publisher waited for its status texts
// to be shown, the wait for the build would never return.
TEST_F(PublishTest, StatusTextsReachTheUiAsCopiesWithoutThePublisherWaiting) {
    MakeFiles(11);
    // show_status is left unset on purpose, so that the texts take the default path instead of the
    // fixture's recorder.
    pictures::SearchServices s;
    s.send_server_request = [](std::unique_ptr<srvmsg::Message>, std::unique_ptr<pictures::SearchRequestContext>) {
        return true;
    };
    s.is_online = [] { return true; };
    pictures::SetSearchServices(s);  // the default status path: posted to the UI thread
    platform::QueueUiDispatcher ui;
    platform::SetUiDispatcher(&ui);
    std::vector<std::string> shown;
    pictures::SetStatusTextReceiver([&](const std::string& text) { shown.push_back(text); });

    // The UI thread does not run its queue until the publisher has ended.
    ASSERT_TRUE(pictures::StartPublicShareBuild([this] { pictures::PublishPublicShares(files_.get(), &facts_); }));
    pictures::WaitForPublicShareBuild();
    // The texts are queued by now but not shown. They are read after the publisher has ended, so
    // they cannot depend on its own strings.
    EXPECT_TRUE(shown.empty());
    ui.DrainPending();
    EXPECT_EQ((std::vector<std::string>{"Preparing files for public search... (5 of 11)",
                                        "Preparing files for public search... (10 of 11)", ""}),
              shown);
    // The receiver and the dispatcher refer to locals of this test, so both are withdrawn before
    // those go out of scope.
    pictures::SetStatusTextReceiver(nullptr);
    platform::SetUiDispatcher(nullptr);
}

// The first build blocks on a mutex held by the test, which guarantees that it is still running
// when the second is refused.
TEST_F(PublishTest, OneBuildAtATime) {
    std::mutex gate;
    gate.lock();
    ASSERT_TRUE(pictures::StartPublicShareBuild([&] { std::lock_guard<std::mutex> wait(gate); }));
    EXPECT_FALSE(pictures::StartPublicShareBuild([] {}));
    gate.unlock();
    // The build's function refers to the local mutex, so it must have ended before the test
    // returns.
    pictures::WaitForPublicShareBuild();
    pictures::WaitForPublicShareBuild();  // nothing runs: returns at once
    // Once the first build has ended the slot is free again. This last build is waited for in
    // TearDown.
    EXPECT_TRUE(pictures::StartPublicShareBuild([] {}));
}

TEST_F(SearchesTest, ContainingPublicAlbumsGiveTheAlbumTextsAndTheStrictestRating) {
    // A description is put in brackets after the name, as in "Trip (Beach days)"; without one the
    // name stands alone. "Alone" contains no picture and must not turn up for any of them.
    AddAlbum(TestGuid(1), "Trip", "0002", "Beach days");
    AddAlbum(TestGuid(2), "Misc", "0002");
    AddAlbum(TestGuid(3), "Secret", "0003", "", "9999");
    AddAlbum(TestGuid(4), "Alone", "0002");
    AddPicture(TestGuid(10), "a.jpg", {TestGuid(1), TestGuid(2)});
    AddPicture(TestGuid(11), "b.jpg", {TestGuid(2), TestGuid(3)});
    AddPicture(TestGuid(12), "c.jpg", {});

    struct Case {
        unsigned file;
        std::set<std::string> albums;
        const char* rating;
    } cases[] = {
        {10, {"Trip (Beach days)", "Misc"}, "0001"},
        {11, {"Misc"}, "9999"},  // the private album is not named, but its rating counts
        {12, {}, "0001"},
    };
    for (const Case& c : cases) {
        // A new record for each case, so that names and ratings cannot carry over from the one
        // before.
        srvmsg::SharedFile record;
        ASSERT_TRUE(pictures::ListContainingPublicAlbums(TestGuid(c.file), &record));
        // Compared as sets, because the order of the albums is not fixed by the test.
        EXPECT_EQ(c.albums, std::set<std::string>(record.AlbumDescription.begin(), record.AlbumDescription.end()));
        EXPECT_EQ(c.rating, record.RatingFlag.value_or(""));
    }
}

// --- opened albums ---------------------------------------------------------------------

TEST_F(SearchesTest, ClosingAndPruningOpenedAlbums) {
    // The test holds the result collections as a view would: closing lets go of the albums'.
    const CollectionRef<CBaseCollection> first(pictures::CreateSearchCollection("one"));
    const CollectionRef<CBaseCollection> second(pictures::CreateSearchCollection("two"));
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    // The ids are read now so that the look-ups at the end can ask for collections that are closed
    // by then.
    const std::string first_id = IdOf(first.get());
    const std::string second_id = IdOf(second.get());
    for (CBaseCollection* c : {first.get(), second.get()}) {
        for (unsigned n : {10u, 11u}) {
            // Both collections get results for the same two GUIDs but as separate objects, so four
            // instances exist, and the instance count tells whether removal reaches each album.
            auto* item = new pictures::CLiveSearchResultObject(GuidKey::FromText(TestGuid(n)));
            item->SetResult(std::make_unique<srvmsg::SearchResult>());
            ASSERT_GT(c->AddObject(item), 0);
        }
    }
    EXPECT_EQ(4, pictures::CLiveSearchResultObject::GetInstanceCount());

    // Removes the picture from every open album, not just from one: each collection drops from two
    // results to one.
    pictures::RemoveFromOpenAlbums(TestGuid(10));
    EXPECT_EQ(1, first->GetCount());
    EXPECT_EQ(1, second->GetCount());
    EXPECT_EQ(2, pictures::CLiveSearchResultObject::GetInstanceCount());

    // Two albums are open, so only the indexes 0 and 1 are valid; anything outside is refused
    // without closing an album.
    EXPECT_FALSE(pictures::CloseOpenAlbum(2));
    EXPECT_FALSE(pictures::CloseOpenAlbum(-1));
    ASSERT_TRUE(pictures::CloseOpenAlbum(0));
    EXPECT_EQ(1, pictures::OpenedAlbums()->GetCount());
    // Closing empties the collection even though the test still holds it, so the result objects do
    // not have to wait for the last holder.
    EXPECT_EQ(0, first->GetCount());
    EXPECT_EQ(1, pictures::CLiveSearchResultObject::GetInstanceCount());
    EXPECT_EQ("two", OpenedAlbumRow(second_id).name);

    pictures::CloseAllOpenAlbums();
    EXPECT_EQ(0, pictures::OpenedAlbums()->GetCount());
    EXPECT_EQ(0, pictures::CLiveSearchResultObject::GetInstanceCount());
    // Each album let go of its collection once, and no look-up finds a closed one.
    EXPECT_EQ(1, first->GetRefCount());
    EXPECT_EQ(1, second->GetRefCount());
    EXPECT_FALSE(GetLiveCollectionManager()->FindCollectionRef(first_id));
    EXPECT_FALSE(GetLiveCollectionManager()->FindCollectionRef(second_id));
}

// Says whether a collection still exists: its window subscription, and with it this target,
// goes with the collection.
class Watch : public platform::IWindowTarget {
  public:
    bool Post(unsigned, std::intptr_t wparam, std::intptr_t lparam) override {
        ArgListRef list(reinterpret_cast<CLiveEvent*>(wparam)->PopArgList(static_cast<int>(lparam)));
        return true;
    }
    // The local pointer goes on return, which leaves the subscription as the sole owner of the
    // target. The weak pointer therefore expires when the collection drops its subscriptions.
    static std::weak_ptr<Watch> On(CLiveCollection* collection) {
        auto watch = std::make_shared<Watch>();
        collection->SubscribeWindow(watch, 0x4002, 0);
        return watch;
    }
};

// Nothing but the opened album holds this collection, so closing must end it within the call;
// there is no wait before the check.
TEST_F(SearchesTest, AClosedResultCollectionThatNothingHoldsGoesAtOnce) {
    const std::weak_ptr<Watch> alive = Watch::On(pictures::CreateSearchCollection("one"));
    pictures::CloseAllOpenAlbums();
    EXPECT_TRUE(alive.expired());
}

// A picture of a result album is being decoded (held in the decoder), a local search into the
// album waits on the database thread and a pull for its picture waits for the owner's answer
// when the user clears the search results: each of them still reports to the collection, which
// goes only when the last is done with it.
class HeldDecoder : public pictures::CLiveImageDecoder {
  public:
    // Reports that a decode has begun, then blocks until the test opens the gate, and only then
    // does the real work. A test can so keep a decode under way for as long as it needs.
    RenditionPtr DecodeFileToJpeg(const std::string& path, int width, int height, int quality,
                                  int rotation) override {
        entered.Set();
        gate.Wait();
        return CLiveImageDecoder::DecodeFileToJpeg(path, width, height, quality, rotation);
    }
    // The first is set by the decoding thread and awaited by the test, the second the other way
    // round.
    core::OsEvent entered, gate;
};

// Opens a gate when it goes, so that a failed step never leaves a thread held.
struct OpenOnExit {
    // Setting a gate that is already open changes nothing, so the test may also open it itself at
    // the step it needs.
    core::OsEvent* gate;
    ~OpenOnExit() { gate->Set(); }
};

TEST_F(SearchesTest, ClearingSearchResultsLeavesTheCollectionsToTheWorkStillReportingToThem) {
    AddAlbum(TestGuid(1), "Summer Trip", "0002");
    CLiveThumbObject* picture = AddJpegFile("sunset.jpg", Scene(64, 48, 0));
    ASSERT_TRUE(DBAddFileToAlbum(TestGuid(1), picture->GetKey().str()));
    ASSERT_TRUE(DBWaitForQueue());
    CLiveImageDescriptor descriptor;
    CGuid guid;
    guid.Set(picture->GetKey().str());
    descriptor.SetGuid(guid);
    descriptor.SetSize(96, 96);

    std::string error;
    CBaseCollection* shown = pictures::StartSearch(true, "sunset", "", &error);
    ASSERT_NE(nullptr, shown) << error;
    ASSERT_TRUE(DBWaitForQueue());
    ASSERT_EQ(1, shown->GetCount());
    const std::string id = IdOf(shown);
    // Watched weakly, so that the watch itself does not keep the collection alive.
    const std::weak_ptr<Watch> alive = Watch::On(shown);

    // A decode for the view, held in the decoder.
    HeldDecoder decoder;
    pictures::ImageDispatch images("TestImages");
    images.SetDecoder(&decoder);
    // Declared after the dispatcher, so it is destroyed first: on an early exit the held decode is
    // let go before the dispatcher is torn down.
    const OpenOnExit decoding{&decoder.gate};
    ASSERT_TRUE(images.Start());
    ASSERT_TRUE(images.PostDecodeUrgent(picture, shown, nullptr, nullptr, descriptor));
    // Closing must happen while the decode is really under way, not merely queued, so the test
    // waits for the decoder to be entered. The time limit turns a decode that never starts into a
    // failure instead of a hang.
    ASSERT_TRUE(decoder.entered.WaitFor(std::chrono::seconds(30))) << "waited for the decode to start";
    // A pull of the same picture, its answer still to come.
    auto pull = std::make_unique<pictures::RemoteImagePull>(std::vector<CLiveThumbObject*>{picture},
                                                            std::vector<CLiveImageDescriptor>{descriptor},
                                                            shown, false, nullptr, nullptr, &decoder);
    // The search again, held behind a command that keeps the database thread.
    core::OsEvent gate, entered;
    const OpenOnExit held{&gate};
    // The command occupies the database thread until the gate opens, so the search posted after it
    // cannot run before the albums are closed.
    ASSERT_TRUE(g_DBDispatch.Post(new dbtest::GateCmd(&gate, &entered)));
    ASSERT_TRUE(entered.WaitFor(std::chrono::seconds(30))) << "waited for the database thread to be held";
    ASSERT_TRUE(DBSearchLocalDatabase("sunset", "", shown));

    // At this point a decode, a pull and a queued search all still refer to the collection, and
    // the album gives up its own hold.
    pictures::CloseAllOpenAlbums();
    EXPECT_EQ(0, pictures::OpenedAlbums()->GetCount());
    EXPECT_FALSE(GetLiveCollectionManager()->FindCollectionRef(id));  // closed for look-ups

    gate.Set();
    ASSERT_TRUE(DBWaitForQueue());
    EXPECT_EQ(1, shown->GetCount());  // filled after it was closed, and still whole
    // The pulled picture is accepted although its album is closed, because the pull still holds
    // the collection.
    EXPECT_TRUE(pull->AddPulledImage(picture_fixtures::Jpeg(32, 24), 0));
    pull.reset();
    // The search and the pull are finished, so the held decode is now the one remaining reason for
    // the collection to exist.
    EXPECT_FALSE(alive.expired());
    decoder.gate.Set();
    // The flush lets the released decode finish and report before the dispatcher is stopped; after
    // that the collection must be gone.
    ASSERT_TRUE(images.Flush());
    images.Stop();
    EXPECT_TRUE(alive.expired());
    EXPECT_TRUE(picture->HasRendition());
    // None of the three kinds of work kept a reference to the picture either.
    EXPECT_EQ(0, picture->Release());
}

}  // namespace
