// The peer envelope: the fixed slot orders of both containers, the acknowledgement and its
// errors, the reply builders and the reading rules of the factories.
#include "messages/peermsg_envelope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "messages/peermsg_test_support.h"

namespace {

using testpeer::Join;
using testpeer::kGuidA;
using testpeer::kGuidB;
using testpeer::Reproduce;
using testxml::Doc;

// One hand-written element per request slot, in slot order.
const std::vector<std::string> kRequestSlots = {
    "<SendImage/>",
    "<RequestImage/>",
    "<ProfileChangeNotify/>",
    "<SendChatMessage><Message>hello</Message></SendChatMessage>",
    "<SendChatInvite><ContentType>0001</ContentType><ContentName>Beach</ContentName><ContentGUID>" + kGuidA +
        "</ContentGUID><ContentData>d</ContentData><ContentRating>0001</ContentRating></SendChatInvite>",
    "<NotifyPendingChatMessage/>",
    "<GetFileInfo/>",
    "<GetAlbumInfoList/>",
    "<GetAlbumFileList><AlbumGUID>" + kGuidA + "</AlbumGUID></GetAlbumFileList>",
    "<GetAlbumFileInfoList><AlbumGUID>" + kGuidB + "</AlbumGUID></GetAlbumFileInfoList>",
    "<OnlineStatusUpdate><StatusCode>0002</StatusCode></OnlineStatusUpdate>",
    "<AlbumUpdate/>",
    "<PermissionUpdate/>",
    "<InformPeerType><Type>0002</Type></InformPeerType>",
    "<GetOnlineStatus/>",
    "<FetchPendingActions/>",
    "<NotifyUserAction/>",
    "<NotifyContactAction/>",
    "<ClaimCoupon><Coupon>C-1</Coupon><UserName>ann</UserName><Alias>Ann</Alias>"
    "<ClaimCode>0002</ClaimCode></ClaimCoupon>",
    "<SendComment><CommentGUID>" + kGuidA +
        "</CommentGUID><FromUserName>ann</FromUserName>"
        "<FromAlias>Ann</FromAlias><ToFilename>a.jpg</ToFilename><ToFileGuid>" +
        kGuidB + "</ToFileGuid><Message>nice</Message></SendComment>",
};

// One hand-written element per response slot, in slot order.
const std::vector<std::string> kResponseSlots = {
    "<SendImageResponse/>",
    "<SendChatMessageResponse/>",
    "<SendChatInviteResponse/>",
    "<NotifyPendingChatMessageResponse/>",
    "<RequestImageResponse/>",
    "<ProfileChangeNotifyResponse/>",
    "<GetFileInfoResponse/>",
    "<GetAlbumFileInfoListResponse><AlbumGUID>" + kGuidA + "</AlbumGUID></GetAlbumFileInfoListResponse>",
    "<GetAlbumInfoListResponse/>",
    "<GetAlbumFileListResponse><AlbumGUID>" + kGuidB + "</AlbumGUID></GetAlbumFileListResponse>",
    "<OnlineStatusUpdateResponse/>",
    "<AlbumUpdateResponse/>",
    "<PermissionUpdateResponse/>",
    "<MessageRelayedResponse/>",
    "<InformPeerTypeResponse><HasPrivateAccess>true</HasPrivateAccess></InformPeerTypeResponse>",
    "<GetOnlineStatusResponse><StatusCode>0001</StatusCode></GetOnlineStatusResponse>",
    "<FetchPendingActionsResponse/>",
    "<NotifyUserActionResponse/>",
    "<NotifyContactActionResponse/>",
    "<ClaimCouponResponse><PermissionChanged>false</PermissionChanged></ClaimCouponResponse>",
    "<SendCommentResponse/>",
    "<ACK><ACKCode>0</ACKCode></ACK>",
};

// Takes its argument by value, so the constant slot lists stay as they are and a reversed copy
// comes back.
std::vector<std::string> Reversed(std::vector<std::string> parts) {
    std::reverse(parts.begin(), parts.end());
    return parts;
}

TEST(PeerEnvelope, EverySlotIsReadAndWrittenInItsContainerOrder) {
    // These counts tie the two lists to the envelope's slots. A list that loses or gains an
    // element stops the test here, before the long text comparisons give a less readable failure.
    ASSERT_EQ(kRequestSlots.size(), 20u);
    ASSERT_EQ(kResponseSlots.size(), 22u);
    // The request container comes before the response container, and the acknowledgement closes
    // the response because it is the last entry of its list.
    const std::string golden = Doc("<message><request>" + Join(kRequestSlots) + "</request><response>" +
                                   Join(kResponseSlots) + "</response></message>");
    // Reading and writing text that is already in slot order must change nothing, so a slot that
    // is not read or not written shows up as a missing element.
    EXPECT_EQ(Reproduce<peermsg::Message>(golden), golden);

    // The order on the wire comes from the slots, not from the order received.
    const std::string shuffled = "<message><response>" + Join(Reversed(kResponseSlots)) +
                                 "</response><request>" + Join(Reversed(kRequestSlots)) +
                                 "</request></message>";
    // Here the response precedes the request and each list runs backwards, with ACK first and
    // SendImageResponse last, yet the output equals the ordered text. The reader must therefore
    // look children up by name and not expect them in sequence.
    EXPECT_EQ(Reproduce<peermsg::Message>(shuffled), golden);
}

// Reads an acknowledgement with two errors, checks each field and writes it back. The first error
// has a context but no description, the second an empty context and a description, so both shapes
// of the optional field are covered.
TEST(PeerEnvelope, AcknowledgementCarriesItsErrors) {
    const std::string golden =
        Doc("<message><response><RequestImageResponse/><ACK><ACKCode>0</ACKCode>"
            "<Error><ErrorCode>1005</ErrorCode><ErrorContext>" +
            kGuidA +
            "</ErrorContext></Error>"
            "<Error><ErrorCode>1000</ErrorCode><ErrorContext></ErrorContext>"
            "<ErrorDescription>No request message</ErrorDescription></Error></ACK></response></message>");
    peermsg::Message message;
    ParseFromString(golden, message);
    // The pointer checks that guard later dereferences are ASSERTs, since an EXPECT would let the
    // test run on into a null pointer.
    ASSERT_NE(message.response, nullptr);
    // A container that is absent from the text stays a null pointer and is not replaced by an
    // empty object.
    EXPECT_EQ(message.request, nullptr);
    ASSERT_NE(message.response->ACK, nullptr);
    const peermsg::ACK& ack = *message.response->ACK;
    // The code is 0 although errors follow: the code and the error list are independent, and a
    // reader has to look at both.
    EXPECT_EQ(ack.ACKCode, 0);
    // Must be an ASSERT, because the lines below index entries 0 and 1.
    ASSERT_EQ(ack.Error.size(), 2u);
    EXPECT_EQ(ack.Error[0].ErrorCode, peermsg::kErrorRefused);
    EXPECT_EQ(ack.Error[0].ErrorContext, kGuidA);
    // A missing description is read as no value, which differs from an empty string: the writer
    // leaves the element out. The context has no such state and is written even when empty.
    EXPECT_FALSE(ack.Error[0].ErrorDescription.has_value());
    EXPECT_EQ(ack.Error[1].ErrorCode, peermsg::kErrorNoRequest);
    EXPECT_EQ(ack.Error[1].ErrorDescription, std::optional<std::string>("No request message"));
    // Writing back the parsed object checks both description cases at once: nothing is added to
    // the first error and the text of the second is kept.
    EXPECT_EQ(SerializeToString(message), golden);
}

// Compares whole serialized replies, so the numeric codes, the texts and the element order seen by
// the peer are all pinned. Changing a constant such as kErrorNoRequest (1000) or
// kErrorSerialization (1002) breaks this test.
TEST(PeerEnvelope, ReplyBuilders) {
    // A failure reply has ACKCode 1, no request and no response element besides the
    // acknowledgement. The first argument becomes the ErrorCode, the second the description, and
    // the context stays empty but present.
    EXPECT_EQ(SerializeToString(
                  peermsg::MakeFailureReply(peermsg::kErrorNoRequest, peermsg::kNoRequestMessageText)),
              Doc("<message><response><ACK><ACKCode>1</ACKCode><Error><ErrorCode>1000</ErrorCode>"
                  "<ErrorContext></ErrorContext><ErrorDescription>No request message</ErrorDescription>"
                  "</Error></ACK></response></message>"));
    EXPECT_EQ(SerializeToString(
                  peermsg::MakeFailureReply(peermsg::kErrorSerialization, peermsg::kSerializationErrorText)),
              Doc("<message><response><ACK><ACKCode>1</ACKCode><Error><ErrorCode>1002</ErrorCode>"
                  "<ErrorContext></ErrorContext><ErrorDescription>Serialization Error</ErrorDescription>"
                  "</Error></ACK></response></message>"));
    // A SendImage reaching the request server: 1000 with no description at all.
    EXPECT_EQ(SerializeToString(peermsg::MakeFailureReply(peermsg::kErrorNoRequest)),
              Doc("<message><response><ACK><ACKCode>1</ACKCode><Error><ErrorCode>1000</ErrorCode>"
                  "<ErrorContext></ErrorContext></Error></ACK></response></message>"));

    // Served, with one item refused: the code stays 0.
    peermsg::Message reply = peermsg::MakeSuccessReply();
    // MakeSuccessReply already supplies the response and its ACK, which is why both are used
    // without being allocated here. The slot for the actual answer starts empty and is filled by
    // the caller.
    reply.response->GetFileInfoResponse = std::make_unique<peermsg::GetFileInfoResponse>();
    // AddError appends to the list and leaves ACKCode alone. Called with a code and a context
    // only, it sets no description, so none appears in the expected text.
    reply.response->ACK->AddError(peermsg::kErrorRefused, kGuidB);
    // The answer was attached after the ACK existed but is still written ahead of it, since the
    // slots decide the order.
    EXPECT_EQ(SerializeToString(reply),
              Doc("<message><response><GetFileInfoResponse/><ACK><ACKCode>0</ACKCode><Error>"
                  "<ErrorCode>1005</ErrorCode><ErrorContext>" +
                  kGuidB + "</ErrorContext></Error></ACK></response></message>"));
}

// Pins down how lenient the reader is. Odd input is not an error here: whatever does not match a
// slot by exact name and level is dropped, and the expected text shows what survives.
TEST(PeerEnvelope, FactoriesReadDirectChildrenByNameOnly) {
    // Each row pairs an input with the text that results from reading and writing it. The label is
    // used only in failure output.
    struct Case {
        const char* what;
        std::string text;
        std::string expected;  // what our writer makes of it
    };
    // When a name is repeated, the first one wins and nothing is merged: of two request containers
    // holding AlbumUpdate and PermissionUpdate, only AlbumUpdate is left. Names are
    // case-sensitive, so Request and albumupdate both count as unknown. The Error list is the
    // exception to the direct-child rule, as the last row shows.
    const Case cases[] = {
        {"empty envelope", "<message/>", Doc("<message/>")},
        {"any root name", "<Envelope><request><GetOnlineStatus/></request></Envelope>",
         Doc("<message><request><GetOnlineStatus/></request></message>")},
        {"first of two of a kind",
         "<message><request><SendChatMessage><Message>first</Message></SendChatMessage>"
         "<SendChatMessage><Message>second</Message></SendChatMessage></request></message>",
         Doc("<message><request><SendChatMessage><Message>first</Message></SendChatMessage></request>"
             "</message>")},
        {"first of two containers",
         "<message><request><AlbumUpdate/></request><request><PermissionUpdate/></request></message>",
         Doc("<message><request><AlbumUpdate/></request></message>")},
        {"unknown and miscased names ignored",
         "<message><Request><AlbumUpdate/></Request><request><albumupdate/><Future><x/></Future>"
         "</request><extra/></message>",
         Doc("<message><request/></message>")},
        {"a container deeper down is not the envelope's",
         "<message><wrapper><request><AlbumUpdate/></request></wrapper></message>", Doc("<message/>")},
        {"a kind deeper down is not the container's",
         "<message><request><wrapper><AlbumUpdate/></wrapper></request></message>",
         Doc("<message><request/></message>")},
        {"errors are collected at any depth below the acknowledgement",
         "<message><response><ACK><ACKCode>1</ACKCode><More><Error><ErrorCode>1007</ErrorCode>"
         "<ErrorContext/></Error></More></ACK></response></message>",
         Doc("<message><response><ACK><ACKCode>1</ACKCode><Error><ErrorCode>1007</ErrorCode>"
             "<ErrorContext></ErrorContext></Error></ACK></response></message>")},
    };
    for (const Case& c : cases) {
        // Adds the row's label to a failure message. As the check is an EXPECT, the remaining rows
        // still run.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Reproduce<peermsg::Message>(c.text), c.expected);
    }
}

// One missing field deep inside the envelope makes the whole parse fail, in contrast to unknown
// elements, which are skipped.
TEST(PeerEnvelope, MissingRequiredFieldsFailTheWholeEnvelope) {
    // The first member is the text, the second the name of the node it lacks. The acknowledgement
    // rows go one step deeper each time: without ACKCode, then with it but without ErrorCode, then
    // with both but without ErrorContext.
    const std::pair<std::string, std::string> cases[] = {
        {"<message><response><ACK/></response></message>", "ACKCode"},
        {"<message><response><ACK><ACKCode>0</ACKCode><Error><ErrorContext/></Error></ACK></response>"
         "</message>",
         "ErrorCode"},
        {"<message><response><ACK><ACKCode>0</ACKCode><Error><ErrorCode>1005</ErrorCode></Error></ACK>"
         "</response></message>",
         "ErrorContext"},
        {"<message><request><SendChatMessage/></request></message>", "Message"},
    };
    for (const auto& [text, name] : cases) {
        peermsg::Message message;
        // The exact wording is compared. The message names only the missing node, not its parent,
        // so a missing Message reads the same whichever element lacks it.
        EXPECT_EQ(testxml::ParseError(text, message), "Document does not contain required node: " + name);
    }
}

}  // namespace
