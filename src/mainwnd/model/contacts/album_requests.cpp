/*
 * Keeps a map from contact to deadline, which is set at the start and checked only when Expire is
 * called.
 */
#include "mainwnd/model/contacts/album_requests.h"

namespace mainwnd {

bool AlbumListRequests::Start(const std::string& contact_id, Clock::time_point now) {
    // emplace leaves an existing entry alone, so a repeated start does not extend the first
    // deadline.
    return pending_.emplace(GuidKey::FromText(contact_id), now + kGiveUpAfter).second;
}

bool AlbumListRequests::Finish(const std::string& contact_id) {
    return pending_.erase(GuidKey::FromText(contact_id)) != 0;
}

bool AlbumListRequests::IsPending(const std::string& contact_id) const {
    return pending_.count(GuidKey::FromText(contact_id)) != 0;
}

std::vector<std::string> AlbumListRequests::Expire(Clock::time_point now) {
    std::vector<std::string> expired;
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->second <= now) {
            // The id is copied out before erase destroys the entry.
            expired.push_back(it->first.str());
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
    return expired;
}

}  // namespace mainwnd
