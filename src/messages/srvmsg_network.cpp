/*
 * Maps identity lookups, the user's own identity update and relayed peer messages to XML. A lookup
 * sends GUIDs and gets back PeerNetworkIdentity records, each holding its addresses in a nested
 * NetworkInfo.
 */
#include "messages/srvmsg_network.h"

#include "messages/xml_fields.h"

namespace srvmsg {

TARVO_XML_FIELDS(GetPeerNetworkIdentity) {
    v(u"PeerGUID", PeerGUID);
}

TARVO_XML_FIELDS(NetworkInfo) {
    v(u"MachineGUID", MachineGUID);
    v(u"IsFirewalled", IsFirewalled);
    v(u"ExternalIPAddress", ExternalIPAddress);
    v(u"ExternalPort", ExternalPort);
    v(u"InternalIPAddress", InternalIPAddress);
    v(u"InternalPort", InternalPort);
    v(u"RouterHostname", RouterHostname);
    v(u"RouterPort", RouterPort);
}

TARVO_XML_FIELDS(PeerNetworkIdentity) {
    v(u"PeerGUID", PeerGUID);
    v(u"Version", Version);
    v(u"Alias", Alias);
    v(u"Username", Username);
    v(u"PublicKey", PublicKey);
    v(u"Speed", Speed);
    v(u"Status", Status);
    v(u"ISOLanguage", ISOLanguage);
    v(u"ISOCountry", ISOCountry);
    v(u"AcceptsAdultMaterial", AcceptsAdultMaterial);
    // Held by pointer, so check it for null before reading an address from a record.
    v(u"NetworkInfo", NetworkInfo);
}

TARVO_XML_FIELDS(GetPeerNetworkIdentityResponse) {
    v(u"PeerNetworkIdentity", PeerNetworkIdentity);
}

TARVO_XML_FIELDS(UpdateNetworkIdentity) {
    v(u"Version", Version);
    v(u"Alias", Alias);
    v(u"Email", Email);
    v(u"Password", Password);
    v(u"IPAddress", IPAddress);
    v(u"HTTPPort", HTTPPort);
    v(u"PublicKey", PublicKey);
    // Text, so the leading zeros of a code such as 0007 survive.
    v(u"Speed", Speed);
    v(u"ISOLanguage", ISOLanguage);
    v(u"ISOCountry", ISOCountry);
    v(u"AcceptsAdultMaterial", AcceptsAdultMaterial);
}

TARVO_XML_FIELDS(UpdateNetworkIdentityResponse) {}

TARVO_XML_FIELDS(ClientRelay) {
    v(u"PeerGUID", PeerGUID);
    v(u"PeerMachineGUID", PeerMachineGUID);
    // The peer envelope travels as text inside this one; the receiver gets it as the Data of an
    // Action with ActionType 3.
    v(u"Data", Data);
}

TARVO_XML_FIELDS(ClientRelayResponse) {}

}  // namespace srvmsg
