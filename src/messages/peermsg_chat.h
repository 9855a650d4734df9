// Peer messages for chat, online status, profile and permission changes, and the relationship
// the sender holds with the receiver.
//
// Each class is one element of the peer envelope (messages/peermsg_envelope.h); public fields
// are named after their elements. Reading refuses a ContentGUID (and a non-empty
// ContentContainerGUID) that is not 32 hexadecimal digits. Chat text, names and codes are the
// sender's text, unchecked here: escape them before they reach markup.
//
// Threading: plain values; a message belongs to the thread that builds or reads it.
#pragma once

#include <optional>
#include <string>

#include "messages/xml_binding.h"

namespace peermsg {

// Request 3: the sender's profile has changed. No fields.
struct ProfileChangeNotify : SerializableXMLNode {
    TARVO_XML_NODE(u"ProfileChangeNotify");
};

// Response 6. No fields.
struct ProfileChangeNotifyResponse : SerializableXMLNode {
    TARVO_XML_NODE(u"ProfileChangeNotifyResponse");
};

// Request 4: one chat message.
struct SendChatMessage : SerializableXMLNode {
    std::string Message;
    TARVO_XML_NODE(u"SendChatMessage");
};

// Response 2. No fields.
struct SendChatMessageResponse : SerializableXMLNode {
    TARVO_XML_NODE(u"SendChatMessageResponse");
};

// Request 5: an invitation to look at a piece of shared content together in chat.
struct SendChatInvite : SerializableXMLNode {
    std::string ContentType;
    std::string ContentName;
    std::string ContentGUID;
    std::string ContentData;
    std::string ContentRating;
    std::optional<std::string> ContentContainerGUID;  // the containing album; written only when set
    TARVO_XML_NODE(u"SendChatInvite");
};

// Response 3. No fields.
struct SendChatInviteResponse : SerializableXMLNode {
    TARVO_XML_NODE(u"SendChatInviteResponse");
};

// Request 6: the sender has a chat message pending for the receiver. No fields.
struct NotifyPendingChatMessage : SerializableXMLNode {
    TARVO_XML_NODE(u"NotifyPendingChatMessage");
};

// Response 4. No fields.
struct NotifyPendingChatMessageResponse : SerializableXMLNode {
    TARVO_XML_NODE(u"NotifyPendingChatMessageResponse");
};

// Request 11: the sender's online status has changed. StatusCode is the four-character value
// of the "OnlineStatus" setting: "0000" offline, "0001" available, "0002" away, "0003" busy,
// "0004" unavailable.
struct OnlineStatusUpdate : SerializableXMLNode {
    std::string StatusCode;
    TARVO_XML_NODE(u"OnlineStatusUpdate");
};

// Response 11. No fields.
struct OnlineStatusUpdateResponse : SerializableXMLNode {
    TARVO_XML_NODE(u"OnlineStatusUpdateResponse");
};

// Request 13: the sender has changed what the receiver may see. No fields.
struct PermissionUpdate : SerializableXMLNode {
    TARVO_XML_NODE(u"PermissionUpdate");
};

// Response 13. No fields.
struct PermissionUpdateResponse : SerializableXMLNode {
    TARVO_XML_NODE(u"PermissionUpdateResponse");
};

// Request 14: the relationship code the sender holds for the receiver (a contact relationship
// code of the contact table).
struct InformPeerType : SerializableXMLNode {
    std::string Type;
    TARVO_XML_NODE(u"InformPeerType");
};

// Response 15: true exactly when the relationship code the answering client stored is "0002".
struct InformPeerTypeResponse : SerializableXMLNode {
    bool HasPrivateAccess = false;
    TARVO_XML_NODE(u"InformPeerTypeResponse");
};

// Request 15: asks for the receiver's online status. No fields.
struct GetOnlineStatus : SerializableXMLNode {
    TARVO_XML_NODE(u"GetOnlineStatus");
};

// Response 16: the answering client's current online status code.
struct GetOnlineStatusResponse : SerializableXMLNode {
    std::string StatusCode;
    TARVO_XML_NODE(u"GetOnlineStatusResponse");
};

}  // namespace peermsg
