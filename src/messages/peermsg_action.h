// Peer messages that tell another client what its user did with the other's content or contact
// entry, ask it to collect its pending server actions now, claim an invitation's coupon with
// the client that issued it, and carry a comment on a picture.
//
// ClaimCoupon and ClaimCouponResponse here are the peer protocol's; the central service's
// messages of the same element names (namespace srvmsg) carry other fields.
//
// Each class is one element of the peer envelope (messages/peermsg_envelope.h); public fields
// are named after their elements. Reading refuses a ContentGUID, CommentGUID or ToFileGuid that
// is not 32 hexadecimal digits. User names, aliases and comment text are what the sender
// claims, unchecked here: escape them before they reach markup.
//
// Threading: plain values; a message belongs to the thread that builds or reads it.
#pragma once

#include <string>
#include <vector>

#include "messages/xml_binding.h"

namespace peermsg {

// Request 16: the receiver is to ask the server for its pending actions now. No fields.
struct FetchPendingActions : SerializableXMLNode {
    TARVO_XML_NODE(u"FetchPendingActions");
};

// Response 17. No fields.
struct FetchPendingActionsResponse : SerializableXMLNode {
    TARVO_XML_NODE(u"FetchPendingActionsResponse");
};

// What the sender's user did with one of the receiver's albums or pictures.
struct UserAction : SerializableXMLNode {
    std::string ContentType;  // "0001" album, "0009" picture
    std::string ContentGUID;
    std::string ContentName;
    std::string ActionCode;  // "0001" viewed, "0002" downloaded
    std::string UserName;
    std::string Alias;
    TARVO_XML_NODE(u"UserAction");
};

// Request 17.
struct NotifyUserAction : SerializableXMLNode {
    std::vector<peermsg::UserAction> UserAction;
    TARVO_XML_NODE(u"NotifyUserAction");
};

// Response 18. No fields.
struct NotifyUserActionResponse : SerializableXMLNode {
    TARVO_XML_NODE(u"NotifyUserActionResponse");
};

// What the sender's user did with the receiver's contact entry.
struct ContactAction : SerializableXMLNode {
    std::string ActionType;  // the client sends "0001"
    std::string UserName;
    std::string Alias;
    TARVO_XML_NODE(u"ContactAction");
};

// Request 18.
struct NotifyContactAction : SerializableXMLNode {
    std::vector<peermsg::ContactAction> ContactAction;
    TARVO_XML_NODE(u"NotifyContactAction");
};

// Response 19. No fields.
struct NotifyContactActionResponse : SerializableXMLNode {
    TARVO_XML_NODE(u"NotifyContactActionResponse");
};

// Request 19: claims the client coupon of an invitation with the client that issued it.
struct ClaimCoupon : SerializableXMLNode {
    std::string Coupon;
    std::string UserName;
    std::string Alias;
    std::string ClaimCode;  // four characters; the issuer treats "0002" apart from every other code
    TARVO_XML_NODE(u"ClaimCoupon");
};

// Response 20.
struct ClaimCouponResponse : SerializableXMLNode {
    bool PermissionChanged = false;
    TARVO_XML_NODE(u"ClaimCouponResponse");
};

// Request 20: a comment on one of the receiver's pictures.
struct SendComment : SerializableXMLNode {
    std::string CommentGUID;
    std::string FromUserName;
    std::string FromAlias;
    std::string ToFilename;
    std::string ToFileGuid;
    std::string Message;
    TARVO_XML_NODE(u"SendComment");
};

// Response 21. No fields.
struct SendCommentResponse : SerializableXMLNode {
    TARVO_XML_NODE(u"SendCommentResponse");
};

}  // namespace peermsg
