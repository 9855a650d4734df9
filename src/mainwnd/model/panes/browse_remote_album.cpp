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

    // The owner's album (any owner's when none is named), under the id the user keeps it.
    RemoteAlbumFacts facts;
    const bool listed = host_->FindRemoteAlbum(album, owner, &facts);
    const std::string shown = listed ? facts.album : album;

    // 1. Shown already: only the view and the pending picture. The view of another member's
    //    album of that id is not the owner's.
    if (!force && (listed || owner.empty()) && host_->ThumbViewShowsAlbum(shown)) {
        if (show_thumbnails) host_->SetViewMode(2);
        host_->ShowPendingImage();
        if (!owner.empty()) host_->SendViewNotice(shown, owner);
        if (listed) host_->ShowAlbumTitle(shown);
        return true;
    }

    if (!listed) {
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
    host_->ShowAlbumCollection(shown, show_thumbnails);
    if (facts.read_state == "0001") {
        host_->SendFileListRequest(facts.owner, shown);
        host_->SetCollectionMessage(shown, 8108);
        if (!owner.empty()) host_->SendViewNotice(shown, owner);
    } else {
        if (host_->IsAlbumCollectionEmpty(shown)) {
            const int found = host_->FetchAlbumFiles(shown);
            host_->SetCollectionMessage(shown, found > 0 ? 6256 : 8022);
        }
        if (!owner.empty()) host_->SendViewNotice(shown, owner);
        host_->ShowPendingImage();
    }
    host_->MarkAlbumLookedAt(shown);
    host_->ShowAlbumTitle(shown);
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
    if (host_->FindRemoteAlbum(album_, owner_, &facts)) {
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
