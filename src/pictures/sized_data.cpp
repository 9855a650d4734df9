/*
 * Produces JPEG renditions of pictures at a requested size and decodes only when no finished copy
 * is found. Both public getters take the same path: the disk cache, the memory cache, for
 * thumbnails the stored one, and last a decode of the picture's file. A new thumbnail goes to the
 * memory cache and, unturned, to the thumbnail store; a rendition of another size may go to the
 * disk cache instead. The outside steps come in through SizedImageServices, and a missing one is
 * skipped or ends the request with false.
 */
#include "pictures/sized_data.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "database/db_files.h"
#include "database/db_tables.h"
#include "database/db_thumbs.h"
#include "pictures/exif_orientation.h"
#include "pictures/file_cache.h"
#include "pictures/picture_info.h"

namespace pictures {
namespace {

constexpr int kThumbSize = 96;
constexpr int kTransferQuality = 70;
// The pixel counts of a contact's preview (small, medium, large) and the own previews.
constexpr double kPreviewPixels[] = {307200, 480000, 1048576};
constexpr int kOwnPreviews[][2] = {{640, 480}, {800, 600}, {1024, 768}};

// Decides only whether a newly made rendition may be written to disk; lookup and decoding are the
// same for both.
enum class Requester { kProgram, kPeer };

bool UprightPictureSize(const std::string& path, int* width, int* height) {
    std::string date;
    int bpp = 0;
    if (!ReadPictureInfoAndExifDate(0, 0, path, &date, width, height, &bpp)) return false;
    // The stored sides are swapped where the EXIF orientation turns the picture, so that GetSized
    // clamps width against the width as seen upright.
    if (OrientationSwapsSides(ExifOrientationOfFile(path))) std::swap(*width, *height);
    return *width > 0 && *height > 0;
}

CLiveImageDescriptor DescriptorOf(const std::string& guid, int width, int height, int rotation) {
    CLiveImageDescriptor d;
    CGuid g;
    g.Set(guid);
    d.SetGuid(g);
    d.SetSize(width, height);
    // The rotation is part of the descriptor, so lookups for a turned and an unturned copy of one
    // size ask for different entries.
    d.SetFlag(rotation);
    return d;
}

// Looks on disk first, then in memory. A disk hit wraps the bytes in a new object without
// dimensions and leaves aw and ah untouched; a memory hit shares the cache's object, hence owned
// is false, and reports its size.
bool FindExisting(const std::string& guid, int width, int height, int* aw, int* ah, int rotation,
                  const std::string& date, SizedImageData* out, const SizedImageServices& s) {
    std::vector<std::uint8_t> bytes;
    if (s.read_disk && s.read_disk(guid, width, height, rotation, date, &bytes) && !bytes.empty()) {
        out->rendition = std::make_shared<CLiveImageObject>(std::move(bytes), 0, 0);
        out->owned = true;
        return true;
    }
    if (!s.cache) return false;
    RenditionPtr cached = s.cache->Find(DescriptorOf(guid, width, height, rotation));
    if (!cached || !cached->HasBytes()) return false;
    out->rendition = cached;
    out->owned = false;
    if (aw) *aw = cached->GetWidth();
    if (ah) *ah = cached->GetHeight();
    return true;
}

}  // namespace

SizedImageServices DefaultSizedImageServices() {
    SizedImageServices s;
    const database::PictureServices registered = database::GetPictureServices();
    s.cache = registered.image_cache;
    s.decoder = registered.decoder;
    s.read_stored_thumbnail = DBGetDBThumbFromFileGuid;
    s.path_of_file = DBGetFilenameFromGuid;
    s.store_thumbnail = StoreFileThumbnailRecord;
    s.read_disk = ReadCachedRendition;
    s.write_disk = WriteCachedRendition;
    s.picture_size = UprightPictureSize;
    return s;
}

namespace {

bool GetSized(const std::string& file_guid, int width, int height, int* actual_width, int* actual_height, int rotation,
              const std::string& date, SizedImageData* out, const SizedImageServices& s, Requester requester) {
    *out = SizedImageData();
    if (file_guid.empty() || width <= 0 || height <= 0) return false;
    if (FindExisting(file_guid, width, height, actual_width, actual_height, rotation, date, out, s)) return true;
    const bool thumbnail = width == kThumbSize && height == kThumbSize;
    if (thumbnail && s.read_stored_thumbnail) {
        std::vector<std::uint8_t> stored;
        // The bytes read here only show that a stored thumbnail exists; the rendition itself comes
        // from the second lookup, and if that finds nothing the picture is decoded.
        if (s.read_stored_thumbnail(file_guid, &stored) && !stored.empty() &&
            FindExisting(file_guid, width, height, actual_width, actual_height, rotation, date, out, s))
            return true;
    }
    std::string path;
    // File and decoder are needed only from here on, so a request answered by a cache works
    // without them.
    if (!s.path_of_file || !s.path_of_file(file_guid, &path) || path.empty() || !s.decoder) return false;

    // A bound past the picture's own size changes nothing in the result (the picture is
    // never enlarged), so such requests share the rendition of the clamped bound. The
    // bound applies before the user's turn.
    int picture_w = 0, picture_h = 0;
    const bool known = s.picture_size && s.picture_size(path, &picture_w, &picture_h);
    int bound_w = width, bound_h = height;
    // For a 4000x3000 picture, a request of 5000x2000 becomes 4000x2000 and is looked up again
    // under that size. Thumbnails keep 96x96 even for smaller pictures, and with an unknown size
    // the request stays as it is.
    if (known && !thumbnail) {
        bound_w = std::min(width, picture_w);
        bound_h = std::min(height, picture_h);
        if ((bound_w != width || bound_h != height) &&
            FindExisting(file_guid, bound_w, bound_h, actual_width, actual_height, rotation, date, out, s))
            return true;
    }

    RenditionPtr made = s.decoder->DecodeFileToJpeg(path, bound_w, bound_h, kTransferQuality, rotation);
    if (!made || !made->HasBytes()) return false;
    if (actual_width) *actual_width = made->GetWidth();
    if (actual_height) *actual_height = made->GetHeight();
    if (thumbnail) {
        CLiveImageDescriptor d = DescriptorOf(file_guid, width, height, rotation);
        d.SetSourceSize(made->GetWidth(), made->GetHeight());
        if (s.cache) s.cache->Insert(d, made);
        // The stored thumbnail is the picture unturned: every view turns it by the record's
        // rotation when it draws it. A turned copy stored there would be turned twice.
        if (s.store_thumbnail && rotation == 0) s.store_thumbnail(file_guid, *made);
        out->owned = false;
    } else {
        // The test uses the requested size, but the file is stored under the clamped one: a peer's
        // 1024x768 request for an 800x600 picture is kept as 800x600. Other peer sizes are decoded
        // on each miss and add no file to the disk cache.
        const bool keep = requester == Requester::kProgram ||
                          (known && IsProgramRenditionSize(width, height, picture_w, picture_h));
        if (keep && s.write_disk)
            s.write_disk(file_guid, bound_w, bound_h, rotation, date, made->GetJpeg().data(), made->GetLength());
        out->owned = true;
    }
    out->rendition = std::move(made);
    return true;
}

// The tolerance absorbs single-precision rounding: 4.0f / 3.0f is slightly above 4/3, so the
// height for 307200 pixels comes out just under 480 and floors to 479, yet 480 must match.
bool Near(int a, double b) { return std::abs(a - std::floor(b)) <= 1; }

}  // namespace

bool GetSizedImageData(const std::string& file_guid, int width, int height, int* actual_width, int* actual_height,
                       int rotation, const std::string& date, SizedImageData* out, const SizedImageServices& s) {
    return GetSized(file_guid, width, height, actual_width, actual_height, rotation, date, out, s,
                    Requester::kProgram);
}

bool GetSizedImageDataForPeer(const std::string& file_guid, int width, int height, int* actual_width,
                              int* actual_height, int rotation, const std::string& date, SizedImageData* out,
                              const SizedImageServices& s) {
    return GetSized(file_guid, width, height, actual_width, actual_height, rotation, date, out, s, Requester::kPeer);
}

bool IsProgramRenditionSize(int width, int height, int picture_width, int picture_height) {
    if (width == kThumbSize && height == kThumbSize) return true;
    for (const auto& own : kOwnPreviews)
        if (width == own[0] && height == own[1]) return true;
    // The viewer sizes a contact's picture by its aspect in single precision.
    std::vector<float> aspects = {4.0f / 3.0f};
    if (picture_width > 0 && picture_height > 0) {
        aspects.push_back(static_cast<float>(picture_width) / static_cast<float>(picture_height));
        // The inverse aspect matches previews of the picture turned by a quarter.
        aspects.push_back(static_cast<float>(picture_height) / static_cast<float>(picture_width));
    }
    for (const double pixels : kPreviewPixels)
        for (const float aspect : aspects)
            if (Near(width, std::sqrt(pixels * aspect)) && Near(height, std::sqrt(pixels / aspect))) return true;
    return false;
}

// Fails without writing when the file has no record or an empty name. The row keeps the picture's
// resolution and date from that record beside the thumbnail's own size.
bool StoreFileThumbnailRecord(const std::string& file_guid, const CLiveImageObject& rendition) {
    CT_FileInfo file;
    if (!DBGetFileInfoAndWait(file_guid, &file) || file.FI_Name.Value().empty()) return false;
    CT_FileGUIDToThumbnail row;
    row.FT_FILEGUI.SetValue(file_guid);
    row.FT_XTHUMBS.value = rendition.GetWidth();
    row.FT_YTHUMBS.value = rendition.GetHeight();
    row.FT_XFILESI.value = file.FI_ResX.value;
    row.FT_YFILESI.value = file.FI_ResY.value;
    row.FT_THUMBUP.SetValue(file.FI_Date.Value());
    row.FT_MD5.SetValue("");
    return DBAddDBThumbFromThumbRecord(&row, rendition.GetJpeg().data(), rendition.GetLength());
}

}  // namespace pictures
