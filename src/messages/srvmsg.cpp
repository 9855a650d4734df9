/*
 * Lists the slots of the server envelope for writing and reading: a Message leads to its Request
 * or Response, and these lead to one message object per type. The order of the v calls is both the
 * write order and the lookup order, so moving a line changes the documents produced. The two
 * failure records, ACK and GeneralErrorResponse, are bound here beside the containers.
 */
#include "messages/srvmsg.h"

#include "messages/xml_fields.h"

namespace srvmsg {

TARVO_XML_FIELDS(Error) {
    v(u"ErrorCode", ErrorCode);
    v(u"ErrorContext", ErrorContext);
    v(u"ErrorDescription", ErrorDescription);
}

TARVO_XML_FIELDS(ACK) {
    v(u"ACKCode", ACKCode);
    // Repeats once per reason, in vector order; receivers use the first, so the main reason must
    // lead.
    v(u"Error", Error);
}

TARVO_XML_FIELDS(GeneralErrorResponse) {}

// A new request type needs both a slot in the struct and a line here; a slot without a line is not
// visited.
TARVO_XML_FIELDS(Request) {
    v(u"CreateAccount", CreateAccount);
    v(u"ClientLogin", ClientLogin);
    v(u"ClientLogoff", ClientLogoff);
    v(u"GetPendingActions", GetPendingActions);
    v(u"GetPrePopulatedRoster", GetPrePopulatedRoster);
    v(u"FindPeer", FindPeer);
    v(u"ClientRelay", ClientRelay);
    v(u"GetPeerNetworkIdentity", GetPeerNetworkIdentity);
    v(u"UpdateNetworkIdentity", UpdateNetworkIdentity);
    v(u"GetServerStats", GetServerStats);
    v(u"PurgeActions", PurgeActions);
    v(u"PublicShareFileNotify", PublicShareFileNotify);
    v(u"PublicSearch", PublicSearch);
    v(u"ClaimCoupon", ClaimCoupon);
    v(u"GetUploadCapacity", GetUploadCapacity);
    // This element name keeps the Request suffix, and its answer is UploadInquiryResponse.
    v(u"UploadInquiryRequest", UploadInquiryRequest);
    v(u"InviteUpload", InviteUpload);
    v(u"UploadSessionStart", UploadSessionStart);
    v(u"UploadSessionEnd", UploadSessionEnd);
    v(u"GetPeerProfile", GetPeerProfile);
    v(u"SetProfile", SetProfile);
    v(u"GetPeerAvatarList", GetPeerAvatarList);
    v(u"SetAvatar", SetAvatar);
    v(u"ValidateAccount", ValidateAccount);
}

TARVO_XML_FIELDS(Response) {
    v(u"CreateAccountResponse", CreateAccountResponse);
    v(u"ClientLoginResponse", ClientLoginResponse);
    v(u"ClientLogoffResponse", ClientLogoffResponse);
    v(u"GetPendingActionsResponse", GetPendingActionsResponse);
    v(u"GetPrePopulatedRosterResponse", GetPrePopulatedRosterResponse);
    v(u"FindPeerResponse", FindPeerResponse);
    v(u"ClientRelayResponse", ClientRelayResponse);
    v(u"GetPeerNetworkIdentityResponse", GetPeerNetworkIdentityResponse);
    v(u"UpdateNetworkIdentityResponse", UpdateNetworkIdentityResponse);
    v(u"GetServerStatsResponse", GetServerStatsResponse);
    // No request matches this slot, so the answers after it sit one place further on than their
    // requests: PurgeActions is request 11, PurgeActionsResponse is response 12.
    v(u"GeneralErrorResponse", GeneralErrorResponse);
    v(u"PurgeActionsResponse", PurgeActionsResponse);
    v(u"PublicShareFileNotifyResponse", PublicShareFileNotifyResponse);
    v(u"PublicSearchResponse", PublicSearchResponse);
    v(u"ClaimCouponResponse", ClaimCouponResponse);
    v(u"GetUploadCapacityResponse", GetUploadCapacityResponse);
    v(u"UploadInquiryResponse", UploadInquiryResponse);
    v(u"InviteUploadResponse", InviteUploadResponse);
    v(u"UploadSessionStartResponse", UploadSessionStartResponse);
    v(u"UploadSessionEndResponse", UploadSessionEndResponse);
    v(u"GetPeerProfileResponse", GetPeerProfileResponse);
    v(u"SetProfileResponse", SetProfileResponse);
    v(u"GetPeerAvatarListResponse", GetPeerAvatarListResponse);
    v(u"SetAvatarResponse", SetAvatarResponse);
    v(u"ValidateAccountResponse", ValidateAccountResponse);
    // Stands in for the expected answer when a request fails, so it belongs to no single request.
    v(u"ACK", ACK);
}

TARVO_XML_FIELDS(Message) {
    // Both names are lower case, unlike the message elements inside the containers, and XML names
    // are case-sensitive.
    v(u"request", request);
    v(u"response", response);
}

}  // namespace srvmsg
