/*
 * Passes the calls of a remote pull on to the sharing services, keeping nothing between calls but
 * the two functions given at construction. With no manager to be had, adding fails, the event
 * getters give null and cancelling does nothing.
 */
#include "services/transfers/remote_pull_links.h"

#include "core/log_window.h"
#include "services/contacts.h"
#include "services/net_sends.h"
#include "services/transfers/transfer_manager.h"

namespace services {

TransferPullLinks::TransferPullLinks(ManagerSource source, RequestFn request)
    : source_(std::move(source)), request_(std::move(request)) {}

std::string TransferPullLinks::ResolveFileSource(const CT_FileInfo* file) {
    // The leading :: reaches the global function; the bare name would find this method and recurse
    // without end.
    return file ? ::ResolveFileSource(file) : std::string();
}

bool TransferPullLinks::AddTransfer(const std::string& file_id, const std::string& peer, const std::string& name,
                                    GuidKey* key) {
    CTransferManager* manager = source_ ? source_() : nullptr;
    if (!manager) return false;
    // Exactly 1 counts as success; any other return becomes false.
    return manager->AddTransfer(file_id, peer, name, kDownloadPull, kSinkMemory, key) == 1;
}

CLiveEvent* TransferPullLinks::GetDownloadCompleteEvent(const GuidKey& key) {
    CTransferManager* manager = source_ ? source_() : nullptr;
    return manager ? manager->GetDownloadCompleteEvent(key) : nullptr;
}

CLiveEvent* TransferPullLinks::GetDownloadErrorEvent(const GuidKey& key) {
    CTransferManager* manager = source_ ? source_() : nullptr;
    return manager ? manager->GetDownloadErrorEvent(key) : nullptr;
}

void TransferPullLinks::CancelTransfer(const GuidKey& key) {
    if (CTransferManager* manager = source_ ? source_() : nullptr) manager->CancelTransfer(key);
}

bool TransferPullLinks::RequestImages(const std::vector<std::string>& file_ids,
                                      const std::vector<std::string>& keys,
                                      const std::vector<std::pair<int, int>>& sizes, const std::string& peer) {
    // Tested first because calling an empty std::function throws.
    if (request_) return request_(file_ids, keys, sizes, peer);
    return ::RequestImagesFromPeer(file_ids, keys, sizes, peer);
}

// The line goes in as an argument, not as the format, so a "%" in a picture's name is printed as
// it stands.
void TransferPullLinks::Log(const std::string& line) { LogPrintf("%s", line.c_str()); }

}  // namespace services
