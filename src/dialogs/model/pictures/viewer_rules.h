// The picture viewer's rules without its window: which of the first, previous, next and last
// buttons show and which are enabled for a list of pictures and the current entry, where each
// button leads, and the loading of a picture on a worker.
//
// Threading: the navigation rules are plain functions; CViewerLoadWorker is made, asked and
// destroyed on the user-interface thread, loads on its own thread and posts its answers back.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "pictures/bitmap.h"

namespace dialogs {

struct ViewerNavState {
    bool visible = false;  // only a list of more than one picture shows the buttons
    bool first = false;
    bool previous = false;
    bool next = false;
    bool last = false;
};

// `count` pictures in the list (0 without a list), `index` the one shown.
ViewerNavState ViewerNavigation(int count, int index);

enum class ViewerMove { kFirst, kPrevious, kNext, kLast };
// The entry a button leads to; `index` itself when it leads nowhere.
int ViewerTarget(ViewerMove move, int count, int index);

// What the viewer shows of one picture: its file's name and the picture, turned by its stored
// rotation and bounded to 640 x 480.
struct ViewerPicture {
    std::string file_name;
    int rotation = 0;
    pictures::Bitmap bitmap;
    bool loaded = false;
};
inline constexpr int kViewerWidth = 640;
inline constexpr int kViewerHeight = 480;

// Reads the file's record and loads its picture (pictures::LoadLocalPictureForFile); waits for
// the database and the disk, so it runs on a worker.
ViewerPicture LoadViewerPicture(const std::string& file_guid);

// Runs one load at a time on its own worker; a load asked while another waits replaces it, and
// only the latest load's answer is posted (also not once the worker is gone).
class CViewerLoadWorker {
  public:
    using Load = std::function<ViewerPicture(const std::string& file_guid)>;
    using Post = std::function<void(std::function<void()>)>;
    using Done = std::function<void(const std::string& file_guid, const ViewerPicture& picture)>;

    CViewerLoadWorker(Load load, Post post);
    ~CViewerLoadWorker();
    CViewerLoadWorker(const CViewerLoadWorker&) = delete;
    CViewerLoadWorker& operator=(const CViewerLoadWorker&) = delete;

    void Request(const std::string& file_guid, Done done);

  private:
    struct Shared {
        std::uint64_t latest = 0;  // user-interface thread only
        bool alive = true;         // user-interface thread only
    };
    void Run();

    Load load_;
    Post post_;
    std::shared_ptr<Shared> shared_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool has_job_ = false;      // guarded by mutex_
    std::uint64_t ticket_ = 0;  // guarded by mutex_
    std::string guid_;          // guarded by mutex_
    Done done_;                 // guarded by mutex_
    bool stop_ = false;         // guarded by mutex_
    std::thread worker_;
};

}  // namespace dialogs
