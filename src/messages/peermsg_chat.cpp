/*
 * Holds the field lists of the chat, status and permission messages, used for reading and writing
 * alike. Where a list is empty, the element's presence is the whole message. Only the invitation
 * carries identifiers that are checked when read.
 */
#include "messages/peermsg_chat.h"

#include "messages/peermsg_ids.h"
#include "messages/xml_fields.h"

namespace peermsg {

using msgids::GuidField;

TARVO_XML_FIELDS(ProfileChangeNotify) {}

TARVO_XML_FIELDS(ProfileChangeNotifyResponse) {}

TARVO_XML_FIELDS(SendChatMessage) {
    v(u"Message", Message);
}

TARVO_XML_FIELDS(SendChatMessageResponse) {}

TARVO_XML_FIELDS(SendChatInvite) {
    v(u"ContentType", ContentType);
    v(u"ContentName", ContentName);
    GuidField(v, u"ContentGUID", ContentGUID);
    v(u"ContentData", ContentData);
    v(u"ContentRating", ContentRating);
    // The optional overload accepts an absent or empty value; a text of, say, 31 digits resets the
    // field and throws. ContentGUID above has no such leeway and must be a full GUID.
    GuidField(v, u"ContentContainerGUID", ContentContainerGUID);
}

TARVO_XML_FIELDS(SendChatInviteResponse) {}

TARVO_XML_FIELDS(NotifyPendingChatMessage) {}

TARVO_XML_FIELDS(NotifyPendingChatMessageResponse) {}

TARVO_XML_FIELDS(OnlineStatusUpdate) {
    v(u"StatusCode", StatusCode);
}

TARVO_XML_FIELDS(OnlineStatusUpdateResponse) {}

TARVO_XML_FIELDS(PermissionUpdate) {}

TARVO_XML_FIELDS(PermissionUpdateResponse) {}

TARVO_XML_FIELDS(InformPeerType) {
    v(u"Type", Type);
}

TARVO_XML_FIELDS(InformPeerTypeResponse) {
    v(u"HasPrivateAccess", HasPrivateAccess);
}

TARVO_XML_FIELDS(GetOnlineStatus) {}

TARVO_XML_FIELDS(GetOnlineStatusResponse) {
    v(u"StatusCode", StatusCode);
}

}  // namespace peermsg
