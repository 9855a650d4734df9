// The server envelope: slot order on writing, the factories on reading, error replies, and one
// whole sign-in exchange against golden texts.
#include "messages/srvmsg.h"

#include <gtest/gtest.h>

#include "messages/xml_test_support.h"

namespace {

using testxml::Doc;

// The comparison is exact, so it fixes the order of the elements, the escaping and the absence of
// any whitespace between them. ClientGUID is left unset on purpose of the check: an unset optional
// leaves no element in the golden text.
TEST(SrvmsgEnvelope, SignInRequestMatchesTheGoldenText) {
    srvmsg::Message message;
    message.request = std::make_unique<srvmsg::Request>();
    // The assignment creates the slot and yields the pointer, which is dereferenced at once. The
    // reference stays good as long as message lives and the slot is not replaced.
    auto& login = *(message.request->ClientLogin = std::make_unique<srvmsg::ClientLogin>());
    login.MachineGUID = "9F1C2B7A44D04C3E8E1B2A3C4D5E6F70";
    login.Version = "1.5.0.7";
    login.Username = "ann";
    // Holds the three characters that must be escaped; the golden text shows them as &lt;, &gt;
    // and &amp;.
    login.Password = "p<w>&d";
    login.InternalIPAddress = "192.0.2.7";
    login.InternalPort = 6346;
    login.PublicKey = "MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQC=";
    // Padded to four digits, so 56 is written as 0056.
    login.Speed = srvmsg::FormatSpeedCode(56);
    login.ISOLanguage = "en";
    login.ISOCountry = "US";
    // An empty string is still written, as an opening and a closing tag. Only an element without
    // any content of its own, such as an empty message class, is written in the short form.
    login.SubNetworkID = "";
    login.ProductCodeORGUID = "TARVO-15";
    login.ComponentStats = std::make_unique<srvmsg::ComponentStats>();
    // The entries are written in the order they are appended, one ComponentValue element each.
    for (const auto& [field, value] :
         {std::pair{"Windows", "Debian GNU/Linux 12"}, std::pair{"ScreenResolution", "1280x1024"},
          std::pair{"InternetExplorer", "Unknown"}}) {
        auto& entry = login.ComponentStats->ComponentValue.emplace_back();
        entry.Field = field;
        entry.Value = value;
    }
    EXPECT_EQ(SerializeToString(message),
              Doc("<message><request><ClientLogin><MachineGUID>9F1C2B7A44D04C3E8E1B2A3C4D5E6F70</MachineGUID>"
                  "<Version>1.5.0.7</Version><Username>ann</Username><Password>p&lt;w&gt;&amp;d</Password>"
                  "<InternalIPAddress>192.0.2.7</InternalIPAddress><InternalPort>6346</InternalPort>"
                  "<PublicKey>MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQC=</PublicKey><Speed>0056</Speed>"
                  "<ISOLanguage>en</ISOLanguage><ISOCountry>US</ISOCountry><SubNetworkID></SubNetworkID>"
                  "<ProductCodeORGUID>TARVO-15</ProductCodeORGUID><ComponentStats>"
                  "<ComponentValue><Field>Windows</Field><Value>Debian GNU/Linux 12</Value></ComponentValue>"
                  "<ComponentValue><Field>ScreenResolution</Field><Value>1280x1024</Value></ComponentValue>"
                  "<ComponentValue><Field>InternetExplorer</Field><Value>Unknown</Value></ComponentValue>"
                  "</ComponentStats></ClientLogin></request></message>"));
}

TEST(SrvmsgEnvelope, ReadsTheSignInReply) {
    // As the service sends it: its own declaration, line breaks and indentation.
    const std::string reply =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<message>\r\n  <response>\r\n"
        "    <ClientLoginResponse>\r\n      <ClientGUID>0A1B2C3D4E5F60718293A4B5C6D7E8F9</ClientGUID>\r\n"
        "      <RouterHostname>router.example.org</RouterHostname>\r\n      <RouterPort>8443</RouterPort>\r\n"
        "      <IsFirewalled>false</IsFirewalled>\r\n      <Action>\r\n        <ID>77</ID>\r\n"
        "        <ActionType>6</ActionType>\r\n        <Length>48</Length>\r\n"
        "        <Data>&lt;Action&gt;&lt;FetchPrePopulatedRoster/&gt;&lt;/Action&gt;</Data>\r\n"
        "      </Action>\r\n    </ClientLoginResponse>\r\n    <ACK><ACKCode>0</ACKCode></ACK>\r\n"
        "  </response>\r\n</message>\r\n";
    srvmsg::Message message;
    ParseFromString(reply, message);
    ASSERT_NE(message.response, nullptr);
    // Only the part that is in the document is created; the other pointer stays null.
    EXPECT_EQ(message.request, nullptr);
    const auto& login = *message.response->ClientLoginResponse;
    EXPECT_EQ(login.ClientGUID, "0A1B2C3D4E5F60718293A4B5C6D7E8F9");
    EXPECT_EQ(login.RouterHostname, "router.example.org");
    EXPECT_EQ(login.RouterPort, 8443);
    EXPECT_FALSE(login.IsFirewalled);
    ASSERT_EQ(login.Action.size(), 1u);
    // The ID is kept as text, though it consists of digits here, while RouterPort and ActionType
    // are read as numbers.
    EXPECT_EQ(login.Action[0].ID, "77");
    // PeerGUID is missing from this action, which is allowed and leaves the optional empty.
    EXPECT_FALSE(login.Action[0].PeerGUID.has_value());
    EXPECT_EQ(login.Action[0].ActionType, srvmsg::kActionServerNotification);
    // Data carries a small document as escaped text. Reading removes one level of escaping and
    // goes no further, so the result is a string that can be parsed on its own.
    EXPECT_EQ(login.Action[0].Data, "<Action><FetchPrePopulatedRoster/></Action>");
    EXPECT_EQ(message.response->ACK->ACKCode, 0);
    // An ACK without Error elements is complete; the list is just empty.
    EXPECT_TRUE(message.response->ACK->Error.empty());
}

TEST(SrvmsgEnvelope, ErrorReplyHasBothPositionsAndErrorsInOrder) {
    srvmsg::Message message;
    ParseFromString(
        "<message><response><GeneralErrorResponse/><ACK><ACKCode>1</ACKCode>"
        "<Error><ErrorCode>9999</ErrorCode><ErrorContext/><ErrorDescription>Service "
        "closed</ErrorDescription></Error>"
        "<Error><ErrorCode>1000</ErrorCode><ErrorContext>x</ErrorContext></Error></ACK></response></message>",
        message);
    const srvmsg::Response& response = *message.response;
    // An element with no content still creates its object, so a non-null pointer is the sign that
    // this answer arrived.
    EXPECT_NE(response.GeneralErrorResponse, nullptr);
    ASSERT_NE(response.ACK, nullptr);
    ASSERT_EQ(response.ACK->Error.size(), 2u);
    // The errors keep the order of the document and are not sorted by code: 9999 comes before
    // 1000.
    EXPECT_EQ(response.ACK->Error[0].ErrorCode, 9999);
    // An empty element gives an empty string. A missing one, like ErrorDescription in the second
    // error, leaves the optional without a value, so the two cases can be told apart.
    EXPECT_EQ(response.ACK->Error[0].ErrorContext, "");
    EXPECT_EQ(response.ACK->Error[0].ErrorDescription, "Service closed");
    EXPECT_EQ(response.ACK->Error[1].ErrorCode, 1000);
    EXPECT_FALSE(response.ACK->Error[1].ErrorDescription.has_value());
}

TEST(SrvmsgEnvelope, WritesSlotsInTheirFixedOrder) {
    srvmsg::Message message;
    // Response is created before request, yet request must be written first. The order comes from
    // the classes and not from the order of assignment.
    message.response = std::make_unique<srvmsg::Response>();
    message.request = std::make_unique<srvmsg::Request>();
    message.request->ValidateAccount = std::make_unique<srvmsg::ValidateAccount>();  // set first, slot 24
    message.request->ClientLogin = std::make_unique<srvmsg::ClientLogin>();          // slot 2
    message.response->ACK = std::make_unique<srvmsg::ACK>();
    message.response->ValidateAccountResponse = std::make_unique<srvmsg::ValidateAccountResponse>();
    const std::string text = SerializeToString(message);
    // Finding this at the length of the declaration means that the document starts right after it,
    // with no line break in between.
    EXPECT_EQ(text.find("<message><request><ClientLogin>"), testxml::kDeclaration.size());
    EXPECT_LT(text.find("</ClientLogin>"), text.find("<ValidateAccount>"));
    EXPECT_LT(text.find("</request><response><ValidateAccountResponse>"), text.find("<ACK>"));

    // With a single slot set, nothing is written for the null ones, neither the other slots nor
    // the response element.
    srvmsg::Message onlyRequest;
    onlyRequest.request = std::make_unique<srvmsg::Request>();
    onlyRequest.request->GetPendingActions = std::make_unique<srvmsg::GetPendingActions>();
    EXPECT_EQ(SerializeToString(onlyRequest),
              Doc("<message><request><GetPendingActions/></request></message>"));
}

TEST(SrvmsgEnvelope, FactoriesReadKnownSlotsOnly) {
    struct Case {
        const char* text;
        bool request, response;
    };
    // Each case gives a text and which of the two parts must be created from it. The fourth has
    // them in reverse order, which makes no difference on reading.
    const Case cases[] = {
        {"<message><other/></message>", false, false},
        {"<message/>", false, false},
        {"<anything><response/></anything>", false, true},  // the root's name is not checked
        {"<message><response/><request/></message>", true, true},
        {"<message><x><request/></x></message>", false, false},  // only direct children
    };
    for (const Case& c : cases) {
        srvmsg::Message message;
        ParseFromString(c.text, message);
        EXPECT_EQ(message.request != nullptr, c.request) << c.text;
        EXPECT_EQ(message.response != nullptr, c.response) << c.text;
    }

    srvmsg::Message message;
    ParseFromString(
        "<message><request><Unknown/><FindPeer><SearchText>first</SearchText><SearchCode>0005</SearchCode>"
        "<OnlineOnly>true</OnlineOnly><PublicOnly>false</PublicOnly></FindPeer><FindPeer><SearchText>second"
        "</SearchText></FindPeer></request></message>",
        message);
    // The unknown element is skipped without an error, and when a slot's element occurs twice the
    // first one counts: SearchText is "first", not "second".
    ASSERT_NE(message.request->FindPeer, nullptr);
    EXPECT_EQ(message.request->FindPeer->SearchText, "first");
    EXPECT_TRUE(message.request->FindPeer->OnlineOnly);
    EXPECT_EQ(message.request->ClientLogin, nullptr);
}

// In each case one required node is missing deep inside while the rest can be read. In the first,
// ClientLogoffResponse is complete but the ACK has no ACKCode; in the third,
// ValidateAccountResponse is complete but ClientLoginResponse lacks IsFirewalled. The error text
// names the missing node and not its parent.
TEST(SrvmsgEnvelope, OneIncompleteAnswerFailsTheWholeRead) {
    const std::pair<const char*, const char*> cases[] = {
        {"<message><response><ClientLogoffResponse/><ACK><Error><ErrorCode>1</ErrorCode><ErrorContext/></"
         "Error>"
         "</ACK></response></message>",
         "Document does not contain required node: ACKCode"},
        {"<message><response><ACK><ACKCode>1</ACKCode><Error><ErrorCode>1</ErrorCode></Error></ACK></"
         "response>"
         "</message>",
         "Document does not contain required node: ErrorContext"},
        {"<message><response><ValidateAccountResponse><ClientGUID>G</ClientGUID></ValidateAccountResponse>"
         "<ClientLoginResponse><ClientGUID>G</ClientGUID><RouterHostname>r</RouterHostname><RouterPort>1"
         "</RouterPort></ClientLoginResponse></response></message>",
         "Document does not contain required node: IsFirewalled"},
    };
    for (const auto& [text, expected] : cases) {
        srvmsg::Message message;
        // ErrorContext may be empty, as in the first case, but it may not be absent, as in the
        // second.
        EXPECT_EQ(testxml::ParseError(text, message), expected);
    }
}

}  // namespace
