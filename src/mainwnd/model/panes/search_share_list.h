// The list of the user's publicly shared pictures that is offered to the service after each
// sign-in: every picture of the public albums that are online, once, with the strictest
// rating of the albums holding it ("9999" may hold adult pictures) and the text of the first
// album it was met in ("name (description)").
//
// BuildPublicShareList gathers it; StartPublicShareListBuild runs the gathering and the
// publication (pictures::PublishPublicShares) on the public-share thread, one at a time.
// StopPublicShareListBuild asks a running build to end: it looks at the stop request between
// albums and before publishing, so the per-user shutdown (StopPublicShareListBuild, then
// pictures::WaitForPublicShareBuild) never waits for a whole library.
//
// Threading: the build runs on the public-share thread and reads the album collection (its
// own lock) and the database (waiting for its thread); Start/Stop on any thread but the
// database's. Ownership: the built list belongs to the caller.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pictures/searches.h"

class CBaseCollection;
class CT_FileInfo;

namespace mainwnd {

// What the build reads of an album.
struct ShareAlbumFacts {
    std::string guid;
    std::string type;     // AI_AlbumTy
    std::string offline;  // AI_Offline
    std::string rating;   // AI_AlbumRa
    std::string name;
    std::string description;
};

// Public ("0002") and available online ("0002").
bool IsSharedPublicAlbum(const ShareAlbumFacts& album);

struct PublicShareList {
    std::unique_ptr<CBaseCollection> files;  // CLiveThumbObjects, each with a copy of its row
    std::map<std::string, pictures::PublicShareFacts> facts;  // by FI_FileGUI
    int albums_read = 0;
};

// Reads one album's files (a copy of each row) into `rows`; false when it could not be read.
using AlbumFileReader = std::function<bool(const std::string& album, std::vector<std::unique_ptr<CT_FileInfo>>* rows)>;

// False when `stop` was raised before the list was complete (the list is then partial).
bool BuildPublicShareList(const std::vector<ShareAlbumFacts>& albums, const AlbumFileReader& read,
                          const std::atomic<bool>* stop, PublicShareList* out);

// The albums of the user's album collection, and the database reader the program uses.
std::vector<ShareAlbumFacts> ReadUserAlbums(CBaseCollection* albums);
bool ReadAlbumFilesFromDatabase(const std::string& album, std::vector<std::unique_ptr<CT_FileInfo>>* rows);

// Starts the build and publication on the public-share thread; false when one runs already.
bool StartPublicShareListBuild();
// Asks a running build to end soon (it publishes nothing more).
void StopPublicShareListBuild();

}  // namespace mainwnd
