/*
 * Maps the peer envelope to and from XML and builds the two standard replies. Message leads to the
 * request and response containers, and each container to its message slots, through nested field
 * lists. Both replies start in ReplyWithAck, so each has a response container and an
 * acknowledgement; a failure reply then gains its one error through AddError.
 */
#include "messages/peermsg_envelope.h"

#include "messages/xml_fields.h"

namespace peermsg {

TARVO_XML_FIELDS(Error) {
    v(u"ErrorCode", ErrorCode);
    v(u"ErrorContext", ErrorContext);
    v(u"ErrorDescription", ErrorDescription);
}

// Leaves ACKCode alone, so a reply from MakeSuccessReply can list refused items and still carry
// code 0. The type is written peermsg::Error because inside ACK the member Error hides it. The
// reference must not be kept past this call, as a later append may move the vector's elements.
void ACK::AddError(int code, std::string context, std::optional<std::string> description) {
    peermsg::Error& error = Error.emplace_back();
    error.ErrorCode = code;
    error.ErrorContext = std::move(context);
    error.ErrorDescription = std::move(description);
}

TARVO_XML_FIELDS(ACK) {
    v(u"ACKCode", ACKCode);
    v(u"Error", Error);
}

TARVO_XML_FIELDS(MessageRelayedResponse) {}

// Line order is the wire order, and the request number in a message's header comment is its
// position here: GetFileInfo is 7, GetAlbumFileInfoList is 10.
TARVO_XML_FIELDS(Request) {
    v(u"SendImage", SendImage);
    v(u"RequestImage", RequestImage);
    v(u"ProfileChangeNotify", ProfileChangeNotify);
    v(u"SendChatMessage", SendChatMessage);
    v(u"SendChatInvite", SendChatInvite);
    v(u"NotifyPendingChatMessage", NotifyPendingChatMessage);
    v(u"GetFileInfo", GetFileInfo);
    v(u"GetAlbumInfoList", GetAlbumInfoList);
    v(u"GetAlbumFileList", GetAlbumFileList);
    v(u"GetAlbumFileInfoList", GetAlbumFileInfoList);
    v(u"OnlineStatusUpdate", OnlineStatusUpdate);
    v(u"AlbumUpdate", AlbumUpdate);
    v(u"PermissionUpdate", PermissionUpdate);
    v(u"InformPeerType", InformPeerType);
    v(u"GetOnlineStatus", GetOnlineStatus);
    v(u"FetchPendingActions", FetchPendingActions);
    v(u"NotifyUserAction", NotifyUserAction);
    v(u"NotifyContactAction", NotifyContactAction);
    v(u"ClaimCoupon", ClaimCoupon);
    v(u"SendComment", SendComment);
}

// Positions do not follow the request side: GetAlbumFileInfoListResponse is 8 although its request
// is 10. Moving a line changes the format.
TARVO_XML_FIELDS(Response) {
    v(u"SendImageResponse", SendImageResponse);
    v(u"SendChatMessageResponse", SendChatMessageResponse);
    v(u"SendChatInviteResponse", SendChatInviteResponse);
    v(u"NotifyPendingChatMessageResponse", NotifyPendingChatMessageResponse);
    v(u"RequestImageResponse", RequestImageResponse);
    v(u"ProfileChangeNotifyResponse", ProfileChangeNotifyResponse);
    v(u"GetFileInfoResponse", GetFileInfoResponse);
    v(u"GetAlbumFileInfoListResponse", GetAlbumFileInfoListResponse);
    v(u"GetAlbumInfoListResponse", GetAlbumInfoListResponse);
    v(u"GetAlbumFileListResponse", GetAlbumFileListResponse);
    v(u"OnlineStatusUpdateResponse", OnlineStatusUpdateResponse);
    v(u"AlbumUpdateResponse", AlbumUpdateResponse);
    v(u"PermissionUpdateResponse", PermissionUpdateResponse);
    v(u"MessageRelayedResponse", MessageRelayedResponse);
    v(u"InformPeerTypeResponse", InformPeerTypeResponse);
    v(u"GetOnlineStatusResponse", GetOnlineStatusResponse);
    v(u"FetchPendingActionsResponse", FetchPendingActionsResponse);
    v(u"NotifyUserActionResponse", NotifyUserActionResponse);
    v(u"NotifyContactActionResponse", NotifyContactActionResponse);
    v(u"ClaimCouponResponse", ClaimCouponResponse);
    v(u"SendCommentResponse", SendCommentResponse);
    v(u"ACK", ACK);
}

TARVO_XML_FIELDS(Message) {
    v(u"request", request);
    v(u"response", response);
}

namespace {

// A reply envelope whose response container holds only an acknowledgement with this code.
Message ReplyWithAck(int ackCode) {
    Message reply;
    // Both containers start out null, so the response must exist before its ACK slot can be
    // filled.
    reply.response = std::make_unique<peermsg::Response>();
    reply.response->ACK = std::make_unique<peermsg::ACK>();
    reply.response->ACK->ACKCode = ackCode;
    return reply;
}

}  // namespace

Message MakeSuccessReply() {
    return ReplyWithAck(kAckSuccess);
}

Message MakeFailureReply(int errorCode, std::optional<std::string> description) {
    Message reply = ReplyWithAck(kAckFailure);
    // With errorCode 1000, for example, the reply carries ACKCode 1 and a single error 1000 whose
    // context is empty.
    reply.response->ACK->AddError(errorCode, std::string(), std::move(description));
    return reply;
}

}  // namespace peermsg
