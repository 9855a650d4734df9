// The picture library's per-user life: the global memory and disk caches, the two image
// dispatchers, and the registration of the library's services with the database (the
// rendition caches, the decoder and the thumbnail getter behind GetFileThumbnailBytes).
//
// Order at the per-user start: CreateImageCaches (registers the services), then
// StartImageDispatchers after the database dispatcher. At the shutdown: FlushImageDispatch,
// StopImageDispatchers, and after the database dispatcher has stopped DeleteImageCaches
// (which clears the registration first).
//
// Threading: these run on the UI thread at start and shutdown; the getters may be called
// from any thread between them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pictures {

class CLiveImageCache;
class CFileCacheMgr;
class CLiveImageDecoder;

// Makes the global memory cache and the disk cache manager on `folder`, and registers
// them; false when the memory cache cannot be made (a disk cache that cannot be made is
// left out).
bool CreateImageCaches(const std::string& folder);
void DeleteImageCaches();
bool StartImageDispatchers();
void FlushImageDispatch();
void StopImageDispatchers();

CLiveImageCache* GetImageCache();
CLiveImageDecoder* GetImageDecoder();

// The getter installed behind GetFileThumbnailBytes: the 96 x 96 rendition from the
// memory cache, else the stored thumbnail, else made from the file and stored.
bool GetFileThumbnail(const std::string& file_guid, std::vector<std::uint8_t>* bytes);

}  // namespace pictures
