// The central-service envelope: one "message" element holding a "request" (client to service),
// a "response" (service to client) or both. The request container has one slot per request
// type and the response container one per answer, in a fixed order that is both the write order
// and the order in which a received document is looked up (at most one of each type is read;
// unknown elements are ignored). Including this header gives every server message class.
//
// Building a request: create a Message, give it a Request, put exactly one message object into
// its slot and fill its fields. Reading a reply: parse it (ParseFromString) into a new, empty
// Message. A failed request is answered with an "ACK" carrying Error records in place of the
// expected answer; a GeneralErrorResponse beside it marks a general failure.
//
// Ownership: the envelope owns its containers, each container owns its slots, each message owns
// its records. Threading: an envelope belongs to the thread that builds or reads it.
#pragma once

#include "messages/srvmsg_account.h"
#include "messages/srvmsg_invite.h"
#include "messages/srvmsg_network.h"
#include "messages/srvmsg_profile.h"
#include "messages/srvmsg_public.h"
#include "messages/srvmsg_roster.h"
#include "messages/srvmsg_upload.h"
#include "messages/xml_binding.h"

namespace srvmsg {

// One reason of a failure.
struct Error : SerializableXMLNode {
    int ErrorCode = 0;
    std::string ErrorContext;
    std::optional<std::string> ErrorDescription;
    TARVO_XML_NODE(u"Error");
};

// The acknowledgement of a request; receivers take the first Error as the reason.
struct ACK : SerializableXMLNode {
    int ACKCode = 0;
    std::vector<srvmsg::Error> Error;
    TARVO_XML_NODE(u"ACK");
};

// Response 11: its presence reports a general failure (the reasons are in the ACK beside it).
struct GeneralErrorResponse : SerializableXMLNode {
    TARVO_XML_NODE(u"GeneralErrorResponse");
};

// The request container, slots in write and lookup order.
struct Request : SerializableXMLNode {
    std::unique_ptr<srvmsg::CreateAccount> CreateAccount;                    // 1
    std::unique_ptr<srvmsg::ClientLogin> ClientLogin;                        // 2
    std::unique_ptr<srvmsg::ClientLogoff> ClientLogoff;                      // 3
    std::unique_ptr<srvmsg::GetPendingActions> GetPendingActions;            // 4
    std::unique_ptr<srvmsg::GetPrePopulatedRoster> GetPrePopulatedRoster;    // 5
    std::unique_ptr<srvmsg::FindPeer> FindPeer;                              // 6
    std::unique_ptr<srvmsg::ClientRelay> ClientRelay;                        // 7
    std::unique_ptr<srvmsg::GetPeerNetworkIdentity> GetPeerNetworkIdentity;  // 8
    std::unique_ptr<srvmsg::UpdateNetworkIdentity> UpdateNetworkIdentity;    // 9
    std::unique_ptr<srvmsg::GetServerStats> GetServerStats;                  // 10
    std::unique_ptr<srvmsg::PurgeActions> PurgeActions;                      // 11
    std::unique_ptr<srvmsg::PublicShareFileNotify> PublicShareFileNotify;    // 12
    std::unique_ptr<srvmsg::PublicSearch> PublicSearch;                      // 13
    std::unique_ptr<srvmsg::ClaimCoupon> ClaimCoupon;                        // 14
    std::unique_ptr<srvmsg::GetUploadCapacity> GetUploadCapacity;            // 15
    std::unique_ptr<srvmsg::UploadInquiryRequest> UploadInquiryRequest;      // 16
    std::unique_ptr<srvmsg::InviteUpload> InviteUpload;                      // 17
    std::unique_ptr<srvmsg::UploadSessionStart> UploadSessionStart;          // 18
    std::unique_ptr<srvmsg::UploadSessionEnd> UploadSessionEnd;              // 19
    std::unique_ptr<srvmsg::GetPeerProfile> GetPeerProfile;                  // 20
    std::unique_ptr<srvmsg::SetProfile> SetProfile;                          // 21
    std::unique_ptr<srvmsg::GetPeerAvatarList> GetPeerAvatarList;            // 22
    std::unique_ptr<srvmsg::SetAvatar> SetAvatar;                            // 23
    std::unique_ptr<srvmsg::ValidateAccount> ValidateAccount;                // 24
    TARVO_XML_NODE(u"request");
};

// The response container, slots in write and lookup order.
struct Response : SerializableXMLNode {
    std::unique_ptr<srvmsg::CreateAccountResponse> CreateAccountResponse;                    // 1
    std::unique_ptr<srvmsg::ClientLoginResponse> ClientLoginResponse;                        // 2
    std::unique_ptr<srvmsg::ClientLogoffResponse> ClientLogoffResponse;                      // 3
    std::unique_ptr<srvmsg::GetPendingActionsResponse> GetPendingActionsResponse;            // 4
    std::unique_ptr<srvmsg::GetPrePopulatedRosterResponse> GetPrePopulatedRosterResponse;    // 5
    std::unique_ptr<srvmsg::FindPeerResponse> FindPeerResponse;                              // 6
    std::unique_ptr<srvmsg::ClientRelayResponse> ClientRelayResponse;                        // 7
    std::unique_ptr<srvmsg::GetPeerNetworkIdentityResponse> GetPeerNetworkIdentityResponse;  // 8
    std::unique_ptr<srvmsg::UpdateNetworkIdentityResponse> UpdateNetworkIdentityResponse;    // 9
    std::unique_ptr<srvmsg::GetServerStatsResponse> GetServerStatsResponse;                  // 10
    std::unique_ptr<srvmsg::GeneralErrorResponse> GeneralErrorResponse;                      // 11
    std::unique_ptr<srvmsg::PurgeActionsResponse> PurgeActionsResponse;                      // 12
    std::unique_ptr<srvmsg::PublicShareFileNotifyResponse> PublicShareFileNotifyResponse;    // 13
    std::unique_ptr<srvmsg::PublicSearchResponse> PublicSearchResponse;                      // 14
    std::unique_ptr<srvmsg::ClaimCouponResponse> ClaimCouponResponse;                        // 15
    std::unique_ptr<srvmsg::GetUploadCapacityResponse> GetUploadCapacityResponse;            // 16
    std::unique_ptr<srvmsg::UploadInquiryResponse> UploadInquiryResponse;                    // 17
    std::unique_ptr<srvmsg::InviteUploadResponse> InviteUploadResponse;                      // 18
    std::unique_ptr<srvmsg::UploadSessionStartResponse> UploadSessionStartResponse;          // 19
    std::unique_ptr<srvmsg::UploadSessionEndResponse> UploadSessionEndResponse;              // 20
    std::unique_ptr<srvmsg::GetPeerProfileResponse> GetPeerProfileResponse;                  // 21
    std::unique_ptr<srvmsg::SetProfileResponse> SetProfileResponse;                          // 22
    std::unique_ptr<srvmsg::GetPeerAvatarListResponse> GetPeerAvatarListResponse;            // 23
    std::unique_ptr<srvmsg::SetAvatarResponse> SetAvatarResponse;                            // 24
    std::unique_ptr<srvmsg::ValidateAccountResponse> ValidateAccountResponse;                // 25
    std::unique_ptr<srvmsg::ACK> ACK;                                                        // 26
    TARVO_XML_NODE(u"response");
};

// The envelope.
struct Message : SerializableXMLNode {
    std::unique_ptr<Request> request;
    std::unique_ptr<Response> response;
    TARVO_XML_NODE(u"message");
};

}  // namespace srvmsg
