// Server notification documents: the body ("Data") of a pending action of type 6 is one of
// these, parsed into an empty srvnotify::Action. The container has one slot per notification
// type, looked up among the direct children of the root (whatever the root is called) in slot
// order. Handle with FirstNotification, which gives the handling order (not the slot order).
// The URL of a ServerMessage comes from outside: open it only as an http or https link.
//
// Ownership: the container owns its notifications, each notification its records.
// Threading: plain values; a document belongs to the thread that builds or reads it.
#pragma once

#include "messages/xml_binding.h"

namespace srvnotify {

// The user who sent an invitation.
struct Sender : SerializableXMLNode {
    std::string ClientGUID;
    std::string MachineGUID;
    std::string Username;
    std::string Alias;
    std::string ProfileName;
    TARVO_XML_NODE(u"Sender");
};

// The shared content an invitation is about.
struct InviteContentContainer : SerializableXMLNode {
    std::string GUID;
    std::string Name;
    std::string Type;
    std::string Rating;
    TARVO_XML_NODE(u"InviteContentContainer");
};

// An invitation from another user; acted on only with both Sender and InviteContentContainer.
struct PeerInvite : SerializableXMLNode {
    std::string InviteType;
    std::string InviteMessage;
    std::unique_ptr<srvnotify::Sender> Sender;
    std::unique_ptr<srvnotify::InviteContentContainer> InviteContentContainer;
    std::string ClientCoupon;
    std::string WebPresenceURL;
    std::string DateTime;
    TARVO_XML_NODE(u"PeerInvite");
};

// An invitee has viewed an invitation.
struct InviteViewNotification : SerializableXMLNode {
    std::string ClientCoupon;
    std::string DateTime;
    TARVO_XML_NODE(u"InviteViewNotification");
};

struct InviteFailureNotification : SerializableXMLNode {
    std::string InviteCoupon;
    std::string FailureCode;
    std::optional<std::string> FailureMessage;
    std::string DateTime;
    TARVO_XML_NODE(u"InviteFailureNotification");
};

// An invitation's content has been published on the web.
struct InvitePublishNotification : SerializableXMLNode {
    std::string InviteCoupon;
    std::string WebPresenceURL;
    std::string DateTime;
    TARVO_XML_NODE(u"InvitePublishNotification");
};

struct InviteExpiryNotification : SerializableXMLNode {
    std::string InviteCoupon;
    std::string DateTime;
    TARVO_XML_NODE(u"InviteExpiryNotification");
};

// Delivery status of one recipient of an invitation batch.
struct InviteRecipientStatus : SerializableXMLNode {
    std::string ClientCoupon;
    std::string Status;
    std::optional<std::string> StatusMessage;
    std::string DateTime;
    TARVO_XML_NODE(u"InviteRecipientStatus");
};

struct InviteDeliveryNotification : SerializableXMLNode {
    std::vector<srvnotify::InviteRecipientStatus> InviteRecipientStatus;
    TARVO_XML_NODE(u"InviteDeliveryNotification");
};

// The client is to fetch the pre-populated roster again.
struct FetchPrePopulatedRoster : SerializableXMLNode {
    TARVO_XML_NODE(u"FetchPrePopulatedRoster");
};

// A link of a server message; the record and its address field are both named "URL". An empty
// Name shows the address instead.
struct URL : SerializableXMLNode {
    std::string URL;
    std::string Name;
    TARVO_XML_NODE(u"URL");
};

// PriorityCode values of a ServerMessage; any other code is logged as invalid and dropped.
inline constexpr const char* kPriorityInbox = "0000";
inline constexpr const char* kPriorityWindow = "9999";

// A message of the service operator.
struct ServerMessage : SerializableXMLNode {
    std::string Message;
    std::string PriorityCode;
    std::string FromName;
    std::string ContentDescription;
    std::unique_ptr<srvnotify::URL> URL;
    TARVO_XML_NODE(u"ServerMessage");
};

// The notification container, slots in write and lookup order.
struct Action : SerializableXMLNode {
    std::unique_ptr<srvnotify::PeerInvite> PeerInvite;                                  // 1
    std::unique_ptr<srvnotify::InviteViewNotification> InviteViewNotification;          // 2
    std::unique_ptr<srvnotify::InviteFailureNotification> InviteFailureNotification;    // 3
    std::unique_ptr<srvnotify::InvitePublishNotification> InvitePublishNotification;    // 4
    std::unique_ptr<srvnotify::InviteExpiryNotification> InviteExpiryNotification;      // 5
    std::unique_ptr<srvnotify::InviteDeliveryNotification> InviteDeliveryNotification;  // 6
    std::unique_ptr<srvnotify::FetchPrePopulatedRoster> FetchPrePopulatedRoster;        // 7
    std::unique_ptr<srvnotify::ServerMessage> ServerMessage;                            // 8
    TARVO_XML_NODE(u"Action");
};

// Which notification of a container the handler acts on: the first present in the order
// PeerInvite, InviteViewNotification, InvitePublishNotification, InviteFailureNotification,
// InviteDeliveryNotification, FetchPrePopulatedRoster, InviteExpiryNotification, ServerMessage.
enum class NotificationKind {
    None,
    PeerInvite,
    InviteViewNotification,
    InvitePublishNotification,
    InviteFailureNotification,
    InviteDeliveryNotification,
    FetchPrePopulatedRoster,
    InviteExpiryNotification,
    ServerMessage,
};
NotificationKind FirstNotification(const Action& action);

}  // namespace srvnotify
