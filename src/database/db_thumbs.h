// Thumbnails in the database: a picture's stored thumbnail is a FILETOTHMB row keyed by its
// file GUID whose FT_THUMBNA holds a small JPEG of the picture (an album's card is stored
// the same way under the album's GUID). These commands read, make and store thumbnails and
// put them into the picture library's in-memory rendition cache (picture_services.h).
//
// Each read and write goes through the direct thumbnail store while it is open
// (g_bThumbStoreOpen, thumb_store.h), else through SQL; both keep one row per GUID, and
// storing a thumbnail for a GUID that has one replaces it.
//
// Order of looking: the image cache first, the stored thumbnail second, and only then is
// the picture decoded (by the image dispatcher for a view, on the database thread for a
// synchronous request).
//
// Threading: Execute runs on the database thread. CGetDBThumbCmd and CAddThumbCmd are
// posted at the head of the database queue (PostUrgent) without waiting; CGetScanThumbCmd
// at the tail, followed by DBWaitForQueue. The commands hold a reference of the thumbnail
// item and of the view's collection they are given while they exist (the view may close
// before they run); the cache and dispatcher must outlive them. The DB functions wait and
// may be called from any thread but the database thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/live_cmd.h"
#include "core/live_collection.h"
#include "database/db_tables.h"
#include "database/picture_services.h"

class CBaseCollection;
class CLiveThumbObject;
class DBDispatch;

// The stored thumbnail of a file GUID, read on the database thread: true when there is one,
// with its bytes (possibly none); false when none is stored or it cannot be read.
bool ReadStoredThumbnail(const std::string& file_guid, std::vector<std::uint8_t>* bytes);

// A view's request for the rendition of one of its items. Found in the cache or stored:
// attached to the item and the item's entry reported changed (hint 1). Neither: the image
// dispatcher is asked to decode the picture; when it has that decode queued or running
// already, the item and collection join it and are told when it ends.
class CGetDBThumbCmd : public CLiveCmd {
  public:
    CGetDBThumbCmd(CLiveThumbObject* item, CBaseCollection* collection, DBDispatch* db, IImageCache* cache,
                   IImageDispatch* images, const CLiveImageDescriptor& descriptor);
    ~CGetDBThumbCmd() override;
    int Execute() override;

  private:
    CLiveThumbObject* item_;
    CollectionRef<CBaseCollection> collection_;
    DBDispatch* db_;
    IImageCache* cache_;
    IImageDispatch* images_;
    CLiveImageDescriptor descriptor_;
};

// A synchronous request: the rendition from the cache, the stored thumbnail, or decoded
// from the picture file on the database thread (and, with the store flag, stored).
class CGetScanThumbCmd : public CLiveCmd {
  public:
    struct Picture {
        std::string file_guid;
        std::string path_guid;
        std::string name;
        std::string date;  // FI_Date
        std::string md5;   // FI_MD5
        int width = 0;     // FI_ResX
        int height = 0;    // FI_ResY

        // The members taken from a picture's file row.
        static Picture Of(const CT_FileInfo& row);
    };
    CGetScanThumbCmd(Picture picture, bool store, IImageCache* cache, IImageDispatch* images,
                     const CLiveImageDescriptor& descriptor, RenditionPtr* out);
    int Execute() override;

  private:
    Picture picture_;
    bool store_;
    IImageCache* cache_;
    IImageDispatch* images_;
    CLiveImageDescriptor descriptor_;
    RenditionPtr* out_;
};

// The stored thumbnail of a GUID, also put into the global image cache as its 96 x 96
// rendition.
class CGetDBThumbFromFileGuidCmd : public CLiveCmd {
  public:
    CGetDBThumbFromFileGuidCmd(std::string guid, std::vector<std::uint8_t>* out)
        : guid_(std::move(guid)), out_(out) {}
    int Execute() override;

  private:
    std::string guid_;
    std::vector<std::uint8_t>* out_;
};

// Stores a rendition the picture library decoded (or pulled from a peer) as the item's
// thumbnail.
class CAddThumbCmd : public CLiveCmd {
  public:
    // `collection`, when given, is the one whose manager owns `item`: it is held until the
    // command has let the item go, so that the item's last release never meets its manager
    // being destroyed (the view that asked may close while the store is queued).
    CAddThumbCmd(CLiveThumbObject* item, RenditionPtr rendition, CBaseCollection* collection = nullptr);
    ~CAddThumbCmd() override;
    int Execute() override;

  private:
    CollectionRef<CBaseCollection> collection_;
    CLiveThumbObject* item_;
    RenditionPtr rendition_;
};

// Stores a thumbnail record the caller filled, with its bytes.
class CAddDBThumbFromThumbRecordCmd : public CLiveCmd {
  public:
    CAddDBThumbFromThumbRecordCmd(const CT_FileGUIDToThumbnail* row, const void* data, std::size_t length)
        : row_(row), data_(data), length_(length) {}
    int Execute() override;

  private:
    const CT_FileGUIDToThumbnail* row_;
    const void* data_;
    std::size_t length_;
};

// [W] A copy of the stored thumbnail's JPEG bytes in `out` (empty when there is none or
// it does not decode); false for an empty GUID, a null `out` or when the wait fails.
bool DBGetDBThumbFromFileGuid(const std::string& guid, std::vector<std::uint8_t>* out);
// [W] true when the record and its bytes were stored.
bool DBAddDBThumbFromThumbRecord(const CT_FileGUIDToThumbnail* row, const void* data, std::size_t length);
// [N] the same posted without waiting: `row` and `data` must stay until the caller's next
// wait, which says whether they were stored. False for a missing row or bytes or a refused post.
bool DBPostDBThumbFromThumbRecord(const CT_FileGUIDToThumbnail* row, const void* data, std::size_t length);
