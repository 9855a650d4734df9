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

#include "net/peer_limits.h"
#include "net/refill_bucket.h"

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
        int per_address = kStrangerSharePerAddress;  // units one remote address may spend in a minute
        int per_id = kStrangerSharePerId;            // units one claimed id may spend in a minute
        int in_all = kStrangerShareInAll;            // units each lane's senders together may spend
        int discovery = kStrangerShareDiscovery;     // the discovery answers' lane
        int discovery_per_address = kStrangerShareDiscoveryPerAddress;  // of it, one address's
        std::size_t remembered = kStrangersRemembered;                  // addresses (and ids) tracked
    };
    CStrangerBudget() : CStrangerBudget(Limits{}) {}
    explicit CStrangerBudget(Limits limits);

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
    int WholeOf(int lane) const {
        return lane == static_cast<int>(StrangerLane::kDiscovery) ? limits_.discovery : limits_.in_all;
    }

    Limits limits_;
    std::mutex mutex_;
    BucketTable addresses_;                  // guarded by mutex_
    BucketTable ids_;                        // guarded by mutex_
    BucketTable discovery_addresses_;        // the discovery lane's share of an address; guarded by mutex_
    RefillingBucket all_[kStrangerLanes]{};  // by StrangerLane; guarded by mutex_
    bool all_started_ = false;               // guarded by mutex_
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
// Whether the request answered on this thread carries a signature that may verify and no known
// key vouched for it yet (false outside a scope and for a verified sender).
bool CurrentRequestSignedUnverified();
// A request under `id` from `address` whose signature failed (or that no key can vouch for
// once its sender was named) pays `cost` from that id's and that address's budgets.
void ChargeFailedClaim(const std::string& address, const std::string& id, int cost);
// Whether `signature` (the Base64 text of a peer message) has the form of one that may verify
// under a member's key: the wire's Base64 of exactly kPeerSignatureBytes bytes. Anything else
// fails under every key, so it buys nothing that only a signature could.
inline constexpr std::size_t kPeerSignatureBytes = 128;  // a 1024-bit key's, as members' keys are
bool SignatureMayVerify(const std::string& signature);
// The cost of receiving a request body of `bytes`.
int PeerRequestCost(std::size_t bytes);
// The cost of sending a picture asked for at `width` x `height` (0 x 0 the original): one for
// each 256 x 256 pixels, at least one, at most kCostPicture, so a stranger browsing a public
// album's thumbnails pays far less than one fetching its originals.
int PeerPictureCost(int width, int height);
// The cost of decoding an original of `width` x `height` pixels to make a size not kept (at
// least one unit; an unknown size is priced as a 16-megapixel picture).
int PeerDecodeCost(int width, int height);
// Whether a line about a stranger's request refused or dropped may go to the program log: a
// flood must not become a flood of log lines (each is drawn in the log window). The first
// kStrangerLogLines of a minute may; the rest are counted, and `*unwritten` tells the next line
// written how many were left out before it.
bool StrangerLogLine(int* unwritten);
// The program's table.
CStrangerBudget& ProgramStrangerBudget();
// Tests: the program's table emptied, and given other limits.
void TEST_ResetStrangerBudget(CStrangerBudget::Limits limits = {});
