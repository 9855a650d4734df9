// A contact whose program is hostile (or broken) answers the user's requests: its answers go
// through the real connector, the client-response worker, the merge and the database. Whatever
// it writes, it changes nothing but its own records: never one of the user's albums (private,
// public, unshared, built-in) or pictures, never another contact's, and never through an
// answer to something the user did not ask. Its notices cost one request or look-up per burst,
// and what its program writes in them is not shown as a name.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/registered_messages.h"
#include "database/db_albums.h"
#include "messages/peermsg_action.h"
#include "messages/peermsg_album.h"
#include "messages/peermsg_chat.h"
#include "messages/peermsg_envelope.h"
#include "messages/srvmsg_profile.h"
#include "net/net_core.h"
#include "sender_recorder.h"
#include "services/contacts.h"
#include "services/net_sends.h"
#include "services/peer/client_responses.h"
#include "services/peer/notice_gate.h"
#include "services/peer/peer_server.h"
#include "services/server/inbox_items.h"
#include "services/server/inbox_sends.h"
#include "services/server/notifications.h"
#include "services/server/sender_rows.h"
#include "services/service_hooks.h"
#include "services/service_links.h"
#include "services/service_sender.h"
#include "services/transfers/transfer_manager.h"
#include "services/view_history.h"
#include "services_test_support.h"

// A named namespace: the test programs are built as unity files, where file-local names of
// the other tests would meet these.
namespace hostiletest {

using servicestest::Guid;
using servicestest::kOwnId;

const std::string kOwnMachine = Guid(0x3A1);
const std::string kBob = Guid(0xB0B);  // the hostile contact
const std::string kBobMachine = Guid(0xB1);
const std::string kCarol = Guid(0xCA7);  // another contact
const std::string kCarolMachine = Guid(0xC1);

const std::string kFamily = Guid(101);  // the user's private shared album
const std::string kBeach = Guid(102);   // public shared
const std::string kDrafts = Guid(103);  // public, not shared
const std::string kCarolsAlbum = Guid(104);
const std::string kBobsAlbum = Guid(105);
const std::string kCarolsPicture = Guid(204);
const std::string kBobsPicture = Guid(205);

struct OwnAlbum {
    std::string id;
    const char* type;
    const char* shared;
    const char* name;
};
const std::vector<OwnAlbum>& OwnAlbums() {
    static const std::vector<OwnAlbum> albums = {
        {kFamily, "0003", "0002", "Family"},
        {kBeach, "0002", "0002", "Beach"},
        {kDrafts, "0002", "0001", "Drafts"},
        {PublicPicturesAlbumGuid, "0008", "0002", "Public Pictures"},
        {PrivatePicturesAlbumGuid, "0007", "0001", "Private Pictures"},
    };
    return albums;
}
// The user's picture in the album at `index` of OwnAlbums.
std::string OwnPicture(std::size_t index) {
    return Guid(200 + static_cast<int>(index) * 10);
}

using RequestMaker = std::function<std::unique_ptr<peermsg::Request>()>;
using ResponseMaker = std::function<std::unique_ptr<peermsg::Response>()>;

std::unique_ptr<peermsg::Request> AskAlbums() {
    auto request = std::make_unique<peermsg::Request>();
    request->GetAlbumInfoList = std::make_unique<peermsg::GetAlbumInfoList>();
    return request;
}
std::unique_ptr<peermsg::Request> AskFiles(const std::string& album) {
    auto request = std::make_unique<peermsg::Request>();
    request->GetAlbumFileInfoList = std::make_unique<peermsg::GetAlbumFileInfoList>();
    request->GetAlbumFileInfoList->AlbumGUID = album;
    return request;
}
std::unique_ptr<peermsg::Request> SayHello() {
    auto request = std::make_unique<peermsg::Request>();
    request->SendChatMessage = std::make_unique<peermsg::SendChatMessage>();
    request->SendChatMessage->Message = "hello";
    return request;
}
std::unique_ptr<peermsg::Request> AskStatus() {
    auto request = std::make_unique<peermsg::Request>();
    request->GetOnlineStatus = std::make_unique<peermsg::GetOnlineStatus>();
    return request;
}

peermsg::AlbumInfo Listed(const std::string& album, const char* type = "0010",
                          const std::string& name = "Mine now") {
    peermsg::AlbumInfo info;
    info.AlbumGUID = album;
    info.Name = name;
    info.Type = type;
    info.Rating = "0001";
    info.ModifiedDate = "20260301 10:00:00";
    return info;
}
std::unique_ptr<peermsg::Response> AlbumList(std::vector<peermsg::AlbumInfo> albums) {
    auto response = std::make_unique<peermsg::Response>();
    response->GetAlbumInfoListResponse = std::make_unique<peermsg::GetAlbumInfoListResponse>();
    response->GetAlbumInfoListResponse->AlbumInfo = std::move(albums);
    return response;
}
std::unique_ptr<peermsg::Response> FileList(const std::string& album, const std::vector<std::string>& files) {
    auto response = std::make_unique<peermsg::Response>();
    response->GetAlbumFileInfoListResponse = std::make_unique<peermsg::GetAlbumFileInfoListResponse>();
    response->GetAlbumFileInfoListResponse->AlbumGUID = album;
    for (const std::string& file : files) {
        peermsg::FileInfo info;
        info.FileGUID = file;
        info.Name = "bob.jpg";
        info.Size = 666;
        response->GetAlbumFileInfoListResponse->FileInfo.push_back(std::move(info));
    }
    return response;
}

class HostileContactTest : public servicestest::ServicesTest {
  protected:
    void SetUp() override {
        servicestest::ServicesTest::SetUp();
        g_userOptions.SetString("MachineGUID", kOwnMachine);
        g_userOptions.SetString("OnlineStatus", "0001");
        g_userOptions.SetInt("ShowAdultContent", 1);
        AddContactOn(kBob, kBobMachine, "bob");
        AddContactOn(kCarol, kCarolMachine, "carol");
        for (std::size_t i = 0; i < OwnAlbums().size(); ++i) {
            const OwnAlbum& album = OwnAlbums()[i];
            AddOwnAlbum(album);
            AddPicture(OwnPicture(i), kOwnId, kOwnMachine, true);
            Link(album.id, OwnPicture(i));
        }
        // Carol's album and picture, as her own list and file list left them.
        AddRemoteAlbum(kCarolsAlbum, kCarol, kCarolMachine, "Carol's trip");
        AddPicture(kCarolsPicture, kCarol, kCarolMachine, false);
        Link(kCarolsAlbum, kCarolsPicture);
        handler_ = std::make_unique<services::CClientResponseHandler>(remote_.get(), g_pContactCollection);
        ASSERT_TRUE(handler_->Start());
        SetResponseHandlerEvents(handler_->GetEvent(), &server_responses_);
    }
    void TearDown() override {
        handler_->Stop();
        // The views of albums the merges made (the program keeps them for its run).
        std::vector<std::string> albums = {kBobsAlbum, kCarolsAlbum};
        for (const OwnAlbum& album : OwnAlbums()) albums.push_back(album.id);
        for (const std::string& album : albums) {
            if (const auto made = GetLiveCollectionManager()->FindCollectionRef(album)) made->Retire();
        }
        SetResponseHandlerEvents(nullptr, nullptr);
        SetPeerRequestHooks({});
        services::SetInboxHooks({});
        servicestest::ServicesTest::TearDown();
    }

    void AddContactOn(const std::string& id, const std::string& machine, const std::string& name) {
        CT_ContactBaseInfo row;
        row.CB_UserGUI.SetValue(id);
        row.CB_Machine.SetValue(machine);
        row.CB_Usernam.SetValue(name);
        row.CB_Alias.SetValue(name);
        row.CB_MeToThe.SetValue("0003");
        row.CB_ThemToM.SetValue("0003");
        row.CB_StatusF.SetValue("0001");
        ASSERT_TRUE(g_LiveDB.InsertRow(&row));
        g_pContactCollection->RemoveAll();
        ASSERT_TRUE(DBFetchContacts(g_pContactCollection));
        ASSERT_TRUE(DBWaitForQueue());
    }
    void AddOwnAlbum(const OwnAlbum& album) {
        auto row = std::make_unique<CT_AlbumInfo>();
        row->AI_AlbumGU.SetValue(album.id);
        row->AI_UserGUI.SetValue(kOwnId);
        row->AI_Machine.SetValue(kOwnMachine);
        row->AI_AlbumNa.SetValue(album.name);
        row->AI_AlbumTy.SetValue(album.type);
        row->AI_Offline.SetValue(album.shared);
        row->AI_AlbumRa.SetValue("0001");
        row->AI_IsLocal.value = 1;
        ASSERT_TRUE(g_LiveDB.InsertRow(row.get()));
        auto* object = new CLiveAlbumObject(GuidKey::FromText(album.id));
        object->SetData(row.release());
        ASSERT_GE(g_pAlbumCollection->AddObject(object), 0);
    }
    void AddRemoteAlbum(const std::string& id, const std::string& owner, const std::string& machine,
                        const std::string& name) {
        auto row = std::make_unique<CT_AlbumInfo>();
        row->AI_AlbumGU.SetValue(id);
        row->AI_UserGUI.SetValue(owner);
        row->AI_Machine.SetValue(machine);
        row->AI_AlbumNa.SetValue(name);
        row->AI_AlbumTy.SetValue("0010");
        row->AI_AlbumRa.SetValue("0001");
        row->AI_IsLocal.value = 0;
        ASSERT_TRUE(g_LiveDB.InsertRow(row.get()));
        auto* object = new CLiveAlbumObject(GuidKey::FromText(id));
        object->SetData(row.release());
        ASSERT_GE(remote_->AddObject(object), 0);
    }
    void AddPicture(const std::string& id, const std::string& owner, const std::string& machine, bool local) {
        CT_FileInfo row;
        row.FI_FileGUI.SetValue(id);
        row.FI_Name.SetValue(local ? "mine.jpg" : "theirs.jpg");
        row.FI_Size.value = 1234;
        row.FI_OwnCGui.SetValue(owner);
        row.FI_OwnMGui.SetValue(machine);
        row.FI_PathGUI.SetValue(local ? Guid(0x9A7) : "00000000000000000000000000000000");
        row.FI_IsLocal.value = local ? 1 : 0;
        ASSERT_TRUE(g_LiveDB.InsertRow(&row));
    }

    // The user asks Bob `request` through the services; Bob answers `response`, signed with his
    // key. Returns once the worker has handled the answer.
    void AskAndAnswer(std::unique_ptr<peermsg::Request> request,
                      std::unique_ptr<peermsg::Response> response) {
        Answer(Ask(std::move(request)), std::move(response));
        Settle();
    }
    servicestest::FakeCoreCalls::PeerCall Ask(std::unique_ptr<peermsg::Request> request) {
        auto* message = new peermsg::Message;
        message->request = std::move(request);
        EXPECT_TRUE(SendPeerMessageAsync(message, kBob, handler_->GetEvent(), 0, 0));
        std::lock_guard<std::mutex> hold(core.mutex);
        servicestest::FakeCoreCalls::PeerCall call = std::move(core.peer_calls.back());
        core.peer_calls.pop_back();
        return call;
    }
    static void Answer(servicestest::FakeCoreCalls::PeerCall call,
                       std::unique_ptr<peermsg::Response> response) {
        auto* reply = new peermsg::Message;
        reply->response = std::move(response);
        call.handler->OnClientResponse(kBob, call.request.release(), reply, PeerStanding::kVerified);
    }
    // The worker merges in order: once Bob's honest list that follows is merged, everything
    // handed over before it is.
    void Settle() {
        servicestest::EventCatcher lists("CP_REMOTE_ALBUM_LIST");
        Answer(Ask(AskAlbums()), AlbumList({Listed(kBobsAlbum, "0010", "Bob's album")}));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return lists.Pending() > 0; }, 60000))
            << "waited for the worker to merge Bob's list that follows the answer";
    }

    // The user asks `peer` `request`; he answers `response`, signed with his key. Returns once
    // `event` says the worker has handled the answer.
    void AnswerFrom(const std::string& peer, std::unique_ptr<peermsg::Request> request,
                    std::unique_ptr<peermsg::Response> response, const char* event) {
        servicestest::EventCatcher merged(event);
        auto* message = new peermsg::Message;
        message->request = std::move(request);
        ASSERT_TRUE(SendPeerMessageAsync(message, peer, handler_->GetEvent(), 0, 0));
        servicestest::FakeCoreCalls::PeerCall call;
        {
            std::lock_guard<std::mutex> hold(core.mutex);
            call = std::move(core.peer_calls.back());
            core.peer_calls.pop_back();
        }
        auto* reply = new peermsg::Message;
        reply->response = std::move(response);
        call.handler->OnClientResponse(peer, call.request.release(), reply, PeerStanding::kVerified);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return merged.Pending() > 0; }, 60000))
            << "waited for " << event;
    }

    // Every record of the user and of Carol as it was made.
    void ExpectOthersRecordsIntact() {
        for (std::size_t i = 0; i < OwnAlbums().size(); ++i) {
            const OwnAlbum& album = OwnAlbums()[i];
            SCOPED_TRACE(album.name);
            EXPECT_EQ(
                Query(
                    "SELECT AI_UserGUI || ' ' || AI_Machine || ' ' || AI_AlbumTy || ' ' || AI_AlbumNa || ' ' "
                    "|| AI_IsLocal FROM AlbumInfo WHERE AI_AlbumGU = '" +
                    album.id + "'"),
                kOwnId + " " + kOwnMachine + " " + album.type + " " + album.name + " 1");
            EXPECT_EQ(Count("AlbToFile WHERE AF_AlbumGU = '" + album.id + "'"), 1);
            EXPECT_EQ(Count("AlbToFile WHERE AF_FileGUI = '" + OwnPicture(i) + "'"), 1) << "linked elsewhere";
            EXPECT_EQ(
                Query("SELECT FI_OwnCGui || ' ' || FI_IsLocal || ' ' || FI_PathGUI || ' ' || FI_Name FROM "
                      "FileInfo WHERE FI_FileGUI = '" +
                      OwnPicture(i) + "'"),
                kOwnId + " 1 " + Guid(0x9A7) + " mine.jpg");
            EXPECT_EQ(remote_->FindIndex(GuidKey::FromText(album.id)), 0) << "shown as a contact's album";
            EXPECT_NE(g_pAlbumCollection->FindIndex(GuidKey::FromText(album.id)), 0);
        }
        EXPECT_EQ(Query("SELECT AI_UserGUI || ' ' || AI_AlbumNa FROM AlbumInfo WHERE AI_AlbumGU = '" +
                        kCarolsAlbum + "'"),
                  kCarol + " Carol's trip");
        EXPECT_EQ(Count("AlbToFile WHERE AF_AlbumGU = '" + kCarolsAlbum + "'"), 1);
        EXPECT_EQ(Query("SELECT FI_OwnCGui || ' ' || FI_Name FROM FileInfo WHERE FI_FileGUI = '" +
                        kCarolsPicture + "'"),
                  kCarol + " theirs.jpg");
    }

    std::unique_ptr<CSelfManagedCollection> remote_{CSelfManagedCollection::Create(Guid(0xCD))};
    std::unique_ptr<services::CClientResponseHandler> handler_;
    CLiveEvent server_responses_{nullptr, "test server responses"};
};

// One hostile answer: what the user asked Bob, and what Bob answered.
struct HostileCase {
    std::string what;
    RequestMaker request;
    ResponseMaker response;
};
std::vector<HostileCase> HostileCases() {
    std::vector<HostileCase> cases;
    for (const OwnAlbum& album : OwnAlbums()) {
        const std::string id = album.id;
        cases.push_back({std::string("the user's album ") + album.name + " listed as his", AskAlbums,
                         [id] { return AlbumList({Listed(id)}); }});
    }
    cases.push_back(
        {"Carol's album listed as his", AskAlbums, [] { return AlbumList({Listed(kCarolsAlbum)}); }});
    cases.push_back({"the user's album as the files of his", [] { return AskFiles(kBobsAlbum); },
                     [] { return FileList(kFamily, {kBobsPicture}); }});
    cases.push_back({"the files of the user's album, asked", [] { return AskFiles(kBeach); },
                     [] { return FileList(kBeach, {kBobsPicture}); }});
    cases.push_back({"the files of Carol's album, asked", [] { return AskFiles(kCarolsAlbum); },
                     [] { return FileList(kCarolsAlbum, {}); }});
    cases.push_back({"the user's and Carol's pictures in his album", [] { return AskFiles(kBobsAlbum); },
                     [] {
                         std::vector<std::string> files = {kCarolsPicture, kBobsPicture};
                         for (std::size_t i = 0; i < OwnAlbums().size(); ++i) files.push_back(OwnPicture(i));
                         return FileList(kBobsAlbum, files);
                     }});
    cases.push_back({"a file list answering a chat line", SayHello,
                     [] { return FileList(PublicPicturesAlbumGuid, {}); }});
    cases.push_back({"an album list answering a status question", AskStatus, [] {
                         return AlbumList({Listed(kFamily), Listed(kBeach)});
                     }});
    return cases;
}

class HostileAnswerTest : public HostileContactTest, public ::testing::WithParamInterface<std::size_t> {};

// Each answer comes from Bob, verified; it is followed by Bob's honest list of his one album,
// which is what would delete anything the answer had made his.
TEST_P(HostileAnswerTest, TouchesNobodysRecordsButHis) {
    const HostileCase c = HostileCases().at(GetParam());
    SCOPED_TRACE(c.what);
    Settle();  // Bob's album is known
    AskAndAnswer(c.request(), c.response());
    ExpectOthersRecordsIntact();
}

INSTANTIATE_TEST_SUITE_P(Table, HostileAnswerTest, ::testing::Range<std::size_t>(0, HostileCases().size()));

// Bob's own albums are his to list, but the type he writes is only "private" or "public" of
// a contact's album, and an album id seen twice in one answer is one album.
TEST_F(HostileContactTest, TheStoredTypeOfHisAlbumIsAContactsType) {
    const std::string second = Guid(106), third = Guid(107);
    servicestest::EventCatcher lists("CP_REMOTE_ALBUM_LIST");
    Answer(Ask(AskAlbums()), AlbumList({Listed(kBobsAlbum, "0008"), Listed(second, "0003"),
                                        Listed(third, "0009"), Listed(third, "0007")}));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return lists.Pending() > 0; }, 60000))
        << "waited for Bob's list";
    EXPECT_EQ(
        Query("SELECT group_concat(AI_AlbumTy || ' ' || AI_IsLocal, ',') FROM (SELECT * FROM AlbumInfo WHERE "
              "AI_UserGUI = '" +
              kBob + "' ORDER BY AI_AlbumGU)"),
        "0010 0,0010 0,0009 0");
    ExpectOthersRecordsIntact();
}

// Bob lists the id of an album of Carol's before Carol does (he read it in her public share
// list): each member's album is his own. Carol's shows as hers under an id of its own, her file
// list for it fills hers, and what she names it by finds hers; Bob's stays Bob's.
TEST_F(HostileContactTest, AnIdListedFirstByAnotherMemberHidesNoOwnersAlbum) {
    const std::string garden = Guid(108);
    AnswerFrom(kBob, AskAlbums(),
               AlbumList({Listed(kBobsAlbum, "0010", "Bob's album"), Listed(garden, "0010", "Copy")}),
               "CP_REMOTE_ALBUM_LIST");
    AnswerFrom(kCarol, AskAlbums(),
               AlbumList({Listed(kCarolsAlbum, "0010", "Carol's trip"), Listed(garden, "0010", "Garden")}),
               "CP_REMOTE_ALBUM_LIST");

    CT_AlbumInfo bobs, carols;
    ASSERT_TRUE(services::FindListedRemoteAlbum(remote_.get(), garden, kBob, &bobs));
    ASSERT_TRUE(services::FindListedRemoteAlbum(remote_.get(), garden, kCarol, &carols))
        << "Carol's album is hidden";
    EXPECT_EQ(bobs.AI_AlbumGU.Value(), garden);
    EXPECT_EQ(bobs.AI_AlbumNa.Value(), "Copy");
    const std::string kept = carols.AI_AlbumGU.Value();
    EXPECT_NE(kept, garden);
    EXPECT_EQ(carols.AI_AlbumNa.Value(), "Garden");
    EXPECT_EQ(services::ListedIdOf(carols), garden);
    EXPECT_EQ(
        Query("SELECT AI_UserGUI || ' ' || AI_AlbumI1 FROM AlbumInfo WHERE AI_AlbumGU = '" + kept + "'"),
        kCarol + " " + garden);

    // Her file list for the album she lists by that id fills hers, not Bob's.
    const std::string flower = Guid(208);
    AnswerFrom(kCarol, AskFiles(garden), FileList(garden, {flower}), "UI_SET_COLLECTION_MESSAGE");
    EXPECT_EQ(Count("AlbToFile WHERE AF_AlbumGU = '" + kept + "' AND AF_FileGUI = '" + flower + "'"), 1);
    EXPECT_EQ(Count("AlbToFile WHERE AF_AlbumGU = '" + garden + "'"), 0);
    // Her next list keeps her album under the id it has.
    AnswerFrom(kCarol, AskAlbums(),
               AlbumList({Listed(kCarolsAlbum, "0010", "Carol's trip"), Listed(garden, "0010", "Garden")}),
               "CP_REMOTE_ALBUM_LIST");
    EXPECT_EQ(Count("AlbumInfo WHERE AI_UserGUI = '" + kCarol + "'"), 2);
    ASSERT_TRUE(services::FindListedRemoteAlbum(remote_.get(), garden, kCarol, &carols));
    EXPECT_EQ(carols.AI_AlbumGU.Value(), kept);
    if (const auto made = GetLiveCollectionManager()->FindCollectionRef(kept)) made->Retire();
    if (const auto made = GetLiveCollectionManager()->FindCollectionRef(garden)) made->Retire();
}

// Bob lists the id of a picture of Carol's before Carol does (he read it in her album): each
// member's picture is his own. Carol's is kept under an id of its own in her album, under her
// name for it; what the user asks of her, comments to her and tells her of his looks name it by
// her id; Bob's stays Bob's. Once her album no longer lists it, it goes with what she lists it by.
TEST_F(HostileContactTest, AnIdListedFirstByAnotherMemberHidesNoOwnersPicture) {
    const std::string shell = Guid(209);
    const auto carols_list = [&](std::vector<std::string> files) {
        auto list = FileList(kCarolsAlbum, files);
        for (peermsg::FileInfo& info : list->GetAlbumFileInfoListResponse->FileInfo)
            info.Name = info.FileGUID == shell ? "shell.jpg" : "theirs.jpg";
        return list;
    };
    AnswerFrom(kBob, AskAlbums(), AlbumList({Listed(kBobsAlbum, "0010", "Bob's album")}),
               "CP_REMOTE_ALBUM_LIST");
    AnswerFrom(kBob, AskFiles(kBobsAlbum), FileList(kBobsAlbum, {shell}), "UI_SET_COLLECTION_MESSAGE");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        AnswerFrom(kCarol, AskFiles(kCarolsAlbum), carols_list({shell, kCarolsPicture}),
                   "UI_SET_COLLECTION_MESSAGE");
        EXPECT_EQ(Count("ListedFile WHERE LI_OwnCGui = '" + kCarol + "'"), 1) << "one id of its own, kept";
    }
    const std::string kept = Query("SELECT LI_FileGUI FROM ListedFile WHERE LI_OwnCGui = '" + kCarol +
                                   "' AND LI_Listed = '" + shell + "'");
    ASSERT_EQ(kept.size(), 32u);
    EXPECT_NE(kept, shell);
    EXPECT_EQ(Query("SELECT FI_OwnCGui || ' ' || FI_Name FROM FileInfo WHERE FI_FileGUI = '" + kept + "'"),
              kCarol + " shell.jpg");
    EXPECT_EQ(Query("SELECT FI_OwnCGui || ' ' || FI_Name FROM FileInfo WHERE FI_FileGUI = '" + shell + "'"),
              kBob + " bob.jpg");
    EXPECT_EQ(Count("AlbToFile WHERE AF_AlbumGU = '" + kCarolsAlbum + "'"), 2);
    EXPECT_EQ(Count("AlbToFile WHERE AF_AlbumGU = '" + kCarolsAlbum + "' AND AF_FileGUI = '" + kept + "'"),
              1);
    EXPECT_EQ(Count("AlbToFile WHERE AF_AlbumGU = '" + kBobsAlbum + "' AND AF_FileGUI = '" + shell + "'"), 1);
    {
        const auto view = GetLiveCollectionManager()->FindCollectionRef(kCarolsAlbum);
        ASSERT_TRUE(view);
        EXPECT_NE(view->FindIndex(GuidKey::FromText(kept)), 0) << "her picture is not shown in her album";
        EXPECT_EQ(view->FindIndex(GuidKey::FromText(shell)), 0);
    }

    // What goes to her names it by her id; what goes to Bob, by his.
    ASSERT_TRUE(
        RequestImagesFromPeer({kept, kCarolsPicture}, {Guid(0x70), Guid(0x71)}, {{0, 0}, {0, 0}}, kCarol));
    ASSERT_TRUE(RequestImagesFromPeer({shell}, {Guid(0x72)}, {{0, 0}}, kBob));
    {
        std::lock_guard<std::mutex> hold(core.mutex);
        ASSERT_EQ(core.pulls.size(), 2u);
        ASSERT_EQ(core.pulls[0].items.size(), 2u);
        EXPECT_EQ(core.pulls[0].items[0].file_id, shell);
        EXPECT_EQ(core.pulls[0].items[1].file_id, kCarolsPicture);
        EXPECT_EQ(core.pulls[1].items.at(0).file_id, shell);
        core.pulls.clear();
    }
    EXPECT_EQ(DBKeptFileId(kCarol, shell), kept) << "her invitation to it opens Bob's";
    EXPECT_EQ(DBKeptFileId(kBob, shell), shell);
    services::DefaultTransferHost transfers({}, {}, {});
    EXPECT_EQ(transfers.ListedIdOf(kept, kCarol), shell) << "her answer to a download is not taken";
    EXPECT_EQ(transfers.ListedIdOf(kept, kBob), kept);
    {
        testsupport::SenderRecorder sender;
        services::ResetSentNotices();
        ASSERT_TRUE(services::SendCommentToOwner(kCarol, "me", "Me", "shell.jpg", kept, "Lovely"));
        services::NotifyPictureViewed(kept, kCarol);
        ASSERT_EQ(sender.peer.size(), 2u);
        EXPECT_EQ(sender.peer[0].second->request->SendComment->ToFileGuid, shell);
        EXPECT_EQ(sender.peer[1].second->request->NotifyUserAction->UserAction.at(0).ContentGUID, shell);
        services::ResetSentNotices();
    }

    AnswerFrom(kCarol, AskFiles(kCarolsAlbum), carols_list({kCarolsPicture}), "UI_SET_COLLECTION_MESSAGE");
    EXPECT_EQ(Count("FileInfo WHERE FI_FileGUI = '" + kept + "'"), 0);
    EXPECT_EQ(Count("ListedFile"), 0);
    EXPECT_EQ(Count("FileInfo WHERE FI_FileGUI = '" + shell + "'"), 1) << "Bob's record went";
}

// A list of more albums than a member keeps merges the first kMaxContactAlbums, once each.
TEST_F(HostileContactTest, AFloodOfAlbumsMergesABoundedNumber) {
    std::vector<peermsg::AlbumInfo> albums;
    for (int i = 0; i < 1500; ++i) albums.push_back(Listed(Guid(0x10000 + i)));
    servicestest::EventCatcher lists("CP_REMOTE_ALBUM_LIST");
    Answer(Ask(AskAlbums()), AlbumList(albums));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return lists.Pending() > 0; }, 120000))
        << "waited for the long list";
    EXPECT_EQ(Count("AlbumInfo WHERE AI_UserGUI = '" + kBob + "'"), 1000);
    EXPECT_EQ(remote_->GetCount(), 1000 + 1) << "Bob's thousand and Carol's one";
}

// The user's looks at Bob's album, counted while the worker merges Bob's lists (each of which
// puts a new row in the album's place), are all kept, in the live row and in the database.
TEST_F(HostileContactTest, LooksCountedWhileListsMergeAreAllKept) {
    Settle();  // Bob's album is listed
    constexpr int kLooks = 300;
    std::thread looker([this] {
        for (int i = 0; i < kLooks; ++i) handler_->PostAlbumView(kBobsAlbum);
    });
    for (int i = 0; i < 20; ++i) {
        Answer(Ask(AskAlbums()), AlbumList({Listed(kBobsAlbum, "0010", "Bob's album " + std::to_string(i))}));
    }
    looker.join();
    // The worker may still have answers and looks queued (a list merged meanwhile is no sign
    // that it is through them): wait for the count, which a lost look never lets reach kLooks.
    auto counted = [&] {
        CLiveObject* object = nullptr;
        if (!remote_->Lookup(GuidKey::FromText(kBobsAlbum), &object)) return -1;
        CLiveObjectPtr<CLiveObject> hold(object);
        auto* container = dynamic_cast<CLiveContainerObject*>(object);
        const CT_AlbumInfo* row = container ? container->GetData<CT_AlbumInfo>() : nullptr;
        return row ? static_cast<int>(row->AI_AlbumAc.value) : -1;
    };
    testsupport::WaitUntil([&] { return counted() >= kLooks; }, 120000);
    Settle();  // and every answer handed over before has been merged
    EXPECT_EQ(counted(), kLooks);
    ASSERT_TRUE(DBWaitForQueue());
    EXPECT_EQ(Query("SELECT AI_AlbumAc FROM AlbumInfo WHERE AI_AlbumGU = '" + kBobsAlbum + "'"),
              std::to_string(kLooks));
}

class HostileNoticesTest : public HostileContactTest {
  protected:
    void SetUp() override {
        HostileContactTest::SetUp();
        services::InboxHooks hooks;
        hooks.signal_new_item = [this](services::InboxSignal) { ++signals_; };
        services::SetInboxHooks(hooks);
        SetPeerRequestHooks(services::MakePeerRequestHooks(nullptr));
        services::SetSharingLinks(&links_);
        services::SetServiceSender(&sender_);
        services::SetSenderRowHost({});  // every sender's rows counted afresh
    }
    void TearDown() override {
        // A look-up a burst put off runs on the gate's thread and reaches this test's sender: it
        // has ended, and so has that thread, before the sender goes.
        StopNoticeLookups();
        services::SetSenderRowHost({});
        services::SetServiceSender(nullptr);
        services::SetSharingLinks(nullptr);
        HostileContactTest::TearDown();
    }
    // Bob's notice as the peer server takes it, signed with his key.
    void Notice(std::function<void(peermsg::Request&)> fill) {
        peermsg::Message request;
        request.request = std::make_unique<peermsg::Request>();
        fill(*request.request);
        peermsg::Message reply;
        GetTarvoNetEventHandler().OnPeerRequest(kBob, &request, PeerStanding::kVerified, &reply);
        ASSERT_TRUE(reply.response && reply.response->ACK &&
                    reply.response->ACK->ACKCode == peermsg::kAckSuccess);
    }
    int PeerRequests(std::function<bool(const peermsg::Request&)> kind) {
        std::lock_guard<std::mutex> hold(core.mutex);
        int n = 0;
        for (const auto& call : core.peer_calls) n += call.request && kind(*call.request->request) ? 1 : 0;
        return n;
    }
    int AlbumListRequests() {
        return PeerRequests([](const peermsg::Request& r) { return r.GetAlbumInfoList != nullptr; });
    }
    int Lookups(const std::string& id) {
        std::lock_guard<std::mutex> hold(core.mutex);
        int n = 0;
        for (const auto& call : core.server) {
            const srvmsg::Request* r = call.request ? call.request->request.get() : nullptr;
            if (r && r->GetPeerNetworkIdentity)
                n += static_cast<int>(std::count(r->GetPeerNetworkIdentity->PeerGUID.begin(),
                                                 r->GetPeerNetworkIdentity->PeerGUID.end(), id));
        }
        return n;
    }

    std::atomic<int> signals_{0};
    services::ProgramSharingLinks links_{nullptr};
    services::NetServiceSender sender_;
};

// A burst of album notices asks for one list; notices while it is out ask for one more, sent
// when the answer comes. A burst of status notices from a contact the user has offline costs
// one look-up at once and one at the gate's time end.
TEST_F(HostileNoticesTest, ABurstOfNoticesIsOneRequest) {
    for (int i = 0; i < 200; ++i)
        Notice([](peermsg::Request& r) { r.AlbumUpdate = std::make_unique<peermsg::AlbumUpdate>(); });
    for (int i = 0; i < 200; ++i)
        Notice(
            [](peermsg::Request& r) { r.PermissionUpdate = std::make_unique<peermsg::PermissionUpdate>(); });
    ASSERT_EQ(AlbumListRequests(), 1);
    EXPECT_EQ(PeerRequests([](const peermsg::Request& r) { return r.InformPeerType != nullptr; }), 1);

    servicestest::FakeCoreCalls::PeerCall asked;
    {
        std::lock_guard<std::mutex> hold(core.mutex);
        for (auto it = core.peer_calls.begin(); it != core.peer_calls.end(); ++it) {
            if (!it->request->request->GetAlbumInfoList) continue;
            asked = std::move(*it);
            core.peer_calls.erase(it);
            break;
        }
    }
    servicestest::EventCatcher lists("CP_REMOTE_ALBUM_LIST");
    Answer(std::move(asked), AlbumList({Listed(kBobsAlbum)}));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return lists.Pending() > 0; }, 60000))
        << "waited for the answer";
    EXPECT_EQ(AlbumListRequests(), 1) << "the one wanted meanwhile";

    ChangeContact(
        kBob,
        [](CT_ContactBaseInfo& row) {
            row.CB_StatusF.SetValue("0000");
            return true;
        },
        0);
    for (int i = 0; i < 200; ++i) {
        Notice([](peermsg::Request& r) {
            r.OnlineStatusUpdate = std::make_unique<peermsg::OnlineStatusUpdate>();
            r.OnlineStatusUpdate->StatusCode = "0002";
        });
    }
    EXPECT_EQ(Lookups(kBob), 1);
    // The burst's last notice is not lost: it is looked up once at the time's end, so a contact
    // who signed off and on again within the time is still seen online.
    TEST_SetNoticeLookupTime(std::chrono::milliseconds(1));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Lookups(kBob) == 2; }, 60000))
        << "waited for the look-up put off to the time's end";
    TEST_SetNoticeLookupTime(std::chrono::seconds(kNoticeLookupSeconds));

    for (int i = 0; i < 200; ++i)
        Notice([](peermsg::Request& r) { r.ProfileChangeNotify = std::make_unique<peermsg::ProfileChangeNotify>(); });
    std::lock_guard<std::mutex> hold(core.mutex);
    EXPECT_EQ(std::count_if(core.server.begin(), core.server.end(),
                            [](const auto& call) {
                                return call.request && call.request->request &&
                                       call.request->request->GetPeerProfile != nullptr;
                            }),
              1);
}

// One notice listing thousands of actions makes a few rows and one signal; the rows name the
// sender as the user's record has him, whatever name the notice carries.
TEST_F(HostileNoticesTest, ANoticeMakesFewRowsUnderTheSendersOwnName) {
    Notice([](peermsg::Request& r) {
        r.NotifyUserAction = std::make_unique<peermsg::NotifyUserAction>();
        for (int i = 0; i < 5000; ++i) {
            peermsg::UserAction action;
            action.ContentType = "0001";
            action.ContentGUID = Guid(0x20000 + i);
            action.ContentName = "Dora's new album";
            action.ActionCode = "0004";
            action.UserName = "dora";
            action.Alias = "Dora";
            r.NotifyUserAction->UserAction.push_back(action);
        }
    });
    EXPECT_LE(Count("InBox"), 8);
    EXPECT_GE(Count("InBox"), 1);
    EXPECT_EQ(signals_.load(), 1);
    EXPECT_EQ(Query("SELECT group_concat(DISTINCT INUName || '/' || INAlias) FROM InBox"), "bob/bob");

    signals_ = 0;
    Notice([](peermsg::Request& r) {
        r.NotifyContactAction = std::make_unique<peermsg::NotifyContactAction>();
        for (int i = 0; i < 5000; ++i) {
            peermsg::ContactAction action;
            action.ActionType = "0001";
            action.UserName = "dora";
            action.Alias = "Dora";
            r.NotifyContactAction->ContactAction.push_back(action);
        }
    });
    EXPECT_LE(Count("InBox WHERE INType = '1501'"), 8);
    EXPECT_EQ(signals_.load(), 1);
    EXPECT_EQ(Query("SELECT group_concat(DISTINCT INUName || '/' || INAlias) FROM InBox"), "bob/bob");

    // Views of the user's album: history rows, as few, each of the first ones recorded (a
    // member's program gathers that many into one notice while the user's is busy).
    Notice([](peermsg::Request& r) {
        r.NotifyUserAction = std::make_unique<peermsg::NotifyUserAction>();
        for (int i = 0; i < 5000; ++i) {
            peermsg::UserAction action;
            action.ContentType = "0001";
            action.ContentGUID = kBeach;
            action.ActionCode = "0001";
            r.NotifyUserAction->UserAction.push_back(action);
        }
    });
    EXPECT_EQ(Count("ShrActive"), static_cast<int>(kMaxActionsPerNotice));

    ASSERT_TRUE(
        services::ReceiveComment({kBob, Guid(0x30000), "dora", "Dora", "x.jpg", OwnPicture(0), "hi"}));
    EXPECT_EQ(Query("SELECT INUName || '/' || INAlias FROM InBox WHERE INType = '0013'"), "bob/bob");
}

// Notices without end from one contact, each within its notice's bound, fill neither the inbox
// nor the history: he gets his share of an hour, and no more while a hundred of his items are
// unread; Carol is still heard, and the user's own items are stored as ever.
TEST_F(HostileNoticesTest, AFloodOfNoticesIsBoundedPerSender) {
    auto now = std::chrono::steady_clock::now();
    services::SenderRowHost host;
    host.now = [&now] { return now; };
    database::ActivityShares shares;  // the history's shares, small
    shares.per_sender = 40;
    shares.in_all = 100;
    host.history_shares = [shares] { return shares; };
    services::SetSenderRowHost(host);
    auto views = [](const std::string& album, const char* code) {
        return [album, code](peermsg::Request& r) {
            r.NotifyUserAction = std::make_unique<peermsg::NotifyUserAction>();
            for (int i = 0; i < 8; ++i) {
                peermsg::UserAction action;
                action.ContentType = "0001";
                action.ContentGUID = album;
                action.ActionCode = code;
                r.NotifyUserAction->UserAction.push_back(action);
            }
        };
    };
    const std::string bobs_items = "InBox WHERE INCLGuid = '" + kBob + "'";
    for (int hour = 0; hour < 4; ++hour) {
        for (int i = 0; i < 5; ++i) Notice(views(kBeach, "0004"));
        EXPECT_EQ(Count(bobs_items), std::min(100, (hour + 1) * services::kInboxRowsPerHour)) << hour;
        now += std::chrono::hours(1);
    }
    // A hundred unread: nothing more from him, a comment neither, whatever his hour allows.
    const int signals = signals_.load();
    Notice(views(kBeach, "0004"));
    EXPECT_FALSE(services::ReceiveComment({kBob, Guid(0x30001), "bob", "bob", "x.jpg", OwnPicture(0), "hi"}));
    EXPECT_EQ(Count(bobs_items), 100);
    EXPECT_EQ(signals_.load(), signals) << "nothing new, nothing announced";
    // Carol is heard, and the service's message to the user is stored.
    services::RouteContactAction(kCarol, "0001", "carol", "carol");
    EXPECT_EQ(Count("InBox WHERE INCLGuid = '" + kCarol + "'"), 1);
    EXPECT_TRUE(services::CreateSystemInboxItem("Welcome", "Tarvo", "news", "", ""));
    EXPECT_EQ(Count("InBox WHERE INType = '0011'"), 1);

    // Views of the user's album: his share of history rows, and Carol's view still counts.
    for (int i = 0; i < shares.per_sender / 8 + 10; ++i) Notice(views(kBeach, "0001"));
    EXPECT_EQ(Count("ShrActive WHERE ACCGuid = '" + kBob + "'"), shares.per_sender);
    services::RouteUserAction(kCarol, {"0001", kBeach, "", "0001", "", ""});
    EXPECT_EQ(Count("ShrActive WHERE ACCGuid = '" + kCarol + "'"), 1);
}

}  // namespace hostiletest
