// Every class of the peer messages and the package, filled with distinct values, written, read
// back and written again: the two texts must match, and the root element must carry the
// class's element name as typed here.
#include <gtest/gtest.h>

#include <string>

#include "messages/package_document.h"
#include "messages/peermsg_envelope.h"
#include "messages/peermsg_test_support.h"

namespace {

using namespace peermsg;
using testpeer::kGuidA;
using testpeer::kGuidB;
using testpeer::kGuidC;
using testpeer::kGuidD;

// The argument n selects one of two records that differ in every field, so a list of both shows a
// lost, repeated or swapped entry. With n = 1 the offsets are 3 and -4, with n = 2 they are 6 and
// -8; the negative one checks that the sign survives.
void Fill(RequestImageInfo& x, int n = 1) {
    x.FileGUID = n == 1 ? kGuidA : kGuidB;
    x.ResX = 100 * n;
    x.ResY = 75 * n;
    x.StartOffset = 3 * n;
    x.EndOffset = -4 * n;
    x.Token = "token " + std::to_string(n);
}
// Each emplace_back returns a reference to the new element, which is filled before the next call.
// Keeping that reference across a second emplace_back would be wrong, since the vector may move
// its elements.
void Fill(RequestImage& x) {
    Fill(x.RequestImageInfo.emplace_back(), 1);
    Fill(x.RequestImageInfo.emplace_back(), 2);
}
void Fill(SoapImageAttachmentDescriptor& x) {
    x.ClientGUID = kGuidA;
    x.PeerGUID = kGuidB;
    x.FileGUID = kGuidC;
    // The largest value of a signed 32-bit integer, so a reader that narrows or clamps too early
    // changes the second text.
    x.Size = 2147483647;
    x.StartOffset = 1;
    x.EndOffset = 2;
    x.ResX = 3;
    x.ResY = 4;
    x.Signature = "sig+/=";
    // Codes keep their leading zeros only if they are handled as text; read as a number, "0001"
    // would come back as "1" and the texts would differ.
    x.SignatureType = "0001";
    x.Status = "0000";
    x.Token = "t";
}
void Fill(SendChatMessage& x) {
    // Holds what a text node can easily lose: markup characters, quotes, a three-byte UTF-8
    // character (the euro sign) and a CR LF. An XML reader turns a bare CR LF into LF, so the
    // carriage return has to be written in a form that survives parsing.
    x.Message = "line one\r\nline <two> & \"three\" \xE2\x82\xAC";
}
void Fill(SendChatInvite& x) {
    x.ContentType = "0009";
    x.ContentName = "Sunset.jpg";
    x.ContentGUID = kGuidA;
    x.ContentData = "data";
    x.ContentRating = "0002";
    x.ContentContainerGUID = kGuidB;
}
void Fill(OnlineStatusUpdate& x) {
    x.StatusCode = "0004";
}
void Fill(GetOnlineStatusResponse& x) {
    x.StatusCode = "0002";
}
void Fill(InformPeerType& x) {
    x.Type = "0003";
}
void Fill(InformPeerTypeResponse& x) {
    // True, because a reader that dropped the element and left the flag false would otherwise go
    // unnoticed.
    x.HasPrivateAccess = true;
}
void Fill(AlbumInfo& x, int n = 1) {
    x.AlbumGUID = n == 1 ? kGuidC : kGuidD;
    x.Name = "album " + std::to_string(n);
    x.Description = "desc";
    x.Rating = "0001";
    x.Type = "0010";
    x.FileCount = 7 * n;
    x.ModifiedDate = "20040101 00:00:00";
    x.Password = "pw";
    x.ViewType = "0002";
    x.ImageTypesMap = "map";
}
// Within one record the small numbers are different multiples of n: for n = 2 Size is 2, ResX 4,
// ResY 6, ColorDepth 8, Price 10 and CurrencyDecimals 12. A value read into the wrong one of these
// fields therefore shows up in the second text.
void Fill(FileInfo& x, int n = 1) {
    x.FileGUID = n == 1 ? kGuidA : kGuidD;
    x.Name = "file " + std::to_string(n);
    x.Size = 1 * n;
    x.DateTime = "dt";
    x.Type = "0001";
    x.ResX = 2 * n;
    x.ResY = 3 * n;
    x.MD5 = "md5";
    x.Rating = "r";
    x.ColorDepth = 4 * n;
    x.ContentTypeFlag = "ct";
    x.TypeMap = "tm";
    x.CategoryMap = "cm";
    x.CurrencyFlag = "cf";
    x.Price = 5 * n;
    x.CurrencyDecimals = 6 * n;
    x.RightsFlag = "rf";
    x.Rotation = 270;
    x.Description = "d";
    x.OwnerComment = "oc";
    x.OwnerRating = -8;
    x.CanDownload = true;
}
void Fill(GetFileInfo& x) {
    // A list of bare identifiers, not of records. Two entries are the least that can show a change
    // of order.
    x.FileGUID = {kGuidA, kGuidB};
}
void Fill(GetFileInfoResponse& x) {
    Fill(x.FileInfo.emplace_back(), 1);
    Fill(x.FileInfo.emplace_back(), 2);
}
void Fill(GetAlbumInfoListResponse& x) {
    Fill(x.AlbumInfo.emplace_back(), 1);
    Fill(x.AlbumInfo.emplace_back(), 2);
}
void Fill(GetAlbumFileList& x) {
    x.AlbumGUID = kGuidC;
}
void Fill(GetAlbumFileListResponse& x) {
    x.AlbumGUID = kGuidC;
    x.FileGUID = {kGuidA, kGuidB, kGuidD};
}
void Fill(GetAlbumFileInfoList& x) {
    x.AlbumGUID = kGuidD;
}
void Fill(GetAlbumFileInfoListResponse& x) {
    x.AlbumGUID = kGuidD;
    // One record only, and the second variant, so a list of length one is covered as well.
    Fill(x.FileInfo.emplace_back(), 2);
}
void Fill(UserAction& x, int n = 1) {
    x.ContentType = "0001";
    x.ContentGUID = n == 1 ? kGuidB : kGuidC;
    x.ContentName = "name " + std::to_string(n);
    x.ActionCode = "0002";
    x.UserName = "user";
    x.Alias = "alias";
}
void Fill(NotifyUserAction& x) {
    Fill(x.UserAction.emplace_back(), 1);
    Fill(x.UserAction.emplace_back(), 2);
}
void Fill(ContactAction& x) {
    x.ActionType = "0001";
    x.UserName = "user";
    x.Alias = "alias";
}
void Fill(NotifyContactAction& x) {
    Fill(x.ContactAction.emplace_back());
}
void Fill(peermsg::ClaimCoupon& x) {
    x.Coupon = "coupon";
    x.UserName = "user";
    x.Alias = "alias";
    x.ClaimCode = "0002";
}
void Fill(peermsg::ClaimCouponResponse& x) {
    x.PermissionChanged = true;
}
void Fill(SendComment& x) {
    x.CommentGUID = kGuidA;
    x.FromUserName = "from";
    x.FromAlias = "From";
    x.ToFilename = "to.jpg";
    x.ToFileGuid = kGuidB;
    x.Message = "comment";
}
void Fill(peermsg::Error& x) {
    x.ErrorCode = 1005;
    x.ErrorContext = kGuidA;
    x.ErrorDescription = "described";
}
void Fill(ACK& x) {
    x.ACKCode = 1;
    Fill(x.Error.emplace_back());
    // The second entry goes through the AddError helper, not through Fill, so the helper's result
    // has to survive the round trip too.
    x.AddError(1007, "");
}

// These overloads are defined after Set but used by it, so they must be declared here. A template
// finds functions of this unnamed namespace only if they are declared before it;
// argument-dependent lookup searches the namespaces of the message types instead. Without a
// declaration the test inside Set would quietly be false and the slot would stay unfilled, with no
// compile error.
void Fill(Request& x);
void Fill(Response& x);
void Fill(mxml::Sender& x);
void Fill(mxml::InviteContentContainer& x);

// Puts a filled object into a slot (the fill functions it uses are all declared above).
template <class T>
void Set(std::unique_ptr<T>& slot) {
    slot = std::make_unique<T>();
    // The condition is decided at compile time. A class with no Fill overload, such as
    // AlbumUpdate, stays as constructed, and the slot is still non-null, so its element is
    // written.
    if constexpr (requires(T & t) { Fill(t); }) Fill(*slot);
}

// The slots are listed by hand. One that is forgotten here stays null, and the round trip still
// passes without having tried it, so a new slot needs a line here.
void Fill(Request& x) {
    Set(x.SendImage);
    Set(x.RequestImage);
    Set(x.ProfileChangeNotify);
    Set(x.SendChatMessage);
    Set(x.SendChatInvite);
    Set(x.NotifyPendingChatMessage);
    Set(x.GetFileInfo);
    Set(x.GetAlbumInfoList);
    Set(x.GetAlbumFileList);
    Set(x.GetAlbumFileInfoList);
    Set(x.OnlineStatusUpdate);
    Set(x.AlbumUpdate);
    Set(x.PermissionUpdate);
    Set(x.InformPeerType);
    Set(x.GetOnlineStatus);
    Set(x.FetchPendingActions);
    Set(x.NotifyUserAction);
    Set(x.NotifyContactAction);
    Set(x.ClaimCoupon);
    Set(x.SendComment);
}
// Answers without a Fill overload, such as SendImageResponse, go in as constructed. For them the
// round trip checks that mere presence is kept.
void Fill(Response& x) {
    Set(x.SendImageResponse);
    Set(x.SendChatMessageResponse);
    Set(x.SendChatInviteResponse);
    Set(x.NotifyPendingChatMessageResponse);
    Set(x.RequestImageResponse);
    Set(x.ProfileChangeNotifyResponse);
    Set(x.GetFileInfoResponse);
    Set(x.GetAlbumFileInfoListResponse);
    Set(x.GetAlbumInfoListResponse);
    Set(x.GetAlbumFileListResponse);
    Set(x.OnlineStatusUpdateResponse);
    Set(x.AlbumUpdateResponse);
    Set(x.PermissionUpdateResponse);
    Set(x.MessageRelayedResponse);
    Set(x.InformPeerTypeResponse);
    Set(x.GetOnlineStatusResponse);
    Set(x.FetchPendingActionsResponse);
    Set(x.NotifyUserActionResponse);
    Set(x.NotifyContactActionResponse);
    Set(x.ClaimCouponResponse);
    Set(x.SendCommentResponse);
    Set(x.ACK);
}
void Fill(Message& x) {
    Set(x.request);
    Set(x.response);
}

void Fill(mxml::Sender& x) {
    x.ClientGUID = kGuidA;
    x.MachineGUID = kGuidB;
    x.Username = "ann";
    x.Alias = "Ann";
    x.ProfileName = "profile";
}
void Fill(mxml::InviteContentContainer& x) {
    x.GUID = kGuidC;
    x.Name = "album";
    x.Type = "0003";
    x.Rating = "0001";
}
void Fill(mxml::EmailInvite& x, int n = 1) {
    x.InviteType = "0001";
    x.InviteMessage = "message " + std::to_string(n);
    // Only the first invite gets the two nested objects. The second leaves both pointers null, so
    // a package with both invites covers the present and the absent case in one document.
    if (n == 1) {
        Set(x.Sender);
        Set(x.InviteContentContainer);
    }
    x.ServerCoupon = "server";
    x.ClientCoupon = "client";
    // The ampersand in the query has to be escaped on writing and restored on reading.
    x.WebPresenceURL = "https://example.com/?a=1&b=2";
    x.DateTime = "20040101 00:00:00";
    x.version = "1.0";
}
void Fill(mxml::TarvoPackage& x) {
    Fill(x.EmailInvite.emplace_back(), 1);
    Fill(x.EmailInvite.emplace_back(), 2);
}

// Relies on the root element following the declaration directly: start skips the declaration and
// the "<". The name ends at a space (attributes follow), a "/" (empty element) or a ">", so
// "<SendImage/>" and "<SendImage>" both give "SendImage". A text shorter than start makes substr
// throw.
std::string RootName(const std::string& text) {
    const std::size_t start = testxml::kDeclaration.size() + 1;
    const std::size_t end = text.find_first_of(" />", start);
    return text.substr(start, end - start);
}

// Compares texts, not objects, so the message classes need no equality operator. The limit of this
// method is that a field which is neither written nor read leaves both texts equal; only the
// golden texts and the searches for fragments can show that.
template <class T>
void Check(const std::string& elementName) {
    SCOPED_TRACE(elementName);
    T original;
    // The same compile-time choice as in Set. All overloads stand above this template, so each of
    // them is found.
    if constexpr (requires(T & t) { Fill(t); }) Fill(original);
    const std::string text = SerializeToString(original);
    EXPECT_EQ(RootName(text), elementName);
    T back;
    std::string err;
    // A failed ASSERT returns from this function only. The calls for the other classes still run,
    // and the trace tells which class failed.
    ASSERT_TRUE(ParseFromString(text, back, &err)) << err;
    EXPECT_EQ(SerializeToString(back), text);
}

// A new message class has to be added by hand, with its element name spelled out and not derived
// from the type.
TEST(PeerRoundTrip, EveryClass) {
    // Pictures.
    Check<SendImage>("SendImage");
    Check<SendImageResponse>("SendImageResponse");
    Check<RequestImageInfo>("RequestImageInfo");
    Check<RequestImage>("RequestImage");
    Check<RequestImageResponse>("RequestImageResponse");
    Check<SoapImageAttachmentDescriptor>("SoapImageAttachmentDescriptor");
    // Chat, presence, relationship.
    Check<ProfileChangeNotify>("ProfileChangeNotify");
    Check<ProfileChangeNotifyResponse>("ProfileChangeNotifyResponse");
    Check<SendChatMessage>("SendChatMessage");
    Check<SendChatMessageResponse>("SendChatMessageResponse");
    Check<SendChatInvite>("SendChatInvite");
    Check<SendChatInviteResponse>("SendChatInviteResponse");
    Check<NotifyPendingChatMessage>("NotifyPendingChatMessage");
    Check<NotifyPendingChatMessageResponse>("NotifyPendingChatMessageResponse");
    Check<OnlineStatusUpdate>("OnlineStatusUpdate");
    Check<OnlineStatusUpdateResponse>("OnlineStatusUpdateResponse");
    Check<PermissionUpdate>("PermissionUpdate");
    Check<PermissionUpdateResponse>("PermissionUpdateResponse");
    Check<InformPeerType>("InformPeerType");
    Check<InformPeerTypeResponse>("InformPeerTypeResponse");
    Check<GetOnlineStatus>("GetOnlineStatus");
    Check<GetOnlineStatusResponse>("GetOnlineStatusResponse");
    // Albums and files.
    Check<AlbumInfo>("AlbumInfo");
    Check<FileInfo>("FileInfo");
    Check<GetFileInfo>("GetFileInfo");
    Check<GetFileInfoResponse>("GetFileInfoResponse");
    Check<GetAlbumInfoList>("GetAlbumInfoList");
    Check<GetAlbumInfoListResponse>("GetAlbumInfoListResponse");
    Check<GetAlbumFileList>("GetAlbumFileList");
    Check<GetAlbumFileListResponse>("GetAlbumFileListResponse");
    Check<GetAlbumFileInfoList>("GetAlbumFileInfoList");
    Check<GetAlbumFileInfoListResponse>("GetAlbumFileInfoListResponse");
    Check<AlbumUpdate>("AlbumUpdate");
    Check<AlbumUpdateResponse>("AlbumUpdateResponse");
    // Actions, coupons, comments.
    Check<FetchPendingActions>("FetchPendingActions");
    Check<FetchPendingActionsResponse>("FetchPendingActionsResponse");
    Check<UserAction>("UserAction");
    Check<NotifyUserAction>("NotifyUserAction");
    Check<NotifyUserActionResponse>("NotifyUserActionResponse");
    Check<ContactAction>("ContactAction");
    Check<NotifyContactAction>("NotifyContactAction");
    Check<NotifyContactActionResponse>("NotifyContactActionResponse");
    Check<peermsg::ClaimCoupon>("ClaimCoupon");
    Check<peermsg::ClaimCouponResponse>("ClaimCouponResponse");
    Check<SendComment>("SendComment");
    Check<SendCommentResponse>("SendCommentResponse");
    // Envelope.
    Check<peermsg::Error>("Error");
    Check<ACK>("ACK");
    Check<MessageRelayedResponse>("MessageRelayedResponse");
    // The three envelope elements are written in lower case although their types are not.
    Check<Request>("request");
    Check<Response>("response");
    Check<Message>("message");
    // Package.
    Check<mxml::Sender>("Sender");
    Check<mxml::InviteContentContainer>("InviteContentContainer");
    Check<mxml::EmailInvite>("EmailInvite");
    Check<mxml::TarvoPackage>("TarvoPackage");

    // The containers were checked filled, records and all.
    Message full;
    Fill(full);
    const std::string text = SerializeToString(full);
    // Each fragment joins a parent to the start of its first child, so it is found only if the
    // slot was set, its Fill really ran and the fields came out in this order. An unfilled
    // SendChatInvite, for example, would not contain "0009" and would fail here, while the round
    // trip above would still pass.
    for (const char* part :
         {"<SendChatInvite><ContentType>0009</ContentType>", "<RequestImage><RequestImageInfo><FileGUID>",
          "<GetFileInfoResponse><FileInfo>", "<ACK><ACKCode>1</ACKCode><Error><ErrorCode>1005</ErrorCode>"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part;
    }
    mxml::TarvoPackage package;
    Fill(package);
    // Only the first invite carries a Sender, so this match comes from that one and proves that
    // the nested object was filled.
    EXPECT_NE(SerializeToString(package).find("<Sender><ClientGUID>"), std::string::npos);
}

}  // namespace
