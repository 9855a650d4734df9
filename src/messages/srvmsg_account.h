// Central-service messages for accounts, sign-in and sign-off, and the pending actions the
// service keeps for the user (messages relayed from peers, server notifications). Each class
// is one element of the server envelope (messages/srvmsg.h); public fields are named after
// their elements. The account password travels in CreateAccount, ValidateAccount and
// ClientLogin: never log these messages' text.
//
// Threading: plain values; a message belongs to the thread that builds or reads it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "messages/xml_binding.h"

namespace srvmsg {

// Request 1: asks the service to create a new account.
struct CreateAccount : SerializableXMLNode {
    std::string Username;
    std::string Password;
    std::string Email;
    std::string Alias;
    TARVO_XML_NODE(u"CreateAccount");
};

// Response 1: the new account's GUID, or names the service suggests instead.
struct CreateAccountResponse : SerializableXMLNode {
    std::optional<std::string> ClientGUID;
    std::vector<std::string> SuggestedName;
    TARVO_XML_NODE(u"CreateAccountResponse");
};

// Request 24: checks a user name and password of an existing account.
struct ValidateAccount : SerializableXMLNode {
    std::string Username;
    std::string Password;
    TARVO_XML_NODE(u"ValidateAccount");
};

// Response 25.
struct ValidateAccountResponse : SerializableXMLNode {
    std::string ClientGUID;
    TARVO_XML_NODE(u"ValidateAccountResponse");
};

// One component of the client's environment ("Windows", "ScreenResolution", "InternetExplorer").
struct ComponentValue : SerializableXMLNode {
    std::string Field;
    std::string Value;
    TARVO_XML_NODE(u"ComponentValue");
};

struct ComponentStats : SerializableXMLNode {
    std::vector<srvmsg::ComponentValue> ComponentValue;
    TARVO_XML_NODE(u"ComponentStats");
};

// Request 2: signs the user in and describes the client.
struct ClientLogin : SerializableXMLNode {
    std::optional<std::string> ClientGUID;
    std::string MachineGUID;
    std::string Version;
    std::string Username;
    std::string Password;
    std::string InternalIPAddress;
    int InternalPort = 0;
    std::string PublicKey;
    std::string Speed;  // FormatSpeedCode
    std::string ISOLanguage;
    std::string ISOCountry;
    std::string SubNetworkID;
    std::string ProductCodeORGUID;
    std::unique_ptr<srvmsg::ComponentStats> ComponentStats;
    TARVO_XML_NODE(u"ClientLogin");
};

// A pending action: ActionType 3 carries a relayed peer envelope in Data (PeerGUID is the
// sender), 6 a server notification document.
struct Action : SerializableXMLNode {
    std::string ID;
    std::optional<std::string> PeerGUID;
    int ActionType = 0;
    int Length = 0;  // given by the service, not used
    std::optional<std::string> Data;
    TARVO_XML_NODE(u"Action");
};

inline constexpr int kActionRelayedPeerMessage = 3;
inline constexpr int kActionServerNotification = 6;

// Response 2.
struct ClientLoginResponse : SerializableXMLNode {
    std::string ClientGUID;
    std::string RouterHostname;
    int RouterPort = 0;
    bool IsFirewalled = false;
    std::vector<srvmsg::Action> Action;
    TARVO_XML_NODE(u"ClientLoginResponse");
};

// Request and response 3: sign-off.
struct ClientLogoff : SerializableXMLNode {
    TARVO_XML_NODE(u"ClientLogoff");
};
struct ClientLogoffResponse : SerializableXMLNode {
    TARVO_XML_NODE(u"ClientLogoffResponse");
};

// Request 4: asks for the actions waiting for the user.
struct GetPendingActions : SerializableXMLNode {
    TARVO_XML_NODE(u"GetPendingActions");
};

// Response 4.
struct GetPendingActionsResponse : SerializableXMLNode {
    std::vector<srvmsg::Action> Action;
    TARVO_XML_NODE(u"GetPendingActionsResponse");
};

// Request 11: the IDs of handled actions, so that they are not delivered again.
struct PurgeActions : SerializableXMLNode {
    std::vector<std::string> ActionID;
    TARVO_XML_NODE(u"PurgeActions");
};

// Response 12.
struct PurgeActionsResponse : SerializableXMLNode {
    TARVO_XML_NODE(u"PurgeActionsResponse");
};

// The connection-speed code as ClientLogin and UpdateNetworkIdentity send it: decimal, at least
// four digits ("%04d").
std::string FormatSpeedCode(int connectionSpeed);

}  // namespace srvmsg
