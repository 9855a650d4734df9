// Central-service messages for the starter roster, the member search and the service's usage
// figures. Each class is one element of the server envelope (messages/srvmsg.h); public fields
// are named after their elements.
//
// Threading: plain values; a message belongs to the thread that builds or reads it.
#pragma once

#include "messages/xml_binding.h"

namespace srvmsg {

// Request 5: asks for the starter roster in a language.
struct GetPrePopulatedRoster : SerializableXMLNode {
    std::string ISOLanguage;
    TARVO_XML_NODE(u"GetPrePopulatedRoster");
};

// One entry of a roster group; ImageData is the web address of its picture.
struct RosterSubItem : SerializableXMLNode {
    std::string Name;
    bool IsDefault = false;
    std::string ImageType;
    std::string ImageData;
    TARVO_XML_NODE(u"RosterSubItem");
};

// One group of the roster.
struct RosterItem : SerializableXMLNode {
    std::string Name;
    std::vector<srvmsg::RosterSubItem> RosterSubItem;
    TARVO_XML_NODE(u"RosterItem");
};

// Response 5.
struct GetPrePopulatedRosterResponse : SerializableXMLNode {
    std::vector<srvmsg::RosterItem> RosterItem;
    TARVO_XML_NODE(u"GetPrePopulatedRosterResponse");
};

// SearchCode values sent by the client.
inline constexpr const char* kSearchByEmail = "0002";
inline constexpr const char* kSearchByNameOrBio = "0005";

// Request 6: searches the member directory.
struct FindPeer : SerializableXMLNode {
    std::string SearchText;
    std::string SearchCode;
    bool OnlineOnly = false;
    bool PublicOnly = false;
    TARVO_XML_NODE(u"FindPeer");
};

// One member found.
struct Peer : SerializableXMLNode {
    std::string GUID;
    std::optional<std::string> Name;
    std::string Username;
    std::string Alias;
    std::string Status;
    bool AcceptsAdultMaterial = false;
    TARVO_XML_NODE(u"Peer");
};

// Response 6.
struct FindPeerResponse : SerializableXMLNode {
    std::vector<srvmsg::Peer> Peer;
    TARVO_XML_NODE(u"FindPeerResponse");
};

// Request 10: asks for the service's figures.
struct GetServerStats : SerializableXMLNode {
    std::string PingDateTime;
    TARVO_XML_NODE(u"GetServerStats");
};

// Response 10. Every integer on the wire is signed 32-bit; larger byte counts arrive clamped.
struct GetServerStatsResponse : SerializableXMLNode {
    int NumberOfClients = 0;
    int TotalFilesSharedPublicly = 0;
    int TotalBytesSharedPublicly = 0;
    std::string PingDateTime;
    std::string PongDateTime;
    TARVO_XML_NODE(u"GetServerStatsResponse");
};

}  // namespace srvmsg
