/*
 * Sorts albums into picker groups and fetches album previews on a background thread.
 * FetchAlbumPreviews does the blocking work of reading thumbnails and rotations. CPreviewFetcher
 * runs such a source on one worker and hands results back through the post function. Requests
 * carry rising tickets, and an answer is delivered only while its ticket is still the latest.
 */
#include "dialogs/model/albums/select_album_rules.h"

#include <utility>

#include "database/db_files.h"
#include "database/db_tables.h"
#include "pictures/album_cards.h"

namespace dialogs {

PickerGroup PickerGroupOf(const std::string& type, const std::string& offline,
                          const AlbumPickerFilter& filter) {
    const bool is_public = type == "0002";
    const bool is_private = type == "0003";
    if (!is_public && !is_private) return PickerGroup::kNone;
    const bool is_offline = offline == "0001";
    // Offline is tested before private, so a private offline album lands in the offline group even
    // when the filter leaves private albums out.
    if (is_offline) return filter.include_offline ? PickerGroup::kOffline : PickerGroup::kNone;
    if (is_private && !filter.include_private) return PickerGroup::kNone;
    return is_public ? PickerGroup::kPublic : PickerGroup::kPrivate;
}

bool PickerShowsGroup(PickerGroup group, const AlbumPickerFilter& filter) {
    switch (group) {
        case PickerGroup::kPublic:
            return true;
        case PickerGroup::kPrivate:
            return filter.include_private;
        case PickerGroup::kOffline:
            return filter.include_offline;
        default:
            return false;
    }
}

int PickerRatingImage(const std::string& rating) {
    return rating == "0001" ? 1 : 2;
}

PickerGroupStrings PickerStrings(PickerGroup group) {
    switch (group) {
        case PickerGroup::kPublic:
            return {8030, 6182};
        case PickerGroup::kPrivate:
            return {8028, 6183};
        case PickerGroup::kOffline:
            return {8026, 6184};
        default:
            return {0, 0};
    }
}

int PictureRotationOf(const std::string& file_guid) {
    if (file_guid.empty()) return 0;
    CT_FileInfo row;
    // The row must also carry the requested GUID; otherwise the picture counts as not rotated.
    if (!DBGetFileInfoAndWait(file_guid, &row) || row.FI_FileGUI.Value() != file_guid) return 0;
    return row.FI_Rotate.value;
}

bool FetchAlbumPreviews(const std::string& album_guid, AlbumPreviews* out) {
    out->clear();
    std::vector<std::pair<std::string, RenditionPtr>> thumbs;
    if (pictures::GetAlbumThumbnails(kAlbumPreviewCount, album_guid, &thumbs) < 0) return false;
    for (auto& [file, rendition] : thumbs)
        out->push_back({file, std::move(rendition), PictureRotationOf(file)});
    return true;
}

CPreviewFetcher::CPreviewFetcher(Source source, Post post)
    : source_(std::move(source)), post_(std::move(post)), shared_(std::make_shared<Shared>()) {}

CPreviewFetcher::~CPreviewFetcher() {
    // Posted answers hold the shared block rather than this object, so one that runs after
    // destruction finds alive false and stops. The join below waits for a fetch in progress, so
    // the post function must not wait for the thread destroying the fetcher.
    shared_->alive = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        has_job_ = false;
        job_ = Job();
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void CPreviewFetcher::Request(const std::string& album_guid, Done done) {
    const std::uint64_t ticket = ++shared_->latest;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // There is a single slot, so a new request replaces one not yet started. If A is being
        // fetched when B and C arrive, B is dropped, A's answer fails the ticket test (1 against
        // 3), and C is delivered.
        job_ = Job{ticket, album_guid, std::move(done)};
        has_job_ = true;
    }
    // The thread starts with the first request. This test runs without the lock, so requests must
    // come from one thread.
    if (!worker_.joinable()) worker_ = std::thread([this] { Run(); });
    wake_.notify_one();
}

void CPreviewFetcher::Cancel() {
    // Raising the ticket discards the answer of a fetch already running; clearing the slot removes
    // one still waiting.
    ++shared_->latest;
    std::lock_guard<std::mutex> lock(mutex_);
    has_job_ = false;
    job_ = Job();
}

int CPreviewFetcher::StartedCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_;
}

void CPreviewFetcher::Run() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || has_job_; });
            if (stop_) return;
            // The job is moved out under the lock and fetched after its release, so Request and
            // Cancel do not wait for a slow source.
            job = std::move(job_);
            job_ = Job();
            has_job_ = false;
            ++started_;
        }
        auto previews = std::make_shared<AlbumPreviews>();
        // A failed fetch is still posted, with an empty list, so the requester hears of it through
        // the same callback.
        if (!source_ || !source_(job.album_guid, previews.get())) previews->clear();
        // Whether the answer still counts is decided on the user-interface thread, where the
        // requests are made.
        post_([shared = shared_, job = std::move(job), previews] {
            if (!shared->alive || shared->latest != job.ticket || !job.done) return;
            job.done(job.album_guid, *previews);
        });
    }
}

}  // namespace dialogs
