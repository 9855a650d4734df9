/*
 * Binds the element names of the public-sharing and search messages to their C++ fields. Each call
 * to v pairs one name with one field, and the order of the calls is the order of the elements, so
 * moving a line changes the message. Field types set the occurrence: vectors repeat, optionals may
 * be absent. A notify nests its SharedFile records this way, and a response its SearchResult
 * records.
 */
#include "messages/srvmsg_public.h"

#include "messages/xml_fields.h"

namespace srvmsg {

TARVO_XML_FIELDS(FindAlikeSignature) {
    v(u"TypeFlag", TypeFlag);
    v(u"Data", Data);
}

TARVO_XML_FIELDS(SharedFile) {
    v(u"UpdateType", UpdateType);
    // A vector field, so this one call covers zero, one or several AlbumDescription elements.
    v(u"AlbumDescription", AlbumDescription);
    v(u"FileGUID", FileGUID);
    v(u"Name", Name);
    v(u"MD5", MD5);
    v(u"ContentTypeFlag", ContentTypeFlag);
    v(u"TypeMap", TypeMap);
    v(u"RatingFlag", RatingFlag);
    v(u"FileDescription", FileDescription);
    v(u"CanDownload", CanDownload);
    v(u"FindAlikeSignature", FindAlikeSignature);
}

TARVO_XML_FIELDS(PublicShareFileNotify) {
    v(u"ShareInfoVersion", ShareInfoVersion);
    v(u"ClientGUID", ClientGUID);
    v(u"MachineGUID", MachineGUID);
    v(u"SharedFile", SharedFile);
}

TARVO_XML_FIELDS(PublicShareFileNotifyResponse) {}

TARVO_XML_FIELDS(TextSearch) {
    v(u"Text", Text);
    v(u"ContentType", ContentType);
    v(u"TypeMap", TypeMap);
}

// TextSearch may be null and FindAlikeSignature empty, so the type allows words, signatures or
// both in one request.
TARVO_XML_FIELDS(PublicSearch) {
    v(u"TextSearch", TextSearch);
    v(u"FindAlikeSignature", FindAlikeSignature);
    v(u"SearchVersion", SearchVersion);
    v(u"IsFirewalled", IsFirewalled);
    v(u"RatingFlag", RatingFlag);
}

TARVO_XML_FIELDS(SearchResult) {
    v(u"PeerGUID", PeerGUID);
    v(u"Username", Username);
    v(u"Alias", Alias);
    v(u"PeerMachineGUID", PeerMachineGUID);
    v(u"ExternalIPAddress", ExternalIPAddress);
    v(u"ExternalPort", ExternalPort);
    v(u"InternalIPAddress", InternalIPAddress);
    v(u"InternalPort", InternalPort);
    v(u"RouterHostname", RouterHostname);
    v(u"RouterPort", RouterPort);
    v(u"IsFirewalled", IsFirewalled);
    v(u"AlbumDescription", AlbumDescription);
    v(u"FileGUID", FileGUID);
    v(u"Name", Name);
    v(u"MD5", MD5);
    v(u"ContentTypeFlag", ContentTypeFlag);
    v(u"TypeMap", TypeMap);
    v(u"RatingFlag", RatingFlag);
    v(u"FileDescription", FileDescription);
    v(u"CanDownload", CanDownload);
    v(u"Ranking", Ranking);
}

TARVO_XML_FIELDS(PublicSearchResponse) {
    v(u"SearchVersion", SearchVersion);
    v(u"SearchResult", SearchResult);
}

}  // namespace srvmsg
