// The seams of the application object over subsystems that exist: the local database, the
// picture library, the global collections and the desktop (registration and the autostart entry). Everything runs on the UI thread (the dispatcher's stop runs on
// the helper thread the application object gives it).
#pragma once

#include <functional>
#include <memory>

#include "app/seams.h"

namespace services {
class CTransferManager;
class TransferPullLinks;
}  // namespace services

class DatabaseSeam : public IDatabaseSeam {
public:
    bool OpenDatabase(const std::string& folder) override;
    std::string OpenProblem() override;
    void CloseDatabase() override;
    bool StartDBDispatchers() override;
    bool IsDispatchStarted() override;
    void WaitForQueue() override;
    void StopDBDispatchers() override;
    // Lists the stored contacts into the contacts collection, all offline.
    void ResetContactsOffline() override;
    void InitBlockedContactCache() override;
    // The folder's path record (made when missing) goes on the ignored list.
    bool AddIgnoredFolder(const std::string& folder) override;
};

class CollectionsSeam : public ICollectionsSeam {
public:
    bool CreateGlobalCollections() override;
    // Empties and deletes every contact's collection (named in the received-albums
    // collection) and the two built-in albums' collections.
    void ReleaseUserCollections() override;
    void DestroyGlobalCollections() override;
};

// The picture library: the memory and disk rendition caches, the image dispatchers, the
// watched-folder scanner, the searches and public-sharing notices (their sender registered at
// the start) and the remote thumbnail pulls with their per-peer pools. The pulls download
// through the transfer manager that `SetTransferManagerSource` names; they are stopped at the
// first step of the shutdown, before the transfer manager goes.
class PicturesSeam : public IPictureSeam {
public:
    PicturesSeam();
    ~PicturesSeam() override;
    // The running transfer manager, or null; asked from the pulls' threads.
    void SetTransferManagerSource(std::function<services::CTransferManager*()> source);

    bool StartImageDispatchers() override;
    bool CreateImageCaches(const std::string& folder) override;
    bool StartWatchedFolderDispatch() override;
    void InitRemotePullRegistry() override;
    // Waits for the public-share build, the searches and the held picture work, then ends
    // every running pull and refuses new ones.
    void WaitForPendingPictureWork() override;
    void ShutdownRemotePullPools() override;
    void FlushImageDispatch() override;
    void DeregisterWatchedFolderNotifications() override;
    void FlushWatchedFolderQueue() override;
    void StopImageDispatchers() override;
    void StopWatchedFolderDispatch() override;
    void CloseAllOpenAlbums() override;
    void DeleteImageCaches() override;

private:
    std::function<services::CTransferManager*()> transfer_source_;
    std::unique_ptr<services::TransferPullLinks> pull_links_;
};

class DesktopSeam : public IDesktopSeam {
public:
    bool RegisterWithDesktop() override;
    bool UnregisterFromDesktop() override;
    bool SetAutostart(bool on) override;
};
