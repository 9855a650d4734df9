#include "services/peer/peer_server.h"

#include <gtest/gtest.h>

#include <chrono>

#include <algorithm>
#include <atomic>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <thread>

#include "core/text_chars.h"
#include "messages/xml_binding.h"
#include "net/crypto.h"
#include "net/net_core.h"
#include "net/net_result.h"
#include "net/peer_replay.h"
#include "net/peer_signing.h"
#include "net/sender_lookups.h"
#include "net/stranger_budget.h"
#include "platform/ui_dispatch.h"
#include "services/contacts.h"
#include "services/peer/access_policy.h"
#include "services/peer/stranger_chats.h"
#include "services/peer/stranger_holds.h"
#include "services/server/server_responses.h"
#include "services/service_hooks.h"
#include "services_test_support.h"

using servicestest::Guid;
using servicestest::kOwnId;

namespace {

// Two key pairs made once: the granted friend's and an impostor's.
struct Keys {
    std::string friend_private, friend_public;
    std::string other_private, other_public;
};
const Keys& TestKeys() {
    static const Keys keys = [] {
        Keys k;
        EXPECT_TRUE(GenerateKeyPair(1024, &k.friend_private, &k.friend_public));
        EXPECT_TRUE(GenerateKeyPair(1024, &k.other_private, &k.other_public));
        return k;
    }();
    return keys;
}

const std::string kFriend = Guid(1);    // granted private access, key known
const std::string kListed = Guid(2);    // lists the user, no private access, key known
const std::string kNoKey = Guid(3);     // granted private access, but no key on record
const std::string kStranger = Guid(9);  // no contact row

const std::string kPublicAlbum = Guid(100);
const std::string kPrivateAlbum = Guid(101);
const std::string kOfflineAlbum = Guid(102);
const std::string kBuiltInPublic = Guid(103);
const std::string kPublicPicture = Guid(200);
const std::string kPrivatePicture = Guid(201);
const std::string kMixedPicture = Guid(202);  // in the private album and the offline one

enum Signing { kSignedByFriend, kSignedByOther, kTampered, kUnsigned };

class PeerServerTest : public servicestest::ServicesTest {
  protected:
    void SetUp() override {
        servicestest::ServicesTest::SetUp();
        AddContact(kFriend, "0002", "0003", "0001", TestKeys().friend_public);
        AddContact(kListed, "0003", "0003", "0001", TestKeys().other_public);
        AddContact(kNoKey, "0002", "0003", "0001", "");
        AddAlbum(kPublicAlbum, "0002", "0002", "Beach");
        AddAlbum(kPrivateAlbum, "0003", "0002", "Family");
        AddAlbum(kOfflineAlbum, "0002", "0001", "Drafts");
        AddAlbum(kBuiltInPublic, "0008", "0002", "Public Pictures");
        for (const std::string& file : {kPublicPicture, kPrivatePicture, kMixedPicture}) AddFile(file);
        Link(kPublicAlbum, kPublicPicture);
        Link(kPrivateAlbum, kPrivatePicture);
        Link(kPrivateAlbum, kMixedPicture);
        Link(kOfflineAlbum, kMixedPicture);
        g_userOptions.SetString("OnlineStatus", "0001");
        SetResponseHandlerEvents(&client_responses_, &server_responses_);
        TEST_ClearSenderLookups();
        TEST_ResetStrangerBudget();
        ForgetStrangerHolds();
        PeerReplays().Clear();  // the tests sign the same texts with the same keys
    }
    void TearDown() override {
        SetResponseHandlerEvents(nullptr, nullptr);
        SetPeerRequestHooks({});
        TEST_ClearStrangerChats();
        ForgetStrangerHolds();
        TEST_ResetStrangerBudget();
        servicestest::ServicesTest::TearDown();
    }

    // The request as another client sends it: its XML text signed (or not), judged here the
    // way the core judges every document it receives, then served.
    // `address` is the caller's, as the server counts it.
    peermsg::Message Serve(const std::string& sender, const peermsg::Message& request, Signing signing,
                           const std::string& address = "192.0.2.1") {
        return ServeText(sender, SerializeToString(request), signing, address);
    }
    // The same with the request already written out, for a flood that sends one text many times.
    peermsg::Message ServeText(const std::string& sender, std::string text, Signing signing,
                               const std::string& address = "192.0.2.1") {
        std::string signature;
        if (signing != kUnsigned) {
            const std::string& key =
                signing == kSignedByOther ? TestKeys().other_private : TestKeys().friend_private;
            // One text signed once: the signature is the same every time, and is verified each time.
            std::string& signed_once = signatures_[{&key, text}];
            if (signed_once.empty()) {
                EXPECT_TRUE(RsaSignText(key, text, &signed_once));
            }
            signature = signed_once;
        }
        // The same document to a parser, but not the bytes that were signed.
        if (signing == kTampered) text.replace(text.find("<request>"), 9, "<request >");
        const PeerStanding verification = VerifyPeerSignature(GetTarvoDatabase(), text, sender, signature);
        const PeerRequestTextScope signed_text(text, signature);
        const StrangerWorkScope budget(address, sender, verification == PeerStanding::kVerified,
                                       ReadContact(sender, nullptr));
        if (!ChargeStrangerWork(PeerRequestCost(text.size())))
            return peermsg::MakeFailureReply(peermsg::kErrorRefused, std::string("busy"));
        peermsg::Message received;
        std::string err;
        EXPECT_TRUE(ParseFromString(text, received, &err)) << err;
        peermsg::Message reply;
        GetTarvoNetEventHandler().OnPeerRequest(sender, &received, verification, &reply);
        return reply;
    }

    // The service's answer to the identity questions asked so far about `id`: it names `id`
    // with `key` (or, `known` false, knows no such member).
    void ServiceNames(const std::string& id, const std::string& username, const std::string& key,
                      bool known = true) {
        std::vector<StrangerIdentity> identities;
        if (known) identities.push_back({id, username, "Alias of " + username, key});
        SettleStrangerNames({id}, identities);
    }

    std::map<std::pair<const std::string*, std::string>, std::string> signatures_;
    CLiveEvent client_responses_{nullptr, "test client responses"};
    CLiveEvent server_responses_{nullptr, "test server responses"};

    static peermsg::Message Request() {
        peermsg::Message message;
        message.request = std::make_unique<peermsg::Request>();
        return message;
    }
    static const peermsg::ACK& Ack(const peermsg::Message& reply) {
        static const peermsg::ACK none;
        return reply.response && reply.response->ACK ? *reply.response->ACK : none;
    }
    static std::set<std::string> RefusedContexts(const peermsg::Message& reply, int code) {
        std::set<std::string> contexts;
        for (const peermsg::Error& e : Ack(reply).Error) {
            if (e.ErrorCode == code) contexts.insert(e.ErrorContext);
        }
        return contexts;
    }
    // The service requests asking who holds `id`.
    int IdentityRequests(const std::string& id) {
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
    static bool IsRefusal(const peermsg::Message& reply, int code = peermsg::kErrorRefused) {
        const peermsg::ACK& ack = Ack(reply);
        return ack.ACKCode == peermsg::kAckFailure && ack.Error.size() == 1 && ack.Error[0].ErrorCode == code;
    }
};

}  // namespace

TEST_F(PeerServerTest, AlbumListsFollowTheSenderAndItsSignature) {
    struct Case {
        const char* what;
        std::string sender;
        Signing signing;
        std::set<std::string> listed;
    };
    const Case cases[] = {
        {"granted contact, verified", kFriend, kSignedByFriend, {"Beach", "Family"}},
        {"granted contact, tampered document", kFriend, kTampered, {"Beach"}},
        {"granted contact, signed with another key", kFriend, kSignedByOther, {"Beach"}},
        {"granted contact, unsigned", kFriend, kUnsigned, {"Beach"}},
        {"granted contact without a known key", kNoKey, kSignedByFriend, {"Beach"}},
        {"listed contact, verified", kListed, kSignedByOther, {"Beach"}},
        {"stranger", kStranger, kSignedByFriend, {"Beach"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        peermsg::Message request = Request();
        request.request->GetAlbumInfoList = std::make_unique<peermsg::GetAlbumInfoList>();
        const peermsg::Message reply = Serve(c.sender, request, c.signing);
        ASSERT_TRUE(reply.response && reply.response->GetAlbumInfoListResponse);
        std::set<std::string> listed;
        for (const peermsg::AlbumInfo& album : reply.response->GetAlbumInfoListResponse->AlbumInfo) {
            listed.insert(album.Name);
            EXPECT_EQ(album.Type, album.Name == "Family" ? "0009" : "0010");
        }
        EXPECT_EQ(listed, c.listed);
        EXPECT_EQ(Ack(reply).ACKCode, peermsg::kAckSuccess);
        EXPECT_TRUE(RefusedContexts(reply, peermsg::kErrorRefused).empty())
            << "the albums not shown are not named: their ids are nobody else's business";
    }
}

TEST_F(PeerServerTest, APrivateAlbumItsFilesAndItsPicturesAreRefusedToAStranger) {
    for (const std::string& sender : {kStranger, kFriend}) {
        SCOPED_TRACE(sender);
        const Signing signing = sender == kFriend ? kTampered : kSignedByOther;

        peermsg::Message files = Request();
        files.request->GetAlbumFileList = std::make_unique<peermsg::GetAlbumFileList>();
        files.request->GetAlbumFileList->AlbumGUID = kPrivateAlbum;
        peermsg::Message reply = Serve(sender, files, signing);
        ASSERT_TRUE(reply.response && reply.response->GetAlbumFileListResponse);
        EXPECT_TRUE(reply.response->GetAlbumFileListResponse->FileGUID.empty());
        EXPECT_EQ(RefusedContexts(reply, peermsg::kErrorRefused), std::set<std::string>{kPrivateAlbum});

        peermsg::Message infos = Request();
        infos.request->GetAlbumFileInfoList = std::make_unique<peermsg::GetAlbumFileInfoList>();
        infos.request->GetAlbumFileInfoList->AlbumGUID = kPrivateAlbum;
        reply = Serve(sender, infos, signing);
        ASSERT_TRUE(reply.response && reply.response->GetAlbumFileInfoListResponse);
        EXPECT_TRUE(reply.response->GetAlbumFileInfoListResponse->FileInfo.empty());
        EXPECT_EQ(RefusedContexts(reply, peermsg::kErrorRefused), std::set<std::string>{kPrivateAlbum});

        peermsg::Message info = Request();
        info.request->GetFileInfo = std::make_unique<peermsg::GetFileInfo>();
        info.request->GetFileInfo->FileGUID = {kPrivatePicture, kMixedPicture, kPublicPicture};
        reply = Serve(sender, info, signing);
        ASSERT_TRUE(reply.response && reply.response->GetFileInfoResponse);
        ASSERT_EQ(reply.response->GetFileInfoResponse->FileInfo.size(), 1u);
        EXPECT_EQ(reply.response->GetFileInfoResponse->FileInfo[0].FileGUID, kPublicPicture);
        EXPECT_EQ(RefusedContexts(reply, peermsg::kErrorRefused),
                  (std::set<std::string>{kPrivatePicture, kMixedPicture}))
            << "a picture in a private album and an offline public one is still private";

        peermsg::Message pictures = Request();
        pictures.request->RequestImage = std::make_unique<peermsg::RequestImage>();
        for (const std::string& file : {kPrivatePicture, kMixedPicture}) {
            peermsg::RequestImageInfo item;
            item.FileGUID = file;
            item.Token = "T1";
            pictures.request->RequestImage->RequestImageInfo.push_back(item);
        }
        reply = Serve(sender, pictures, signing);
        EXPECT_EQ(RefusedContexts(reply, peermsg::kErrorRefused).size(), 2u);
        EXPECT_TRUE(core.images.empty()) << "nothing is pushed";

        FileSourceInfo source;
        EXPECT_EQ(GetTarvoNetEventHandler().OnFileRequest(
                      sender, kMixedPicture, 96, 96, sender == kFriend ? PeerStanding::kNotVerified : PeerStanding::kNoPublicKey,
                      &source),
                  TNC_Declined);
    }
}

TEST_F(PeerServerTest, TheGrantedContactGetsThePrivateAlbumAndItsPictures) {
    peermsg::Message infos = Request();
    infos.request->GetAlbumFileInfoList = std::make_unique<peermsg::GetAlbumFileInfoList>();
    infos.request->GetAlbumFileInfoList->AlbumGUID = kPrivateAlbum;
    peermsg::Message reply = Serve(kFriend, infos, kSignedByFriend);
    ASSERT_TRUE(reply.response && reply.response->GetAlbumFileInfoListResponse);
    EXPECT_EQ(reply.response->GetAlbumFileInfoListResponse->FileInfo.size(), 2u);
    EXPECT_TRUE(Ack(reply).Error.empty());

    peermsg::Message pictures = Request();
    pictures.request->RequestImage = std::make_unique<peermsg::RequestImage>();
    for (const std::string& file : {kPrivatePicture, Guid(299)}) {
        peermsg::RequestImageInfo item;
        item.FileGUID = file;
        item.Token = "TOKEN-" + file.substr(29);
        item.ResX = 96;
        item.ResY = 96;
        pictures.request->RequestImage->RequestImageInfo.push_back(item);
    }
    reply = Serve(kFriend, pictures, kSignedByFriend);
    EXPECT_EQ(RefusedContexts(reply, peermsg::kErrorRefused), std::set<std::string>{Guid(299)});
    ASSERT_EQ(core.images.size(), 1u);
    EXPECT_EQ(core.images[0].peer, kFriend);
    ASSERT_EQ(core.images[0].items.size(), 1u);
    EXPECT_EQ(core.images[0].items[0].token, "TOKEN-201");
}

TEST_F(PeerServerTest, UnknownAlbumsAreNamedAndEmptyIdsSkipped) {
    for (int kind = 0; kind < 2; ++kind) {
        peermsg::Message request = Request();
        if (kind == 0) {
            request.request->GetAlbumFileList = std::make_unique<peermsg::GetAlbumFileList>();
            request.request->GetAlbumFileList->AlbumGUID = Guid(199);
        } else {
            request.request->GetAlbumFileInfoList = std::make_unique<peermsg::GetAlbumFileInfoList>();
            request.request->GetAlbumFileInfoList->AlbumGUID = Guid(199);
        }
        const peermsg::Message reply = Serve(kFriend, request, kSignedByFriend);
        EXPECT_EQ(Ack(reply).ACKCode, peermsg::kAckSuccess);
        EXPECT_EQ(RefusedContexts(reply, 1006), std::set<std::string>{Guid(199)});
    }
    peermsg::Message info = Request();
    info.request->GetFileInfo = std::make_unique<peermsg::GetFileInfo>();
    info.request->GetFileInfo->FileGUID = {"", Guid(299), kPublicPicture};
    const peermsg::Message reply = Serve(kStranger, info, kUnsigned);
    ASSERT_TRUE(reply.response && reply.response->GetFileInfoResponse);
    EXPECT_EQ(reply.response->GetFileInfoResponse->FileInfo.size(), 1u);
    EXPECT_TRUE(Ack(reply).Error.empty()) << "unknown ids are answered by leaving them out";
}

TEST_F(PeerServerTest, ABadlySignedRequestChangesNothing) {
    int claims = 0, comments = 0, actions = 0;
    PeerRequestHooks hooks;
    hooks.claim_coupon = [&](const std::string& sender, const peermsg::ClaimCoupon&, PeerStanding) {
        EXPECT_EQ(sender, kListed);
        ++claims;
    };
    hooks.receive_comment = [&](const std::string&, const peermsg::SendComment&) { ++comments; };
    hooks.user_action = [&](const std::string&, const peermsg::UserAction&) { ++actions; };
    SetPeerRequestHooks(hooks);

    auto Requests = [] {
        std::vector<peermsg::Message> all;
        peermsg::Message claim = Request();
        claim.request->ClaimCoupon = std::make_unique<peermsg::ClaimCoupon>();
        claim.request->ClaimCoupon->Coupon = "COUPON";
        claim.request->ClaimCoupon->ClaimCode = "0002";
        all.push_back(std::move(claim));
        peermsg::Message inform = Request();
        inform.request->InformPeerType = std::make_unique<peermsg::InformPeerType>();
        inform.request->InformPeerType->Type = "0001";
        all.push_back(std::move(inform));
        peermsg::Message status = Request();
        status.request->OnlineStatusUpdate = std::make_unique<peermsg::OnlineStatusUpdate>();
        status.request->OnlineStatusUpdate->StatusCode = "0003";
        all.push_back(std::move(status));
        peermsg::Message comment = Request();
        comment.request->SendComment = std::make_unique<peermsg::SendComment>();
        comment.request->SendComment->Message = "hello";
        comment.request->SendComment->CommentGUID = Guid(500);
        comment.request->SendComment->ToFileGuid = kPublicPicture;
        all.push_back(std::move(comment));
        peermsg::Message notice = Request();
        notice.request->NotifyUserAction = std::make_unique<peermsg::NotifyUserAction>();
        notice.request->NotifyUserAction->UserAction.emplace_back();
        notice.request->NotifyUserAction->UserAction.back().ContentGUID = kPublicAlbum;
        all.push_back(std::move(notice));
        return all;
    };
    for (Signing bad : {kTampered, kSignedByFriend /* not the listed contact's key */, kUnsigned}) {
        for (const peermsg::Message& request : Requests()) {
            EXPECT_TRUE(IsRefusal(Serve(kListed, request, bad)));
        }
    }
    EXPECT_EQ(claims + comments + actions, 0);
    EXPECT_EQ(ContactColumn(kListed, "CB_MeToThe"), "0003");
    EXPECT_EQ(ContactColumn(kListed, "CB_StatusF"), "0001");
    EXPECT_TRUE(core.server.empty()) << "not even the service is asked";

    for (const peermsg::Message& request : Requests())
        EXPECT_FALSE(IsRefusal(Serve(kListed, request, kSignedByOther)));
    EXPECT_EQ(claims, 1);
    EXPECT_EQ(comments, 1);
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(ContactColumn(kListed, "CB_MeToThe"), "0001");
    EXPECT_EQ(ContactColumn(kListed, "CB_StatusF"), "0003");
}

TEST_F(PeerServerTest, AStrangerMakesOnlyTheRowsAStrangerMakes) {
    int claims = 0, contact_actions = 0;
    PeerRequestHooks hooks;
    hooks.claim_coupon = [&](const std::string&, const peermsg::ClaimCoupon&, PeerStanding) { ++claims; };
    hooks.contact_action = [&](const std::string&, const peermsg::ContactAction&) { ++contact_actions; };
    SetPeerRequestHooks(hooks);

    peermsg::Message inform = Request();
    inform.request->InformPeerType = std::make_unique<peermsg::InformPeerType>();
    inform.request->InformPeerType->Type = "0002";
    peermsg::Message reply = Serve(kStranger, inform, kSignedByOther);
    ASSERT_TRUE(reply.response && reply.response->InformPeerTypeResponse);
    EXPECT_FALSE(reply.response->InformPeerTypeResponse->HasPrivateAccess) << "a claimed grant is nothing";
    EXPECT_EQ(ContactColumn(kStranger, "CB_UserGUI"), "") << "the relationship a stranger claims leaves no row";
    EXPECT_EQ(IdentityRequests(kStranger), 0);
    // A member who adds the user tells its relationship and then sends the added-you notice:
    // the stranger is heard once the service has named him and his notice verified with the
    // key it gives.
    peermsg::Message added = Request();
    added.request->NotifyContactAction = std::make_unique<peermsg::NotifyContactAction>();
    added.request->NotifyContactAction->ContactAction.emplace_back();
    EXPECT_FALSE(IsRefusal(Serve(kStranger, added, kSignedByOther)));
    EXPECT_EQ(contact_actions, 0) << "not before the service named him";
    EXPECT_EQ(IdentityRequests(kStranger), 1);
    ServiceNames(kStranger, "adder", TestKeys().other_public);
    EXPECT_EQ(contact_actions, 1);
    // Named lately: his next notice is judged at once, without asking again; a copy of the
    // first is answered alike and not acted on again.
    EXPECT_FALSE(IsRefusal(Serve(kStranger, added, kSignedByOther)));
    EXPECT_EQ(contact_actions, 1);
    peermsg::Message again = Request();
    again.request->NotifyContactAction = std::make_unique<peermsg::NotifyContactAction>();
    again.request->NotifyContactAction->ContactAction.emplace_back().ActionType = "0001";
    EXPECT_FALSE(IsRefusal(Serve(kStranger, again, kSignedByOther)));
    EXPECT_EQ(contact_actions, 2);
    EXPECT_EQ(IdentityRequests(kStranger), 1);
    // The same notice without the signature vouches for nothing.
    EXPECT_TRUE(IsRefusal(Serve(kStranger, added, kUnsigned)));
    EXPECT_EQ(contact_actions, 2);

    // A known contact whose key is not on record is not changed by a claim it cannot prove.
    inform.request->InformPeerType->Type = "0001";
    reply = Serve(kNoKey, inform, kSignedByFriend);
    EXPECT_FALSE(IsRefusal(reply));
    EXPECT_EQ(ContactColumn(kNoKey, "CB_MeToThe"), "0002");
    // Its notice waits for its key, which the service is asked for, and is heard with it.
    peermsg::Message notice = Request();
    notice.request->NotifyContactAction = std::make_unique<peermsg::NotifyContactAction>();
    notice.request->NotifyContactAction->ContactAction.emplace_back();
    EXPECT_FALSE(IsRefusal(Serve(kNoKey, notice, kSignedByFriend)));
    EXPECT_EQ(contact_actions, 2);
    ServiceNames(kNoKey, "nokey", TestKeys().friend_public);
    EXPECT_EQ(contact_actions, 3);

    // A claim signed by a key the service does not give for the id is dropped.
    peermsg::Message claim = Request();
    claim.request->ClaimCoupon = std::make_unique<peermsg::ClaimCoupon>();
    EXPECT_FALSE(IsRefusal(Serve(Guid(8), claim, kSignedByOther)));
    ServiceNames(Guid(8), "eight", TestKeys().friend_public);
    EXPECT_EQ(claims, 0);
    EXPECT_EQ(TEST_HeldStrangerWork(), 0u);
}

TEST_F(PeerServerTest, RelationshipAnswersFromAVerifiedContact) {
    struct Case {
        const char* me_to_them;
        const char* claimed;
        const char* stored;
        bool private_access;
    };
    const Case cases[] = {
        {"0001", "0002", "0003", false},
        {"0002", "0003", "0002", true},
        {"0003", "0001", "0001", false},
        {"0001", "bogus", "0001", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.claimed);
        ChangeContact(
            kFriend,
            [&](CT_ContactBaseInfo& row) {
                row.CB_MeToThe.SetValue(c.me_to_them);
                return true;
            },
            0);
        peermsg::Message inform = Request();
        inform.request->InformPeerType = std::make_unique<peermsg::InformPeerType>();
        inform.request->InformPeerType->Type = c.claimed;
        const peermsg::Message reply = Serve(kFriend, inform, kSignedByFriend);
        ASSERT_TRUE(reply.response && reply.response->InformPeerTypeResponse);
        EXPECT_EQ(reply.response->InformPeerTypeResponse->HasPrivateAccess, c.private_access);
        EXPECT_EQ(ContactColumn(kFriend, "CB_MeToThe"), c.stored);
    }
    peermsg::Message inform = Request();
    inform.request->InformPeerType = std::make_unique<peermsg::InformPeerType>();
    EXPECT_FALSE(Serve(kOwnId, inform, kUnsigned).response) << "the user's own id gets no answer";
}

namespace {
// The chat windows' side: records what arrives, on the thread it arrives on.
struct ChatRecorder : IPeerChatReceiver {
    std::vector<std::string> seen;
    std::thread::id thread;
    void OnChatText(const std::string& sender, const std::string& text) override {
        seen.push_back(sender.substr(28) + ":" + text);
        thread = std::this_thread::get_id();
    }
    void OnChatInvite(const std::string& sender, const peermsg::SendChatInvite& invite) override {
        seen.push_back(sender.substr(28) + ":invite " + invite.ContentName);
    }
    void OnTypingNotice(const std::string& sender) override { seen.push_back(sender.substr(28) + ":typing"); }
};

// This thread as the UI thread, its chat windows recorded, anyone allowed to chat; undone
// (after the last posts are delivered) at the end of the scope.
struct ChatWindowsHere {
    platform::QueueUiDispatcher ui;
    ChatRecorder windows;
    ChatWindowsHere() {
        platform::SetUiDispatcher(&ui);
        SetPeerChatReceiver(&windows);
        g_userOptions.SetInt("ChatAvailability", 0);
    }
    ~ChatWindowsHere() {
        ui.DrainPending();
        SetPeerChatReceiver(nullptr);
        platform::SetUiDispatcher(nullptr);
    }
};
}  // namespace

TEST_F(PeerServerTest, ChatReachesTheWindowsAsPostedCopiesWhileTheyAreBusy) {
    platform::QueueUiDispatcher ui;  // this thread is the UI thread, busy until it drains
    platform::SetUiDispatcher(&ui);
    ChatRecorder windows;
    SetPeerChatReceiver(&windows);
    g_userOptions.SetInt("ChatAvailability", 0);

    std::thread network([&] {
        peermsg::Message chat = Request();
        chat.request->SendChatMessage = std::make_unique<peermsg::SendChatMessage>();
        chat.request->SendChatMessage->Message = "first";
        chat.request->GetFileInfo =
            std::make_unique<peermsg::GetFileInfo>();  // later members are not looked at
        peermsg::Message reply = Serve(kStranger, chat, kUnsigned);
        EXPECT_TRUE(reply.response && reply.response->SendChatMessageResponse);
        EXPECT_FALSE(reply.response->GetFileInfoResponse);
        peermsg::Message typing = Request();
        typing.request->NotifyPendingChatMessage = std::make_unique<peermsg::NotifyPendingChatMessage>();
        EXPECT_TRUE(IsRefusal(Serve(kStranger, typing, kUnsigned), peermsg::kErrorUnknownSender))
            << "a stranger is no contact: its id got no row";
        EXPECT_FALSE(IsRefusal(Serve(kFriend, typing, kSignedByFriend)));
        peermsg::Message invite = Request();
        invite.request->SendChatInvite = std::make_unique<peermsg::SendChatInvite>();
        invite.request->SendChatInvite->ContentName = "Beach";
        invite.request->SendChatInvite->ContentGUID = kPublicAlbum;
        EXPECT_FALSE(IsRefusal(Serve(kStranger, invite, kUnsigned)));
        chat.request->SendChatMessage->Message = "second";
        EXPECT_FALSE(IsRefusal(Serve(kStranger, chat, kUnsigned)));
    });
    network.join();  // every request was answered while the UI ran nothing
    EXPECT_TRUE(windows.seen.empty());
    ui.DrainPending();
    EXPECT_EQ(windows.seen,
              (std::vector<std::string>{"0009:first", "0001:typing", "0009:invite Beach", "0009:second"}));
    EXPECT_EQ(windows.thread, std::this_thread::get_id());
    EXPECT_EQ(ContactColumn(kStranger, "CB_UserGUI"), "") << "the id a stranger claims stores nothing";
    EXPECT_EQ(IdentityRequests(kStranger), 0) << "nor is the service asked who holds it";

    g_userOptions.SetInt("ChatAvailability", 1);
    peermsg::Message chat = Request();
    chat.request->SendChatMessage = std::make_unique<peermsg::SendChatMessage>();
    EXPECT_TRUE(IsRefusal(Serve(Guid(8), chat, kUnsigned))) << "only contacts may chat now";
    EXPECT_FALSE(IsRefusal(Serve(kFriend, chat, kSignedByFriend)));
    EXPECT_TRUE(IsRefusal(Serve(kFriend, chat, kTampered)));
    peermsg::Message typing = Request();
    typing.request->NotifyPendingChatMessage = std::make_unique<peermsg::NotifyPendingChatMessage>();
    g_userOptions.SetInt("ChatAvailability", 0);
    EXPECT_TRUE(IsRefusal(Serve(Guid(7), typing, kUnsigned), peermsg::kErrorUnknownSender));
    ui.DrainPending();
    SetPeerChatReceiver(nullptr);
    platform::SetUiDispatcher(nullptr);
}

TEST_F(PeerServerTest, StrangersChatInAFewPlacesAndTheIdsTheyClaimStoreNoRows) {
    ChatWindowsHere here;
    const std::string rows = Query("SELECT COUNT(*) FROM ContctBas");
    peermsg::Message chat = Request();
    chat.request->SendChatMessage = std::make_unique<peermsg::SendChatMessage>();
    chat.request->SendChatMessage->Message = "hi";
    peermsg::Message invite = Request();
    invite.request->SendChatInvite = std::make_unique<peermsg::SendChatInvite>();
    invite.request->SendChatInvite->ContentGUID = kPublicAlbum;

    int accepted = 0;
    for (int i = 0; i < 60; ++i) accepted += !IsRefusal(Serve(Guid(1000 + i), i % 2 ? chat : invite, kUnsigned));
    EXPECT_EQ(accepted, kMaxStrangerChats);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM ContctBas"), rows);
    // One chatting already goes on; a verified contact needs no place.
    EXPECT_FALSE(IsRefusal(Serve(Guid(1000), chat, kUnsigned)));
    EXPECT_FALSE(IsRefusal(Serve(kFriend, chat, kSignedByFriend)));
    // A stranger's window closed: its place goes to the next one.
    LeaveStrangerChat(Guid(1002));
    EXPECT_FALSE(IsRefusal(Serve(Guid(1070), chat, kUnsigned)));
    EXPECT_TRUE(IsRefusal(Serve(Guid(1071), chat, kUnsigned)));
    here.ui.DrainPending();
    EXPECT_EQ(here.windows.seen.size(), static_cast<std::size_t>(kMaxStrangerChats + 3));
}

TEST_F(PeerServerTest, RequestsWithoutAKnownMemberOrSender) {
    peermsg::Message reply;
    DispatchPeerRequest(GuidKey::FromText(kFriend), nullptr, &reply, PeerStanding::kVerified);
    EXPECT_TRUE(IsRefusal(reply, peermsg::kErrorNoRequest));
    EXPECT_EQ(Ack(reply).Error[0].ErrorDescription, std::optional<std::string>("No request message"));

    peermsg::Message empty;
    reply = peermsg::Message();
    DispatchPeerRequest(GuidKey::FromText(kFriend), &empty, &reply, PeerStanding::kVerified);
    EXPECT_TRUE(IsRefusal(reply, peermsg::kErrorNoRequest));

    peermsg::Message image = Request();
    image.request->SendImage = std::make_unique<peermsg::SendImage>();
    reply = Serve(kFriend, image, kSignedByFriend);
    EXPECT_TRUE(IsRefusal(reply, peermsg::kErrorNoRequest));
    EXPECT_EQ(Ack(reply).Error[0].ErrorDescription, std::optional<std::string>(""));

    reply = Serve(kFriend, Request(), kSignedByFriend);
    EXPECT_FALSE(reply.response) << "a container with nothing known leaves the reply unset";

    peermsg::Message status = Request();
    status.request->GetOnlineStatus = std::make_unique<peermsg::GetOnlineStatus>();
    reply = peermsg::Message();
    GetTarvoNetEventHandler().OnPeerRequest("not/a/client", &status, PeerStanding::kVerified, &reply);
    EXPECT_TRUE(IsRefusal(reply));
    reply = Serve(kStranger, status, kUnsigned);
    ASSERT_TRUE(reply.response && reply.response->GetOnlineStatusResponse);
    EXPECT_EQ(reply.response->GetOnlineStatusResponse->StatusCode, "0001");
}

// The service relays a peer's request without its signature: the server-response handler runs
// it as coming from a peer whose key is not known, so even the granted contact's name gets
// only what a stranger may have.
TEST_F(PeerServerTest, ARelayedRequestGetsNoPrivateAlbum) {
    peermsg::Message request = Request();
    request.request->GetAlbumInfoList = std::make_unique<peermsg::GetAlbumInfoList>();
    peermsg::Message reply;
    services::RunRelayedPeerRequest(kFriend, request, services::kRelayedStanding, &reply);
    ASSERT_TRUE(reply.response && reply.response->GetAlbumInfoListResponse);
    std::set<std::string> listed;
    for (const peermsg::AlbumInfo& album : reply.response->GetAlbumInfoListResponse->AlbumInfo)
        listed.insert(album.Name);
    EXPECT_EQ(listed, std::set<std::string>{"Beach"});
}

// Each kind of signed request that acts once, sent five times as captured: acted on once,
// answered alike every time. A status notice is acted on whenever it comes: its body never
// changes between sendings, so "away" again after "back" must set it again.
TEST_F(PeerServerTest, ACapturedSignedRequestIsActedOnOnceHoweverOftenItIsSent) {
    platform::QueueUiDispatcher ui;
    platform::SetUiDispatcher(&ui);
    ChatRecorder windows;
    SetPeerChatReceiver(&windows);
    g_userOptions.SetInt("ChatAvailability", 0);
    int claims = 0, comments = 0, user_actions = 0, contact_actions = 0;
    PeerRequestHooks hooks;
    hooks.claim_coupon = [&](const std::string&, const peermsg::ClaimCoupon&, PeerStanding) { ++claims; };
    hooks.receive_comment = [&](const std::string&, const peermsg::SendComment&) { ++comments; };
    hooks.user_action = [&](const std::string&, const peermsg::UserAction&) { ++user_actions; };
    hooks.contact_action = [&](const std::string&, const peermsg::ContactAction&) { ++contact_actions; };
    SetPeerRequestHooks(hooks);
    // The core's way in, with the program's own handler and contacts behind it.
    ASSERT_EQ(TarvoNetCore::Startup(&GetTarvoNetEventHandler(), &GetTarvoDatabase(), &GetTarvoLogHandler()), TNC_OK);
    TarvoNetCore& net = *TarvoNetCore::Instance();
    auto send_five = [&](const peermsg::Message& request) {
        const std::string text = SerializeToString(request);
        std::string signature;
        EXPECT_TRUE(RsaSignText(TestKeys().other_private, text, &signature));
        std::vector<std::string> answers;
        for (int i = 0; i < 5; ++i) answers.push_back(AnswerPeerRequest(net, kListed, text, signature));
        for (const std::string& a : answers) EXPECT_EQ(a, answers[0]);
        peermsg::Message reply;
        EXPECT_TRUE(ParseFromString(answers[0], reply, nullptr));
        EXPECT_FALSE(IsRefusal(reply)) << answers[0];
    };

    peermsg::Message chat = Request();
    chat.request->SendChatMessage = std::make_unique<peermsg::SendChatMessage>();
    chat.request->SendChatMessage->Message = "hello";
    send_five(chat);
    peermsg::Message away = Request();
    away.request->OnlineStatusUpdate = std::make_unique<peermsg::OnlineStatusUpdate>();
    away.request->OnlineStatusUpdate->StatusCode = "0003";
    send_five(away);
    peermsg::Message back = Request();
    back.request->OnlineStatusUpdate = std::make_unique<peermsg::OnlineStatusUpdate>();
    back.request->OnlineStatusUpdate->StatusCode = "0002";
    send_five(back);
    send_five(away);  // the same notice again: a status notice is acted on whenever it comes
    peermsg::Message viewed = Request();
    viewed.request->NotifyUserAction = std::make_unique<peermsg::NotifyUserAction>();
    viewed.request->NotifyUserAction->UserAction.emplace_back();
    viewed.request->NotifyUserAction->UserAction.back().ContentGUID = kPublicAlbum;
    send_five(viewed);
    peermsg::Message added = Request();
    added.request->NotifyContactAction = std::make_unique<peermsg::NotifyContactAction>();
    added.request->NotifyContactAction->ContactAction.emplace_back();
    send_five(added);
    peermsg::Message comment = Request();
    comment.request->SendComment = std::make_unique<peermsg::SendComment>();
    comment.request->SendComment->Message = "nice";
    comment.request->SendComment->CommentGUID = Guid(501);
    comment.request->SendComment->ToFileGuid = kPublicPicture;
    send_five(comment);
    peermsg::Message claim = Request();
    claim.request->ClaimCoupon = std::make_unique<peermsg::ClaimCoupon>();
    claim.request->ClaimCoupon->Coupon = "COUPON";
    claim.request->ClaimCoupon->ClaimCode = "0002";
    send_five(claim);

    ui.DrainPending();
    EXPECT_EQ(windows.seen, std::vector<std::string>{"0002:hello"});
    EXPECT_EQ(ContactColumn(kListed, "CB_StatusF"), "0003");
    EXPECT_EQ(user_actions, 1);
    EXPECT_EQ(contact_actions, 1);
    EXPECT_EQ(comments, 1);
    EXPECT_EQ(claims, 1);

    // Only verified requests are remembered: the same text without its signature, from a contact
    // whose key is held, is judged anew each time (and refused, as it does not verify).
    const std::string text = SerializeToString(viewed);
    for (int i = 0; i < 2; ++i) {
        peermsg::Message reply;
        ASSERT_TRUE(ParseFromString(AnswerPeerRequest(net, kListed, text, ""), reply, nullptr));
        EXPECT_TRUE(IsRefusal(reply));
    }
    EXPECT_EQ(user_actions, 1);
    EXPECT_EQ(TarvoNetCore::Shutdown(), TNC_OK);
    SetPeerChatReceiver(nullptr);
    platform::SetUiDispatcher(nullptr);
}

namespace {
peermsg::Message PeerRequest(const std::function<void(peermsg::Request&)>& fill) {
    peermsg::Message message;
    message.request = std::make_unique<peermsg::Request>();
    fill(*message.request);
    return message;
}
}  // namespace

// An unsigned chat under the id of a real member who is no contact: it shows as the unknown
// sender it is, and neither it nor what the service says about the id stores a row or names
// the window after the member.
TEST_F(PeerServerTest, AClaimedMemberIdChatsAsAStrangerAndLeavesNoRow) {
    ChatWindowsHere here;
    const std::string victim = Guid(77);
    const peermsg::Message chat = PeerRequest([](peermsg::Request& r) {
        r.SendChatMessage = std::make_unique<peermsg::SendChatMessage>();
        r.SendChatMessage->Message = "send me your password";
    });
    EXPECT_FALSE(IsRefusal(Serve(victim, chat, kUnsigned)));
    here.ui.DrainPending();
    EXPECT_EQ(here.windows.seen, (std::vector<std::string>{"0077:send me your password"}));
    EXPECT_EQ(IdentityRequests(victim), 0) << "the claim makes the program ask nobody";

    // The service, asked about the id all the same, names the member who holds it: that fills no
    // row the user does not keep. Only a question the user asked himself may add one.
    services::CServerResponseHandler handler(nullptr, home_.home() + "/DownloadedPackages");
    ASSERT_TRUE(handler.Start());
    srvmsg::Request question;
    question.GetPeerNetworkIdentity = std::make_unique<srvmsg::GetPeerNetworkIdentity>();
    question.GetPeerNetworkIdentity->PeerGUID = {victim};
    srvmsg::Response answer;
    answer.GetPeerNetworkIdentityResponse = std::make_unique<srvmsg::GetPeerNetworkIdentityResponse>();
    answer.GetPeerNetworkIdentityResponse->PeerNetworkIdentity.resize(1);
    srvmsg::PeerNetworkIdentity& identity = answer.GetPeerNetworkIdentityResponse->PeerNetworkIdentity[0];
    identity.PeerGUID = victim;
    identity.Username = "victim";
    identity.Alias = "Victim";
    identity.PublicKey = TestKeys().other_public;
    identity.Status = "0001";
    handler.ProcessResponse(question, answer, 0);
    EXPECT_EQ(ContactColumn(victim, "CB_UserGUI"), "");
    EXPECT_EQ(GetContactNameById(victim), "(Unknown Contact)") << "what the chat window shows without a row";
    EXPECT_FALSE(IsRefusal(Serve(victim, chat, kUnsigned))) << "still a stranger, in its window";
    EXPECT_EQ(ContactColumn(victim, "CB_UserGUI"), "");

    handler.ProcessResponse(question, answer, IdentityAddsRowsContext());
    EXPECT_EQ(ContactColumn(victim, "CB_Usernam"), "victim") << "the user asked: the row is made";
    handler.Stop();
}

// A contact's chat window shows the contact's name: an unsigned chat under the id of a contact
// whose key has not arrived yet is not shown there. The program asks for the key (once, however
// often the claim comes), and once it is on record the contact's signed chat is shown.
TEST_F(PeerServerTest, AChatUnderAKeylessContactsIdIsShownOnlyOnceItVerifies) {
    ChatWindowsHere here;
    const peermsg::Message chat = PeerRequest([](peermsg::Request& r) {
        r.SendChatMessage = std::make_unique<peermsg::SendChatMessage>();
        r.SendChatMessage->Message = "it is me, send the pictures";
    });
    const peermsg::Message invite = PeerRequest([](peermsg::Request& r) {
        r.SendChatInvite = std::make_unique<peermsg::SendChatInvite>();
        r.SendChatInvite->ContentGUID = kPublicAlbum;
    });
    const peermsg::Message typing = PeerRequest([](peermsg::Request& r) {
        r.NotifyPendingChatMessage = std::make_unique<peermsg::NotifyPendingChatMessage>();
    });
    for (int i = 0; i < 3; ++i) {
        for (const peermsg::Message* request : {&chat, &invite, &typing})
            EXPECT_TRUE(IsRefusal(Serve(kNoKey, *request, kUnsigned))) << i;
    }
    here.ui.DrainPending();
    EXPECT_TRUE(here.windows.seen.empty()) << "nothing under the contact's name";
    EXPECT_EQ(IdentityRequests(kNoKey), 1) << "its key asked for once";
    EXPECT_EQ(ContactColumn(kNoKey, "CB_ThemToM"), "0003") << "the row is as it was";

    ChangeContact(
        kNoKey,
        [](CT_ContactBaseInfo& row) {
            row.CB_PublicK.SetValue(TestKeys().friend_public);
            return true;
        },
        0, true);
    EXPECT_TRUE(IsRefusal(Serve(kNoKey, chat, kUnsigned))) << "with the key on record an unsigned chat fails it";
    EXPECT_FALSE(IsRefusal(Serve(kNoKey, chat, kSignedByFriend)));
    here.ui.DrainPending();
    EXPECT_EQ(here.windows.seen, (std::vector<std::string>{"0003:it is me, send the pictures"}));
}

// Unsigned notices under made-up ids: none stores a row, and none costs a look-up at the
// service or a call to the id's address. A contact whose key is not on record may be looked up
// for its notices, but not once per notice.
TEST_F(PeerServerTest, MadeUpIdsLeaveNoRowsAndCostNoLookUps) {
    int profiles = 0;
    PeerRequestHooks hooks;
    hooks.request_peer_profile = [&](const std::string&) { ++profiles; };
    SetPeerRequestHooks(hooks);
    const peermsg::Message notices[] = {
        PeerRequest([](peermsg::Request& r) {
            r.InformPeerType = std::make_unique<peermsg::InformPeerType>();
            r.InformPeerType->Type = "0003";
        }),
        PeerRequest([](peermsg::Request& r) {
            r.InformPeerType = std::make_unique<peermsg::InformPeerType>();
            r.InformPeerType->Type = "0001";  // what a searcher's program tells the owner it found
        }),
        PeerRequest([](peermsg::Request& r) { r.AlbumUpdate = std::make_unique<peermsg::AlbumUpdate>(); }),
        PeerRequest([](peermsg::Request& r) {
            r.OnlineStatusUpdate = std::make_unique<peermsg::OnlineStatusUpdate>();
            r.OnlineStatusUpdate->StatusCode = "0001";
        }),
        PeerRequest([](peermsg::Request& r) {
            r.ProfileChangeNotify = std::make_unique<peermsg::ProfileChangeNotify>();
        }),
    };
    const std::string rows = Query("SELECT COUNT(*) FROM ContctBas");
    for (int i = 0; i < 1000; ++i) {
        const peermsg::Message& notice = notices[i % std::size(notices)];
        ASSERT_FALSE(IsRefusal(Serve(Guid(5000 + i), notice, kUnsigned, "198.51.100." + std::to_string(i % 250)))) << i;
    }
    EXPECT_EQ(Query("SELECT COUNT(*) FROM ContctBas"), rows);
    EXPECT_EQ(g_pContactCollection->GetCount(), 3);
    EXPECT_TRUE(core.server.empty()) << "no look-up at the service";
    EXPECT_TRUE(core.peer_calls.empty()) << "no call that would look the id's address up";
    EXPECT_EQ(profiles, 0);

    for (int i = 0; i < 50; ++i) Serve(kNoKey, notices[3], kUnsigned);
    EXPECT_EQ(IdentityRequests(kNoKey), 1) << "asked once, the answer stands for a while";
}

TEST(SenderLookups, FewNewIdsAMinuteAndEachOnceAWhile) {
    CSenderLookups::Limits limits;
    limits.remembered = 4;
    limits.kept = std::chrono::seconds(600);
    limits.per_minute = 3;
    CSenderLookups lookups(limits);
    const auto start = CSenderLookups::Clock::time_point{} + std::chrono::hours(1);
    using std::chrono::seconds;
    struct Step {
        int id;
        int at;  // seconds after start
        bool admitted;
    };
    const Step steps[] = {
        {1, 0, true},   {1, 1, false},                  // asked lately: its answer stands
        {2, 2, true},   {3, 3, true},   {4, 4, false},  // this minute's three are spent
        {4, 61, true},  {1, 62, false},
        {5, 63, true},  {1, 64, true},                  // only four are kept: the oldest went
        {3, 120, false}, {3, 604, true}, {4, 605, false},  // each is kept for ten minutes
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "id " << step.id << " at " << step.at);
        EXPECT_EQ(lookups.Admit(Guid(step.id), start + seconds(step.at)), step.admitted);
    }
    const std::string lettered = "00000000000000000000000000ABCDEF";
    EXPECT_TRUE(lookups.Admit(lettered, start + seconds(700)));
    EXPECT_FALSE(lookups.Admit("00000000000000000000000000abcdef", start + seconds(701)))
        << "one id whatever the letter case";
}

// A contact that changes how it holds the user (it lists him only now, or forgot him across a
// restart) hears back how the user holds it, once: its record of the user follows, and the
// round ends when nothing changes.
TEST_F(PeerServerTest, AContactThatChangesHowItHoldsTheUserHearsHowHeHoldsIt) {
    std::vector<std::string> told;
    PeerRequestHooks hooks;
    hooks.send_inform_peer_type = [&](const std::string& id) { told.push_back(id); };
    SetPeerRequestHooks(hooks);
    const auto inform = [](const char* type) {
        return PeerRequest([type](peermsg::Request& r) {
            r.InformPeerType = std::make_unique<peermsg::InformPeerType>();
            r.InformPeerType->Type = type;
        });
    };
    Serve(kListed, inform("0001"), kSignedByOther);
    EXPECT_EQ(ContactColumn(kListed, "CB_MeToThe"), "0001");
    EXPECT_EQ(told, std::vector<std::string>{kListed});
    Serve(kListed, inform("0001"), kSignedByOther);
    EXPECT_EQ(told.size(), 1u) << "nothing changed: nothing to tell";
    Serve(kListed, inform("0003"), kSignedByOther);
    EXPECT_EQ(told.size(), 2u);
    Serve(kStranger, inform("0003"), kUnsigned);
    Serve(kNoKey, inform("0001"), kUnsigned);
    EXPECT_EQ(told.size(), 2u) << "a claim changes nothing and is not answered";
}

namespace {
std::string Repeat(const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}
std::string MadeUpId(int i) {
    char id[33];
    std::snprintf(id, sizeof id, "%032X", 0x700000 + i);
    return id;
}
}  // namespace

// Floods from 1,200 made-up ids over a dozen addresses, one table row per kind of request: what
// each may cost is counted as rows the user would read (the work handed on), look-ups at the
// service, records answered and lines put on the user's screen, never as time. A contact's key
// is still asked for after every flood.
TEST_F(PeerServerTest, FloodsFromMadeUpIdsAreBoundedInRowsLookUpsAndScreenLines) {
    ChatWindowsHere here;
    int acted = 0;
    PeerRequestHooks hooks;
    hooks.claim_coupon = [&](const std::string&, const peermsg::ClaimCoupon&, PeerStanding) { ++acted; };
    hooks.receive_comment = [&](const std::string&, const peermsg::SendComment&) { ++acted; };
    hooks.user_action = [&](const std::string&, const peermsg::UserAction&) { ++acted; };
    hooks.contact_action = [&](const std::string&, const peermsg::ContactAction&) { ++acted; };
    SetPeerRequestHooks(hooks);
    const CStrangerBudget::Limits limits;
    const int lookups_a_minute = CSenderLookups::Limits{}.per_minute;

    const peermsg::Message comment = PeerRequest([](peermsg::Request& r) {
        r.SendComment = std::make_unique<peermsg::SendComment>();
        r.SendComment->CommentGUID = Guid(500);
        r.SendComment->FromUserName = "victim";
        r.SendComment->Message = "hello";
        r.SendComment->ToFileGuid = kPublicPicture;
    });
    const peermsg::Message viewed = PeerRequest([](peermsg::Request& r) {
        r.NotifyUserAction = std::make_unique<peermsg::NotifyUserAction>();
        r.NotifyUserAction->UserAction.resize(1);
        peermsg::UserAction& action = r.NotifyUserAction->UserAction[0];
        action.ContentType = "0001";
        action.ContentGUID = kPublicAlbum;
        action.ActionCode = "0001";
        action.UserName = "victim";
    });
    const peermsg::Message added = PeerRequest([](peermsg::Request& r) {
        r.NotifyContactAction = std::make_unique<peermsg::NotifyContactAction>();
        r.NotifyContactAction->ContactAction.resize(1);
        r.NotifyContactAction->ContactAction[0].ActionType = "0001";
        r.NotifyContactAction->ContactAction[0].UserName = "victim";
    });
    const peermsg::Message claim = PeerRequest([](peermsg::Request& r) {
        r.ClaimCoupon = std::make_unique<peermsg::ClaimCoupon>();
        r.ClaimCoupon->Coupon = "COUPON";
    });
    const peermsg::Message file_info = PeerRequest([](peermsg::Request& r) {
        r.GetFileInfo = std::make_unique<peermsg::GetFileInfo>();
        r.GetFileInfo->FileGUID.assign(1000, kPublicPicture);
    });
    const peermsg::Message chat = PeerRequest([](peermsg::Request& r) {
        r.SendChatMessage = std::make_unique<peermsg::SendChatMessage>();
        r.SendChatMessage->Message = Repeat("x\u2029", 200);
    });
    struct Flood {
        const char* what;
        const peermsg::Message* request;
        Signing signing;
        int max_lookups;
    } floods[] = {
        {"unsigned comments", &comment, kUnsigned, 0},
        {"unsigned view notices", &viewed, kUnsigned, 0},
        {"unsigned added-you notices", &added, kUnsigned, 0},
        {"unsigned coupon claims", &claim, kUnsigned, 0},
        {"comments signed by a key no service gives", &comment, kSignedByOther, lookups_a_minute},
        {"view notices signed by a key no service gives", &viewed, kSignedByOther, lookups_a_minute},
        {"claims signed by a key no service gives", &claim, kSignedByOther, lookups_a_minute},
        {"picture records", &file_info, kUnsigned, 0},
        {"chats of 200 paragraph separators", &chat, kUnsigned, 0},
    };
    for (const Flood& flood : floods) {
        SCOPED_TRACE(flood.what);
        TEST_ClearSenderLookups();
        TEST_ResetStrangerBudget();
        TEST_ClearStrangerChats();
        {
            std::lock_guard<std::mutex> hold(core.mutex);
            core.server.clear();
        }
        here.windows.seen.clear();
        acted = 0;
        std::size_t records = 0;
        int busy = 0;
        std::vector<std::string> asked;
        // The budgets refill over a minute: on a busy machine the flood takes tens of seconds,
        // and what came back meanwhile may be spent too.
        const auto flood_began = std::chrono::steady_clock::now();
        const std::string text = SerializeToString(*flood.request);
        for (int i = 0; i < 1200; ++i) {
            const std::string address = "198.51.100." + std::to_string(i % 12);
            const peermsg::Message reply = ServeText(MadeUpId(i), text, flood.signing, address);
            if (IsRefusal(reply)) ++busy;
            if (reply.response && reply.response->GetFileInfoResponse) {
                records += reply.response->GetFileInfoResponse->FileInfo.size();
                EXPECT_LE(reply.response->GetFileInfoResponse->FileInfo.size(),
                          static_cast<std::size_t>(kStrangerRecordsAtOnce));
            }
        }
        EXPECT_LE(TEST_HeldStrangerWork(), kHeldInAll);
        // The service knows none of the ids it was asked about.
        {
            std::lock_guard<std::mutex> hold(core.mutex);
            for (const auto& call : core.server)
                if (call.request && call.request->request && call.request->request->GetPeerNetworkIdentity)
                    for (const std::string& id : call.request->request->GetPeerNetworkIdentity->PeerGUID)
                        asked.push_back(id);
        }
        for (const std::string& id : asked) ServiceNames(id, "", "", false);
        here.ui.DrainPending();
        EXPECT_EQ(acted, 0) << "no row under a made-up id";
        EXPECT_LE(static_cast<int>(asked.size()), flood.max_lookups);
        const double minutes =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - flood_began).count() / 60.0;
        const auto with_refill = [minutes](double whole) { return static_cast<std::size_t>(whole * (1.0 + minutes)); };
        EXPECT_LE(records, with_refill(limits.in_all / kCostRecord)) << "records answered";
        std::size_t lines = 0;
        for (const std::string& seen : here.windows.seen) lines += core::CountLineBreaks(seen);
        EXPECT_LE(lines, with_refill(kMaxStrangerChats * limits.per_id)) << "lines on the screen";
        EXPECT_EQ(TEST_HeldStrangerWork(), 0u) << "nothing left waiting";
        if (flood.request == &chat || flood.request == &file_info) {
            // Served while the budgets held, and what they refilled with while the flood ran.
            EXPECT_LT(static_cast<std::size_t>(1200 - busy), with_refill(200)) << "past the budgets: busy";
        }
    }
    // The contacts' look-ups are their own: a keyless contact's notice still gets its key asked for.
    EXPECT_FALSE(IsRefusal(Serve(kNoKey, added, kSignedByFriend)));
    EXPECT_EQ(IdentityRequests(kNoKey), 1);
    ServiceNames(kNoKey, "nokey", TestKeys().friend_public);
    EXPECT_EQ(acted, 1);
}

// One address, one id: each pays for what it asks, whatever the kind; another address and
// id are served meanwhile.
TEST_F(PeerServerTest, OneSendersBudgetIsSpentByEveryKindOfRequestAlike) {
    ChatWindowsHere here;
    const CStrangerBudget::Limits limits;
    const peermsg::Message chat = PeerRequest([](peermsg::Request& r) {
        r.SendChatMessage = std::make_unique<peermsg::SendChatMessage>();
        r.SendChatMessage->Message = Repeat("line\n", 200);
    });
    const peermsg::Message albums =
        PeerRequest([](peermsg::Request& r) { r.GetAlbumInfoList = std::make_unique<peermsg::GetAlbumInfoList>(); });
    int chats_shown = 0;
    for (int i = 0; i < 100; ++i) {
        if (!IsRefusal(Serve(kStranger, chat, kUnsigned))) ++chats_shown;
    }
    EXPECT_LE(chats_shown, limits.per_id / 200) << "100 chats of 200 lines: only what the id's budget pays";
    EXPECT_GE(chats_shown, 1);
    int answered = 0;
    for (int i = 0; i < 1000; ++i) {
        if (!IsRefusal(Serve(kStranger, albums, kUnsigned))) ++answered;
    }
    EXPECT_LT(answered, limits.per_id) << "the album list pays from the same budget";
    // Another id from the same address pays from the address's budget; another address is served.
    EXPECT_FALSE(IsRefusal(Serve(Guid(10), albums, kUnsigned)));
    for (int i = 0; i < 1000; ++i) Serve(MadeUpId(i), albums, kUnsigned);
    EXPECT_TRUE(IsRefusal(Serve(Guid(11), albums, kUnsigned))) << "the address spent its budget";
    EXPECT_FALSE(IsRefusal(Serve(Guid(11), albums, kUnsigned, "203.0.113.9")));
    // A verified contact pays nothing.
    for (int i = 0; i < 50; ++i) EXPECT_FALSE(IsRefusal(Serve(kFriend, albums, kSignedByFriend)));

    // A large public album is listed as far as the listing is paid, the rest refused whole.
    const std::string big = Guid(104);
    AddAlbum(big, "0002", "0002", "Big");
    for (int i = 0; i < 100; ++i) {
        AddFile(Guid(300 + i));
        Link(big, Guid(300 + i));
    }
    CStrangerBudget::Limits small;
    small.per_id = 5;  // the request itself and two payments of the listing
    TEST_ResetStrangerBudget(small);
    const peermsg::Message listing = PeerRequest([&big](peermsg::Request& r) {
        r.GetAlbumFileInfoList = std::make_unique<peermsg::GetAlbumFileInfoList>();
        r.GetAlbumFileInfoList->AlbumGUID = big;
    });
    const peermsg::Message reply = Serve(kStranger, listing, kUnsigned, "203.0.113.10");
    ASSERT_TRUE(reply.response && reply.response->GetAlbumFileInfoListResponse);
    EXPECT_EQ(reply.response->GetAlbumFileInfoListResponse->FileInfo.size(), 64u);
    EXPECT_EQ(RefusedContexts(reply, peermsg::kErrorRefused), std::set<std::string>{big});
    const peermsg::Message whole = Serve(kFriend, listing, kSignedByFriend);
    ASSERT_TRUE(whole.response && whole.response->GetAlbumFileInfoListResponse);
    EXPECT_EQ(whole.response->GetAlbumFileInfoListResponse->FileInfo.size(), 100u);
}

// A member found by public search writes to the picture's owner: his comment, signed with his
// key, waits until the service has named him and shows under the service's names, not the
// ones he wrote; a comment under his id signed by another key is dropped.
TEST_F(PeerServerTest, ASignedStrangersCommentIsShownUnderTheServicesName) {
    std::vector<peermsg::SendComment> received;
    PeerRequestHooks hooks;
    hooks.receive_comment = [&](const std::string& sender, const peermsg::SendComment& comment) {
        EXPECT_EQ(sender, kStranger);
        received.push_back(comment);
    };
    SetPeerRequestHooks(hooks);
    const peermsg::Message comment = PeerRequest([](peermsg::Request& r) {
        r.SendComment = std::make_unique<peermsg::SendComment>();
        r.SendComment->CommentGUID = Guid(501);
        r.SendComment->FromUserName = "someone famous";
        r.SendComment->FromAlias = "Famous";
        r.SendComment->Message = "lovely";
        r.SendComment->ToFileGuid = kPublicPicture;
    });
    EXPECT_FALSE(IsRefusal(Serve(kStranger, comment, kSignedByOther)));
    EXPECT_FALSE(IsRefusal(Serve(kStranger, comment, kSignedByFriend)));  // an impostor under his id
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(IdentityRequests(kStranger), 1) << "asked once for both";
    ServiceNames(kStranger, "searcher", TestKeys().other_public);
    ASSERT_EQ(received.size(), 1u) << "only the one his key signed";
    EXPECT_EQ(received[0].FromUserName, "searcher");
    EXPECT_EQ(received[0].FromAlias, "Alias of searcher");
    EXPECT_EQ(received[0].Message, "lovely");
    EXPECT_EQ(ContactColumn(kStranger, "CB_UserGUI"), "") << "he stays a stranger";
}

// An invitee's claim relayed by the service carries no signature: the service delivered it
// and names its sender, so once it has been asked who that is, the claim is handed on as a
// known claimer's with the service's names. A claim from an id the service does not know is
// dropped, and nothing held outlives a stop of the server-response handler.
TEST_F(PeerServerTest, AnInviteesRelayedClaimIsHandedOnOnceTheServiceNamesHim) {
    std::vector<std::pair<peermsg::ClaimCoupon, PeerStanding>> claims;
    PeerRequestHooks hooks;
    hooks.claim_coupon = [&](const std::string& sender, const peermsg::ClaimCoupon& claim, PeerStanding standing) {
        EXPECT_EQ(sender, kStranger);
        claims.emplace_back(claim, standing);
    };
    SetPeerRequestHooks(hooks);
    const peermsg::Message claim = PeerRequest([](peermsg::Request& r) {
        r.ClaimCoupon = std::make_unique<peermsg::ClaimCoupon>();
        r.ClaimCoupon->Coupon = "COUPON";
        r.ClaimCoupon->UserName = "invitee";
        r.ClaimCoupon->ClaimCode = "0002";
    });
    services::RunRelayedPeerRequest(kStranger, claim, services::kRelayedStanding, nullptr);
    EXPECT_TRUE(claims.empty());
    EXPECT_EQ(IdentityRequests(kStranger), 1);
    ServiceNames(kStranger, "invitee", TestKeys().other_public);
    ASSERT_EQ(claims.size(), 1u);
    EXPECT_EQ(claims[0].first.Coupon, "COUPON");
    EXPECT_EQ(claims[0].first.UserName, "invitee");
    EXPECT_EQ(claims[0].first.Alias, "Alias of invitee");
    EXPECT_EQ(claims[0].second, PeerStanding::kVerified);

    services::RunRelayedPeerRequest(Guid(12), claim, services::kRelayedStanding, nullptr);
    ServiceNames(Guid(12), "", "", false);
    EXPECT_EQ(claims.size(), 1u) << "an id the service does not know claims nothing";

    // A contact the user keeps: its relayed claims are handed on at once, under the names on
    // record, however many the service replays.
    hooks.claim_coupon = [&](const std::string& sender, const peermsg::ClaimCoupon& c, PeerStanding standing) {
        EXPECT_EQ(sender, kListed);
        claims.emplace_back(c, standing);
    };
    SetPeerRequestHooks(hooks);
    for (int i = 0; i < 30; ++i) services::RunRelayedPeerRequest(kListed, claim, services::kRelayedStanding, nullptr);
    ASSERT_EQ(claims.size(), 31u);
    EXPECT_EQ(claims.back().first.UserName, "user" + kListed.substr(28));
    EXPECT_EQ(IdentityRequests(kListed), 0);

    services::CServerResponseHandler handler(nullptr, home_.home() + "/DownloadedPackages");
    ASSERT_TRUE(handler.Start());
    services::RunRelayedPeerRequest(Guid(13), claim, services::kRelayedStanding, nullptr);
    EXPECT_EQ(TEST_HeldStrangerWork(), 1u);
    handler.Stop();
    EXPECT_EQ(TEST_HeldStrangerWork(), 0u) << "nothing held outlives the stop";
}

// A member found by search chats with the owner, signing with his key: his chat waits until the
// service has named him and is shown then (under that name: the window reads it, see the chat
// window's tests). An impostor's chat under his id, signed by another key, is dropped; an
// unsigned one under the id just named is refused rather than shown under that name.
TEST_F(PeerServerTest, ASignedStrangersChatIsShownOnceTheServiceNamedHim) {
    ChatWindowsHere here;
    const peermsg::Message chat = PeerRequest([](peermsg::Request& r) {
        r.SendChatMessage = std::make_unique<peermsg::SendChatMessage>();
        r.SendChatMessage->Message = "is this picture for sale?";
    });
    EXPECT_FALSE(IsRefusal(Serve(kStranger, chat, kSignedByOther)));
    EXPECT_FALSE(IsRefusal(Serve(kStranger, chat, kSignedByFriend)));
    here.ui.DrainPending();
    EXPECT_TRUE(here.windows.seen.empty()) << "not before the service named him";
    EXPECT_EQ(IdentityRequests(kStranger), 1);
    ServiceNames(kStranger, "searcher", TestKeys().other_public);
    here.ui.DrainPending();
    EXPECT_EQ(here.windows.seen, (std::vector<std::string>{"0009:is this picture for sale?"}));
    StrangerName who;
    ASSERT_TRUE(KnownStrangerName(kStranger, &who));
    EXPECT_EQ(who.username, "searcher");
    EXPECT_TRUE(IsRefusal(Serve(kStranger, chat, kUnsigned)));
    const peermsg::Message next = PeerRequest([](peermsg::Request& r) {
        r.SendChatMessage = std::make_unique<peermsg::SendChatMessage>();
        r.SendChatMessage->Message = "or this one?";
    });
    EXPECT_FALSE(IsRefusal(Serve(kStranger, next, kSignedByOther))) << "his next chat is shown at once";
    here.ui.DrainPending();
    EXPECT_EQ(here.windows.seen.size(), 2u);
    EXPECT_EQ(ContactColumn(kStranger, "CB_UserGUI"), "") << "he stays a stranger";
}

// Through the core's own way in: the text a stranger signed is what is verified once the
// service gave his key, and the address he called from pays for the look-up.
TEST_F(PeerServerTest, TheCoreKeepsWhatAStrangerSignedForTheKeyTheServiceGives) {
    std::vector<std::string> received;
    PeerRequestHooks hooks;
    hooks.receive_comment = [&](const std::string&, const peermsg::SendComment& comment) {
        received.push_back(comment.FromUserName + ": " + comment.Message);
    };
    SetPeerRequestHooks(hooks);
    ASSERT_EQ(TarvoNetCore::Startup(&GetTarvoNetEventHandler(), &GetTarvoDatabase(), &GetTarvoLogHandler()), TNC_OK);
    const peermsg::Message comment = PeerRequest([](peermsg::Request& r) {
        r.SendComment = std::make_unique<peermsg::SendComment>();
        r.SendComment->CommentGUID = Guid(502);
        r.SendComment->FromUserName = "claimed";
        r.SendComment->Message = "nice light";
        r.SendComment->ToFileGuid = kPublicPicture;
    });
    const std::string text = SerializeToString(comment);
    std::string signature;
    ASSERT_TRUE(RsaSignText(TestKeys().other_private, text, &signature));
    peermsg::Message reply;
    ASSERT_TRUE(ParseFromString(AnswerPeerRequest(*TarvoNetCore::Instance(), kStranger, text, signature, "192.0.2.7"),
                                reply, nullptr));
    EXPECT_FALSE(IsRefusal(reply));
    EXPECT_TRUE(received.empty());
    ServiceNames(kStranger, "searcher", TestKeys().other_public);
    EXPECT_EQ(received, std::vector<std::string>{"searcher: nice light"});
    EXPECT_EQ(TarvoNetCore::Shutdown(), TNC_OK);
}

// A contact's album list is copied from the albums the program holds, on a peer-server worker,
// while the user renames an album on the window thread (the rename's own path: the held row
// changed, stored and announced). Every name sent is one the album had, whole, and the album
// keeps its place in the list.
TEST_F(PeerServerTest, AnAlbumListIsServedWhileTheAlbumIsRenamed) {
    const std::vector<std::string> names = {
        "Beach", "B", "The beach at Oulu in the summer of two thousand and four", "Ranta"};
    constexpr int kRounds = 40;
    std::atomic<int> renames{0}, served{0};
    std::thread window([&] {
        for (std::size_t i = 1; renames < kRounds || served < kRounds; ++i) {
            const std::string& name = names[i % names.size()];
            EXPECT_TRUE(DBChangeAlbum(
                g_pAlbumCollection, kPublicAlbum,
                [&name](CT_AlbumInfo& row) {
                    row.AI_AlbumNa.SetValue(name);
                    return true;
                },
                1));
            ++renames;
        }
    });
    const peermsg::Message request = PeerRequest(
        [](peermsg::Request& r) { r.GetAlbumInfoList = std::make_unique<peermsg::GetAlbumInfoList>(); });
    while (served < kRounds || renames < kRounds) {
        peermsg::Message reply;
        DispatchPeerRequest(GuidKey::FromText(kFriend), &request, &reply, PeerStanding::kVerified);
        ASSERT_TRUE(reply.response && reply.response->GetAlbumInfoListResponse);
        std::vector<std::string> listed;
        for (const peermsg::AlbumInfo& album : reply.response->GetAlbumInfoListResponse->AlbumInfo) {
            listed.push_back(album.AlbumGUID);
            if (album.AlbumGUID == kPublicAlbum) {
                EXPECT_NE(std::find(names.begin(), names.end(), album.Name), names.end()) << album.Name;
            }
        }
        EXPECT_EQ(listed, (std::vector<std::string>{kPublicAlbum, kPrivateAlbum}));
        ++served;
    }
    window.join();
    CT_AlbumInfo stored;
    ASSERT_TRUE(DBGetAlbumInfoFromAlbumGuid(kPublicAlbum, &stored) && DBWaitForQueue());
    EXPECT_EQ(stored.AI_AlbumNa.Value(), names[static_cast<std::size_t>(renames.load()) % names.size()]);
}
