// What the user sends: a comment reaches the picture's owner as an inbox item, a coupon claim
// whose signature fails grants nothing, and a claim at the service waits while offline.
#include "services/server/inbox_sends.h"

#include <gtest/gtest.h>

#include "core/live_collection.h"
#include "database/live_thumb_object.h"
#include "messages/peermsg_action.h"
#include "sender_recorder.h"
#include "services/peer/access_policy.h"
#include "services/peer/peer_server.h"
#include "services/server/inbox_items.h"
#include "services/service_dialogs.h"
#include "services/service_hooks.h"
#include "services/sharing_commands.h"
#include "services_test_support.h"

using servicestest::Guid;

namespace {

const std::string kOwner = Guid(5);
const std::string kPicture = Guid(250);

// The comment dialog, answered with `text` (cancelled when empty).
struct CommentDialog : services::IServiceDialogs {
    bool AskYesNoWarning(const std::string&, const std::string&) override { return false; }
    bool ConfirmSignIn() override { return false; }
    void StartSignIn(bool) override {}
    void ShowError(const std::string&) override {}
    int SuggestAdd() override { return 0; }
    void AddAlbumIndividually(const std::string&, const std::string&) override {}
    void RunInstantAlbumBuilder(const std::string&, const std::string&) override {}
    void SortAlbumRoots() override {}
    void ShowSelectedAlbumAgain() override {}
    void OpenQuickShare() override {}
    // The question is logged before the answer is given, so a test can tell a comment the user
    // cancelled (one entry) from one refused before he was asked (no entry).
    bool AskComment(const CT_FileInfo& file, const CT_ContactBaseInfo& owner, std::string* out) override {
        asked.push_back(file.FI_Name.Value() + " of " + owner.CB_UserGUI.Value());
        *out = text;
        return !text.empty();
    }
    std::string text;
    std::vector<std::string> asked;
};

class InboxSendsTest : public servicestest::ServicesTest {
  protected:
    void SetUp() override {
        servicestest::ServicesTest::SetUp();
        // Both rows are needed: CommentOnPicture refuses a contact or a picture it cannot find, as
        // the second test shows with Guid(6) and Guid(251).
        AddContact(kOwner, "0003", "0003", "0001");
        AddFile(kPicture, "harbour.jpg");
        // These two options are where the sent comment's FromUserName ("ann") and FromAlias
        // ("Ann") come from.
        g_userOptions.SetString("Username", "ann");
        g_userOptions.SetString("ScreenName", "Ann");
        // The services hold a plain pointer to this member, so TearDown takes it back before the
        // fixture is destroyed.
        services::SetServiceDialogs(&dialog_);
    }
    void TearDown() override {
        services::SetServiceDialogs(nullptr);
        // The tests' hooks may capture their own local variables by reference. Those are gone by
        // now, so no hook may stay behind to be called by a later request.
        SetPeerRequestHooks({});
        servicestest::ServicesTest::TearDown();
    }
    // The request as the other client's peer server serves it.
    peermsg::Message Deliver(const std::string& from, const peermsg::Message& request, PeerStanding status) {
        peermsg::Message reply;
        DispatchPeerRequest(GuidKey::FromText(from), &request, &reply, status);
        return reply;
    }

    // Holds what was sent instead of sending it: peer requests as pairs of receiver and message,
    // requests to the service in server_async. Its online and accept_peer flags let a test play a
    // lost connection or a refused send.
    testsupport::SenderRecorder sender_;
    CommentDialog dialog_;
};

}  // namespace

TEST_F(InboxSendsTest, ACommentReachesThePicturesOwnerAsAnInboxItem) {
    dialog_.text = "Lovely light";
    ASSERT_TRUE(services::CommentOnPicture(kOwner, kPicture));
    // An ASSERT, since the lines below index the first entry and would read past an empty list.
    ASSERT_EQ(sender_.peer.size(), 1u);
    EXPECT_EQ(sender_.peer[0].first, kOwner);
    const peermsg::SendComment& sent = *sender_.peer[0].second->request->SendComment;
    EXPECT_EQ(sent.FromUserName, "ann");
    EXPECT_EQ(sent.FromAlias, "Ann");
    EXPECT_EQ(sent.ToFilename, "harbour.jpg");
    EXPECT_EQ(sent.ToFileGuid, kPicture);
    // The caller passes no id, so the send makes one of 32 characters. The receiving side stores
    // it as INUni, by which the query below finds the row.
    EXPECT_EQ(sent.CommentGUID.size(), 32u);

    // On the owner's side (this profile stands in for it) the verified comment becomes an item.
    PeerRequestHooks hooks;
    // The sender's id is taken from the dispatch, not from the comment, which carries only names;
    // the other fields are passed on in the order ReceiveComment's argument expects.
    hooks.receive_comment = [](const std::string& from, const peermsg::SendComment& comment) {
        services::ReceiveComment({from, comment.CommentGUID, comment.FromUserName, comment.FromAlias,
                                  comment.ToFilename, comment.ToFileGuid, comment.Message});
    };
    SetPeerRequestHooks(hooks);
    const peermsg::Message reply = Deliver(Guid(8), *sender_.peer[0].second, PeerStanding::kVerified);
    ASSERT_TRUE(reply.response && reply.response->SendCommentResponse);
    // The three columns are joined with bars so that one comparison covers the item's type, the
    // picture's name and the text.
    EXPECT_EQ(Query("SELECT INType || '|' || INCoName || '|' || INText FROM InBox WHERE INUni = '" +
                    sent.CommentGUID + "'"),
              "0013|harbour.jpg|Lovely light");
}

TEST_F(InboxSendsTest, NoCommentIsSentWithoutAPictureAnOwnerOrAText) {
    dialog_.text = "";
    EXPECT_FALSE(services::CommentOnPicture(kOwner, kPicture)) << "cancelled";
    // With a text ready again, the two refusals below can come only from the missing picture and
    // the missing contact.
    dialog_.text = "Nice";
    EXPECT_FALSE(services::CommentOnPicture(kOwner, Guid(251))) << "no such picture";
    EXPECT_FALSE(services::CommentOnPicture(Guid(6), kPicture)) << "no such contact";
    // Three attempts but one question: only the cancelled comment got as far as the dialog. An
    // unknown picture or contact is refused before the user is made to write anything.
    EXPECT_EQ(dialog_.asked, std::vector<std::string>{"harbour.jpg of " + kOwner});
    EXPECT_TRUE(sender_.peer.empty());
}

// A contact's picture found by a public search has no row: the comment takes it from the results
// shown, and reaches him.
TEST_F(InboxSendsTest, ACommentOnAContactsSearchResultReachesHim) {
    // This id is never given to AddFile, so a lookup in the database alone would find no picture.
    const std::string result = Guid(252);
    std::unique_ptr<CSelfManagedCollection> results(CSelfManagedCollection::Create(Guid(253)));
    auto* item = new CLiveThumbObject(GuidKey::FromText(result));
    auto* row = new CT_FileInfo;
    row->FI_FileGUI.SetValue(result);
    row->FI_Name.SetValue("lighthouse.jpg");
    // The owner in the row is the contact the comment is addressed to; the name set above must
    // come back as ToFilename.
    row->FI_OwnCGui.SetValue(kOwner);
    item->SetFileInfo(row);
    ASSERT_GE(results->AddObject(item), 0);
    // The provider names the same id the collection was created under, Guid(253), which is how the
    // open results are found.
    services::SetOpenRemoteAlbumsProvider([] { return std::vector<std::string>{Guid(253)}; });
    dialog_.text = "Where is this?";
    EXPECT_TRUE(services::CommentOnPicture(kOwner, result));
    // TearDown does not clear this provider, so it is cleared before the first ASSERT that could
    // leave the test early. The EXPECT above never leaves it.
    services::SetOpenRemoteAlbumsProvider(nullptr);
    ASSERT_EQ(sender_.peer.size(), 1u);
    EXPECT_EQ(sender_.peer[0].first, kOwner);
    EXPECT_EQ(sender_.peer[0].second->request->SendComment->ToFilename, "lighthouse.jpg");
    EXPECT_EQ(sender_.peer[0].second->request->SendComment->ToFileGuid, result);
}

TEST_F(InboxSendsTest, ACouponClaimWhoseSignatureFailsGrantsNothing) {
    // The last argument travels as ClaimCode, checked below.
    ASSERT_TRUE(services::SendPeerClaimCoupon(kOwner, "COUPON", "ann", "Ann", "0002"));
    ASSERT_EQ(sender_.peer.size(), 1u);
    const peermsg::Message& claim = *sender_.peer[0].second;
    ASSERT_TRUE(claim.request->ClaimCoupon);
    EXPECT_EQ(claim.request->ClaimCoupon->ClaimCode, "0002");

    std::vector<std::string> claims;
    PeerRequestHooks hooks;
    hooks.claim_coupon = [&](const std::string& from, const peermsg::ClaimCoupon& c, PeerStanding) {
        claims.push_back(from + " " + c.Coupon);
    };
    SetPeerRequestHooks(hooks);
    // The same claim is delivered twice and only the standing differs. Unverified, it is answered
    // with an ACK of code 1 and the hook is not run.
    const peermsg::Message refused = Deliver(Guid(7), claim, PeerStanding::kNotVerified);
    ASSERT_TRUE(refused.response && refused.response->ACK);
    EXPECT_EQ(refused.response->ACK->ACKCode, 1);
    EXPECT_TRUE(claims.empty());
    Deliver(Guid(7), claim, PeerStanding::kVerified);
    // That the verified copy runs the hook shows the claim itself was well formed, so the refusal
    // above was due to the standing alone.
    EXPECT_EQ(claims, std::vector<std::string>{Guid(7) + " COUPON"});
    // A claim the network core does not take is no claim sent.
    sender_.accept_peer = false;
    EXPECT_FALSE(services::SendPeerClaimCoupon(kOwner, "COUPON", "ann", "Ann", "0002"));
}

TEST_F(InboxSendsTest, AClaimAtTheServiceWaitsWhileOffline) {
    sender_.online = false;
    services::SendServerClaimCoupon("C1");
    EXPECT_TRUE(sender_.server_async.empty());
    sender_.online = true;
    services::SendServerClaimCoupon("C2");
    // Only C2 went out: coming back online and sending a new claim does not by itself send the one
    // that waits.
    ASSERT_EQ(sender_.server_async.size(), 1u);
    EXPECT_EQ(sender_.server_async[0]->request->ClaimCoupon->Coupon, "C2");
    std::vector<std::string> pending;
    services::GetPendingServerCoupons(&pending);
    // C1 was kept when it could not be sent, and C2, sent at once, was not added to the waiting
    // ones.
    EXPECT_EQ(pending, std::vector<std::string>{"C1"});
}
