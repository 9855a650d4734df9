/*
 * Pairs the picture messages' members with XML element names, in the order they are written. GUIDs
 * go through GuidField, which on reading refuses a value that is not 32 hexadecimal digits; tokens
 * and signatures pass unchecked.
 */
#include "messages/peermsg_picture.h"

#include "messages/peermsg_ids.h"
#include "messages/xml_fields.h"

namespace peermsg {

using msgids::GuidField;

TARVO_XML_FIELDS(SendImage) {}

TARVO_XML_FIELDS(SendImageResponse) {}

TARVO_XML_FIELDS(RequestImageInfo) {
    GuidField(v, u"FileGUID", FileGUID);
    v(u"ResX", ResX);
    v(u"ResY", ResY);
    v(u"StartOffset", StartOffset);
    v(u"EndOffset", EndOffset);
    v(u"Token", Token);
}

TARVO_XML_FIELDS(RequestImage) {
    // A vector: one element per picture wanted, in vector order.
    v(u"RequestImageInfo", RequestImageInfo);
}

TARVO_XML_FIELDS(RequestImageResponse) {}

TARVO_XML_FIELDS(SoapImageAttachmentDescriptor) {
    GuidField(v, u"ClientGUID", ClientGUID);
    GuidField(v, u"PeerGUID", PeerGUID);
    GuidField(v, u"FileGUID", FileGUID);
    v(u"Size", Size);
    v(u"StartOffset", StartOffset);
    v(u"EndOffset", EndOffset);
    v(u"ResX", ResX);
    v(u"ResY", ResY);
    v(u"Signature", Signature);
    v(u"SignatureType", SignatureType);
    v(u"Status", Status);
    v(u"Token", Token);
}

}  // namespace peermsg
