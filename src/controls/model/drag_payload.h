// What the program's own drags carry between its views: the collection of dragged items (the
// 32-digit ids of pictures, albums or contacts, what kind they are and where the drag began)
// and its byte layout under the "TarvoDragDrop" format: a count, each id with its length in
// front, then the kind and the source view, little-endian, nothing before or after.
//
// Any program on the desktop can offer a block under that format name, so the reader trusts
// nothing: counts and lengths are checked against the bytes that are really there before
// anything is allocated, every id must be 32 hex digits, and a block that ends early or goes
// on past the collection reads as no collection at all.
//
// Threading: plain functions and values, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace controls {

// What the ids name.
inline constexpr int kDragLocalPictures = 0;   // every picture a local file
inline constexpr int kDragRemotePictures = 1;  // no picture a local file
inline constexpr int kDragMixedPictures = 2;   // some local, some not
inline constexpr int kDragAlbums = 3;
inline constexpr int kDragContacts = 5;
// Where the drag began.
inline constexpr int kDragFromAlbumTree = 0;
inline constexpr int kDragFromContactTree = 1;
inline constexpr int kDragFromThumbnails = 2;

struct CTarvoDragDropCollection {
    std::vector<std::string> guids;
    std::int32_t kind = -1;
    std::int32_t source_view = -1;
    bool operator==(const CTarvoDragDropCollection&) const = default;
};

// The payload bytes: 2 + 33 per id + 8 for fewer than 65535 ids of 32 characters.
std::vector<std::uint8_t> SerializeDragCollection(const CTarvoDragDropCollection& collection);
// False (and `out` untouched) for anything but exactly one well-formed collection of 32-digit
// hex ids.
bool ReadDragCollection(const std::uint8_t* data, std::size_t size, CTarvoDragDropCollection* out);

// One length-prefixed text as the payload writes it (1, 3 or 7 bytes of length).
void WriteArchiveString(std::vector<std::uint8_t>* out, std::string_view text);
// Reads one at `*pos`, moving it on; false when the length or the text passes `size`.
bool ReadArchiveString(const std::uint8_t* data, std::size_t size, std::size_t* pos, std::string* text);

// The kind of a picture drag from the local-file flag of each picture.
int PictureDragKind(const std::vector<bool>& local);

// The files of a local picture drag: the stored file name of each id, in order, leaving out
// ids whose name cannot be had or is empty.
std::vector<std::string> DragFileList(const std::vector<std::string>& guids,
                                      const std::function<bool(const std::string& guid, std::string* path)>& lookup);

}  // namespace controls
