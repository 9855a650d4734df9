// Record helpers used by windows, dialogs and services: a contact's row among the live
// contacts, an album's display name, the user's avatar thumbnail.
//
// Threading: FindContactByUserGuid takes the contacts collection's lock for the walk and
// may run on any thread; LoadAvatarThumbnail waits for the database thread, so never call it
// on the database thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CLiveObject;
class CT_AlbumInfo;
class CT_ContactBaseInfo;

// The contact whose CB_UserGUI equals `user_guid` (letter case counts), in the contacts
// collection's order. On success `*row` is its row and `*contact` the contact object, with a
// reference the caller gives back with Release(); false when none matches (no reference).
bool FindContactByUserGuid(const std::string& user_guid, CT_ContactBaseInfo** row, CLiveObject** contact);

// The album's name as shown: "" without a row; an album named by date shows as the year and
// the month's name.
std::string FormatAlbumDisplayName(const CT_AlbumInfo* album);

// The stored thumbnail of the user's avatar picture (AvatarFileGUID); false when there is
// no avatar or no thumbnail can be had.
bool LoadAvatarThumbnail(std::vector<std::uint8_t>* bytes);

// Where thumbnails come from: the picture library installs the getter that makes a missing
// one; until then only stored thumbnails are found.
using FileThumbnailGetter = std::function<bool(const std::string& file_guid, std::vector<std::uint8_t>* bytes)>;
void SetFileThumbnailGetter(FileThumbnailGetter getter);
bool GetFileThumbnailBytes(const std::string& file_guid, std::vector<std::uint8_t>* bytes);
