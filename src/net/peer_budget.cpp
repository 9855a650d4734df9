#include "net/peer_budget.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/ascii.h"

namespace {

constexpr std::chrono::seconds kRefill{60};  // a share refills whole in this time

thread_local const ContactWorkScope* t_contact = nullptr;

std::unique_ptr<CContactBudget>& ProgramBudgetSlot() {
    static std::unique_ptr<CContactBudget> budget = std::make_unique<CContactBudget>();
    return budget;
}

}  // namespace

RequestItems::Verdict RequestItems::Admit(const std::string& key) {
    if (taken_.count(key)) return Verdict::kCopy;
    if (taken_.size() < cap_) {
        taken_.insert(key);
        return Verdict::kTake;
    }
    if (named_ < cap_) {
        ++named_;
        return Verdict::kRefuse;
    }
    return Verdict::kRefuseUnnamed;
}

double CContactBudget::Level(const Bucket& bucket, Clock::time_point now) const {
    const double elapsed = std::chrono::duration<double>(now - bucket.at).count();
    const double refilled =
        std::max(0.0, elapsed) * limits_.per_contact / static_cast<double>(kRefill.count());
    return std::min<double>(limits_.per_contact, bucket.level + refilled);
}

bool CContactBudget::Charge(const std::string& id, int cost, Clock::time_point now) {
    if (cost <= 0) return true;
    const std::string key = platform::AsciiUpper(id.substr(0, 32));
    std::lock_guard<std::mutex> hold(mutex_);
    auto found = shares_.find(key);
    if (found == shares_.end()) {
        if (shares_.size() >= limits_.remembered) {
            // A share that has refilled is worth nothing kept: forget those first.
            for (auto it = shares_.begin(); it != shares_.end();)
                it = Level(it->second, now) >= limits_.per_contact ? shares_.erase(it) : std::next(it);
            // Contacts are the user's own list, not outside claims: past the table's room the
            // newcomer still pays from a share of its own, counted from full.
            if (shares_.size() >= limits_.remembered) shares_.erase(shares_.begin());
        }
        found = shares_.emplace(key, Bucket{static_cast<double>(limits_.per_contact), now}).first;
    }
    const double level = Level(found->second, now);
    if (level < cost) return false;
    found->second = Bucket{level - cost, now};
    return true;
}

ContactWorkScope::ContactWorkScope(std::string id) : outer_(t_contact), id_(std::move(id)) {
    if (!id_.empty()) t_contact = this;
}

ContactWorkScope::~ContactWorkScope() {
    if (!id_.empty()) t_contact = outer_;
}

bool ChargePeerWork(int cost) {
    if (const ContactWorkScope* contact = t_contact)
        return ProgramContactBudget().Charge(contact->id(), cost, CContactBudget::Clock::now());
    return ChargeStrangerWork(cost);
}

CContactBudget& ProgramContactBudget() {
    return *ProgramBudgetSlot();
}

void TEST_ResetContactBudget(CContactBudget::Limits limits) {
    ProgramBudgetSlot() = std::make_unique<CContactBudget>(limits);
}
