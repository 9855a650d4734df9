// CRemoteAlbumBrowse: the main container's browse of a contact's album, without windows.
//
// An album the remote-album collection already lists is shown at once (its file list is asked
// of the owner when its read state says the list changed, else read from the database). An
// album not listed yet shows the waiting page while the owner is asked for its album list; a
// retry timer looks again every 2 s and gives up after six looks with an error and the empty
// page. Only one request is outstanding, and it is the latest one: asking for another album
// while one is outstanding asks for the new album (its own six looks) and forgets the old one,
// so the user never ends on an error about an album they no longer wait for. A request
// without owner that never arrives ends with "An error occurred browsing this album." (6361):
// there is no contact to call offline. An owner whose album list arrives without the album
// no longer shares it with the user: the wait ends at once with "The owner no longer shares
// this album with you." (29206).
//
// Ids come from notices, invitations and peers: an album id or owner id that is not 32
// hexadecimal digits is refused before anything is remembered or sent. A browse that names its
// owner (a notice, an invitation) shows only that owner's album: never one another member
// listed under the same id.
//
// Threading: user-interface thread (the host's timer fires there). Ownership: the host is not
// owned and outlives the machine.
#pragma once

#include <string>

namespace mainwnd {

// What the machine reads of a listed album.
struct RemoteAlbumFacts {
    std::string owner;       // AI_UserGUI
    std::string read_state;  // AI_ReadSta: "0001" when the file list must be fetched from the owner
    std::string album;       // the id the user keeps it under (AI_AlbumGU)
};

class IRemoteBrowseHost {
  public:
    virtual ~IRemoteBrowseHost() = default;
    // --- the views
    // The thumbnail view shows the collection named by the album (letter case ignored).
    virtual bool ThumbViewShowsAlbum(const std::string& album) = 0;
    virtual void SetViewMode(int mode) = 0;
    virtual void ShowWaitingPage() = 0;  // page 7118, view 0
    virtual void ShowHomePage() = 0;     // page 7120, view 0
    virtual void ShowPendingImage() = 0;
    // Finds or makes the album's file collection and shows it (view 2 with `show_thumbnails`).
    virtual void ShowAlbumCollection(const std::string& album, bool show_thumbnails) = 0;
    virtual void ShowAlbumTitle(const std::string& album) = 0;
    virtual void MarkAlbumLookedAt(const std::string& album) = 0;
    virtual void SetCollectionMessage(const std::string& album, int string_id) = 0;
    virtual void ShowError(int string_id) = 0;
    // --- the data
    // The album listed by `album` (as its owner lists it, or the id the user keeps it under);
    // with an owner given, only that owner's album: an id another member listed first names
    // none of the owner's albums.
    virtual bool FindRemoteAlbum(const std::string& album, const std::string& owner,
                                 RemoteAlbumFacts* facts) = 0;
    virtual bool IsContactOnline(const std::string& contact) = 0;
    virtual bool IsAlbumCollectionEmpty(const std::string& album) = 0;
    // Reads the album's files from the database into its collection; how many were found.
    virtual int FetchAlbumFiles(const std::string& album) = 0;
    // --- the peers
    virtual void SendAlbumListRequest(const std::string& owner) = 0;                        // GetAlbumInfoList
    virtual void SendFileListRequest(const std::string& owner, const std::string& album) = 0; // GetAlbumFileInfoList
    virtual void SendViewNotice(const std::string& album, const std::string& owner) = 0;
    // --- the retry timer
    virtual void StartRetryTimer(int milliseconds) = 0;
    virtual void StopRetryTimer() = 0;
};

class CRemoteAlbumBrowse {
  public:
    static constexpr int kRetryMilliseconds = 2000;
    static constexpr int kMaxRetries = 5;  // given up on the look after the fifth retry

    explicit CRemoteAlbumBrowse(IRemoteBrowseHost* host) : host_(host) {}

    // Browses `album` of `owner` ("" when not known). False, doing nothing, for a malformed id.
    bool Browse(const std::string& album, bool force, bool show_thumbnails, const std::string& owner);
    // The retry timer's tick.
    void OnTimer();
    // `owner`'s album list was merged (CP_REMOTE_ALBUM_LIST).
    void OnAlbumListMerged(const std::string& owner);
    // A collection was shown: the outstanding request (if any) is over.
    void Cancel();

    bool IsOutstanding() const { return outstanding_; }
    int RetryCount() const { return retries_; }
    const std::string& RequestedAlbum() const { return album_; }
    const std::string& RequestedOwner() const { return owner_; }

  private:
    void GiveUp();

    IRemoteBrowseHost* host_;
    bool outstanding_ = false;
    int retries_ = 0;
    std::string album_;
    std::string owner_;
};

// The id in upper case when it is 32 hexadecimal digits; "" otherwise.
std::string CheckedGuid(const std::string& text);

}  // namespace mainwnd
