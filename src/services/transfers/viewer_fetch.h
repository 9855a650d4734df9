// PeerPictureFetcher: how the viewer's loader (pictures/viewer_loader.h) gets a picture that
// lives on another member's machine. Each fetch registers a view download (kind 2, into the
// decoder pipe) with the transfer manager, then asks the picture's source for it at the
// viewer's size under the download's key. The owner's answer arrives as an attachment whose
// pipe the transfer manager opens and announces on the download's start event; the fetch
// hands that pipe to the decoder. The download's error event, a cancel or the time-out end
// the wait.
//
// The picture's source is found from the shown item's owner (the request's owner and owner
// machine), so a picture with no record here, such as a public search result of a member who
// is no contact, is asked of its owner all the same; a request without owner falls back on
// the picture's record.
//
// Threading: StartFetch, NotifyViewed and a fetch's WaitForData run on the load thread; a
// fetch's Cancel may come from any thread. Ownership: a fetch holds one reference of the
// pipe from its start notice until it is destroyed, and gives its download up when it is
// destroyed before the download started; the transfer manager must outlive the fetcher and
// every fetch.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "pictures/viewer_loader.h"
#include "services/transfers/transfer_manager.h"

namespace services {

class PeerPictureFetcher : public pictures::IRemotePictureFetcher {
  public:
    // The side effects; an empty member takes the program's own.
    struct Hooks {
        // The member to ask for a picture (the source of the shown item, else of the picture's
        // record); "" when none.
        std::function<std::string(const pictures::ViewerPictureRequest& request)> source_of;
        // Sends the image request for one file under the transfer key.
        std::function<bool(const std::string& file_id, const std::string& key, int width, int height,
                           const std::string& peer)>
            request;
        // Tells the owner the picture is being viewed.
        std::function<void(const std::string& file_id, const std::string& peer)> viewed;
    };

    explicit PeerPictureFetcher(CTransferManager* transfers, Hooks hooks = {});

    void NotifyViewed(const pictures::ViewerPictureRequest& request) override;
    bool OwnerKnown(const pictures::ViewerPictureRequest& request) override;
    std::unique_ptr<pictures::IRemotePictureFetch> StartFetch(const pictures::ViewerPictureRequest& request,
                                                              std::string* error) override;

  private:
    CTransferManager* transfers_;
    Hooks hooks_;
};

}  // namespace services
