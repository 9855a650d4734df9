/*
 * Maps the starter roster, member search and service figures to XML elements, one v call per
 * element in document order. Replies nest through vectors: a roster response holds groups, each
 * group its entries, and a search response its members, so an empty vector simply means nothing
 * was listed.
 */
#include "messages/srvmsg_roster.h"

#include "messages/xml_fields.h"

namespace srvmsg {

TARVO_XML_FIELDS(GetPrePopulatedRoster) {
    v(u"ISOLanguage", ISOLanguage);
}

TARVO_XML_FIELDS(RosterSubItem) {
    v(u"Name", Name);
    v(u"IsDefault", IsDefault);
    v(u"ImageType", ImageType);
    v(u"ImageData", ImageData);
}

TARVO_XML_FIELDS(RosterItem) {
    v(u"Name", Name);
    v(u"RosterSubItem", RosterSubItem);
}

TARVO_XML_FIELDS(GetPrePopulatedRosterResponse) {
    v(u"RosterItem", RosterItem);
}

TARVO_XML_FIELDS(FindPeer) {
    v(u"SearchText", SearchText);
    v(u"SearchCode", SearchCode);
    v(u"OnlineOnly", OnlineOnly);
    v(u"PublicOnly", PublicOnly);
}

TARVO_XML_FIELDS(Peer) {
    v(u"GUID", GUID);
    // Name is the one optional field of a member, so test it before use; the others are plain
    // values.
    v(u"Name", Name);
    v(u"Username", Username);
    v(u"Alias", Alias);
    v(u"Status", Status);
    v(u"AcceptsAdultMaterial", AcceptsAdultMaterial);
}

TARVO_XML_FIELDS(FindPeerResponse) {
    v(u"Peer", Peer);
}

TARVO_XML_FIELDS(GetServerStats) {
    v(u"PingDateTime", PingDateTime);
}

TARVO_XML_FIELDS(GetServerStatsResponse) {
    v(u"NumberOfClients", NumberOfClients);
    v(u"TotalFilesSharedPublicly", TotalFilesSharedPublicly);
    v(u"TotalBytesSharedPublicly", TotalBytesSharedPublicly);
    v(u"PingDateTime", PingDateTime);
    v(u"PongDateTime", PongDateTime);
}

}  // namespace srvmsg
