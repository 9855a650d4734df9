// The album picker's rules without its window: which of the user's albums it lists and under
// which group, and the fetching of an album's previews on a worker so that moving through the
// tree never waits for the database.
//
// Album codes (AI_AlbumTy): "0002" public, "0003" private; built-in ("0007", "0008"), search
// results ("0006") and contacts' albums are never listed. AI_Offline "0001" is offline.
//
// Threading: the rules are plain functions. CPreviewFetcher is made, asked and destroyed on
// the user-interface thread; its source runs on its own worker thread and its answers come
// back through the given post function (on the user-interface thread).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "database/picture_services.h"

namespace dialogs {

// The picker's groups, in the order of their roots.
enum class PickerGroup { kNone = -1, kPublic = 0, kPrivate = 1, kOffline = 2 };

struct AlbumPickerFilter {
    bool include_offline = false;
    bool include_private = true;
};

// The group an album of these codes is listed under, kNone when it is not listed.
PickerGroup PickerGroupOf(const std::string& type, const std::string& offline,
                          const AlbumPickerFilter& filter);
// Whether the picker shows that group's root at all.
bool PickerShowsGroup(PickerGroup group, const AlbumPickerFilter& filter);
// The tree picture: 1 for a general-audience album ("0001"), else 2 (adult).
int PickerRatingImage(const std::string& rating);
// The strings of a group's root text and of its placeholder line.
struct PickerGroupStrings {
    int text;
    int placeholder;
};
PickerGroupStrings PickerStrings(PickerGroup group);

// The rotation a picture is shown with: its record's FI_Rotate when the record of that file
// exists, else 0. Waits for the database.
int PictureRotationOf(const std::string& file_guid);

// One preview of an album: the file, its 96 x 96 rendition and its rotation.
struct AlbumPreview {
    std::string file_guid;
    RenditionPtr rendition;
    int rotation = 0;
};
using AlbumPreviews = std::vector<AlbumPreview>;
inline constexpr int kAlbumPreviewCount = 8;

// Up to eight previews of the album (pictures::GetAlbumThumbnails and each file's rotation).
bool FetchAlbumPreviews(const std::string& album_guid, AlbumPreviews* out);

// Fetches previews on one worker. Only the latest request counts: a request waiting for the
// worker is replaced by a newer one, and the answer of any request but the latest is dropped
// (also after Cancel or once the fetcher is gone), so arrowing through albums shows only the
// album the user stopped on.
class CPreviewFetcher {
  public:
    using Source = std::function<bool(const std::string& album_guid, AlbumPreviews* out)>;
    // Runs a function on the user-interface thread later (from the worker).
    using Post = std::function<void(std::function<void()>)>;
    using Done = std::function<void(const std::string& album_guid, const AlbumPreviews& previews)>;

    CPreviewFetcher(Source source, Post post);
    ~CPreviewFetcher();  // waits for the worker's current fetch
    CPreviewFetcher(const CPreviewFetcher&) = delete;
    CPreviewFetcher& operator=(const CPreviewFetcher&) = delete;

    // Asks for the album's previews; `done` runs on the user-interface thread unless a newer
    // request or Cancel came first.
    void Request(const std::string& album_guid, Done done);
    void Cancel();
    // Requests the worker has started (for tests).
    int StartedCount() const;

  private:
    struct Shared {
        std::uint64_t latest = 0;  // user-interface thread only
        bool alive = true;         // user-interface thread only
    };
    struct Job {
        std::uint64_t ticket = 0;
        std::string album_guid;
        Done done;
    };
    void Run();

    Source source_;
    Post post_;
    std::shared_ptr<Shared> shared_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool has_job_ = false;  // guarded by mutex_
    Job job_;               // guarded by mutex_
    bool stop_ = false;     // guarded by mutex_
    int started_ = 0;       // guarded by mutex_
    std::thread worker_;
};

}  // namespace dialogs
