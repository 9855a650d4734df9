/*
 * Limits look-ups by keeping, under one lock, a map of recent ids, a list giving their age order
 * and a queue of admission times.
 */
#include "services/peer/sender_lookups.h"

#include "platform/ascii.h"

bool CSenderLookups::Admit(const std::string& client_guid, Clock::time_point now) {
    // Ids differing only in case or past character 32 share one entry.
    const std::string key = platform::AsciiUpper(client_guid.substr(0, 32));
    std::lock_guard<std::mutex> hold(mutex_);
    auto found = asked_.find(key);
    if (found != asked_.end()) {
        if (now - found->second.first < limits_.kept) return false;
        // The list node goes first, since its iterator is stored in the map entry erased next.
        order_.erase(found->second.second);
        asked_.erase(found);
    }
    while (!admitted_.empty() && now - admitted_.front() >= std::chrono::minutes(1)) admitted_.pop_front();
    // A refusal here records nothing, so the id may be admitted once an older admission is a
    // minute old.
    if (static_cast<int>(admitted_.size()) >= limits_.per_minute) return false;
    admitted_.push_back(now);
    // At 256 ids the front, admitted longest ago, makes room.
    while (!order_.empty() && asked_.size() >= limits_.remembered) {
        asked_.erase(order_.front());
        order_.pop_front();
    }
    order_.push_back(key);
    asked_[key] = {now, std::prev(order_.end())};
    return true;
}

void CSenderLookups::Clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    order_.clear();
    asked_.clear();
    admitted_.clear();
}

namespace {
CSenderLookups& ProgramLookups() {
    static CSenderLookups lookups;
    return lookups;
}
}  // namespace

bool AdmitSenderLookup(const std::string& client_guid) {
    return ProgramLookups().Admit(client_guid, CSenderLookups::Clock::now());
}

void TEST_ClearSenderLookups() { ProgramLookups().Clear(); }
