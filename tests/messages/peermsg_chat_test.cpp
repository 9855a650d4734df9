// Chat, presence and relationship messages.
#include "messages/peermsg_chat.h"

#include <gtest/gtest.h>

#include <string>

#include "messages/peermsg_envelope.h"
#include "messages/peermsg_test_support.h"

namespace {

using testpeer::kGuidA;
using testpeer::kGuidB;
using testpeer::Reproduce;
using testxml::Doc;

// Checks the chat, presence and peer type messages. The golden test parses a request envelope,
// compares its fields and writes it back, and takes the response through the same round trip
// without looking at fields. The other two tests parse single messages to pin down two details: an
// optional GUID that can be absent or empty, and a flag that accepts one exact spelling.
TEST(PeerChat, GoldenRequestAndResponse) {
    // The carriage return is written as &#xD; because an XML parser turns a literal CR LF pair
    // into a plain newline. The é is given as its two UTF-8 bytes and is not escaped.
    const std::string request = Doc(
        "<message><request><SendChatMessage><Message>Hi &lt;b&gt;Ann&lt;/b&gt; &amp; caf\xC3\xA9&#xD;\nbye"
        "</Message></SendChatMessage><SendChatInvite><ContentType>0009</ContentType>"
        "<ContentName>Sunset.jpg</ContentName><ContentGUID>" +
        kGuidA +
        "</ContentGUID>"
        "<ContentData>640x480</ContentData><ContentRating>0001</ContentRating>"
        "<ContentContainerGUID>" +
        kGuidB +
        "</ContentContainerGUID></SendChatInvite>"
        "<OnlineStatusUpdate><StatusCode>0003</StatusCode></OnlineStatusUpdate>"
        "<InformPeerType><Type>0002</Type></InformPeerType></request></message>");
    peermsg::Message message;
    ParseFromString(request, message);
    ASSERT_NE(message.request, nullptr);
    const peermsg::Request& r = *message.request;
    ASSERT_NE(r.SendChatMessage, nullptr);
    EXPECT_EQ(r.SendChatMessage->Message, "Hi <b>Ann</b> & caf\xC3\xA9\r\nbye");
    ASSERT_NE(r.SendChatInvite, nullptr);
    EXPECT_EQ(r.SendChatInvite->ContentType, "0009");
    EXPECT_EQ(r.SendChatInvite->ContentName, "Sunset.jpg");
    EXPECT_EQ(r.SendChatInvite->ContentGUID, kGuidA);
    EXPECT_EQ(r.SendChatInvite->ContentData, "640x480");
    EXPECT_EQ(r.SendChatInvite->ContentRating, "0001");
    // Comparing with an optional also fails when the field has no value, so no separate presence
    // check is needed.
    EXPECT_EQ(r.SendChatInvite->ContentContainerGUID, std::optional<std::string>(kGuidB));
    ASSERT_NE(r.OnlineStatusUpdate, nullptr);
    EXPECT_EQ(r.OnlineStatusUpdate->StatusCode, "0003");
    ASSERT_NE(r.InformPeerType, nullptr);
    EXPECT_EQ(r.InformPeerType->Type, "0002");
    EXPECT_EQ(SerializeToString(message), request);

    const std::string response =
        Doc("<message><response><SendChatMessageResponse/><SendChatInviteResponse/>"
            "<InformPeerTypeResponse><HasPrivateAccess>false</HasPrivateAccess></InformPeerTypeResponse>"
            "<GetOnlineStatusResponse><StatusCode>0000</StatusCode></GetOnlineStatusResponse>"
            "<ACK><ACKCode>1</ACKCode><Error><ErrorCode>1005</ErrorCode><ErrorContext></ErrorContext>"
            "</Error></ACK></response></message>");
    EXPECT_EQ(Reproduce<peermsg::Message>(response), response);
}

TEST(PeerChat, ContainerGuidAbsentOrPresentAndEmpty) {
    // Left without its closing tag so that each case can add the container GUID, or nothing,
    // before closing.
    const std::string base =
        "<SendChatInvite><ContentType>0001</ContentType><ContentName>n</ContentName>"
        "<ContentGUID>" +
        kGuidA +
        "</ContentGUID><ContentData></ContentData>"
        "<ContentRating>0001</ContentRating>";
    peermsg::SendChatInvite absent;
    ParseFromString(base + "</SendChatInvite>", absent);
    EXPECT_FALSE(absent.ContentContainerGUID.has_value());
    // No value means no element in the output.
    EXPECT_EQ(SerializeToString(absent), Doc(base + "</SendChatInvite>"));

    peermsg::SendChatInvite empty;
    ParseFromString(base + "<ContentContainerGUID/></SendChatInvite>", empty);
    // An empty element still sets the optional, to an empty string.
    EXPECT_EQ(empty.ContentContainerGUID, std::optional<std::string>(""));
    // The self-closed input comes back as an open and close pair, so presence survives the round
    // trip even though the spelling changes.
    EXPECT_EQ(SerializeToString(empty),
              Doc(base + "<ContentContainerGUID></ContentContainerGUID></SendChatInvite>"));
}

TEST(PeerChat, PrivateAccessOnlyForTrue) {
    // The match is exact: case counts, and the leading space in " true" is not trimmed.
    const std::pair<const char*, bool> cases[] = {
        {"true", true}, {"True", false}, {"TRUE", false}, {"1", false}, {"", false}, {" true", false},
    };
    for (const auto& [text, expected] : cases) {
        peermsg::InformPeerTypeResponse r;
        // Starts from the opposite value, so the check passes only if parsing really sets the
        // field. For "1" it begins as true and must become false.
        r.HasPrivateAccess = !expected;
        ParseFromString(std::string("<InformPeerTypeResponse><HasPrivateAccess>") + text +
                            "</HasPrivateAccess></InformPeerTypeResponse>",
                        r);
        // The quotes make the empty text and the leading space visible in a failure message.
        EXPECT_EQ(r.HasPrivateAccess, expected) << '"' << text << '"';
    }
}

}  // namespace
