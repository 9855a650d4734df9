// What the user sends from the inbox and the sharing actions: a comment on a contact's
// picture (asked for through the service dialogs and sent to the picture's owner), coupon
// claims (to the member who invited the user, or to the service, kept for later while the
// user is offline) and the hand-over of a hosted web-album upload to the upload pool.
//
// Peer requests leave through the registered IServiceSender, relayed by the routing server
// when the owner cannot be reached directly, and their answers go to the client-response
// handler. Without a registered sender nothing is sent and the operations answer false.
//
// Threading: CommentOnPicture asks a question and so runs on the user-interface thread; the
// others may run on any thread (they only queue work). Ownership: nothing is kept.
#pragma once

#include <string>
#include <vector>

#include "core/guid_key.h"

namespace services {

struct HostedUploadParams;

// Asks the user for a comment on the contact's picture `file_guid` and sends it to the
// contact. Nothing for a picture that has no row and is in no open album (a public search's
// results included) or an unknown contact, or when the user cancelled or wrote nothing; true
// when a comment was sent.
bool CommentOnPicture(const std::string& contact_guid, const std::string& file_guid);
// Sends SendComment with a new CommentGUID to the picture's owner.
bool SendCommentToOwner(const std::string& contact_guid, const std::string& username, const std::string& alias,
                        const std::string& picture_name, const std::string& picture_guid,
                        const std::string& text);
// Sends ClaimCoupon to the member who gave the user the coupon; false when nothing could be
// sent.
bool SendPeerClaimCoupon(const std::string& contact_guid, const std::string& coupon, const std::string& username,
                         const std::string& alias, const std::string& claim_code);
// Claims a coupon at the service while online; while offline (or before a sender is
// registered) it joins PendingServerCoupons, claimed when the user is next online.
void SendServerClaimCoupon(const std::string& coupon);
// Queues a hosted upload of the pictures `file_guids` with `params` on the upload pool; the
// upload's key (its progress entry exists from now on).
GuidKey StartHostedUpload(const std::vector<GuidKey>& file_guids, const HostedUploadParams& params);

}  // namespace services
