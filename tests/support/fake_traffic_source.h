// A stand-in for the sharing services' transfers behind the traffic monitor: the transfers of
// each kind in maps the caller fills and changes between refreshes; cancels are recorded.
// Header only and free of the toolkit, for the monitor's headless, GUI and speed tests alike.
//
// Threading: the thread that refreshes the monitor.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dialogs/model/sharing/traffic_rules.h"
#include "services/transfers/hosted_upload.h"
#include "services/transfers/transfer_manager.h"

namespace testsupport {

// A transfer with `peer` of the picture `name`: `done` of 10,000 bytes, at `rate` bytes a second.
inline services::TransferInfo FakeTransfer(const std::string& peer, const char* name, std::int64_t done,
                                           double rate) {
    services::TransferInfo info;
    info.name = name;
    info.peer_id = peer;
    info.bytes_total = 10000;
    info.bytes_done = done;
    info.rate = rate;
    return info;
}

struct FakeTrafficSource : dialogs::ITrafficSource {
    std::map<std::string, services::TransferInfo> downloads, uploads;
    std::map<std::string, services::HostedUploadProgress> hosted;
    std::vector<std::pair<dialogs::TransferKind, std::string>> cancelled;
    // The name shown for a peer; "Contact <peer id>" unless replaced.
    std::function<std::string(const std::string&)> contact_name = [](const std::string& peer) {
        return "Contact " + peer;
    };

    std::vector<std::string> ListDownloads() override { return Ids(downloads); }
    std::vector<std::string> ListUploads() override { return Ids(uploads); }
    std::vector<std::string> ListHosted() override { return Ids(hosted); }
    bool GetDownload(const std::string& id, services::TransferInfo* info) override { return Find(downloads, id, info); }
    bool GetUpload(const std::string& id, services::TransferInfo* info) override { return Find(uploads, id, info); }
    bool GetHosted(const std::string& id, services::HostedUploadProgress* progress) override {
        return Find(hosted, id, progress);
    }
    std::string ContactName(const std::string& peer) override { return contact_name(peer); }
    void Cancel(dialogs::TransferKind kind, const std::string& id) override { cancelled.emplace_back(kind, id); }

  private:
    template <class Map>
    static std::vector<std::string> Ids(const Map& map) {
        std::vector<std::string> ids;
        ids.reserve(map.size());
        for (const auto& entry : map) ids.push_back(entry.first);
        return ids;
    }
    template <class Map, class T>
    static bool Find(const Map& map, const std::string& id, T* out) {
        auto it = map.find(id);
        if (it == map.end()) return false;
        *out = it->second;
        return true;
    }
};

}  // namespace testsupport
