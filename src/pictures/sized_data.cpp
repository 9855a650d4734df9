#include "pictures/sized_data.h"

#include "database/db_files.h"
#include "database/db_tables.h"
#include "database/db_thumbs.h"
#include "pictures/file_cache.h"

namespace pictures {
namespace {

constexpr int kThumbSize = 96;
constexpr int kTransferQuality = 70;

CLiveImageDescriptor DescriptorOf(const std::string& guid, int width, int height, int rotation) {
    CLiveImageDescriptor d;
    CGuid g;
    g.Set(guid);
    d.SetGuid(g);
    d.SetSize(width, height);
    d.SetFlag(rotation);
    return d;
}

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
    return s;
}

bool GetSizedImageData(const std::string& file_guid, int width, int height, int* actual_width, int* actual_height,
                       int rotation, const std::string& date, SizedImageData* out,
                       const SizedImageServices& s) {
    *out = SizedImageData();
    if (file_guid.empty()) return false;
    if (FindExisting(file_guid, width, height, actual_width, actual_height, rotation, date, out, s)) return true;
    if (width == kThumbSize && height == kThumbSize && s.read_stored_thumbnail) {
        std::vector<std::uint8_t> stored;
        if (s.read_stored_thumbnail(file_guid, &stored) && !stored.empty() &&
            FindExisting(file_guid, width, height, actual_width, actual_height, rotation, date, out, s))
            return true;
    }
    std::string path;
    if (!s.path_of_file || !s.path_of_file(file_guid, &path) || path.empty() || !s.decoder) return false;

    RenditionPtr made = s.decoder->DecodeFileToJpeg(path, width, height, kTransferQuality, rotation);
    if (!made || !made->HasBytes()) return false;
    if (actual_width) *actual_width = made->GetWidth();
    if (actual_height) *actual_height = made->GetHeight();
    if (width == kThumbSize && height == kThumbSize) {
        CLiveImageDescriptor d = DescriptorOf(file_guid, width, height, rotation);
        d.SetSourceSize(made->GetWidth(), made->GetHeight());
        if (s.cache) s.cache->Insert(d, made);
        if (s.store_thumbnail) s.store_thumbnail(file_guid, *made);
        out->owned = false;
    } else {
        if (s.write_disk) s.write_disk(file_guid, width, height, rotation, date, made->GetJpeg().data(), made->GetLength());
        out->owned = true;
    }
    out->rendition = std::move(made);
    return true;
}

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
