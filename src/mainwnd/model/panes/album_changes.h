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

class CT_AlbumInfo;

namespace mainwnd {

// Changes one of the user's albums (DBChangeAlbum on the albums collection: a new row in the
// held album's place, stored, announced with hint 1): `edit`'s changes (none when empty) and
// the stamp of now. Then its card picture is dropped and the contacts are told. `changed`
// gets the row as it stands afterwards. False for an album the database does not know or a
// store that failed.
bool MarkAlbumChanged(const std::string& album_guid, const std::function<void(CT_AlbumInfo&)>& edit = {},
                      CT_AlbumInfo* changed = nullptr);
// Copies what the album form edits (name, description, content map and its second part,
// rating, access, sharing, password) from `form` to `row`.
void TakeAlbumFormColumns(const CT_AlbumInfo& form, CT_AlbumInfo* row);
// Takes the album out of the albums collection (whose removal notice takes its item out of
// the tree), deletes it from the database and tells the contacts. False when the database
// kept it.
bool DeleteAlbum(const CT_AlbumInfo& album);

// Every album that holds the file is marked changed (services::MarkAlbumsHoldingFileChanged:
// AI_ReadSta "0001", stamped now, stored, the held album with it, card picture dropped). True
// when one of them is online.
bool MarkAlbumsContainingFileChangedQuiet(const std::string& file_guid);
// The same, and the contacts are told when an online album changed.
bool MarkAlbumsContainingFileChangedNotify(const std::string& file_guid);

// An opened search result ("0006").
bool IsSearchResultAlbum(const CT_AlbumInfo* album);

// How the contacts are told (BroadcastAlbumUpdate unless a test replaces it; empty: back).
void TEST_SetAlbumBroadcast(std::function<void()> broadcast);

}  // namespace mainwnd
