// The ".tro" package: a small XML file that brings a user one or more e-mail invitations. Each
// invitation names its sender, the shared content (an album) and the coupons that identify it
// to the server. The sharing services parse a file with ParseFromFile into an empty
// mxml::TarvoPackage and act on the invitations that carry both a Sender and an
// InviteContentContainer; a document that fails to parse is dropped as a whole.
//
// A package is a downloaded file: the binding's limits apply, and reading refuses a ClientGUID,
// MachineGUID or content GUID that is not 32 hexadecimal digits. Names, messages, coupons and
// the web presence address are the sender's text, unchecked here (escape them before they reach
// markup; open the address only as an http or https URL).
//
// Sender and InviteContentContainer here are the package's; the server notifications
// (namespace srvnotify) and the central service (namespace srvmsg) have classes of the same
// element names that are separate.
//
// Ownership: the package owns its invitations, an invitation its sender and content records.
// After a failed parse the invitations read so far are still in the list; discard the package.
// Threading: plain values; a package belongs to the thread that builds or reads it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "messages/xml_binding.h"

namespace mxml {

struct Sender : SerializableXMLNode {
    std::string ClientGUID;   // the sender's account
    std::string MachineGUID;  // the sender's installation
    std::string Username;
    std::string Alias;
    std::string ProfileName;
    TARVO_XML_NODE(u"Sender");
};

// The shared album.
struct InviteContentContainer : SerializableXMLNode {
    std::string GUID;
    std::string Name;
    std::string Type;    // album type code
    std::string Rating;  // rating code
    TARVO_XML_NODE(u"InviteContentContainer");
};

struct EmailInvite : SerializableXMLNode {
    std::string InviteType;
    std::string InviteMessage;
    std::unique_ptr<mxml::Sender> Sender;                                  // optional
    std::unique_ptr<mxml::InviteContentContainer> InviteContentContainer;  // optional
    std::string ServerCoupon;
    std::string ClientCoupon;
    std::string WebPresenceURL;
    std::string DateTime;
    std::string version;  // attribute "version" of the element, required
    TARVO_XML_NODE(u"EmailInvite");
};

// Reading collects every "EmailInvite" element below the root, at any depth, in document order.
struct TarvoPackage : SerializableXMLNode {
    std::vector<mxml::EmailInvite> EmailInvite;
    TARVO_XML_NODE(u"TarvoPackage");
};

}  // namespace mxml
