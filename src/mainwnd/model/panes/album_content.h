// Content albums: each file the service pushes to the user (a pre-populated item) shows as
// an album under "Tarvo Network" holding that one file. A script package's album runs the
// package's "Click" step when it is opened, through the installed package's own engine;
// any other album of that kind shows its picture like an album.
//
// Threading: user-interface thread (the calls wait for the database thread). Ownership:
// rows stay the caller's; the album object made joins the albums collection.
#pragma once

#include <string>

class CT_AlbumInfo;
class CT_FileInfo;

namespace mainwnd {

// A pre-populated item as the album is made from it.
struct ContentItem {
    std::string name;
    bool open_at_once = false;
    std::string path;
};

// The content album's row and its one file's row (ids and stamps given).
void FillContentAlbumRow(const ContentItem& item, const std::string& user, const std::string& machine,
                         const std::string& album_guid, const std::string& now, CT_AlbumInfo* row);
struct ContentFile {
    std::string file_guid;
    std::string path_guid;
    std::string name;  // the file-name part of the path
    int width = 0;
    int height = 0;
    std::string md5;
};
void FillContentFileRow(const ContentFile& file, const std::string& user, const std::string& machine,
                        const std::string& now, CT_FileInfo* row);

// A package file that reads and whose payload is a script (payload type 3).
bool IsScriptPackage(const std::string& path);

enum class ContentAlbumResult {
    kCreated,
    kNotPackage,   // the path names no package file
    kNoSize,       // neither a script package nor a readable picture
    kMissingIds,   // MachineGUID or LocalClientGUID empty (the caller shows 8246)
    kFailed,       // the database refused the file or the album
};
// Makes the item's album (steps after the caller's look for an album of that name): the
// rows are stored, a new album object joins the albums collection, whose notice puts it
// into the tree. `*album_guid` gets the new id; `*width`, `*height` the size a picture
// (not a script package) shows at, 0 for a package.
ContentAlbumResult CreateContentAlbum(const ContentItem& item, std::string* album_guid, int* width, int* height);

// Runs the "Click" step of the script package of a content album; false when the album is
// no content album, its first file is no "TVSP" file, the file is gone, or it is no script
// package the program's engine runs (then the album shows like any other).
bool OpenPackageAlbum(const CT_AlbumInfo& album);

}  // namespace mainwnd
