// Action, coupon and comment messages.
#include "messages/peermsg_action.h"

#include <gtest/gtest.h>

#include <string>

#include "messages/peermsg_envelope.h"
#include "messages/peermsg_test_support.h"
#include "messages/srvmsg_upload.h"

namespace {

using testpeer::kGuidA;
using testpeer::kGuidB;
using testpeer::kGuidC;
using testpeer::Reproduce;
using testxml::Doc;

// Checks the action, coupon and comment messages, both inside the peer envelope and as single
// elements. The golden test parses a request and a response into envelopes, follows the pointers
// down to each message, compares fields and writes the envelopes back to the same text. The other
// tests cover empty lists and missing fields, where the exact error text is the result. One of
// them reads the same coupon text with two types from different protocols to show that their
// required fields differ.
TEST(PeerAction, GoldenRequestAndResponse) {
    // One request element carries five different messages at once. They stand in the order the
    // writer produces, because the same string is the expected output.
    const std::string request =
        Doc("<message><request><FetchPendingActions/><NotifyUserAction>"
            "<UserAction><ContentType>0001</ContentType><ContentGUID>" +
            kGuidA +
            "</ContentGUID>"
            "<ContentName>Holiday</ContentName><ActionCode>0002</ActionCode><UserName>ann</UserName>"
            "<Alias>Ann</Alias></UserAction>"
            "<UserAction><ContentType>0009</ContentType><ContentGUID>" +
            kGuidB +
            "</ContentGUID>"
            "<ContentName>Sunset.jpg</ContentName><ActionCode>0001</ActionCode><UserName>ann</UserName>"
            "<Alias>Ann</Alias></UserAction></NotifyUserAction>"
            "<NotifyContactAction><ContactAction><ActionType>0001</ActionType><UserName>ann</UserName>"
            "<Alias>Ann</Alias></ContactAction></NotifyContactAction>"
            "<ClaimCoupon><Coupon>7F3A-22</Coupon><UserName>bob</UserName><Alias>Bob B.</Alias>"
            "<ClaimCode>0002</ClaimCode></ClaimCoupon>"
            "<SendComment><CommentGUID>" +
            kGuidC +
            "</CommentGUID><FromUserName>bob</FromUserName>"
            "<FromAlias>Bob B.</FromAlias><ToFilename>Sunset.jpg</ToFilename><ToFileGuid>" +
            kGuidB + "</ToFileGuid><Message>Lovely light!</Message></SendComment></request></message>");
    peermsg::Message message;
    ParseFromString(request, message);
    ASSERT_NE(message.request, nullptr);
    const peermsg::Request& r = *message.request;
    // This element has no content, so its presence alone is the information and a non-null pointer
    // is all there is to check.
    EXPECT_NE(r.FetchPendingActions, nullptr);

    ASSERT_NE(r.NotifyUserAction, nullptr);
    // Entries 0 and 1 are indexed below, so a wrong count has to stop the test here.
    ASSERT_EQ(r.NotifyUserAction->UserAction.size(), 2u);
    const peermsg::UserAction& first = r.NotifyUserAction->UserAction[0];
    EXPECT_EQ(first.ContentType, "0001");
    EXPECT_EQ(first.ContentGUID, kGuidA);
    EXPECT_EQ(first.ContentName, "Holiday");
    EXPECT_EQ(first.ActionCode, "0002");
    EXPECT_EQ(first.UserName, "ann");
    EXPECT_EQ(first.Alias, "Ann");
    // The GUID differs from the first entry's, which shows that order is kept. The other fields of
    // this entry are covered by the written text below.
    EXPECT_EQ(r.NotifyUserAction->UserAction[1].ContentGUID, kGuidB);

    ASSERT_NE(r.NotifyContactAction, nullptr);
    ASSERT_EQ(r.NotifyContactAction->ContactAction.size(), 1u);
    EXPECT_EQ(r.NotifyContactAction->ContactAction[0].ActionType, "0001");
    EXPECT_EQ(r.NotifyContactAction->ContactAction[0].UserName, "ann");
    EXPECT_EQ(r.NotifyContactAction->ContactAction[0].Alias, "Ann");

    ASSERT_NE(r.ClaimCoupon, nullptr);
    EXPECT_EQ(r.ClaimCoupon->Coupon, "7F3A-22");
    EXPECT_EQ(r.ClaimCoupon->UserName, "bob");
    EXPECT_EQ(r.ClaimCoupon->Alias, "Bob B.");
    EXPECT_EQ(r.ClaimCoupon->ClaimCode, "0002");

    ASSERT_NE(r.SendComment, nullptr);
    EXPECT_EQ(r.SendComment->CommentGUID, kGuidC);
    EXPECT_EQ(r.SendComment->FromUserName, "bob");
    EXPECT_EQ(r.SendComment->FromAlias, "Bob B.");
    EXPECT_EQ(r.SendComment->ToFilename, "Sunset.jpg");
    EXPECT_EQ(r.SendComment->ToFileGuid, kGuidB);
    EXPECT_EQ(r.SendComment->Message, "Lovely light!");
    // Also covers what was not compared one by one, such as the second user action's name and
    // codes.
    EXPECT_EQ(SerializeToString(message), request);

    // Replies without content are written self-closed; only the coupon reply and the ACK carry
    // values.
    const std::string response = Doc(
        "<message><response><FetchPendingActionsResponse/><NotifyUserActionResponse/>"
        "<NotifyContactActionResponse/><ClaimCouponResponse><PermissionChanged>true</PermissionChanged>"
        "</ClaimCouponResponse><SendCommentResponse/><ACK><ACKCode>0</ACKCode></ACK></response></message>");
    peermsg::Message answer;
    ParseFromString(response, answer);
    ASSERT_NE(answer.response, nullptr);
    ASSERT_NE(answer.response->ClaimCouponResponse, nullptr);
    // The text "true" becomes a bool and has to come back as the same word in the comparison
    // below.
    EXPECT_TRUE(answer.response->ClaimCouponResponse->PermissionChanged);
    // The ACK gets no field checks of its own in this test; this comparison is what covers it.
    EXPECT_EQ(SerializeToString(answer), response);
}

TEST(PeerAction, ListsAndRequiredFields) {
    // Both spellings of an empty list are accepted and both are written self-closed. The list
    // element itself survives with no entries, so an empty list is not the same as no list.
    EXPECT_EQ(Reproduce<peermsg::Message>(
                  "<message><request><NotifyUserAction/><NotifyContactAction></NotifyContactAction>"
                  "</request></message>"),
              Doc("<message><request><NotifyUserAction/><NotifyContactAction/></request></message>"));

    // One entry missing its Alias fails the whole envelope.
    peermsg::Message message;
    // Every other field of the entry is present, so Alias is the only possible complaint. The
    // message names the node but not the entry or the list it belongs to.
    EXPECT_EQ(testxml::ParseError(
                  "<message><request><NotifyUserAction><UserAction><ContentType>0001</ContentType>"
                  "<ContentGUID>" +
                      kGuidA +
                      "</ContentGUID><ContentName>x</ContentName>"
                      "<ActionCode>0001</ActionCode><UserName>ann</UserName></UserAction></NotifyUserAction>"
                      "</request></message>",
                  message),
              "Document does not contain required node: Alias");
}

TEST(PeerAction, PeerCouponClaimIsNotTheServerOne) {
    // The same element name, two protocols: the service's claim carries only the coupon.
    const std::string serverClaim = "<ClaimCoupon><Coupon>7F3A-22</Coupon></ClaimCoupon>";
    srvmsg::ClaimCoupon server;
    // ParseError returns kParsedOk when parsing succeeds, so success and failure can be compared
    // the same way.
    EXPECT_EQ(testxml::ParseError(serverClaim, server), testxml::kParsedOk);
    peermsg::ClaimCoupon peer;
    // Alias and ClaimCode are absent from this text too, but the message names just one node,
    // UserName, which comes first in write order.
    EXPECT_EQ(testxml::ParseError(serverClaim, peer), "Document does not contain required node: UserName");

    peermsg::ClaimCouponResponse answer;
    // A missing flag is an error and not a silent false, so a caller can tell a refusal from an
    // incomplete reply.
    EXPECT_EQ(testxml::ParseError("<ClaimCouponResponse/>", answer),
              "Document does not contain required node: PermissionChanged");
}

}  // namespace
