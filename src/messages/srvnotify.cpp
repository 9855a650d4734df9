/*
 * Maps server notification documents to XML elements and picks the one notification to handle.
 * Parsing fills the slots of an Action, where a null pointer means the notification was absent;
 * FirstNotification then tests the slots in its own order and names the first one set. The caller
 * reads that slot for the details.
 */
#include "messages/srvnotify.h"

#include "messages/xml_fields.h"

namespace srvnotify {

TARVO_XML_FIELDS(Sender) {
    v(u"ClientGUID", ClientGUID);
    v(u"MachineGUID", MachineGUID);
    v(u"Username", Username);
    v(u"Alias", Alias);
    v(u"ProfileName", ProfileName);
}

TARVO_XML_FIELDS(InviteContentContainer) {
    v(u"GUID", GUID);
    v(u"Name", Name);
    v(u"Type", Type);
    v(u"Rating", Rating);
}

TARVO_XML_FIELDS(PeerInvite) {
    v(u"InviteType", InviteType);
    v(u"InviteMessage", InviteMessage);
    // Sender and InviteContentContainer are pointers and may be null even when the invitation
    // itself is present, so check both before following them.
    v(u"Sender", Sender);
    v(u"InviteContentContainer", InviteContentContainer);
    v(u"ClientCoupon", ClientCoupon);
    v(u"WebPresenceURL", WebPresenceURL);
    v(u"DateTime", DateTime);
}

TARVO_XML_FIELDS(InviteViewNotification) {
    v(u"ClientCoupon", ClientCoupon);
    v(u"DateTime", DateTime);
}

TARVO_XML_FIELDS(InviteFailureNotification) {
    v(u"InviteCoupon", InviteCoupon);
    v(u"FailureCode", FailureCode);
    v(u"FailureMessage", FailureMessage);
    v(u"DateTime", DateTime);
}

TARVO_XML_FIELDS(InvitePublishNotification) {
    v(u"InviteCoupon", InviteCoupon);
    v(u"WebPresenceURL", WebPresenceURL);
    v(u"DateTime", DateTime);
}

TARVO_XML_FIELDS(InviteExpiryNotification) {
    v(u"InviteCoupon", InviteCoupon);
    v(u"DateTime", DateTime);
}

TARVO_XML_FIELDS(InviteRecipientStatus) {
    v(u"ClientCoupon", ClientCoupon);
    v(u"Status", Status);
    v(u"StatusMessage", StatusMessage);
    v(u"DateTime", DateTime);
}

// The list may be empty while the notification is present; FirstNotification still reports it
// then.
TARVO_XML_FIELDS(InviteDeliveryNotification) {
    v(u"InviteRecipientStatus", InviteRecipientStatus);
}

// Without fields, the presence of the element is the whole message.
TARVO_XML_FIELDS(FetchPrePopulatedRoster) {}

TARVO_XML_FIELDS(URL) {
    v(u"URL", URL);
    v(u"Name", Name);
}

TARVO_XML_FIELDS(ServerMessage) {
    v(u"Message", Message);
    v(u"PriorityCode", PriorityCode);
    v(u"FromName", FromName);
    v(u"ContentDescription", ContentDescription);
    v(u"URL", URL);
}

// This order governs writing and lookup only. Changing it does not alter which notification is
// handled, because FirstNotification has its own sequence.
TARVO_XML_FIELDS(Action) {
    v(u"PeerInvite", PeerInvite);
    v(u"InviteViewNotification", InviteViewNotification);
    v(u"InviteFailureNotification", InviteFailureNotification);
    v(u"InvitePublishNotification", InvitePublishNotification);
    v(u"InviteExpiryNotification", InviteExpiryNotification);
    v(u"InviteDeliveryNotification", InviteDeliveryNotification);
    v(u"FetchPrePopulatedRoster", FetchPrePopulatedRoster);
    v(u"ServerMessage", ServerMessage);
}

// Only one kind is returned, so further notifications in the same container go unreported. With
// InviteExpiryNotification (slot 5) and FetchPrePopulatedRoster (slot 7) both set, the result is
// FetchPrePopulatedRoster, as it is tested earlier.
NotificationKind FirstNotification(const Action& action) {
    // Only presence counts: an invitation lacking its Sender still wins over everything below.
    if (action.PeerInvite) return NotificationKind::PeerInvite;
    if (action.InviteViewNotification) return NotificationKind::InviteViewNotification;
    if (action.InvitePublishNotification) return NotificationKind::InvitePublishNotification;
    if (action.InviteFailureNotification) return NotificationKind::InviteFailureNotification;
    if (action.InviteDeliveryNotification) return NotificationKind::InviteDeliveryNotification;
    if (action.FetchPrePopulatedRoster) return NotificationKind::FetchPrePopulatedRoster;
    if (action.InviteExpiryNotification) return NotificationKind::InviteExpiryNotification;
    if (action.ServerMessage) return NotificationKind::ServerMessage;
    // Reached when no slot is set, for instance when the root had no child of a known name.
    return NotificationKind::None;
}

}  // namespace srvnotify
