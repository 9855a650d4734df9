// The peer envelope: every document two Tarvo clients exchange is a "message" holding at most
// one "request" container and at most one "response" container; each container holds the
// message elements themselves, one slot per kind, written and looked up in a fixed order (the
// request and response orders differ, and both are part of the format). A response container
// that a client sends back always holds an acknowledgement ("ACK") with a result code and a
// list of errors.
//
// The network core turns an envelope into text with SerializeToString and parses the answer
// with ParseFromString into a new, empty Message. Reading a container stores, for each slot in
// order, the first direct child of that slot's name; elements of other names are ignored. The
// central service's classes with the same element names ("message", "request", "response",
// "ACK", "Error") live in namespace srvmsg and are separate.
//
// Ownership: the envelope owns its containers, a container owns every non-null slot, an
// acknowledgement owns its errors. Threading: plain values; an envelope belongs to the thread
// that builds or reads it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "messages/peermsg_action.h"
#include "messages/peermsg_album.h"
#include "messages/peermsg_chat.h"
#include "messages/peermsg_picture.h"
#include "messages/xml_binding.h"

namespace peermsg {

// "ACKCode" of an acknowledgement.
inline constexpr int kAckSuccess = 0;
inline constexpr int kAckFailure = 1;

// "ErrorCode" values that clients send.
// 1000: the received envelope holds no request container ("No request message"); also a
// SendImage that reaches the request server (no description: the network core answers those).
inline constexpr int kErrorNoRequest = 1000;
// 1001: a chat notice from a sender who is not a known contact.
inline constexpr int kErrorUnknownSender = 1001;
// 1002: a request delivered through the routing server does not parse ("Serialization Error").
inline constexpr int kErrorSerialization = 1002;
// 1005: refused: chat not accepted from this sender, or (with code 0 and the GUID as context)
// an album or picture that is not given out.
inline constexpr int kErrorRefused = 1005;
// 1007: the call is addressed to another client.
inline constexpr int kErrorWrongTarget = 1007;

inline constexpr char kNoRequestMessageText[] = "No request message";
inline constexpr char kSerializationErrorText[] = "Serialization Error";

// One error of an acknowledgement. ErrorContext is free text (the GUID of a refused album or
// picture, or empty): a caller that takes it for an identifier checks it with CheckGuidText.
struct Error : SerializableXMLNode {
    int ErrorCode = 0;
    std::string ErrorContext;
    std::optional<std::string> ErrorDescription;
    TARVO_XML_NODE(u"Error");
};

// The acknowledgement every response container carries.
struct ACK : SerializableXMLNode {
    int ACKCode = kAckSuccess;
    std::vector<peermsg::Error> Error;

    // Appends an error; the description is written only when given.
    void AddError(int code, std::string context, std::optional<std::string> description = std::nullopt);

    TARVO_XML_NODE(u"ACK");
};

// Put by the network core into the reply it hands back when a request went through the
// server's relay, so that no answer from the other client exists. No fields.
struct MessageRelayedResponse : SerializableXMLNode {
    TARVO_XML_NODE(u"MessageRelayedResponse");
};

// The request container: 20 slots in this order.
struct Request : SerializableXMLNode {
    std::unique_ptr<peermsg::SendImage> SendImage;
    std::unique_ptr<peermsg::RequestImage> RequestImage;
    std::unique_ptr<peermsg::ProfileChangeNotify> ProfileChangeNotify;
    std::unique_ptr<peermsg::SendChatMessage> SendChatMessage;
    std::unique_ptr<peermsg::SendChatInvite> SendChatInvite;
    std::unique_ptr<peermsg::NotifyPendingChatMessage> NotifyPendingChatMessage;
    std::unique_ptr<peermsg::GetFileInfo> GetFileInfo;
    std::unique_ptr<peermsg::GetAlbumInfoList> GetAlbumInfoList;
    std::unique_ptr<peermsg::GetAlbumFileList> GetAlbumFileList;
    std::unique_ptr<peermsg::GetAlbumFileInfoList> GetAlbumFileInfoList;
    std::unique_ptr<peermsg::OnlineStatusUpdate> OnlineStatusUpdate;
    std::unique_ptr<peermsg::AlbumUpdate> AlbumUpdate;
    std::unique_ptr<peermsg::PermissionUpdate> PermissionUpdate;
    std::unique_ptr<peermsg::InformPeerType> InformPeerType;
    std::unique_ptr<peermsg::GetOnlineStatus> GetOnlineStatus;
    std::unique_ptr<peermsg::FetchPendingActions> FetchPendingActions;
    std::unique_ptr<peermsg::NotifyUserAction> NotifyUserAction;
    std::unique_ptr<peermsg::NotifyContactAction> NotifyContactAction;
    std::unique_ptr<peermsg::ClaimCoupon> ClaimCoupon;
    std::unique_ptr<peermsg::SendComment> SendComment;
    TARVO_XML_NODE(u"request");
};

// The response container: 22 slots in this order.
struct Response : SerializableXMLNode {
    std::unique_ptr<peermsg::SendImageResponse> SendImageResponse;
    std::unique_ptr<peermsg::SendChatMessageResponse> SendChatMessageResponse;
    std::unique_ptr<peermsg::SendChatInviteResponse> SendChatInviteResponse;
    std::unique_ptr<peermsg::NotifyPendingChatMessageResponse> NotifyPendingChatMessageResponse;
    std::unique_ptr<peermsg::RequestImageResponse> RequestImageResponse;
    std::unique_ptr<peermsg::ProfileChangeNotifyResponse> ProfileChangeNotifyResponse;
    std::unique_ptr<peermsg::GetFileInfoResponse> GetFileInfoResponse;
    std::unique_ptr<peermsg::GetAlbumFileInfoListResponse> GetAlbumFileInfoListResponse;
    std::unique_ptr<peermsg::GetAlbumInfoListResponse> GetAlbumInfoListResponse;
    std::unique_ptr<peermsg::GetAlbumFileListResponse> GetAlbumFileListResponse;
    std::unique_ptr<peermsg::OnlineStatusUpdateResponse> OnlineStatusUpdateResponse;
    std::unique_ptr<peermsg::AlbumUpdateResponse> AlbumUpdateResponse;
    std::unique_ptr<peermsg::PermissionUpdateResponse> PermissionUpdateResponse;
    std::unique_ptr<peermsg::MessageRelayedResponse> MessageRelayedResponse;
    std::unique_ptr<peermsg::InformPeerTypeResponse> InformPeerTypeResponse;
    std::unique_ptr<peermsg::GetOnlineStatusResponse> GetOnlineStatusResponse;
    std::unique_ptr<peermsg::FetchPendingActionsResponse> FetchPendingActionsResponse;
    std::unique_ptr<peermsg::NotifyUserActionResponse> NotifyUserActionResponse;
    std::unique_ptr<peermsg::NotifyContactActionResponse> NotifyContactActionResponse;
    std::unique_ptr<peermsg::ClaimCouponResponse> ClaimCouponResponse;
    std::unique_ptr<peermsg::SendCommentResponse> SendCommentResponse;
    std::unique_ptr<peermsg::ACK> ACK;
    TARVO_XML_NODE(u"response");
};

// The envelope.
struct Message : SerializableXMLNode {
    std::unique_ptr<peermsg::Request> request;
    std::unique_ptr<peermsg::Response> response;
    TARVO_XML_NODE(u"message");
};

// A reply envelope whose response container holds an acknowledgement with code 0; the caller
// puts the response of the request's kind into its slot, and lists refused items with
// ACK::AddError (code 1005, the item's GUID as context).
Message MakeSuccessReply();
// A reply envelope whose response container holds only an acknowledgement with code 1 and one
// error with this code, an empty context and the description when there is one.
Message MakeFailureReply(int errorCode, std::optional<std::string> description = std::nullopt);

}  // namespace peermsg
