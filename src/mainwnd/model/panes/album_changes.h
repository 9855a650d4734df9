// What changing one of the user's albums does besides the tree: the album's row is stamped
// and saved, the albums collection tells its views, the album's stored card picture is
// dropped (it is drawn again from the new content), and the contacts hear that the user's
// albums changed. Also the deletion of an album and the notice that a picture of some albums
// changed (rotated, edited, changed on disk).
//
// Threading: user-interface thread (each call waits for the database thread; never call
// them on it). Ownership: rows stay the caller's; the scratch collection is the caller's.
#pragma once

#include <functional>
#include <string>

class CBaseCollection;
class CT_AlbumInfo;

namespace mainwnd {

// Stamps the album now, saves it, announces the change (hint 1) on the albums collection,
// drops its card picture and tells the contacts.
void MarkAlbumChanged(CT_AlbumInfo* album);
// Takes the album out of the albums collection (whose removal notice takes its item out of
// the tree), deletes it from the database and tells the contacts. False when the database
// kept it.
bool DeleteAlbum(const CT_AlbumInfo& album);

// Every album that holds the file is marked changed (AI_ReadSta "0001", stamped now, saved,
// card picture dropped). True when one of them is online.
bool MarkAlbumsContainingFileChanged(const std::string& file_guid, CBaseCollection* scratch);
// The same with the shared scratch collection, emptied before and after.
bool MarkAlbumsContainingFileChangedQuiet(const std::string& file_guid);
// The same, and the contacts are told when an online album changed.
bool MarkAlbumsContainingFileChangedNotify(const std::string& file_guid);

// An opened search result ("0006").
bool IsSearchResultAlbum(const CT_AlbumInfo* album);

// How the contacts are told (BroadcastAlbumUpdate unless a test replaces it; empty: back).
void TEST_SetAlbumBroadcast(std::function<void()> broadcast);

}  // namespace mainwnd
