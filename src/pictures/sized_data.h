// GetSizedImageData: the JPEG bytes of one picture at a requested size, for a peer that
// asked for it or an upload that needs a resized copy, from the cheapest place: the disk
// cache, the memory cache, the stored thumbnail (96 x 96 requests), or a fresh decode of
// the local file, which is then kept for next time (96 x 96 in memory and the database,
// other sizes on disk). A turned 96 x 96 rendition is kept in memory only: the database's
// thumbnail is the picture unturned, which every view turns as it draws it.
//
// The bytes come back as a shared reference: memory-cached bytes cannot be freed under the
// caller by a concurrent RemoveKey, and a rendition made for the call is released with the
// result. `owned` says where they came from, as callers report it: true for bytes made or
// read for this call (disk cache, other sizes), false for bytes that also live in the
// memory cache.
//
// A request is first clamped to the picture's own (upright) size: a bound larger than the
// picture gives the picture at its own size whatever the numbers, so all such requests
// are one rendition. Fresh renditions other than 96 x 96 go to the disk cache when the
// program itself asked for them (uploads, its own views); for a peer's request
// (GetSizedImageDataForPeer) only when the size is one the program's viewer asks its
// peers for (IsProgramRenditionSize): a stranger asking for ever new sizes gets them made,
// but they are not kept.
//
// Threading: runs on the caller's thread (a transfer or upload worker); it waits for the
// database queue, so never call it on the database thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "database/picture_services.h"

namespace pictures {

struct SizedImageData {
    RenditionPtr rendition;  // holds the bytes
    bool owned = false;
    const std::uint8_t* data() const { return rendition ? rendition->GetJpeg().data() : nullptr; }
    std::size_t size() const { return rendition ? rendition->GetLength() : 0; }
};

// What GetSizedImageData reads and writes; the defaults are the database, the registered
// caches and decoder. Tests replace them.
struct SizedImageServices {
    IImageCache* cache = nullptr;
    IImageDecoder* decoder = nullptr;
    // The stored thumbnail of a file (which the read also puts into the memory cache).
    std::function<bool(const std::string& guid, std::vector<std::uint8_t>* bytes)> read_stored_thumbnail;
    // The local path of a file; false when it is not a local file.
    std::function<bool(const std::string& guid, std::string* path)> path_of_file;
    // Stores a made unturned 96 x 96 rendition as the file's thumbnail row.
    std::function<bool(const std::string& guid, const CLiveImageObject& rendition)> store_thumbnail;
    // Disk cache read and write (identifier, width, height, rotation, date).
    std::function<bool(const std::string&, int, int, int, const std::string&, std::vector<std::uint8_t>*)> read_disk;
    std::function<bool(const std::string&, int, int, int, const std::string&, const std::uint8_t*, std::size_t)>
        write_disk;
    // The picture's own size as renditions show it (turned upright); false when unknown.
    std::function<bool(const std::string& path, int* width, int* height)> picture_size;
};
SizedImageServices DefaultSizedImageServices();

// `actual_width`/`actual_height` are set from the memory cache or a fresh decode, and
// left as they are for a disk-cache hit. False when no bytes could be had.
bool GetSizedImageData(const std::string& file_guid, int width, int height, int* actual_width, int* actual_height,
                       int rotation, const std::string& date, SizedImageData* out,
                       const SizedImageServices& services = DefaultSizedImageServices());

// The same for a peer's request: a new rendition is kept only at a program size.
bool GetSizedImageDataForPeer(const std::string& file_guid, int width, int height, int* actual_width,
                              int* actual_height, int rotation, const std::string& date, SizedImageData* out,
                              const SizedImageServices& services = DefaultSizedImageServices());

// Whether width x height is a size the program asks for a picture of picture_width x
// picture_height: the thumbnail, the viewer's own previews, or a contact's preview of one
// of the three pixel counts at the picture's aspect (either way up, or 4:3 when the size is
// unknown), give or take a pixel of rounding.
bool IsProgramRenditionSize(int width, int height, int picture_width, int picture_height);

// The thumbnail row of a file made from a rendition; false without a file record.
bool StoreFileThumbnailRecord(const std::string& file_guid, const CLiveImageObject& rendition);

}  // namespace pictures
