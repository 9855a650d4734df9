/*
 * Maps the album invitation and its answer to XML. An InviteUpload nests the receivers, one album
 * record and a list of pictures, each with up to two renditions.
 */
#include "messages/srvmsg_invite.h"

#include "messages/xml_fields.h"

namespace srvmsg {

TARVO_XML_FIELDS(InviteReceiverList) {
    v(u"PeerGUID", PeerGUID);
    v(u"Email", Email);
    v(u"Coupon", Coupon);
}

TARVO_XML_FIELDS(InviteContentContainer) {
    v(u"GUID", GUID);
    v(u"Name", Name);
    v(u"Description", Description);
    v(u"Rating", Rating);
    v(u"NumImages", NumImages);
}

TARVO_XML_FIELDS(ImageDetails) {
    v(u"MD5", MD5);
    v(u"Token", Token);
}

TARVO_XML_FIELDS(InviteContentList) {
    v(u"GUID", GUID);
    v(u"Name", Name);
    v(u"Description", Description);
    v(u"MediaType", MediaType);
    // The name given here replaces ImageDetails' own element name, which keeps the two members of
    // that one type apart in the document.
    v(u"Preview", Preview);
    v(u"Thumbnail", Thumbnail);
}

TARVO_XML_FIELDS(InviteUpload) {
    v(u"InviteReceiverList", InviteReceiverList);
    v(u"PersonalMessage", PersonalMessage);
    v(u"InviteType", InviteType);
    v(u"InviteCoupon", InviteCoupon);
    v(u"InviteContentContainer", InviteContentContainer);
    v(u"InviteContentList", InviteContentList);
}

TARVO_XML_FIELDS(InviteUploadResponse) {
    v(u"UploadSessionTicket", UploadSessionTicket);
}

}  // namespace srvmsg
