// Central-service messages about peers' network identities (who they are, how to reach them),
// the user's own identity, and relaying a peer message through the service. Each class is one
// element of the server envelope (messages/srvmsg.h); public fields are named after their
// elements. UpdateNetworkIdentity carries the account password: never log its text.
//
// Threading: plain values; a message belongs to the thread that builds or reads it.
#pragma once

#include "messages/xml_binding.h"

namespace srvmsg {

// Request 8: asks for the identity records of peers (the user's own GUID may be among them).
struct GetPeerNetworkIdentity : SerializableXMLNode {
    std::vector<std::string> PeerGUID;
    TARVO_XML_NODE(u"GetPeerNetworkIdentity");
};

// How a peer can be reached; all eight fields are required.
struct NetworkInfo : SerializableXMLNode {
    std::string MachineGUID;
    bool IsFirewalled = false;
    std::string ExternalIPAddress;
    int ExternalPort = 0;
    std::string InternalIPAddress;
    int InternalPort = 0;
    std::string RouterHostname;
    int RouterPort = 0;
    TARVO_XML_NODE(u"NetworkInfo");
};

// One peer known to the service. Status "0000" means offline.
struct PeerNetworkIdentity : SerializableXMLNode {
    std::string PeerGUID;
    std::string Version;
    std::string Alias;
    std::string Username;
    std::string PublicKey;
    std::string Speed;
    std::string Status;
    std::string ISOLanguage;
    std::string ISOCountry;
    bool AcceptsAdultMaterial = false;
    std::unique_ptr<srvmsg::NetworkInfo> NetworkInfo;
    TARVO_XML_NODE(u"PeerNetworkIdentity");
};

// Response 8.
struct GetPeerNetworkIdentityResponse : SerializableXMLNode {
    std::vector<srvmsg::PeerNetworkIdentity> PeerNetworkIdentity;
    TARVO_XML_NODE(u"GetPeerNetworkIdentityResponse");
};

// Request 9: stores the user's own identity at the service.
struct UpdateNetworkIdentity : SerializableXMLNode {
    std::string Version;
    std::string Alias;
    std::string Email;
    std::string Password;
    std::string IPAddress;
    int HTTPPort = 0;
    std::string PublicKey;
    std::string Speed;  // FormatSpeedCode
    std::string ISOLanguage;
    std::string ISOCountry;
    bool AcceptsAdultMaterial = false;
    TARVO_XML_NODE(u"UpdateNetworkIdentity");
};

// Response 9.
struct UpdateNetworkIdentityResponse : SerializableXMLNode {
    TARVO_XML_NODE(u"UpdateNetworkIdentityResponse");
};

// Request 7: hands a serialised peer envelope to the service for delivery to a peer.
struct ClientRelay : SerializableXMLNode {
    std::string PeerGUID;
    std::optional<std::string> PeerMachineGUID;  // the client leaves it absent
    std::string Data;
    TARVO_XML_NODE(u"ClientRelay");
};

// Response 7: the relay was accepted.
struct ClientRelayResponse : SerializableXMLNode {
    TARVO_XML_NODE(u"ClientRelayResponse");
};

}  // namespace srvmsg
