// The reading and writing rules each message family relies on, beyond the golden texts: absent
// and empty optional parts, lists at any depth, the builders' formats.
#include <gtest/gtest.h>

#include <climits>

#include "messages/srvmsg.h"
#include "messages/xml_test_support.h"

namespace {

using testxml::Doc;

// The type argument decides what is read, since the name of the root element is not checked. The
// node is returned as a local, so classes that hold unique_ptr members and cannot be copied still
// work.
template <class T>
T Read(const std::string& text) {
    T node;
    ParseFromString(text, node);
    return node;
}

TEST(SrvmsgAccount, OptionalPartsAndLists) {
    const auto created = Read<srvmsg::CreateAccountResponse>(
        "<CreateAccountResponse><SuggestedName>a1</SuggestedName><SuggestedName>a2</SuggestedName>"
        "<SuggestedName>a3</SuggestedName></CreateAccountResponse>");
    // A missing optional element leaves no value, while the repeated SuggestedName elements
    // collect into the list in document order.
    EXPECT_FALSE(created.ClientGUID.has_value());
    EXPECT_EQ(created.SuggestedName, (std::vector<std::string>{"a1", "a2", "a3"}));

    srvmsg::ClientLogin login;
    // A null pointer and an unset optional are both left out of the text altogether.
    EXPECT_EQ(SerializeToString(login).find("ComponentStats"), std::string::npos);
    EXPECT_EQ(SerializeToString(login).find("ClientGUID"), std::string::npos);
    login.ComponentStats = std::make_unique<srvmsg::ComponentStats>();
    // Once the object exists, its element is written even though its list is empty. The search
    // text also fixes its place as the last child, after ProductCodeORGUID, whose empty string is
    // written as a pair of tags.
    EXPECT_NE(SerializeToString(login).find(
                  "<ProductCodeORGUID></ProductCodeORGUID><ComponentStats/></ClientLogin>"),
              std::string::npos);

    const auto response = Read<srvmsg::ClientLoginResponse>(
        "<ClientLoginResponse><ClientGUID>G</ClientGUID><RouterHostname>r</RouterHostname>"
        "<RouterPort>80</RouterPort><IsFirewalled>TRUE</IsFirewalled></ClientLoginResponse>");
    // The comparison with "true" is case-sensitive, so "TRUE" reads as false and raises no error.
    EXPECT_FALSE(response.IsFirewalled);
    EXPECT_TRUE(response.Action.empty());

    EXPECT_EQ(SerializeToString(srvmsg::PurgeActions()), Doc("<PurgeActions/>"));
}

// Four is the minimum width, not a limit: shorter numbers are padded with zeros, and 12345 keeps
// all five digits.
TEST(SrvmsgAccount, SpeedCodeHasAtLeastFourDigits) {
    EXPECT_EQ(srvmsg::FormatSpeedCode(0), "0000");
    EXPECT_EQ(srvmsg::FormatSpeedCode(56), "0056");
    EXPECT_EQ(srvmsg::FormatSpeedCode(12345), "12345");
}

TEST(SrvmsgRoster, NestedListsBelongToTheirGroup) {
    const auto roster = Read<srvmsg::GetPrePopulatedRosterResponse>(
        "<GetPrePopulatedRosterResponse><RosterItem><Name>g1</Name>"
        "<RosterSubItem><Name>a</Name><IsDefault>1</IsDefault><ImageType/><ImageData/></RosterSubItem>"
        "<RosterSubItem><Name>b</Name><IsDefault>true</IsDefault><ImageType/><ImageData/></RosterSubItem>"
        "<RosterSubItem><Name>c</Name><IsDefault/><ImageType/><ImageData/></RosterSubItem></RosterItem>"
        "<RosterItem><Name>g2</Name></RosterItem></GetPrePopulatedRosterResponse>");
    // Each group takes only its own direct children. The three sub-items stay with g1, g2 gets
    // none, and the Name elements of the sub-items do not disturb the Name of their group.
    ASSERT_EQ(roster.RosterItem.size(), 2u);
    ASSERT_EQ(roster.RosterItem[0].RosterSubItem.size(), 3u);
    EXPECT_TRUE(roster.RosterItem[1].RosterSubItem.empty());
    EXPECT_FALSE(roster.RosterItem[0].RosterSubItem[0].IsDefault);  // "1" is not "true"
    EXPECT_TRUE(roster.RosterItem[0].RosterSubItem[1].IsDefault);

    srvmsg::FindPeer find;
    find.SearchText = "ann";
    find.SearchCode = srvmsg::kSearchByNameOrBio;
    // Plain booleans are always written, here as false, unlike optional ones, which are left out
    // when unset. The search constant comes out as the text 0005.
    EXPECT_EQ(SerializeToString(find),
              Doc("<FindPeer><SearchText>ann</SearchText><SearchCode>0005</SearchCode>"
                  "<OnlineOnly>false</OnlineOnly><PublicOnly>false</PublicOnly></FindPeer>"));
    EXPECT_TRUE(Read<srvmsg::FindPeerResponse>("<FindPeerResponse/>").Peer.empty());

    const auto stats = Read<srvmsg::GetServerStatsResponse>(
        "<GetServerStatsResponse><NumberOfClients>12x</NumberOfClients><TotalFilesSharedPublicly/>"
        "<TotalBytesSharedPublicly>5000000000</TotalBytesSharedPublicly><PingDateTime/><PongDateTime/>"
        "</GetServerStatsResponse>");
    // Reading a number stops at the first character that is not a digit, so "12x" gives 12, and an
    // empty element gives 0. Neither is an error.
    EXPECT_EQ(stats.NumberOfClients, 12);
    EXPECT_EQ(stats.TotalFilesSharedPublicly, 0);
    // 5000000000 is more than an int can hold, so the result is the largest int, 2147483647.
    EXPECT_EQ(stats.TotalBytesSharedPublicly, INT_MAX);  // clamped, never undefined
}

TEST(SrvmsgNetwork, IdentityListsAndRelayData) {
    srvmsg::GetPeerNetworkIdentity ask;
    // An empty list leaves no trace, not even a wrapper element, because its entries are written
    // directly under the parent.
    EXPECT_EQ(SerializeToString(ask), Doc("<GetPeerNetworkIdentity/>"));
    // Deliberately out of alphabetical order: the list must be written as given.
    ask.PeerGUID = {"C", "A", "B"};
    EXPECT_EQ(SerializeToString(ask),
              Doc("<GetPeerNetworkIdentity><PeerGUID>C</PeerGUID><PeerGUID>A</PeerGUID><PeerGUID>B</PeerGUID>"
                  "</GetPeerNetworkIdentity>"));

    // A relayed peer envelope is text inside Data, escaped on the way out and unchanged on the
    // way back; the signed body inside keeps its CR LF.
    srvmsg::Message inner;
    inner.request = std::make_unique<srvmsg::Request>();
    inner.request->ClaimCoupon = std::make_unique<srvmsg::ClaimCoupon>();
    inner.request->ClaimCoupon->Coupon = "a\r\nb & <c>";
    srvmsg::ClientRelay relay;
    relay.PeerGUID = "G2";
    // Data takes the whole serialized document, including its declaration, as one string.
    relay.Data = SerializeToString(inner);
    const std::string text = SerializeToString(relay);
    EXPECT_EQ(text.find("PeerMachineGUID"), std::string::npos);
    // The tag may not appear as such, since its "<" has to be escaped inside Data. The coupon's
    // "&" is escaped twice on the way: "&amp;" in the inner document becomes "&amp;amp;" in the
    // relay text.
    EXPECT_EQ(text.find("<message>"), std::string::npos);
    const auto back = Read<srvmsg::ClientRelay>(text);
    EXPECT_EQ(back.Data, relay.Data);
    EXPECT_FALSE(back.PeerMachineGUID.has_value());
    srvmsg::Message innerBack;
    ParseFromString(back.Data, innerBack);
    // Takes off the second level of escaping. The CR LF arrives only if both the inner and the
    // outer writing have protected the carriage return.
    EXPECT_EQ(innerBack.request->ClaimCoupon->Coupon, "a\r\nb & <c>");
}

TEST(SrvmsgPublic, SparseFilesOptionalBooleansAndRanking) {
    srvmsg::SharedFile file;
    file.UpdateType = "0001";
    file.FileGUID = "F1";
    // Only the two fields that were set are written; the others of this class are optional and
    // vanish when unset.
    EXPECT_EQ(SerializeToString(file),
              Doc("<SharedFile><UpdateType>0001</UpdateType><FileGUID>F1</FileGUID></SharedFile>"));
    const auto can = Read<srvmsg::SharedFile>(
        "<SharedFile><UpdateType/><FileGUID/><CanDownload>true</CanDownload></SharedFile>");
    EXPECT_EQ(can.CanDownload, std::optional<bool>(true));
    // EXPECT_FALSE on an optional asks whether it holds a value, not what the value is. An absent
    // element must give no value, which is different from a stored false.
    EXPECT_FALSE(Read<srvmsg::SharedFile>("<SharedFile><UpdateType/><FileGUID/></SharedFile>").CanDownload);

    srvmsg::PublicSearch search;
    search.TextSearch = std::make_unique<srvmsg::TextSearch>();
    search.TextSearch->Text = "bus";
    search.TextSearch->ContentType = "0001";
    search.SearchVersion = "0001";
    search.RatingFlag = "0001";
    // TypeMap was never set but is a plain string, so it appears empty, and IsFirewalled appears
    // as false.
    EXPECT_EQ(
        SerializeToString(search),
        Doc("<PublicSearch><TextSearch><Text>bus</Text><ContentType>0001</ContentType><TypeMap></TypeMap>"
            "</TextSearch><SearchVersion>0001</SearchVersion><IsFirewalled>false</IsFirewalled>"
            "<RatingFlag>0001</RatingFlag></PublicSearch>"));

    // Left without its closing tag so that each use below can add a Ranking or close the element
    // at once. The two AlbumDescription elements stand apart, with other fields between them.
    const std::string hit =
        "<SearchResult><PeerGUID/><Username/><Alias/><PeerMachineGUID/><ExternalIPAddress/><ExternalPort/>"
        "<InternalIPAddress/><InternalPort/><RouterHostname/><RouterPort/><IsFirewalled/>"
        "<AlbumDescription>one</AlbumDescription><FileGUID/><Name/><MD5/><ContentTypeFlag/><TypeMap/>"
        "<RatingFlag/><FileDescription/><CanDownload/><AlbumDescription>two</AlbumDescription>";
    const auto unranked = Read<srvmsg::SearchResult>(hit + "</SearchResult>");
    EXPECT_FALSE(unranked.Ranking.has_value());
    // Entries of a list need not be neighbours; they are collected in document order wherever they
    // stand among the children.
    EXPECT_EQ(unranked.AlbumDescription, (std::vector<std::string>{"one", "two"}));
    // 0.75 has an exact binary form, so comparing for equality is reliable here.
    EXPECT_EQ(Read<srvmsg::SearchResult>(hit + "<Ranking>0.750000</Ranking></SearchResult>").Ranking,
              std::optional<double>(0.75));
}

TEST(SrvmsgUpload, SizesInquiriesAndSessions) {
    const auto capacity = Read<srvmsg::GetUploadCapacityResponse>(
        "<GetUploadCapacityResponse><PrivateAlbumsUsed/><PrivateAlbumsRemaining/><PublicAlbumsUsed/>"
        "<PublicAlbumsRemaining/><AllowedImagesPerAlbum/><NumDaysHosted/><MaxPreviewRes/>"
        "</GetUploadCapacityResponse>");
    // There are three states to keep apart: MaxPreviewRes is present but empty, so it is an object
    // whose Size is null, while DesiredThumbnailRes is absent and is itself null.
    ASSERT_NE(capacity.MaxPreviewRes, nullptr);
    EXPECT_EQ(capacity.MaxPreviewRes->Size, nullptr);
    EXPECT_EQ(capacity.DesiredThumbnailRes, nullptr);
    // Writing keeps that difference, but the text is not identical to the input: the empty
    // NumDaysHosted was read as 0 and is now written as "0".
    EXPECT_NE(SerializeToString(capacity).find("<NumDaysHosted>0</NumDaysHosted><MaxPreviewRes/>"
                                               "</GetUploadCapacityResponse>"),
              std::string::npos);

    const auto inquiry = srvmsg::MakeUploadInquiry({{"F1", "p1", "t1"}, {"F2", "p2", "t2"}}, true);
    std::vector<std::string> ids;
    for (const auto& file : inquiry.UploadInquiryFile)
        ids.push_back(file.ID + "/" + file.FileGUID + "/" + file.MD5);
    EXPECT_EQ(ids, (std::vector<std::string>{"I0/F1/p1", "T0/F1/t1", "I1/F2/p2", "T1/F2/t2"}));
    // Without the flag the T entry is dropped, so one file gives one entry.
    EXPECT_EQ(srvmsg::MakeUploadInquiry({{"F1", "p1", "t1"}}, false).UploadInquiryFile.size(), 1u);

    EXPECT_EQ(Read<srvmsg::UploadInquiryResponse>("<UploadInquiryResponse/>").RequiredFiles, nullptr);
    const auto empty = Read<srvmsg::UploadInquiryResponse>(
        "<UploadInquiryResponse><RequiredFiles/>"
        "</UploadInquiryResponse>");
    // An empty RequiredFiles is an object with an empty list, while a missing one is a null
    // pointer, as checked just above. Code that reads the answer must test the pointer first.
    ASSERT_NE(empty.RequiredFiles, nullptr);
    EXPECT_TRUE(empty.RequiredFiles->ID.empty());
    EXPECT_EQ(SerializeToString(srvmsg::UploadSessionStart()), Doc("<UploadSessionStart/>"));
}

TEST(SrvmsgInvite, ReceiversAndRenditions) {
    srvmsg::InviteUpload upload;
    for (const char* mail : {"a@example.org", "b@example.org"}) {
        auto& receiver = upload.InviteReceiverList.emplace_back();
        receiver.Email = mail;
        // Takes the first letter of the address, so the coupons are C-a and C-b and each can be
        // matched to its receiver.
        receiver.Coupon = std::string("C-") + mail[0];
    }
    auto& picture = upload.InviteContentList.emplace_back();
    picture.GUID = "F1";
    picture.MediaType = "0001";
    picture.Preview = std::make_unique<srvmsg::ImageDetails>();
    picture.Preview->Token = "I0";
    // Despite its name, InviteReceiverList is the element of a single receiver and is repeated for
    // each one, with no element around them. The Preview shows its Token only, since its other
    // optional parts are unset, and the null Thumbnail is left out.
    EXPECT_EQ(SerializeToString(upload),
              Doc("<InviteUpload><InviteReceiverList><Email>a@example.org</Email><Coupon>C-a</Coupon>"
                  "</InviteReceiverList><InviteReceiverList><Email>b@example.org</Email><Coupon>C-b</Coupon>"
                  "</InviteReceiverList><PersonalMessage></PersonalMessage><InviteType></InviteType>"
                  "<InviteCoupon></InviteCoupon><InviteContentList><GUID>F1</GUID><Name></Name>"
                  "<Description></Description><MediaType>0001</MediaType><Preview><Token>I0</Token></Preview>"
                  "</InviteContentList></InviteUpload>"));

    const auto back = Read<srvmsg::InviteContentList>(
        "<InviteContentList><GUID/><Name/><Description/><MediaType/><Preview/></InviteContentList>");
    // The empty Preview creates an object in which nothing is set; the missing Thumbnail creates
    // none.
    ASSERT_NE(back.Preview, nullptr);
    EXPECT_FALSE(back.Preview->MD5.has_value());
    EXPECT_FALSE(back.Preview->Token.has_value());
    EXPECT_EQ(back.Thumbnail, nullptr);
}

TEST(SrvmsgProfile, BuildersFollowTheSettings) {
    EXPECT_EQ(SerializeToString(srvmsg::MakeGetPeerProfile("G1")),
              Doc("<GetPeerProfile><PeerGUID>G1</PeerGUID><FieldList><Field>Name</Field><Field>City</Field>"
                  "<Field>Country</Field><Field>Birthdate</Field><Field>Gender</Field><Field>Bio</Field>"
                  "<Field>Email</Field><Field>Website</Field></FieldList></GetPeerProfile>"));

    srvmsg::ProfileSettings settings;
    settings.UserFullName = "Ann Smith";
    // Text settings that are empty still send an empty Value, but an unset birthday or gender
    // sends a Field with no Value at all. These two come last, unlike in the request above, which
    // puts them at positions 6 and 7 of this list, counted from 0.
    EXPECT_EQ(SerializeToString(srvmsg::MakeSetProfile(settings)),
              Doc("<SetProfile><SetProfileValue><Field>Name</Field><Value>Ann Smith</Value></SetProfileValue>"
                  "<SetProfileValue><Field>City</Field><Value></Value></SetProfileValue>"
                  "<SetProfileValue><Field>Country</Field><Value></Value></SetProfileValue>"
                  "<SetProfileValue><Field>Bio</Field><Value></Value></SetProfileValue>"
                  "<SetProfileValue><Field>Email</Field><Value></Value></SetProfileValue>"
                  "<SetProfileValue><Field>Website</Field><Value></Value></SetProfileValue>"
                  "<SetProfileValue><Field>Birthdate</Field></SetProfileValue>"
                  "<SetProfileValue><Field>Gender</Field></SetProfileValue></SetProfile>"));

    const std::pair<int, std::optional<std::string>> genders[] = {
        {1, "F"}, {2, "M"}, {0, std::nullopt}, {3, std::nullopt}};
    // Only codes 1 and 2 have a letter; 0 and the out-of-range 3 both leave the Value out. The
    // settings object is reused, so each pass overwrites the gender of the one before.
    for (const auto& [code, text] : genders) {
        settings.UserGender = code;
        EXPECT_EQ(srvmsg::MakeSetProfile(settings).SetProfileValue[7].Value, text) << code;
    }
    settings.UserBirthday = srvmsg::ProfileSettings::Birthday{1980, 2, 29, 7, 5, 9};
    // Every part is padded to its full width: month 2 becomes 02 and the time 7, 5, 9 becomes
    // 07:05:09, with one space between date and time.
    EXPECT_EQ(srvmsg::MakeSetProfile(settings).SetProfileValue[6].Value, "19800229 07:05:09");

    EXPECT_EQ(SerializeToString(srvmsg::MakeSetAvatar(false)),
              Doc("<SetAvatar><AvatarUploadInfo><Id>0</Id></AvatarUploadInfo></SetAvatar>"));
    // With true the single entry also carries an upload token, "0"; with false, as above, the
    // entry has just its Id.
    EXPECT_EQ(srvmsg::MakeSetAvatar(true).AvatarUploadInfo[0].UploadToken, "0");
    EXPECT_TRUE(Read<srvmsg::GetPeerAvatarListResponse>("<GetPeerAvatarListResponse/>").PeerAvatar.empty());
    EXPECT_FALSE(Read<srvmsg::SetAvatarResponse>("<SetAvatarResponse/>").UploadSessionTicket.has_value());
}

}  // namespace
