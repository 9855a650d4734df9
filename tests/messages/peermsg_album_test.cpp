// Album and file listing messages and their two records.
#include "messages/peermsg_album.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messages/peermsg_envelope.h"
#include "messages/peermsg_test_support.h"

namespace {

using testpeer::kGuidA;
using testpeer::kGuidB;
using testpeer::kGuidC;
using testpeer::kGuidD;
using testpeer::Reproduce;
using testxml::Doc;

// A FileInfo with every one of its 22 fields, in write order.
const std::string kFileInfo =
    "<FileInfo><FileGUID>" + kGuidC +
    "</FileGUID><Name>Sunset.jpg</Name><Size>1048576</Size>"
    "<DateTime>20040612 18:30:00</DateTime><Type>0002</Type><ResX>2048</ResX><ResY>1536</ResY>"
    "<MD5>d41d8cd98f00b204e9800998ecf8427e</MD5><Rating></Rating><ColorDepth>24</ColorDepth>"
    "<ContentTypeFlag>0001</ContentTypeFlag><TypeMap>0100</TypeMap><CategoryMap>0010</CategoryMap>"
    "<CurrencyFlag>USD</CurrencyFlag><Price>1999</Price><CurrencyDecimals>2</CurrencyDecimals>"
    "<RightsFlag></RightsFlag><Rotation>90</Rotation><Description>Evening at the pier</Description>"
    "<OwnerComment>my favourite</OwnerComment><OwnerRating>5</OwnerRating><CanDownload>true</CanDownload>"
    "</FileInfo>";

// A complete album record in write order, with an empty Password to show that a blank field is
// kept. FileCount is 1 although the file list reply for the same album below names two files:
// parsing does not compare the two.
const std::string kAlbumInfo =
    "<AlbumInfo><AlbumGUID>" + kGuidA +
    "</AlbumGUID><Name>Holiday</Name><Description>Summer 2004"
    "</Description><Rating>0001</Rating><Type>0009</Type><FileCount>1</FileCount>"
    "<ModifiedDate>20040613 09:00:00</ModifiedDate><Password></Password><ViewType>0002</ViewType>"
    "<ImageTypesMap>0003</ImageTypesMap></AlbumInfo>";

TEST(PeerAlbum, GoldenRequests) {
    // The file GUIDs repeat directly inside GetFileInfo, with no list element around them. The two
    // album requests use different GUIDs, so values that ended up in the wrong message would show.
    const std::string golden =
        Doc("<message><request><GetFileInfo><FileGUID>" + kGuidC + "</FileGUID><FileGUID>" + kGuidD +
            "</FileGUID></GetFileInfo><GetAlbumInfoList/><GetAlbumFileList><AlbumGUID>" + kGuidA +
            "</AlbumGUID></GetAlbumFileList><GetAlbumFileInfoList><AlbumGUID>" + kGuidB +
            "</AlbumGUID></GetAlbumFileInfoList><AlbumUpdate/></request></message>");
    peermsg::Message message;
    ParseFromString(golden, message);
    ASSERT_NE(message.request, nullptr);
    const peermsg::Request& r = *message.request;
    ASSERT_NE(r.GetFileInfo, nullptr);
    // Comparing whole vectors checks count, values and order in one step.
    EXPECT_EQ(r.GetFileInfo->FileGUID, (std::vector<std::string>{kGuidC, kGuidD}));
    EXPECT_NE(r.GetAlbumInfoList, nullptr);
    ASSERT_NE(r.GetAlbumFileList, nullptr);
    EXPECT_EQ(r.GetAlbumFileList->AlbumGUID, kGuidA);
    ASSERT_NE(r.GetAlbumFileInfoList, nullptr);
    EXPECT_EQ(r.GetAlbumFileInfoList->AlbumGUID, kGuidB);
    EXPECT_NE(r.AlbumUpdate, nullptr);
    EXPECT_EQ(SerializeToString(message), golden);
}

TEST(PeerAlbum, GoldenResponsesWithFullRecords) {
    // The same file record text appears in two replies, once on its own and once after an album
    // GUID. The order of the replies must match the writer's, since this string is also the
    // expected output.
    const std::string golden = Doc(
        "<message><response><GetFileInfoResponse>" + kFileInfo +
        "</GetFileInfoResponse>"
        "<GetAlbumFileInfoListResponse><AlbumGUID>" +
        kGuidA + "</AlbumGUID>" + kFileInfo + "</GetAlbumFileInfoListResponse><GetAlbumInfoListResponse>" +
        kAlbumInfo + "</GetAlbumInfoListResponse><GetAlbumFileListResponse><AlbumGUID>" + kGuidA +
        "</AlbumGUID>"
        "<FileGUID>" +
        kGuidC + "</FileGUID><FileGUID>" + kGuidD +
        "</FileGUID></GetAlbumFileListResponse>"
        "<AlbumUpdateResponse/><ACK><ACKCode>0</ACKCode><Error><ErrorCode>1005</ErrorCode>"
        "<ErrorContext>" +
        kGuidB + "</ErrorContext></Error></ACK></response></message>");
    peermsg::Message message;
    ParseFromString(golden, message);
    ASSERT_NE(message.response, nullptr);
    const peermsg::Response& r = *message.response;

    ASSERT_NE(r.GetFileInfoResponse, nullptr);
    ASSERT_EQ(r.GetFileInfoResponse->FileInfo.size(), 1u);
    const peermsg::FileInfo& f = r.GetFileInfoResponse->FileInfo[0];
    EXPECT_EQ(f.FileGUID, kGuidC);
    EXPECT_EQ(f.Name, "Sunset.jpg");
    // Size is held as a number, so the writer has to turn it back into the same digits, without
    // separators or padding.
    EXPECT_EQ(f.Size, 1048576);
    EXPECT_EQ(f.DateTime, "20040612 18:30:00");
    EXPECT_EQ(f.Type, "0002");
    EXPECT_EQ(f.ResX, 2048);
    EXPECT_EQ(f.ResY, 1536);
    EXPECT_EQ(f.MD5, "d41d8cd98f00b204e9800998ecf8427e");
    // Present but empty is valid for a required text field. It reads as an empty string and is
    // written as an open and close pair.
    EXPECT_EQ(f.Rating, "");
    EXPECT_EQ(f.ColorDepth, 24);
    EXPECT_EQ(f.ContentTypeFlag, "0001");
    EXPECT_EQ(f.TypeMap, "0100");
    EXPECT_EQ(f.CategoryMap, "0010");
    EXPECT_EQ(f.CurrencyFlag, "USD");
    // Price and CurrencyDecimals stay two separate integers: 1999 is not scaled by the 2 while
    // parsing.
    EXPECT_EQ(f.Price, 1999);
    EXPECT_EQ(f.CurrencyDecimals, 2);
    EXPECT_EQ(f.RightsFlag, "");
    EXPECT_EQ(f.Rotation, 90);
    EXPECT_EQ(f.Description, "Evening at the pier");
    EXPECT_EQ(f.OwnerComment, "my favourite");
    EXPECT_EQ(f.OwnerRating, 5);
    EXPECT_TRUE(f.CanDownload);

    ASSERT_NE(r.GetAlbumFileInfoListResponse, nullptr);
    EXPECT_EQ(r.GetAlbumFileInfoListResponse->AlbumGUID, kGuidA);
    // The count is enough here, because the same record text was checked field by field above.
    EXPECT_EQ(r.GetAlbumFileInfoListResponse->FileInfo.size(), 1u);

    ASSERT_NE(r.GetAlbumInfoListResponse, nullptr);
    ASSERT_EQ(r.GetAlbumInfoListResponse->AlbumInfo.size(), 1u);
    const peermsg::AlbumInfo& a = r.GetAlbumInfoListResponse->AlbumInfo[0];
    EXPECT_EQ(a.AlbumGUID, kGuidA);
    EXPECT_EQ(a.Name, "Holiday");
    EXPECT_EQ(a.Description, "Summer 2004");
    EXPECT_EQ(a.Rating, "0001");
    EXPECT_EQ(a.Type, "0009");
    EXPECT_EQ(a.FileCount, 1);
    EXPECT_EQ(a.ModifiedDate, "20040613 09:00:00");
    EXPECT_EQ(a.Password, "");
    EXPECT_EQ(a.ViewType, "0002");
    EXPECT_EQ(a.ImageTypesMap, "0003");

    ASSERT_NE(r.GetAlbumFileListResponse, nullptr);
    // The album GUID of this reply is not compared separately; the final comparison covers it.
    EXPECT_EQ(r.GetAlbumFileListResponse->FileGUID, (std::vector<std::string>{kGuidC, kGuidD}));
    EXPECT_NE(r.AlbumUpdateResponse, nullptr);
    // Also the only check on the ACK and its nested Error in this test.
    EXPECT_EQ(SerializeToString(message), golden);
}

TEST(PeerAlbum, ListingEdges) {
    // No FileGUID elements: an empty list.
    peermsg::GetFileInfo none;
    // A message can be parsed as the root element, without the envelope around it.
    ParseFromString("<GetFileInfo/>", none);
    EXPECT_TRUE(none.FileGUID.empty());

    // The album is required even when the pictures are there.
    peermsg::GetAlbumFileListResponse noAlbum;
    // The list may be empty but the album GUID may not be absent, so a reply always says which
    // album it describes.
    EXPECT_EQ(testxml::ParseError(
                  "<GetAlbumFileListResponse><FileGUID>" + kGuidC + "</FileGUID></GetAlbumFileListResponse>",
                  noAlbum),
              "Document does not contain required node: AlbumGUID");

    // A record missing one field fails the whole envelope.
    std::string withoutRotation = kFileInfo;
    // Cuts out the whole element, 23 characters. The literal has to match the record text exactly:
    // if the value 90 changes in one place only, the cut leaves broken XML and the test no longer
    // reaches the missing node.
    withoutRotation.erase(withoutRotation.find("<Rotation>"), std::string("<Rotation>90</Rotation>").size());
    peermsg::Message message;
    // The missing node lies inside a record, inside a reply, inside the response, and its error
    // still comes out of the envelope's parse unchanged.
    EXPECT_EQ(testxml::ParseError("<message><response><GetFileInfoResponse>" + withoutRotation +
                                      "</GetFileInfoResponse></response></message>",
                                  message),
              "Document does not contain required node: Rotation");

    // Only "true" allows downloading.
    for (const char* text : {"false", "TRUE", "1", "yes", ""}) {
        std::string info = kFileInfo;
        // Replaces the opening tag and the value but leaves the closing tag in place, so "false"
        // gives <CanDownload>false</CanDownload>. The last text, "", gives an empty element, which
        // still counts as present.
        info.replace(info.find("<CanDownload>true"), std::string("<CanDownload>true").size(),
                     std::string("<CanDownload>") + text);
        peermsg::FileInfo f;
        // An unexpected value is not a parse error; it simply reads as false.
        ParseFromString(info, f);
        EXPECT_FALSE(f.CanDownload) << text;
    }
}

}  // namespace
