// TransferPullLinks: what the remote thumbnail pulls of the picture library need of the
// sharing services, namely in-memory picture downloads of the transfer manager, the batch
// request to the peer (RequestImagesFromPeer), the owner lookup (ResolveFileSource) and the
// program log.
//
// Threading: called from the pulls' pool threads. The manager is asked of `source` at every
// call; whoever destroys the manager stops the pulls first (pictures::StopRemotePulls), so no
// call reaches a manager that is gone. Ownership: nothing is owned.
#pragma once

#include <functional>

#include "pictures/remote_pull.h"

namespace services {

class CTransferManager;

class TransferPullLinks : public pictures::IRemotePullLinks {
  public:
    using ManagerSource = std::function<CTransferManager*()>;
    using RequestFn = std::function<bool(const std::vector<std::string>& file_ids,
                                         const std::vector<std::string>& keys,
                                         const std::vector<std::pair<int, int>>& sizes, const std::string& peer)>;
    // `request` null sends through the network handlers (RequestImagesFromPeer).
    explicit TransferPullLinks(ManagerSource source, RequestFn request = nullptr);

    std::string ResolveFileSource(const CT_FileInfo* file) override;
    bool AddTransfer(const std::string& file_id, const std::string& peer, const std::string& name,
                     GuidKey* key) override;
    CLiveEvent* GetDownloadCompleteEvent(const GuidKey& key) override;
    CLiveEvent* GetDownloadErrorEvent(const GuidKey& key) override;
    void CancelTransfer(const GuidKey& key) override;
    bool RequestImages(const std::vector<std::string>& file_ids, const std::vector<std::string>& keys,
                       const std::vector<std::pair<int, int>>& sizes, const std::string& peer) override;
    void Log(const std::string& line) override;

  private:
    ManagerSource source_;
    RequestFn request_;
};

}  // namespace services
