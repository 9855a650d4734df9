// The contact pane's album-list requests in flight: one per contact (ids compared without
// regard to letter case), each with the time it gives up. A request whose answer never comes
// (a peer that accepts the call and then says nothing) would otherwise leave "Fetching
// albums..." under the contact for good; Expire ends such requests so that the tree shows the
// contact as it is known.
//
// Threading: one thread (the pane's). Ownership: plain values.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "core/guid_key.h"

namespace mainwnd {

class AlbumListRequests {
  public:
    using Clock = std::chrono::steady_clock;

    // How long a request may stay without an answer.
    static constexpr std::chrono::seconds kGiveUpAfter{60};

    // Records a request for `contact_id`; false (nothing recorded) when one is pending.
    bool Start(const std::string& contact_id, Clock::time_point now);
    // Ends the request of `contact_id`; false when none was pending.
    bool Finish(const std::string& contact_id);
    bool IsPending(const std::string& contact_id) const;
    std::size_t Count() const { return pending_.size(); }
    // Ends every request that has waited past its time and returns their ids.
    std::vector<std::string> Expire(Clock::time_point now);

  private:
    std::map<GuidKey, Clock::time_point> pending_;
};

}  // namespace mainwnd
