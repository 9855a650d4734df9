// Who may chat with the user, which albums and pictures a peer may see or fetch, and the lock
// under which a picture served to a peer is signed with the user's private key.
//
// Signature status as the policy reads it (PolicyStatusOf in peer/inbound_handlers.h): 0 the request's
// signature verified with the sender's key, 2 no key is known for the sender, 3 it did not
// verify. A sender with status 2 is a stranger whatever contact row carries its id, and a
// private album is never shown without status 0.
//
// Threading: any thread. Only SignServedFile takes a lock (the policy lock, held for the whole
// signing so that one served picture is signed at a time); the rest reads its arguments, the
// settings and the database.
#pragma once

#include <string>

class CLiveDataSource;
class CT_AlbumInfo;
class CT_ContactBaseInfo;
class CT_FileInfo;

inline constexpr int kPolicyVerified = 0;
inline constexpr int kPolicyNoKey = 2;
inline constexpr int kPolicyInvalid = 3;

// Album type and shared-state codes the policy looks at.
inline constexpr char kAlbumTypePublic[] = "0002";
inline constexpr char kAlbumTypePrivate[] = "0003";
inline constexpr char kAlbumShared[] = "0002";  // AI_Offline of an album shared online

bool ChatAllowed(const std::string& sender, int status);
// `contact` may be null (a stranger).
bool CanSeeAlbum(const CT_ContactBaseInfo* contact, const CT_AlbumInfo* album, int status);
// A picture is given out only when one album holding it may be seen by this sender.
bool CanSeeFile(const CT_ContactBaseInfo* contact, const CT_FileInfo* file, int status);
// Over every album holding the file: `any_online` some album is shared; the result is true when
// no holding album is public ("0002") or the public built-in album ("0008").
bool GetFileAlbumFlags(const CT_FileInfo* file, bool* any_online);
// Signs the source's bytes with the user's PrivateKey; 1 with an empty text when there is no
// key, 0 when signed, -1 when signing failed. The source is left at its start.
int SignServedFile(CLiveDataSource* source, std::string* signature);
