// Stand-ins for subsystems that are not part of the program yet. Each does the least its
// step of the start-up needs and succeeds, so the program starts, runs and stops in order.
// Replaced one by one as the subsystems arrive (see main()).
#pragma once

#include "app/seams.h"

class MinimalServices : public IServicesSeam {
public:
    void ReadPendingInviteDocument(const std::string& location) override {}
    void OpenInvitePackage(const std::string& path) override;
    void CreateBuiltInAlbums() override {}
    int InstallPackage(const std::string& path, const std::string& client_guid) override;
    void DeletePackageManager() override {}
    void StartServerResponseHandler() override {}
    void StartClientResponseHandler() override {}
    void StartAppEventWorker() override {}
    void StartTransferManager() override {}
    void StopServiceThreads() override {}
    void StartIdleTracking() override {}
    void StopIdleTracking() override {}
};
