/*
 * Decides whether work for a sender without a verified key may go ahead, by taking its cost from
 * refilling buckets. A StrangerWorkScope on the stack publishes the sender through a thread-local
 * pointer; ChargeStrangerWork reads it, picks a lane and charges the program-wide table.
 * ChargeFailedClaim later bills the id that a signed request was spared on arrival. The cost
 * functions turn sizes into units, and StrangerLogLine keeps its own count under its own mutex.
 */
#include "net/stranger_budget.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/ascii.h"

namespace {

thread_local const StrangerWorkScope* t_scope = nullptr;

// Ids that differ only in letter case or after the 32nd character share one bucket, so such
// variants gain no extra budget, and the length of a key stays bounded.
std::string IdKey(const std::string& id) {
    return platform::AsciiUpper(id.substr(0, 32));
}

}  // namespace

CStrangerBudget::CStrangerBudget(Limits limits)
    : limits_(limits),
      addresses_(limits.per_address, limits.remembered, BucketTable::WhenFull::kRefuse),
      ids_(limits.per_id, limits.remembered, BucketTable::WhenFull::kRefuse),
      discovery_addresses_(limits.discovery_per_address, limits.remembered, BucketTable::WhenFull::kRefuse) {}

bool CStrangerBudget::Charge(const std::string& address, const std::string& id, int cost, Clock::time_point now,
                             bool contact) {
    return Charge(address, id, cost, now, contact ? StrangerLane::kContact : StrangerLane::kUnsigned);
}

bool CStrangerBudget::Charge(const std::string& address, const std::string& id, int cost,
                             Clock::time_point now, StrangerLane lane) {
    if (cost <= 0) return true;
    std::lock_guard<std::mutex> hold(mutex_);
    // The lanes start with the first charge because time comes from the caller. Clear only resets
    // the flag, and the next charge then builds all the lanes again from its own `now`.
    if (!all_started_) {
        for (int i = 0; i < kStrangerLanes; ++i) all_[i] = RefillingBucket(WholeOf(i), now);
        all_started_ = true;
    }
    RefillingBucket& whole = all_[static_cast<int>(lane)];
    const int in_all = WholeOf(static_cast<int>(lane));
    // A discovery answer pays from its address's share of that lane.
    const bool discovery = lane == StrangerLane::kDiscovery;
    BucketTable& address_table = discovery ? discovery_addresses_ : addresses_;
    const int per_address = discovery ? limits_.discovery_per_address : limits_.per_address;
    // A null pointer can mean two things: an empty key, which is not charged, or a table with no
    // place left, which refuses the request. The check below tells them apart by looking at the
    // key again.
    RefillingBucket* by_address = address.empty() ? nullptr : address_table.Find(address, now);
    RefillingBucket* by_id = id.empty() ? nullptr : ids_.Find(IdKey(id), now);
    // With every place taken by budgets still spending, a newcomer waits until some refill.
    if ((!address.empty() && !by_address) || (!id.empty() && !by_id)) return false;
    // All buckets are asked before one is debited, under the same lock. If the lane and the
    // address can pay 5 units but the id cannot, nothing is taken from the other two.
    if (!whole.CanPay(cost, in_all, now) || (by_address && !by_address->CanPay(cost, per_address, now)) ||
        (by_id && !by_id->CanPay(cost, limits_.per_id, now)))
        return false;
    whole.Take(cost, in_all, now);
    if (by_address) by_address->Take(cost, per_address, now);
    if (by_id) by_id->Take(cost, limits_.per_id, now);
    return true;
}

void CStrangerBudget::ChargeFailedClaim(const std::string& address, const std::string& id, int cost,
                                        Clock::time_point now) {
    if (cost <= 0) return;
    std::lock_guard<std::mutex> hold(mutex_);
    // Address and id are debited independently and without asking CanPay, since this is a penalty
    // and not an admission. A key the table has no place for is skipped, and the other one still
    // pays.
    if (!address.empty())
        if (RefillingBucket* bucket = addresses_.Find(address, now))
            bucket->Take(cost, limits_.per_address, now);
    if (!id.empty())
        if (RefillingBucket* bucket = ids_.Find(IdKey(id), now)) bucket->Take(cost, limits_.per_id, now);
}

void CStrangerBudget::Clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    addresses_.Clear();
    ids_.Clear();
    discovery_addresses_.Clear();
    all_started_ = false;
}

StrangerWorkScope::StrangerWorkScope(std::string address_in, std::string id_in, bool vouched_in,
                                     bool contact_in, StrangerClaim claim_in)
    : outer_(t_scope),
      address(std::move(address_in)),
      id(std::move(id_in)),
      vouched(vouched_in),
      contact(contact_in),
      claim(claim_in) {
    // The pointer leads to this object itself, so a scope must end on the thread that made it, and
    // inner scopes before outer ones; the destructor then puts the saved outer scope back.
    t_scope = this;
}

StrangerWorkScope::~StrangerWorkScope() { t_scope = outer_; }

namespace {
// Held by pointer so that a test can swap in a whole new table. The swap destroys the old one, so
// no reference from ProgramStrangerBudget may be in use across it.
std::unique_ptr<CStrangerBudget>& ProgramBudgetSlot() {
    static std::unique_ptr<CStrangerBudget> budget = std::make_unique<CStrangerBudget>();
    return budget;
}
}  // namespace

CStrangerBudget& ProgramStrangerBudget() { return *ProgramBudgetSlot(); }

bool ChargeStrangerWork(int cost) {
    const StrangerWorkScope* scope = t_scope;
    if (!scope || scope->vouched) return true;
    StrangerLane lane = StrangerLane::kUnsigned;
    // The order matters: a discovery claim wins over the contact flag, and the contact flag over a
    // signature, so a signed request under a contact's id pays from the contact lane.
    if (scope->claim == StrangerClaim::kDiscovery) {
        lane = StrangerLane::kDiscovery;
    } else if (scope->contact) {
        lane = StrangerLane::kContact;
    } else if (scope->claim == StrangerClaim::kSigned) {
        lane = StrangerLane::kSigned;
    }
    // Only what can never be the id's own request pays from the id's budget now.
    const std::string& id = scope->claim == StrangerClaim::kUnsigned ? scope->id : std::string();
    return ProgramStrangerBudget().Charge(scope->address, id, cost, CStrangerBudget::Clock::now(), lane);
}

std::string CurrentStrangerAddress() {
    const StrangerWorkScope* scope = t_scope;
    return scope ? scope->address : std::string();
}

bool CurrentRequestSignedUnverified() {
    const StrangerWorkScope* scope = t_scope;
    return scope && !scope->vouched && scope->claim == StrangerClaim::kSigned;
}

void ChargeFailedClaim(const std::string& address, const std::string& id, int cost) {
    ProgramStrangerBudget().ChargeFailedClaim(address, id, cost, CStrangerBudget::Clock::now());
}

bool SignatureMayVerify(const std::string& signature) {
    // kPeerSignatureBytes in the wire's Base64: whole groups of four, the last ending in one "=".
    constexpr std::size_t kChars = (kPeerSignatureBytes + 2) / 3 * 4;
    constexpr std::size_t kPadding = kChars / 4 * 3 - kPeerSignatureBytes;
    if (signature.size() != kChars) return false;
    for (std::size_t i = 0; i < kChars; ++i) {
        const char c = signature[i];
        const bool padding = i >= kChars - kPadding;
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '+' || c == '/';
        if (padding ? c != '=' : !letter) return false;
    }
    return true;
}

bool StrangerLogLine(int* unwritten) {
    static std::mutex mutex;
    static CStrangerBudget::Clock::time_point minute{};
    static int written = 0;  // guarded by mutex
    static int left_out = 0;  // guarded by mutex
    const auto now = CStrangerBudget::Clock::now();
    std::lock_guard<std::mutex> hold(mutex);
    // The window starts at the first call a minute or more after the last start, not on the
    // clock's minute. The count of left-out lines is kept across windows until a line is written
    // and reports it; `*unwritten` is set only when true is returned.
    if (now - minute >= std::chrono::minutes(1)) {
        minute = now;
        written = 0;
    }
    if (written >= kStrangerLogLines) {
        ++left_out;
        return false;
    }
    ++written;
    *unwritten = left_out;
    left_out = 0;
    return true;
}

int PeerRequestCost(std::size_t bytes) {
    // The division rounds down, so a body shorter than kCostRequestBytes pays the base cost alone.
    return kCostRequest + static_cast<int>(bytes / kCostRequestBytes);
}

int PeerPictureCost(int width, int height) {
    if (width <= 0 || height <= 0) return kCostPicture;
    // Widened before multiplying, so large sides cannot overflow an int. A 1024 x 768 picture has
    // 786432 pixels, 12 full tiles of 65536, and costs 13 units unless kCostPicture is lower.
    const long long pixels = static_cast<long long>(width) * height;
    return static_cast<int>(std::min<long long>(kCostPicture, 1 + pixels / (256 * 256)));
}

int PeerDecodeCost(int width, int height) {
    const long long pixels =
        width > 0 && height > 0 ? static_cast<long long>(width) * height : 4096LL * 4096LL;
    // The cap of 1048576 units keeps the result within an int however large the stated size is.
    return static_cast<int>(std::min<long long>(1 << 20, 1 + pixels / kCostDecodePixels));
}

void TEST_ResetStrangerBudget(CStrangerBudget::Limits limits) {
    ProgramBudgetSlot() = std::make_unique<CStrangerBudget>(limits);
}
