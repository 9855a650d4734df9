// ImageDispatch: a command queue ("<IM_DISPATCHER>") drained by one thread of its own, so
// that views never wait for a picture to decode. Two exist for the life of the program:
// the main image queue (thumbnails for the views, CImageDecodeCmd) and the pull queue
// (thumbnails pulled from peers). Each queue has its own event and wakes only its own
// thread.
//
// CImageDecodeCmd decodes one picture file into a rendition bounded by its descriptor,
// puts it into the memory cache, has the database store it as the picture's thumbnail
// (a CAddThumbCmd at the head of the database queue) and tells the view's collection that
// the item changed. It holds a reference to its item, so a view that closes meanwhile
// leaves nothing dangling.
//
// Lifecycle: constructed idle; Start makes the queue and thread; Stop stops the thread
// (every command queued before the stop still runs), joins it and frees what is left in
// the queue. No command waits for the UI thread, so Stop joins plainly. Start again at the
// next per-user start.
//
// Threading: Post, PostUrgent, FindQueued and Flush from any thread; Start and Stop from
// the owner's thread (per-user start and shutdown). Flush must not be called from the
// dispatcher's own thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/live_cmd.h"
#include "database/picture_services.h"

class CLiveQueue;

namespace pictures {

class IMDispatchThread;

class ImageDispatch : public IImageDispatch {
  public:
    // The folder (with a trailing "/") of a picture's path GUID; false when unknown.
    using FolderLookup = std::function<bool(const std::string& path_guid, std::string* folder)>;

    explicit ImageDispatch(std::string thread_name = "ImageDispatch");
    ~ImageDispatch() override;

    // True at once when started already.
    bool Start(int max_threads = 1);
    void Stop();
    bool IsStarted() const { return started_.load(); }
    // True when the latest post (or start) failed.
    bool HasError() const { return last_error_.load() != 0; }

    // Queue `cmd` at the tail / at the head; the queue owns an auto-delete command from
    // now on, also when the post is refused (it is deleted then).
    bool Post(CLiveCmd* cmd);
    bool PostUrgent(CLiveCmd* cmd);
    // Returns once every command queued before it has run; false (at once) when the
    // dispatcher does not run.
    bool Flush();

    // IImageDispatch
    bool FindQueued(const CLiveImageDescriptor& descriptor) override;
    bool PostDecodeUrgent(CLiveThumbObject* item, CBaseCollection* collection, DBDispatch* db,
                          IImageCache* cache, const CLiveImageDescriptor& descriptor) override;

    // Where decode commands find a picture's folder (the database's folder cache by
    // default) and what decodes (the registered decoder by default). For tests.
    void SetFolderLookup(FolderLookup lookup);
    void SetDecoder(IImageDecoder* decoder);

  private:
    bool Push(CLiveCmd* cmd, bool urgent);

    const std::string thread_name_;
    std::mutex mutex_;  // guards queue_ and thread_ against Start/Stop while posting
    std::unique_ptr<CLiveQueue> queue_;
    std::unique_ptr<IMDispatchThread> worker_;
    std::thread thread_;
    std::atomic<bool> started_{false};
    std::atomic<int> last_error_{0};
    FolderLookup folder_lookup_;
    IImageDecoder* decoder_ = nullptr;
};

class CImageDecodeCmd : public CLiveCmd {
  public:
    CImageDecodeCmd(CLiveThumbObject* item, CBaseCollection* collection, DBDispatch* db, IImageCache* cache,
                    const CLiveImageDescriptor& descriptor, ImageDispatch::FolderLookup folder_lookup,
                    IImageDecoder* decoder);
    ~CImageDecodeCmd() override;
    int Execute() override;
    const CLiveImageDescriptor& GetDescriptor() const { return descriptor_; }

  private:
    bool StoreThumbnail(const RenditionPtr& rendition);

    CLiveThumbObject* item_;
    CBaseCollection* collection_;
    DBDispatch* db_;
    IImageCache* cache_;
    CLiveImageDescriptor descriptor_;
    ImageDispatch::FolderLookup folder_lookup_;
    IImageDecoder* decoder_;
};

// The two global dispatchers.
ImageDispatch& MainImageQueue();
ImageDispatch& PullImageQueue();

}  // namespace pictures
