/*
 * Decides what one peer request may cost, in items and in work. RequestItems counts the items of
 * one request, while ChargePeerWork looks up the scope on the current thread and charges that
 * contact, or the strangers when there is none. The scope therefore has to be live on the thread
 * that does the work.
 */
#include "net/peer_budget.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/ascii.h"

namespace {

thread_local const ContactWorkScope* t_contact = nullptr;

std::unique_ptr<CContactBudget>& ProgramBudgetSlot() {
    static std::unique_ptr<CContactBudget> budget = std::make_unique<CContactBudget>();
    return budget;
}

}  // namespace

// With a cap of 2, the keys a, b, a, c, d, e give kTake, kTake, kCopy, kRefuse, kRefuse,
// kRefuseUnnamed. Refused keys are not remembered, so a repeated one uses up another naming.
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

bool CContactBudget::Charge(const std::string& id, int cost, Clock::time_point now) {
    if (cost <= 0) return true;
    std::lock_guard<std::mutex> hold(mutex_);
    return shares_.Find(platform::AsciiUpper(id.substr(0, 32)), now)->Pay(cost, limits_.per_contact, now);
}

ContactWorkScope::ContactWorkScope(std::string id) : outer_(t_contact), id_(std::move(id)) {
    if (!id_.empty()) t_contact = this;
}

ContactWorkScope::~ContactWorkScope() {
    // Restoring outer_ is right only when scopes end in reverse order of their making, on the
    // thread that made them.
    if (!id_.empty()) t_contact = outer_;
}

bool ChargePeerWork(int cost) {
    if (const ContactWorkScope* contact = t_contact)
        return ProgramContactBudget().Charge(contact->id(), cost, CContactBudget::Clock::now());
    return ChargeStrangerWork(cost);
}

std::string CurrentContactWorkId() {
    const ContactWorkScope* contact = t_contact;
    return contact ? contact->id() : std::string();
}

CContactBudget& ProgramContactBudget() {
    return *ProgramBudgetSlot();
}

void TEST_ResetContactBudget(CContactBudget::Limits limits) {
    ProgramBudgetSlot() = std::make_unique<CContactBudget>(limits);
}
