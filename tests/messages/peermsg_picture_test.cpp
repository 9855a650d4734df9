// Picture requests, their answer, and the attachment descriptor as a document of its own.
#include "messages/peermsg_picture.h"

#include <gtest/gtest.h>

#include <string>

#include "messages/peermsg_envelope.h"
#include "messages/peermsg_test_support.h"

namespace {

using testpeer::kGuidA;
using testpeer::kGuidB;
using testpeer::kGuidC;
using testpeer::Reproduce;
using testxml::Doc;

// The two entries differ in every field that matters: the second has a negative width and an empty
// token. Swapped entries or values carried over from one entry to the next would be noticed.
TEST(PeerPicture, RequestImageKeepsItsEntriesInOrder) {
    const std::string golden =
        Doc("<message><request><RequestImage>"
            "<RequestImageInfo><FileGUID>" +
            kGuidA +
            "</FileGUID><ResX>1024</ResX><ResY>768</ResY>"
            "<StartOffset>0</StartOffset><EndOffset>0</EndOffset><Token>tok-1</Token></RequestImageInfo>"
            "<RequestImageInfo><FileGUID>" +
            kGuidB +
            "</FileGUID><ResX>-1</ResX><ResY>0</ResY>"
            "<StartOffset>0</StartOffset><EndOffset>0</EndOffset><Token></Token></RequestImageInfo>"
            "</RequestImage></request></message>");
    peermsg::Message message;
    ParseFromString(golden, message);
    ASSERT_NE(message.request, nullptr);
    ASSERT_NE(message.request->RequestImage, nullptr);
    // A reference into the message, not a copy, so it is valid only as long as the message keeps
    // this request.
    const auto& items = message.request->RequestImage->RequestImageInfo;
    // Checked with ASSERT because both entries are indexed below.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].FileGUID, kGuidA);
    EXPECT_EQ(items[0].ResX, 1024);
    EXPECT_EQ(items[0].ResY, 768);
    EXPECT_EQ(items[0].Token, "tok-1");
    EXPECT_EQ(items[1].FileGUID, kGuidB);  // kept as written, lower case included
    // Sizes are signed, and a negative one is read as it stands and neither refused nor clamped.
    EXPECT_EQ(items[1].ResX, -1);
    // An empty token is written as an opening and a closing tag, whereas a RequestImage without
    // entries, checked next, shrinks to a single empty element.
    EXPECT_EQ(SerializeToString(message), golden);

    // Without entries: an empty list, written back as an empty element.
    EXPECT_EQ(
        Reproduce<peermsg::Message>("<message><request><RequestImage></RequestImage></request></message>"),
        Doc("<message><request><RequestImage/></request></message>"));
}

// The descriptor is parsed and serialized as a root element, without the message envelope around
// it. The test covers a filled descriptor, one without picture data, and one that lacks a field.
TEST(PeerPicture, DescriptorIsADocumentOfItsOwn) {
    const std::string golden =
        Doc("<SoapImageAttachmentDescriptor><ClientGUID>" + kGuidA + "</ClientGUID><PeerGUID>" + kGuidB +
            "</PeerGUID><FileGUID>" + kGuidC +
            "</FileGUID><Size>48213</Size><StartOffset>0</StartOffset>"
            "<EndOffset>48213</EndOffset><ResX>640</ResX><ResY>480</ResY>"
            "<Signature>c2lnbmF0dXJl+/==</Signature><SignatureType>0001</SignatureType>"
            "<Status>0000</Status><Token>tok-1</Token></SoapImageAttachmentDescriptor>");
    peermsg::SoapImageAttachmentDescriptor d;
    ParseFromString(golden, d);
    EXPECT_EQ(d.ClientGUID, kGuidA);
    EXPECT_EQ(d.PeerGUID, kGuidB);
    EXPECT_EQ(d.FileGUID, kGuidC);
    EXPECT_EQ(d.Size, 48213);
    EXPECT_EQ(d.EndOffset, 48213);
    EXPECT_EQ(d.ResX, 640);
    EXPECT_EQ(d.ResY, 480);
    // The signature is kept as the text received and not decoded; its plus, slash and equals signs
    // must pass through unchanged.
    EXPECT_EQ(d.Signature, "c2lnbmF0dXJl+/==");
    // Ties the constants to their wire values: the signature type is 0001 and the attached status
    // 0000, both four-character strings whose leading zeros matter.
    EXPECT_EQ(d.SignatureType, peermsg::kImageSignatureType);
    EXPECT_EQ(d.Status, peermsg::kImageStatusAttached);
    EXPECT_EQ(SerializeToString(d), golden);

    // No picture data: every field is still written, both integers 0.
    peermsg::SoapImageAttachmentDescriptor none;
    // Only the identifiers, the status and the signature type are set. The numbers must therefore
    // start at 0 and the remaining strings empty, or the expected text below would not match.
    none.ClientGUID = kGuidA;
    none.PeerGUID = kGuidB;
    none.FileGUID = kGuidC;
    none.Status = peermsg::kImageStatusNoData;
    none.SignatureType = peermsg::kImageSignatureType;
    const std::string text = SerializeToString(none);
    EXPECT_EQ(text, Doc("<SoapImageAttachmentDescriptor><ClientGUID>" + kGuidA + "</ClientGUID><PeerGUID>" +
                        kGuidB + "</PeerGUID><FileGUID>" + kGuidC +
                        "</FileGUID><Size>0</Size><StartOffset>0</StartOffset><EndOffset>0</EndOffset>"
                        "<ResX>0</ResX><ResY>0</ResY><Signature></Signature><SignatureType>0001"
                        "</SignatureType><Status>0001</Status><Token></Token>"
                        "</SoapImageAttachmentDescriptor>"));
    peermsg::SoapImageAttachmentDescriptor back;
    // The written form must be readable again although Signature and Token are empty: a required
    // field has to be present, but it may have no content.
    ParseFromString(text, back);
    EXPECT_EQ(back.Size, 0);
    EXPECT_EQ(back.EndOffset, 0);
    EXPECT_EQ(back.Status, "0001");

    // Every field is required.
    peermsg::SoapImageAttachmentDescriptor partial;
    // Cuts the complete Token element, tags included (7 + 5 + 8 = 20 characters), out of the good
    // text. Token is the last field, so the ones before it are all present and the error can only
    // be about Token.
    std::string withoutToken = golden;
    withoutToken.erase(withoutToken.find("<Token>"), std::string("<Token>tok-1</Token>").size());
    EXPECT_EQ(testxml::ParseError(withoutToken, partial), "Document does not contain required node: Token");
}

// SendImage has no fields here, so its mere presence is the whole call.
TEST(PeerPicture, SendImageCallAndItsAnswer) {
    const std::string call = Doc("<message><request><SendImage/></request></message>");
    peermsg::Message message;
    ParseFromString(call, message);
    ASSERT_NE(message.request, nullptr);
    // An empty element still creates an object. The pointer is what tells a call that was made
    // from one that was not.
    EXPECT_NE(message.request->SendImage, nullptr);
    EXPECT_EQ(SerializeToString(message), call);

    const std::string answer =
        Doc("<message><response><SendImageResponse/><ACK><ACKCode>1</ACKCode><Error><ErrorCode>1007"
            "</ErrorCode><ErrorContext></ErrorContext></Error></ACK></response></message>");
    // The answer element stays even when the acknowledgement reports a failure: SendImageResponse
    // and an ACK with code 1 travel together, and neither suppresses the other.
    EXPECT_EQ(Reproduce<peermsg::Message>(answer), answer);
}

}  // namespace
