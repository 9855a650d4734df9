#include "net/sender_lookups.h"

#include <algorithm>

#include "platform/ascii.h"

namespace {
std::string KeyOf(const std::string& client_guid) {
    return platform::AsciiUpper(client_guid.substr(0, 32));
}
}  // namespace

void CSenderLookups::ExpireAdmittedLocked(Clock::time_point now) {
    while (!admitted_.empty() && now - admitted_.front().first >= std::chrono::minutes(1))
        admitted_.pop_front();
}

bool CSenderLookups::Admit(const std::string& client_guid, Clock::time_point now,
                           const std::string& address) {
    const std::string key = KeyOf(client_guid);
    std::lock_guard<std::mutex> hold(mutex_);
    auto found = asked_.find(key);
    if (found != asked_.end()) {
        if (now - found->second.at < limits_.kept) return false;
        order_.erase(found->second.order);
        asked_.erase(found);
    }
    ExpireAdmittedLocked(now);
    if (static_cast<int>(admitted_.size()) >= limits_.per_minute) return false;
    if (limits_.per_address_per_minute > 0 && !address.empty()) {
        const auto by_address = std::count_if(admitted_.begin(), admitted_.end(), [&](const auto& admitted) {
            return admitted.second == address;
        });
        if (by_address >= limits_.per_address_per_minute) return false;
    }
    admitted_.emplace_back(now, address);
    while (!order_.empty() && asked_.size() >= limits_.remembered) {
        asked_.erase(order_.front());
        order_.pop_front();
    }
    order_.push_back(key);
    asked_[key] = Asked{now, std::prev(order_.end()), std::nullopt};
    return true;
}

bool CSenderLookups::AdmitUnrecorded(Clock::time_point now) {
    std::lock_guard<std::mutex> hold(mutex_);
    ExpireAdmittedLocked(now);
    if (static_cast<int>(admitted_.size()) >= limits_.per_minute) return false;
    admitted_.emplace_back(now, std::string());
    return true;
}

void CSenderLookups::Keep(const std::string& client_guid, const ContactConnectionInfo& found) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto asked = asked_.find(KeyOf(client_guid));
    if (asked != asked_.end()) asked->second.found = found;
}

bool CSenderLookups::Answer(const std::string& client_guid, Clock::time_point now, ContactConnectionInfo* found) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto asked = asked_.find(KeyOf(client_guid));
    if (asked == asked_.end() || now - asked->second.at >= limits_.kept || !asked->second.found) return false;
    if (found) *found = *asked->second.found;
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
// The contacts' share: as many ids as a large contact list asks about at sign-in.
CSenderLookups& ContactLookups() {
    static CSenderLookups lookups(CSenderLookups::Limits{1024, std::chrono::seconds(600), 120});
    return lookups;
}
// Strangers who sign: a few new ids a minute from one address.
CSenderLookups& NamingLookups() {
    static CSenderLookups lookups(CSenderLookups::Limits{256, std::chrono::seconds(600), 20, 3});
    return lookups;
}
CSenderLookups& DiscoveryLookups() {
    static CSenderLookups lookups(CSenderLookups::Limits{256, std::chrono::seconds(600), 20});
    return lookups;
}
}  // namespace

bool AdmitSenderLookup(const std::string& client_guid) {
    return ProgramLookups().Admit(client_guid, CSenderLookups::Clock::now());
}

bool AdmitNamingLookup(const std::string& client_guid, const std::string& address) {
    return NamingLookups().Admit(client_guid, CSenderLookups::Clock::now(), address);
}

bool AdmitDiscoveryQuestion() {
    return DiscoveryLookups().AdmitUnrecorded(CSenderLookups::Clock::now());
}

bool AdmitContactLookup(const std::string& client_guid) {
    return ContactLookups().Admit(client_guid, CSenderLookups::Clock::now());
}

void KeepSenderLookup(const std::string& client_guid, const ContactConnectionInfo& found) {
    ProgramLookups().Keep(client_guid, found);
}

bool KeptSenderLookup(const std::string& client_guid, ContactConnectionInfo* found) {
    return ProgramLookups().Answer(client_guid, CSenderLookups::Clock::now(), found);
}

void TEST_ClearSenderLookups() {
    ProgramLookups().Clear();
    ContactLookups().Clear();
    NamingLookups().Clear();
    DiscoveryLookups().Clear();
}
