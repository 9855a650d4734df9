// CLiveImageCache: the process-wide memory cache of renditions, keyed by the picture's
// file GUID, one entry per rendition (descriptor equality: GUID text, requested size and
// kind). Renditions are JPEG bytes; a rendition's decoded bitmap is made on first use by
// GetDib and kept beside it until memory is needed.
//
// Bounded: when the bytes held (JPEG bytes plus decoded bitmaps) pass the budget, the
// decoded bitmaps of the least recently used renditions go first, then the renditions
// themselves, least recently used first. A rendition handed out stays alive while its
// holder keeps the RenditionPtr, whatever the cache does meanwhile (RemoveKey included).
//
// Threading: every operation may be called from any thread; one lock guards the cache and
// is held only inside each call (never while decoding).
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "database/picture_services.h"
#include "pictures/bitmap.h"

namespace pictures {

using BitmapPtr = std::shared_ptr<const Bitmap>;

class CLiveImageCache : public IImageCache {
  public:
    static constexpr std::size_t kDefaultBudget = std::size_t{128} << 20;

    explicit CLiveImageCache(std::size_t budget_bytes = kDefaultBudget) : budget_(budget_bytes) {}

    RenditionPtr Find(const CLiveImageDescriptor& descriptor) override;
    bool Insert(const CLiveImageDescriptor& descriptor, RenditionPtr rendition) override;
    bool RemoveKey(const std::string& file_guid) override;

    // The decoded bitmap of a cached rendition, decoded now when it has none; null when
    // the rendition is not cached or its bytes do not decode.
    BitmapPtr GetDib(const CLiveImageDescriptor& descriptor);
    // Drops every decoded bitmap; the JPEG bytes stay.
    void FreeDecodedImages();

    std::size_t GetCount() const;
    std::size_t GetBytesHeld() const;

  private:
    struct Entry {
        CLiveImageDescriptor descriptor;
        RenditionPtr rendition;
        BitmapPtr dib;
    };
    using Lru = std::list<Entry>;  // front: most recently used

    Lru::iterator Lookup(const CLiveImageDescriptor& descriptor);  // lru_.end() when absent
    void Erase(Lru::iterator it);
    void EvictOverBudget();
    static std::size_t DibBytes(const BitmapPtr& dib) { return dib ? dib->pixels.size() : 0; }

    const std::size_t budget_;
    mutable std::mutex mutex_;  // guards everything below
    Lru lru_;
    std::unordered_map<std::string, std::vector<Lru::iterator>> by_guid_;
    std::size_t bytes_ = 0;
};

}  // namespace pictures
