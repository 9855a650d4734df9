#include "net/stranger_budget.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/ascii.h"

namespace {

constexpr std::chrono::seconds kRefill{60};  // a budget refills whole in this time

thread_local const StrangerWorkScope* t_scope = nullptr;

}  // namespace

double CStrangerBudget::Level(const Bucket& bucket, int capacity, Clock::time_point now) const {
    const double elapsed = std::chrono::duration<double>(now - bucket.at).count();
    const double refilled = std::max(0.0, elapsed) * capacity / static_cast<double>(kRefill.count());
    return std::min<double>(capacity, bucket.level + refilled);
}

CStrangerBudget::Bucket* CStrangerBudget::Find(Buckets& buckets, const std::string& key, int capacity,
                                               Clock::time_point now) {
    auto found = buckets.find(key);
    if (found != buckets.end()) return &found->second;
    if (buckets.size() >= limits_.remembered) {
        // A bucket that has refilled is worth nothing kept: forget those first.
        for (auto it = buckets.begin(); it != buckets.end();) {
            it = Level(it->second, capacity, now) >= capacity ? buckets.erase(it) : std::next(it);
        }
        if (buckets.size() >= limits_.remembered) return nullptr;
    }
    return &(buckets[key] = Bucket{static_cast<double>(capacity), now});
}

bool CStrangerBudget::Charge(const std::string& address, const std::string& id, int cost, Clock::time_point now,
                             bool contact) {
    return Charge(address, id, cost, now, contact ? StrangerLane::kContact : StrangerLane::kUnsigned);
}

bool CStrangerBudget::Charge(const std::string& address, const std::string& id, int cost,
                             Clock::time_point now, StrangerLane lane) {
    if (cost <= 0) return true;
    std::lock_guard<std::mutex> hold(mutex_);
    if (!all_started_) {
        for (int i = 0; i < kStrangerLanes; ++i) all_[i] = Bucket{static_cast<double>(WholeOf(i)), now};
        all_started_ = true;
    }
    Bucket& whole = all_[static_cast<int>(lane)];
    const int in_all = WholeOf(static_cast<int>(lane));
    Bucket* by_address = address.empty() ? nullptr : Find(addresses_, address, limits_.per_address, now);
    Bucket* by_id = id.empty() ? nullptr : Find(ids_, platform::AsciiUpper(id.substr(0, 32)), limits_.per_id, now);
    // With every place taken by budgets still spending, a newcomer waits until some refill.
    if ((!address.empty() && !by_address) || (!id.empty() && !by_id)) return false;
    const double all_level = Level(whole, in_all, now);
    const double address_level = by_address ? Level(*by_address, limits_.per_address, now) : cost;
    const double id_level = by_id ? Level(*by_id, limits_.per_id, now) : cost;
    if (all_level < cost || address_level < cost || id_level < cost) return false;
    whole = Bucket{all_level - cost, now};
    if (by_address) *by_address = Bucket{address_level - cost, now};
    if (by_id) *by_id = Bucket{id_level - cost, now};
    return true;
}

void CStrangerBudget::ChargeFailedClaim(const std::string& address, const std::string& id, int cost,
                                        Clock::time_point now) {
    if (cost <= 0) return;
    std::lock_guard<std::mutex> hold(mutex_);
    auto take = [&](Buckets& buckets, const std::string& key, int capacity) {
        if (key.empty()) return;
        if (Bucket* bucket = Find(buckets, key, capacity, now))
            *bucket = Bucket{std::max(0.0, Level(*bucket, capacity, now) - cost), now};
    };
    take(addresses_, address, limits_.per_address);
    take(ids_, id.empty() ? id : platform::AsciiUpper(id.substr(0, 32)), limits_.per_id);
}

void CStrangerBudget::Clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    addresses_.clear();
    ids_.clear();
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
    t_scope = this;
}

StrangerWorkScope::~StrangerWorkScope() { t_scope = outer_; }

namespace {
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

int StrangerRequestCost(std::size_t bytes) { return kStrangerRequestCost + static_cast<int>(bytes / 4096); }

int StrangerPictureCost(int width, int height) {
    if (width <= 0 || height <= 0) return kStrangerPictureCost;
    const long long pixels = static_cast<long long>(width) * height;
    return static_cast<int>(std::min<long long>(kStrangerPictureCost, 1 + pixels / (256 * 256)));
}

void TEST_ResetStrangerBudget(CStrangerBudget::Limits limits) {
    ProgramBudgetSlot() = std::make_unique<CStrangerBudget>(limits);
}
