#include "mainwnd/model/panes/browse_remote_album.h"

#include <algorithm>
#include <cctype>

#include "core/guid_key.h"
#include "core/log_window.h"

namespace mainwnd {

namespace {
constexpr int kAlbumNoLongerSharedText = 29206;
}  // namespace

std::string CheckedGuid(const std::string& text) {
    std::string err;
    if (!CheckGuidText(text, &err)) return "";
    std::string upper = text;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper;
}

bool CRemoteAlbumBrowse::Browse(const std::string& album_text, bool force, bool show_thumbnails,
                                const std::string& owner_text) {
    const std::string album = CheckedGuid(album_text);
    const std::string owner = owner_text.empty() ? std::string() : CheckedGuid(owner_text);
    if (album.empty() || (!owner_text.empty() && owner.empty())) {
        LogPrintf("Browse refused: malformed album or owner id.\n");
        return false;
    }

    // 1. Shown already: only the view and the pending picture.
    if (!force && host_->ThumbViewShowsAlbum(album)) {
        if (show_thumbnails) host_->SetViewMode(2);
        host_->ShowPendingImage();
        if (!owner.empty()) host_->SendViewNotice(album, owner);
        RemoteAlbumFacts listed;
        if (host_->FindRemoteAlbum(album, &listed)) host_->ShowAlbumTitle(album);
        return true;
    }

    RemoteAlbumFacts facts;
    if (!host_->FindRemoteAlbum(album, &facts)) {
        // 2. Not listed yet: wait for the owner's album list.
        host_->ShowWaitingPage();
        const bool same = outstanding_ && album == album_;
        if (!same) {
            // The latest request wins: a new album gets its own request and its own looks.
            outstanding_ = true;
            retries_ = 0;
            album_ = album;
            owner_ = owner;
            host_->StopRetryTimer();
            host_->StartRetryTimer(kRetryMilliseconds);
            if (!owner.empty()) host_->SendAlbumListRequest(owner);
            return true;
        }
        if (retries_ > kMaxRetries) GiveUp();
        return true;
    }

    // 3. Listed.
    if (!host_->IsContactOnline(facts.owner)) {
        host_->ShowError(6280);
        return true;
    }
    Cancel();
    host_->ShowAlbumCollection(album, show_thumbnails);
    if (facts.read_state == "0001") {
        host_->SendFileListRequest(facts.owner, album);
        host_->SetCollectionMessage(album, 8108);
        if (!owner.empty()) host_->SendViewNotice(album, owner);
    } else {
        if (host_->IsAlbumCollectionEmpty(album)) {
            const int found = host_->FetchAlbumFiles(album);
            host_->SetCollectionMessage(album, found > 0 ? 6256 : 8022);
        }
        if (!owner.empty()) host_->SendViewNotice(album, owner);
        host_->ShowPendingImage();
    }
    host_->MarkAlbumLookedAt(album);
    host_->ShowAlbumTitle(album);
    return true;
}

void CRemoteAlbumBrowse::OnTimer() {
    if (!outstanding_) {
        host_->StopRetryTimer();
        return;
    }
    ++retries_;
    const std::string album = album_;
    const std::string owner = owner_;
    Browse(album, false, true, owner);
}

void CRemoteAlbumBrowse::OnAlbumListMerged(const std::string& owner_text) {
    const std::string owner = CheckedGuid(owner_text);
    if (!outstanding_ || owner.empty() || owner != owner_) return;
    RemoteAlbumFacts facts;
    if (host_->FindRemoteAlbum(album_, &facts)) {
        // Listed now: shown at once instead of at the next look.
        const std::string album = album_;
        Browse(album, false, true, owner);
        return;
    }
    // The owner answered, and the album is not among what he shows the user.
    Cancel();
    host_->ShowError(kAlbumNoLongerSharedText);
    host_->ShowHomePage();
}

void CRemoteAlbumBrowse::GiveUp() {
    const std::string owner = owner_;
    Cancel();
    // With no owner there is nobody to call offline: the album just did not come.
    host_->ShowError(owner.empty() || host_->IsContactOnline(owner) ? 6361 : 6280);
    host_->ShowHomePage();
}

void CRemoteAlbumBrowse::Cancel() {
    if (outstanding_) host_->StopRetryTimer();
    outstanding_ = false;
    retries_ = 0;
    album_.clear();
    owner_.clear();
}

}  // namespace mainwnd
