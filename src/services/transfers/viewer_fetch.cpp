/*
 * Turns a viewer's picture request into a download from another member and waits for that download
 * to yield a pipe or fail. StartFetch resolves the peer, registers the transfer, subscribes to its
 * events and only then sends the request, because each step needs what the one before it set up.
 * The returned fetch uses one wake event for both download events and for Cancel, so a single loop
 * sees all three. From the subscribe step on, giving up needs no extra cleanup: destroying the
 * fetch drops its subscriptions and cancels a transfer that has no pipe.
 */
#include "services/transfers/viewer_fetch.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "core/arg_list.h"
#include "core/data_stream.h"
#include "core/guid_key.h"
#include "core/live_event.h"
#include "core/os_event.h"
#include "database/db_files.h"
#include "net/net_result.h"
#include "pictures/data_pipe.h"
#include "services/contacts.h"
#include "services/net_sends.h"
#include "services/view_history.h"

namespace services {
namespace {

class PeerFetch : public pictures::IRemotePictureFetch {
  public:
    PeerFetch(CTransferManager* transfers, const GuidKey& key) : transfers_(transfers), key_(key) {}

    // Subscribes to the download's events before the owner is asked, so no answer is missed.
    bool Subscribe() {
        // Both events wake the same wake_, so WaitForData can block once and then look at each
        // queue. If only one subscription succeeds, the other id stays 0 and the destructor undoes
        // just the one that was made.
        start_ = transfers_->GetDownloadStartEvent(key_);
        error_ = transfers_->GetDownloadErrorEvent(key_);
        if (!start_ || !error_) return false;
        start_sub_ = start_->SubscribeEvent(&wake_);
        error_sub_ = error_->SubscribeEvent(&wake_);
        return start_sub_ && error_sub_;
    }

    // A null pipe_ means the download never started for this fetch, which covers a failed
    // Subscribe, a failed request, an error notice and a time-out, so the transfer is cancelled.
    // Once a pipe was received, only its reference is given back.
    ~PeerFetch() override {
        if (start_ && start_sub_) start_->Unsubscribe(start_sub_);
        if (error_ && error_sub_) error_->Unsubscribe(error_sub_);
        if (!pipe_) transfers_->CancelTransfer(key_);
        if (pipe_) pipe_->Release();
    }

    pictures::PictureSource* WaitForData(std::chrono::milliseconds timeout, std::string* error) override {
        const auto until = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (cancelled_) {
                *error = "Cancelled";
                return nullptr;
            }
            if (ArgList* list = start_->PopArgList(start_sub_)) {
                // The argument holds the address as a plain value, so it is read back as a
                // CLiveDataSink* first; the dynamic_cast then rejects a sink of another kind. The
                // fetch takes its own reference before the list is released, so the pipe does not
                // depend on the list.
                auto* sink = reinterpret_cast<CLiveDataSink*>((*list)[0]);
                auto* pipe = dynamic_cast<pictures::PLDataSinkSrc*>(sink);
                if (pipe) pipe->AddRef();
                list->Release();
                if (!pipe) {
                    *error = "The download has no pipe";
                    return nullptr;
                }
                // Cancel sets cancelled_ before it takes this lock, and here pipe_ is stored
                // before cancelled_ is read. Whichever side locks first, a cancel that arrives now
                // still fails the pipe; it is returned all the same, already failed.
                std::lock_guard<std::mutex> lock(mutex_);
                pipe_ = pipe;
                if (cancelled_) pipe_->Fail("Cancelled");
                return pipe_;
            }
            if (ArgList* list = error_->PopArgList(error_sub_)) {
                // [why]: the network's result code.
                const int reason = list->GetCount() > 0 ? static_cast<int>((*list)[0]) : -1;
                list->Release();
                unreachable_ = IsUnreachableResult(reason);
                refused_ = reason == TNC_Declined;
                *error = unreachable_ ? "The owner cannot be reached"
                         : refused_   ? "The owner refused the picture"
                                      : "The owner could not send the picture";
                return nullptr;
            }
            // The deadline is tested after both queues, so an answer already queued is taken even
            // with a timeout of 0. The cast drops fractions: 0.6 ms left becomes 0 and counts as
            // timed out.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                unreachable_ = true;
                *error = "The owner did not answer";
                return nullptr;
            }
            // Waking does not say which event fired, so the loop goes round and checks the cancel
            // flag and both queues again.
            wake_.WaitFor(left);
        }
    }

    bool OwnerUnreachable() const override { return unreachable_; }
    bool OwnerRefused() const override { return refused_; }

    void Cancel() override {
        cancelled_ = true;
        transfers_->CancelTransfer(key_);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (pipe_) pipe_->Fail("Cancelled");
        }
        wake_.Set();
    }

  private:
    CTransferManager* transfers_;
    const GuidKey key_;
    CLiveEvent* start_ = nullptr;
    CLiveEvent* error_ = nullptr;
    int start_sub_ = 0;
    int error_sub_ = 0;
    core::OsEvent wake_;
    std::atomic<bool> cancelled_{false};
    bool unreachable_ = false;  // the wait's, on the load thread
    bool refused_ = false;      // the wait's, on the load thread
    std::mutex mutex_;  // guards pipe_ once the wait has set it
    pictures::PLDataSinkSrc* pipe_ = nullptr;
};

}  // namespace

PeerPictureFetcher::PeerPictureFetcher(CTransferManager* transfers, Hooks hooks)
    : transfers_(transfers), hooks_(std::move(hooks)) {
    if (!hooks_.source_of)
        hooks_.source_of = [](const pictures::ViewerPictureRequest& request) {
            CT_FileInfo row;
            if (!request.owner.empty()) {
                // Without a machine id no contact can stand in for the owner.
                if (request.owner_machine.empty()) return request.owner;
                // The row is never stored; it only carries the two owner ids into
                // ResolveFileSource, so no record of the picture is needed.
                row.FI_OwnCGui.SetValue(request.owner);
                row.FI_OwnMGui.SetValue(request.owner_machine);
                return ResolveFileSource(&row);
            }
            return DBGetFileInfoAndWait(request.file_id, &row) ? ResolveFileSource(&row) : std::string();
        };
    if (!hooks_.request)
        hooks_.request = [](const std::string& file_id, const std::string& key, int width, int height,
                            const std::string& peer) {
            return RequestImagesFromPeer({file_id}, {key}, {{width, height}}, peer);
        };
    // A picture's view: its owner lists it in his picture history, not among his albums.
    if (!hooks_.viewed)
        hooks_.viewed = [](const std::string& file_id, const std::string& peer) {
            NotifyPictureViewed(file_id, peer);
        };
}

bool PeerPictureFetcher::OwnerKnown(const pictures::ViewerPictureRequest& request) {
    // Tests the same two conditions StartFetch checks first, so false here means StartFetch would
    // refuse the request too.
    return !request.file_id.empty() && !hooks_.source_of(request).empty();
}

void PeerPictureFetcher::NotifyViewed(const pictures::ViewerPictureRequest& request) {
    const std::string peer = hooks_.source_of(request);
    if (!peer.empty()) hooks_.viewed(request.file_id, peer);
}

std::unique_ptr<pictures::IRemotePictureFetch> PeerPictureFetcher::StartFetch(
    const pictures::ViewerPictureRequest& request, std::string* error) {
    const std::string peer = hooks_.source_of(request);
    if (peer.empty() || request.file_id.empty()) {
        *error = "The picture's owner is not known";
        return nullptr;
    }
    GuidKey key;
    // AddTransfer fills in the key that the subscriptions and the image request both use, so it
    // has to come first.
    if (!transfers_ || !transfers_->AddTransfer(request.file_id, peer, request.name, kDownloadView, kSinkPipe, &key)) {
        *error = "The download could not be registered";
        return nullptr;
    }
    auto fetch = std::make_unique<PeerFetch>(transfers_, key);
    // Returning early from here on destroys the fetch, which cancels the transfer just registered.
    if (!fetch->Subscribe()) {
        *error = "The download could not be followed";
        return nullptr;
    }
    if (!hooks_.request(request.file_id, key.str(), request.width, request.height, peer)) {
        *error = "The owner could not be asked for the picture";
        return nullptr;
    }
    return fetch;
}

}  // namespace services
