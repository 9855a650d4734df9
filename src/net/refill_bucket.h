// The one bucket of the peer edge's budgets: a level that refills whole over kShareRefill and
// pays for work, and a table of them by key (an address, an id) that forgets full ones first.
// A contact's share, a stranger's address, id and lane are all such buckets (peer_budget.h,
// stranger_budget.h).
//
// Threading: none of its own; the budget that holds them guards them with its lock.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <string>
#include <unordered_map>

#include "net/peer_limits.h"

class RefillingBucket {
  public:
    using Clock = std::chrono::steady_clock;
    RefillingBucket() = default;
    // A full bucket of `capacity` at `now`.
    RefillingBucket(int capacity, Clock::time_point now) : level_(capacity), at_(now) {}

    double Level(int capacity, Clock::time_point now) const {
        const double elapsed = std::chrono::duration<double>(now - at_).count();
        const double refilled = std::max(0.0, elapsed) * capacity / static_cast<double>(kShareRefill.count());
        return std::min<double>(capacity, level_ + refilled);
    }
    bool Full(int capacity, Clock::time_point now) const { return Level(capacity, now) >= capacity; }
    bool CanPay(int cost, int capacity, Clock::time_point now) const { return Level(capacity, now) >= cost; }
    // Takes `cost` whether or not it is there (the level stops at empty).
    void Take(int cost, int capacity, Clock::time_point now) {
        level_ = std::max(0.0, Level(capacity, now) - cost);
        at_ = now;
    }
    // Takes `cost` when the bucket holds it; false (nothing taken) otherwise.
    bool Pay(int cost, int capacity, Clock::time_point now) {
        if (!CanPay(cost, capacity, now)) return false;
        Take(cost, capacity, now);
        return true;
    }

  private:
    double level_ = 0;
    Clock::time_point at_{};
};

// Buckets by key, each of `capacity`; at most `remembered` of them. A newcomer past the room
// first makes the full ones go (a full bucket is worth nothing kept); when none is full, what
// becomes of it is the table's policy: kRefuse gives no bucket (the newcomer waits until some
// refill), kMakeRoom forgets one at random and counts the newcomer from full.
class BucketTable {
  public:
    using Clock = RefillingBucket::Clock;
    enum class WhenFull { kRefuse, kMakeRoom };
    BucketTable(int capacity, std::size_t remembered, WhenFull when_full)
        : capacity_(capacity), remembered_(remembered), when_full_(when_full) {}

    int capacity() const { return capacity_; }
    // The key's bucket, made full when new; null when there is no room (kRefuse).
    RefillingBucket* Find(const std::string& key, Clock::time_point now) {
        auto found = buckets_.find(key);
        if (found != buckets_.end()) return &found->second;
        if (buckets_.size() >= remembered_) {
            for (auto it = buckets_.begin(); it != buckets_.end();)
                it = it->second.Full(capacity_, now) ? buckets_.erase(it) : std::next(it);
            if (buckets_.size() >= remembered_) {
                if (when_full_ == WhenFull::kRefuse) return nullptr;
                buckets_.erase(buckets_.begin());
            }
        }
        return &buckets_.emplace(key, RefillingBucket(capacity_, now)).first->second;
    }
    void Clear() { buckets_.clear(); }

  private:
    int capacity_;
    std::size_t remembered_;
    WhenFull when_full_;
    std::unordered_map<std::string, RefillingBucket> buckets_;
};
