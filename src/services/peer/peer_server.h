// The peer request server: every request another client sends to this one (directly, through
// the routing server, or replayed from the central service's pending actions) ends in
// DispatchPeerRequest, which picks the one request present, applies the access policy, does
// the work against the database and collections and fills the reply the core sends back.
//
// Threading: any network thread, many at once; handlers reach shared state only through
// objects that lock themselves, and reach windows only by posted copies (service_hooks.h).
// Ownership: the request stays the caller's; the reply's containers are replaced here.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/guid_key.h"
#include "net/net_interfaces.h"

namespace peermsg {
struct ACK;
struct AlbumInfo;
struct FileInfo;
struct Message;
struct Response;
}  // namespace peermsg
class CT_AlbumInfo;
class CT_FileInfo;

// `standing` is the sender's standing as its signature showed it. What may act on it:
//   - reads (pictures, file and album lists, status) answer under the access policy;
//   - a request whose signature did not verify (kNotVerified) changes nothing: chat and every
//     request that would act are refused with 1005;
//   - a sender whose key is not known (kNoPublicKey) is a stranger: it may chat as ChatAvailability
//     allows (while a place is free, stranger_chats.h), make the rows a stranger makes (an inbox
//     item; never a contact row for the id it claims) and claim a coupon (the coupon is its
//     proof), but never change a known contact. What it tells of itself (relationship, status,
//     album and profile changes) costs no look-up at the service while the id has no row, and a
//     look-up for a keyless contact's claim needs admission (sender_lookups.h).
// A request the server does not know, and InformPeerType from the user's own id, leave the
// reply unset.
void DispatchPeerRequest(const GuidKey& sender, const peermsg::Message* request, peermsg::Message* reply,
                         PeerStanding standing);

// An acknowledgement with code 0 and no errors.
std::unique_ptr<peermsg::ACK> NewPeerStatus();
// A reply whose acknowledgement has code 1 and one error (an empty description element for
// "", none without a text).
void MakePeerErrorResponse(peermsg::Message* reply, int code, std::optional<std::string> text = std::nullopt);
// The served forms of the user's own rows.
void FillFileInfoFromRow(peermsg::FileInfo* info, const CT_FileInfo& row);
void FillAlbumInfoFromRow(peermsg::AlbumInfo* info, const CT_AlbumInfo& row);
// A chatting peer's row becomes "0004" when the user does not list it (verified senders), and
// the service is asked who it is when it has no row (a stranger: the answer makes the row) or
// it is not known to be online.
void EnsureChatContact(const std::string& sender, PeerStanding standing);

// What making a picture at `width` x `height` of a picture of `picture_width` x
// `picture_height` costs beyond sending it: a size the program keeps (the thumbnail, the
// viewer's previews) and the original cost nothing more; any other size is a fresh decode of the
// original, priced by the original's pixels (net/peer_limits.h), however small the size asked.
int PeerDecodePrice(int width, int height, int picture_width, int picture_height);
