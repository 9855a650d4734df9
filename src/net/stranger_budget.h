// One admission rule at the peer edge for everything a sender asks while no known key vouches
// for it (a stranger, a contact whose key has not arrived, a relayed or badly signed request).
// Such a sender is only the address it calls from and the id it claims, and both come free:
// whatever bound one message kind alone is passed through the next kind. So every request of
// such a sender, whatever it asks, is charged to three budgets at once: its address's, its
// claimed id's and one for all of them together, by what the work costs (its size, the rows it
// would write, the look-ups it would make at the service, the records answered, the lines shown
// on the user's screen). A budget refills over a minute; a charge that one of the three cannot
// pay is refused whole, and the request (or the part of it past the budget) is answered "busy"
// or dropped. Verified senders are never charged.
//
// The claimed id is only a claim, and anyone can make it: a request carrying a signature that
// may verify (StrangerClaim::kSigned) is not charged to its id on arrival, only once its
// signature failed (ChargeFailedClaim), so requests under a member's id that cannot be hers
// never spend what her own signed request needs. Nor do unsigned requests spend the whole of
// signed ones: the whole is kept in lanes (unsigned, signed, contacts whose key has not
// arrived, discovery answers), each with its own share.
//
// CStrangerBudget is the table (time given by the caller, for tests). StrangerWorkScope names
// the sender of the request answered on the current thread (AnswerPeerRequest and the relayed
// requests set it); ChargeStrangerWork charges that sender's budgets, and is free outside a
// scope, so the same handler code serves verified contacts at no charge.
//
// Threading: any thread; one lock inside, never held while calling out. The scope is
// per thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

// What work costs, in units of the budgets below.
inline constexpr int kStrangerRequestCost = 1;   // each request, and one more per 4 KB of its body
inline constexpr int kStrangerRowCost = 20;      // each row written that the user will read
inline constexpr int kStrangerLookupCost = 30;   // each question to the service on its behalf
inline constexpr int kStrangerRecordCost = 2;    // each record answered (a picture's, about 1 KB)
inline constexpr int kStrangerPictureCost = 10;  // each picture sent at full size (a thumbnail: 1)
inline constexpr int kStrangerRecordsAtOnce = 64;  // records one request may ask to have looked at
inline constexpr int kStrangerLineCost = 1;      // each line of text shown on the user's screen

// The lanes of the whole (see above).
enum class StrangerLane { kUnsigned, kSigned, kContact, kDiscovery };
inline constexpr int kStrangerLanes = 4;

// What a request's signature may prove about its claimed id, before its key is known.
enum class StrangerClaim {
    kUnsigned,   // none, or none that could verify: it can never be the id's, the id pays now
    kSigned,     // one that may verify: the id pays only once it failed
    kDiscovery,  // a neighbour's discovery answer (nothing is signed there)
};

class CStrangerBudget {
  public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        int per_address = 600;  // units one remote address may spend in a minute
        int per_id = 300;       // units one claimed id may spend in a minute
        int in_all = 2000;      // units each lane's senders together may spend in a minute
        int discovery = 400;    // the discovery answers' lane (a neighbour pays about 31 units)
        std::size_t remembered = 8192;  // addresses (and ids) tracked; full ones are forgotten first
    };
    CStrangerBudget() = default;
    explicit CStrangerBudget(Limits limits) : limits_(limits) {}

    // Charges `cost` to the address, the id and the whole; false (nothing charged) when one of
    // them cannot pay it now. An empty address or id is not charged on its own. An id the user
    // keeps a contact row for (`contact`) pays into a whole of its own, so a flood of made-up ids
    // never spends what a contact whose key has not arrived needs.
    bool Charge(const std::string& address, const std::string& id, int cost, Clock::time_point now,
                bool contact = false);
    // The same from the whole of `lane`.
    bool Charge(const std::string& address, const std::string& id, int cost, Clock::time_point now,
                StrangerLane lane);
    // A signature under `id` failed: `cost` is taken from the id's budget and the address's (as
    // far as they reach; never from a whole), so what claims the id falsely pays there.
    void ChargeFailedClaim(const std::string& address, const std::string& id, int cost,
                           Clock::time_point now);
    const Limits& limits() const { return limits_; }
    void Clear();

  private:
    struct Bucket {
        double level = 0;
        Clock::time_point at;
    };
    using Buckets = std::unordered_map<std::string, Bucket>;
    double Level(const Bucket& bucket, int capacity, Clock::time_point now) const;
    int WholeOf(int lane) const {
        return lane == static_cast<int>(StrangerLane::kDiscovery) ? limits_.discovery : limits_.in_all;
    }
    Bucket* Find(Buckets& buckets, const std::string& key, int capacity, Clock::time_point now);

    Limits limits_;
    std::mutex mutex_;
    Buckets addresses_;  // guarded by mutex_
    Buckets ids_;        // guarded by mutex_
    Bucket all_[kStrangerLanes]{};  // by StrangerLane; guarded by mutex_
    bool all_started_ = false;
};

// The sender of the request answered on this thread, for as long as the scope lives; a
// verified sender (`vouched`) is charged nothing. Scopes do not nest: an inner one replaces
// the outer one until it ends.
class StrangerWorkScope {
  public:
    StrangerWorkScope(std::string address, std::string id, bool vouched, bool contact = false,
                      StrangerClaim claim = StrangerClaim::kUnsigned);
    ~StrangerWorkScope();
    StrangerWorkScope(const StrangerWorkScope&) = delete;
    StrangerWorkScope& operator=(const StrangerWorkScope&) = delete;

  private:
    const StrangerWorkScope* outer_;

  public:
    const std::string address;
    const std::string id;
    const bool vouched;
    const bool contact;  // the id has a contact row (see CStrangerBudget::Charge)
    const StrangerClaim claim;
};

// Charges `cost` to the sender of the request answered on this thread (the program's table);
// true when it was paid or nothing is charged (no scope, or a verified sender).
bool ChargeStrangerWork(int cost);
// The caller's address of the request answered on this thread ("" outside a scope).
std::string CurrentStrangerAddress();
// A request under `id` from `address` whose signature failed (or that no key can vouch for
// once its sender was named) pays `cost` from that id's and that address's budgets.
void ChargeFailedClaim(const std::string& address, const std::string& id, int cost);
// Whether `signature` (the Base64 text of a peer message) has the form of one that may verify
// under a member's key: the wire's Base64 of exactly kPeerSignatureBytes bytes. Anything else
// fails under every key, so it buys nothing that only a signature could.
inline constexpr std::size_t kPeerSignatureBytes = 128;  // a 1024-bit key's, as members' keys are
bool SignatureMayVerify(const std::string& signature);
// The cost of receiving a request body of `bytes`.
int StrangerRequestCost(std::size_t bytes);
// The cost of sending a picture asked for at `width` x `height` (0 x 0 the original): one for
// each 256 x 256 pixels, at least one, at most kStrangerPictureCost, so a stranger browsing a
// public album's thumbnails pays far less than one fetching its originals.
int StrangerPictureCost(int width, int height);
// Whether a line about a stranger's request refused or dropped may go to the program log: a
// flood must not become a flood of log lines (each is drawn in the log window). The first
// kStrangerLogLines of a minute may; the rest are counted, and `*unwritten` tells the next line
// written how many were left out before it.
inline constexpr int kStrangerLogLines = 20;
bool StrangerLogLine(int* unwritten);
// The program's table.
CStrangerBudget& ProgramStrangerBudget();
// Tests: the program's table emptied, and given other limits.
void TEST_ResetStrangerBudget(CStrangerBudget::Limits limits = {});
