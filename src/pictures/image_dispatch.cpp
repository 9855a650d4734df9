#include "pictures/image_dispatch.h"

#include "core/live_collection.h"
#include "database/db_dispatch.h"
#include "database/db_thumbs.h"
#include "database/live_db.h"
#include "database/live_thumb_object.h"

namespace pictures {

namespace {

bool DatabaseFolder(const std::string& path_guid, std::string* folder) {
    return g_LiveDB.GetFolderOfFile(path_guid, folder) != 0 && !folder->empty();
}

}  // namespace

ImageDispatch::ImageDispatch(std::string thread_name) : thread_("<IM_DISPATCHER>", std::move(thread_name)) {}

ImageDispatch::~ImageDispatch() { Stop(); }

bool ImageDispatch::FindQueued(const CLiveImageDescriptor& descriptor) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& running : running_)
            if (running == descriptor) return true;
    }
    return thread_.HasPending([&](const CLiveCmd& cmd) {
        const auto* decode = dynamic_cast<const CImageDecodeCmd*>(&cmd);
        return decode && decode->GetDescriptor() == descriptor;
    });
}

bool ImageDispatch::PostDecodeUrgent(CLiveThumbObject* item, CBaseCollection* collection, DBDispatch* db,
                                     IImageCache* cache, const CLiveImageDescriptor& descriptor) {
    if (!item) return false;
    FolderLookup lookup;
    IImageDecoder* decoder;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lookup = folder_lookup_ ? folder_lookup_ : FolderLookup(DatabaseFolder);
        decoder = decoder_;
    }
    auto* cmd = new CImageDecodeCmd(item, collection, db, cache, descriptor, std::move(lookup), decoder);
    cmd->owner_ = this;
    return PostUrgent(cmd);
}

void ImageDispatch::MarkRunning(const CLiveImageDescriptor& descriptor, bool running) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running) {
        running_.push_back(descriptor);
        return;
    }
    for (auto it = running_.begin(); it != running_.end(); ++it)
        if (*it == descriptor) {
            running_.erase(it);
            return;
        }
}

void ImageDispatch::SetFolderLookup(FolderLookup lookup) {
    std::lock_guard<std::mutex> lock(mutex_);
    folder_lookup_ = std::move(lookup);
}

void ImageDispatch::SetDecoder(IImageDecoder* decoder) {
    std::lock_guard<std::mutex> lock(mutex_);
    decoder_ = decoder;
}

// ---------------------------------------------------------------------------------------

CImageDecodeCmd::CImageDecodeCmd(CLiveThumbObject* item, CBaseCollection* collection, DBDispatch* db,
                                 IImageCache* cache, const CLiveImageDescriptor& descriptor,
                                 ImageDispatch::FolderLookup folder_lookup, IImageDecoder* decoder)
    : item_(item),
      collection_(collection),
      db_(db),
      cache_(cache),
      descriptor_(descriptor),
      folder_lookup_(std::move(folder_lookup)),
      decoder_(decoder) {
    if (item_) item_->AddRef();
}

CImageDecodeCmd::~CImageDecodeCmd() {
    if (item_) item_->Release();
}

int CImageDecodeCmd::Execute() {
    if (!owner_) return Decode();
    const CLiveImageDescriptor marked = descriptor_;  // Decode completes descriptor_
    owner_->MarkRunning(marked, true);
    const int result = Decode();
    owner_->MarkRunning(marked, false);
    return result;
}

int CImageDecodeCmd::Decode() {
    if (!item_) return 0;
    if (cache_) {
        RenditionPtr cached = cache_->Find(descriptor_);
        if (cached && cached->HasBytes()) return 1;
    }
    const CT_FileInfo* row = item_->GetFileInfo();
    if (!row) return 0;
    const std::string path_guid = row->FI_PathGUI.Value();
    if (path_guid.empty()) return 0;
    std::string folder;
    if (!folder_lookup_ || !folder_lookup_(path_guid, &folder) || folder.empty()) return 0;
    if (folder.back() != '/') folder += '/';
    const std::string path = folder + row->FI_Name.Value();

    IImageDecoder* decoder = decoder_ ? decoder_ : database::GetPictureServices().decoder;
    if (!decoder) return 0;
    RenditionPtr rendition = decoder->DecodeFileToJpeg(path, descriptor_.GetWidth(), descriptor_.GetHeight(),
                                                       descriptor_.GetQuality(), 0);
    if (!rendition || !rendition->HasBytes()) return 0;
    bool result = true;
    if (cache_) {
        descriptor_.SetSourceSize(rendition->GetWidth(), rendition->GetHeight());
        result = cache_->Insert(descriptor_, rendition);
    }
    if (db_) StoreThumbnail(rendition);
    if (collection_) {
        const std::string guid = row->FI_FileGUI.Value();
        if (!guid.empty()) collection_->NotifyChanged(GuidKey::FromText(guid), 2);
    }
    return result ? 1 : 0;
}

bool CImageDecodeCmd::StoreThumbnail(const RenditionPtr& rendition) {
    if (!rendition) return false;
    return db_->PostUrgent(new CAddThumbCmd(item_, rendition));
}

ImageDispatch& MainImageQueue() {
    static ImageDispatch queue("ImageDispatch");
    return queue;
}

ImageDispatch& PullImageQueue() {
    static ImageDispatch queue("ImagePullQueue");
    return queue;
}

}  // namespace pictures
