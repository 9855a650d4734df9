// Who may chat with the user, which albums and pictures a peer may see or fetch, and the lock
// under which a picture served to a peer is signed with the user's private key.
//
// The policy reads the standing the network core judged from the request's signature
// (PeerStanding, net_interfaces.h): a sender without a key here (kNoPublicKey) is a stranger
// whatever contact row carries its id, and a private album is never shown without kVerified.
//
// Threading: any thread. Only SignServedFile takes a lock (the policy lock, held for the whole
// signing so that one served picture is signed at a time); the rest reads its arguments, the
// settings and the database.
#pragma once

#include <string>

#include "net/net_interfaces.h"

class CLiveDataSource;
class CT_AlbumInfo;
class CT_ContactBaseInfo;
class CT_FileInfo;

// Album type and shared-state codes the policy looks at.
inline constexpr char kAlbumTypePublic[] = "0002";
inline constexpr char kAlbumTypePrivate[] = "0003";
inline constexpr char kAlbumShared[] = "0002";  // AI_Offline of an album shared online

bool ChatAllowed(const std::string& sender, PeerStanding standing);
// `contact` may be null (a stranger).
bool CanSeeAlbum(const CT_ContactBaseInfo* contact, const CT_AlbumInfo* album, PeerStanding standing);
// A picture is given out only when one album holding it may be seen by this sender.
bool CanSeeFile(const CT_ContactBaseInfo* contact, const CT_FileInfo* file, PeerStanding standing);
// Over every album holding the file: `any_online` some album is shared; the result is true when
// no holding album is public ("0002") or the public built-in album ("0008").
bool GetFileAlbumFlags(const CT_FileInfo* file, bool* any_online);
// Signs the source's bytes with the user's PrivateKey; 1 with an empty text when there is no
// key, 0 when signed, -1 when signing failed. The source is left at its start.
int SignServedFile(CLiveDataSource* source, std::string* signature);
