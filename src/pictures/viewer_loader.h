// ViewerPictureLoader: the picture the single-picture viewer shows, made on a load thread
// from the fastest source there is: a rendition in the disk cache, the local file, or, for a
// picture on another member's machine, the rendition its owner sends, decoded while it
// arrives.
//
// The viewer gets a SharedBitmap and notices about it, delivered on the UI thread through
// the one hand-off (platform::PostToUiThread): kSize once the picture's size is known,
// kRows as rows become visible, and, last of all, either a kRows notice with `last` set
// or kFailed. The loader decodes into a bitmap of its own and copies into the shared one
// under its lock, a progressive file's first pass band by band, every later pass only once
// it is whole, so the viewer never paints a half-copied band nor a pass half over the last.
// Notices of a load that is no longer the current one are dropped.
//
// Bounds: a picture is shown at its own size only while it stays within kViewerMaxPixels;
// a larger local picture is decoded at the viewer's size instead, and one that even so
// would pass the budget is refused. A remote picture comes sized by its owner, so its
// header is judged before anything is allocated: a side longer than the longer side asked
// for, or more pixels than the budget, refuses it. Cancelling sets a flag the decoder reads
// at every band of rows and ends the remote transfer's waits at once; a cancelled load
// writes no cache and ends with a kFailed notice marked `cancelled`.
//
// Renditions made here go into the caches for next time: above 96 x 96 the disk cache,
// otherwise the memory cache under kind = rotation. A local picture's rendition is encoded
// after the picture is shown, on a thread of lower priority ("viewer-cache"), and not at all
// when its load is cancelled before that thread comes to it; the load ends (JoinRemoteImageFetch,
// JoinableLoadEnded) once it is stored. A local JPEG is read from its file as it is decoded.
//
// Threading: LoadPictureForViewer, CancelPictureLoad, JoinRemoteImageFetch and
// HasLoadThread belong to the UI thread; none of them waits, except JoinRemoteImageFetch
// for as long as it is told. Loads run on worker threads ("viewer-load") kept from one load
// to the next; one that finds them all busy gets another, so a load never waits for another
// one's thread. A remote load first waits there (at most kJoinTimeout) for a remote load of
// the same picture started before it, so that turning a remote picture uses the rendition its
// fetch is still bringing instead of fetching it again. Ownership: the loader owns its threads
// and joins them when destroyed, after cancelling every load; the remote fetcher must outlive
// the loader.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "pictures/bitmap.h"
#include "pictures/decoders.h"
#include "pictures/picture_source.h"
#include "pictures/shared_bitmap.h"

namespace pictures {

// Largest picture the viewer keeps at its own size (two copies live while it loads).
constexpr std::int64_t kViewerMaxPixels = kPixelBudget;

// What the viewer asks for; the caller copies it from the file's record.
struct ViewerPictureRequest {
    std::string file_id;  // 32 hex digits
    std::string date;     // FI_Date: part of the disk cache's names
    std::string name;     // FI_Name: names the transfer of a remote picture
    std::string path;     // the local file; empty to look it up by file_id
    // FI_OwnCGui, FI_OwnMGui of the shown item: a remote picture's owner, also when the
    // picture has no record here (a search result).
    std::string owner;
    std::string owner_machine;
    bool is_local = true;
    int width = 0;  // the viewer's size
    int height = 0;
    int rotation = 0;  // degrees clockwise, as the file's record keeps it
    bool progressive = true;
    // A contact's picture sends its owner the view notice (not when it is shown again because
    // its owner turned it).
    bool viewed = true;
};

struct ViewerNotice {
    enum Kind { kSize = 1, kRows = 2, kFailed = 3 };
    Kind kind = kFailed;
    std::uint64_t load = 0;  // the load it belongs to
    SharedBitmapPtr bitmap;  // kSize, kRows
    int width = 0;           // kSize
    int height = 0;
    int rows = 0;            // kRows: rows 0 .. rows-1 are there
    bool last = false;       // the load's final notice
    bool cancelled = false;  // kFailed: the viewer cancelled it; nothing to report
    bool owner_unreachable = false;  // kFailed: the picture's owner could not be reached
    bool owner_refused = false;      // kFailed: the owner answered that he does not give it out
    bool owner_unknown = false;      // kFailed: nobody is known to ask for the picture
    std::string error;       // kFailed: why, for the log
    std::string path;        // kFailed: the local file, when known, for the message
};
using ViewerNoticeFn = std::function<void(const ViewerNotice&)>;

// One remote picture on its way. Made and waited on by the load thread; Cancel may come
// from any thread.
class IRemotePictureFetch {
  public:
    virtual ~IRemotePictureFetch() = default;
    // Waits until the owner starts sending, at most `timeout`; the source the bytes arrive
    // in (owned by the fetch, valid until it is destroyed), or null with a text.
    virtual PictureSource* WaitForData(std::chrono::milliseconds timeout, std::string* error) = 0;
    // Ends the wait and any read of the source at once; the transfer is given up.
    virtual void Cancel() = 0;
    // After a failed wait: the owner could not be reached (not online, or no answer at all).
    virtual bool OwnerUnreachable() const { return false; }
    // After a failed wait: the owner answered and refused the picture (he no longer shares it
    // with this user).
    virtual bool OwnerRefused() const { return false; }
};

// How remote pictures are asked for; the services provide the program's.
class IRemotePictureFetcher {
  public:
    virtual ~IRemotePictureFetcher() = default;
    // Tells the owner its picture is being viewed.
    virtual void NotifyViewed(const ViewerPictureRequest& request) = 0;
    // Whether somebody is known to ask for the picture (its owner or a contact on his machine).
    virtual bool OwnerKnown(const ViewerPictureRequest& request) {
        (void)request;
        return true;
    }
    // Registers the download and asks the owner for the picture at request.width x
    // request.height, unturned; null with a text when it cannot be asked.
    virtual std::unique_ptr<IRemotePictureFetch> StartFetch(const ViewerPictureRequest& request,
                                                            std::string* error) = 0;
};

// The file of a local picture; the default asks the database.
using PicturePathResolver = std::function<bool(const std::string& file_id, std::string* path)>;

// The message shown when a picture cannot be shown.
std::string DecodeFailureText(const std::string& path);

class ViewerPictureLoader {
  public:
    static constexpr std::chrono::milliseconds kJoinTimeout{10000};
    static constexpr std::chrono::milliseconds kDownloadStartTimeout{30000};

    explicit ViewerPictureLoader(IRemotePictureFetcher* fetcher = nullptr, PicturePathResolver resolve = nullptr);
    ~ViewerPictureLoader();
    ViewerPictureLoader(const ViewerPictureLoader&) = delete;
    ViewerPictureLoader& operator=(const ViewerPictureLoader&) = delete;

    // Starts loading; `notify` receives the notices on the UI thread. Returns the load's
    // id (in every notice), or 0 for a request without a file id or size (nothing starts).
    std::uint64_t LoadPictureForViewer(const ViewerPictureRequest& request, ViewerNoticeFn notify);
    // Stops the current load at its next band of rows; returns at once.
    void CancelPictureLoad();
    // Waits at most `timeout` for the last started load to end, then forgets it; true when
    // it ended (or there was none).
    bool JoinRemoteImageFetch(std::chrono::milliseconds timeout = kJoinTimeout);
    // Whether a started load has not been joined yet.
    bool HasLoadThread() const;
    // Whether the load JoinRemoteImageFetch would wait for has ended (true when there is none):
    // lets a caller wait in slices and keep its window's events going meanwhile.
    bool JoinableLoadEnded() const;

    // The viewer's load hooks (CVRViewer's ViewerLoadHooks): cancel_load cancels the current
    // load; join_fetch forgets it without waiting, since a later load of the same remote
    // picture waits for it on its own thread. They keep a pointer to this loader.
    std::function<void()> CancelHook();
    std::function<void()> JoinHook();

    void SetDownloadStartTimeoutForTest(std::chrono::milliseconds timeout);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Synchronous load of a local picture at width x height for the picture-properties view:
// the disk-cached rendition, else a fresh one decoded from the file and cached. `date`
// receives the file's FI_Date. False when the file has no record, no file or no picture.
bool LoadLocalPictureForFile(const std::string& file_id, int width, int height, int rotation, std::string* date,
                             Bitmap* out);

}  // namespace pictures
