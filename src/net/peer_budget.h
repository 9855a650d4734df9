// The budget every peer request is answered within, whoever sends it. A verified contact's
// program may be hostile or broken as well as a stranger's, so nothing it asks is unbounded:
//   - one request counts each item it names once (the same picture at the same size, the same
//     record), and looks at no more than kMaxPicturesPerRequest pictures or
//     kMaxRecordsPerRequest records (a sender no key vouches for: kStrangerRecordsAtOnce); the
//     rest is refused (RequestItems);
//   - the work is charged, at the prices of peer_limits.h, to the sender's share: each
//     verified contact has a share of its own (CContactBudget, kContactShare units a minute),
//     everyone else pays from the strangers' budgets (CStrangerBudget). Past its share a
//     contact's request, or the rest of it, is answered "busy" (the refusal every peer reads);
//     no other sender's share is touched;
//   - the work a request leaves waiting for its sender (pictures pushed through the router) waits
//     in that peer's line, which holds few (net_core.h).
// A contact's share is wide enough for his heaviest honest use (a listing of the largest album,
// its thumbnails, its pictures fetched one after another) and refills over a minute.
//
// ContactWorkScope names the verified contact whose request is answered on the current thread
// (AnswerPeerRequest sets it); ChargePeerWork charges that contact's share, else the strangers'
// as ChargeStrangerWork does. Relayed requests of contacts (through the service, after an
// absence) set no scope and stay free, as they were.
//
// Threading: any thread; one lock inside, never held while calling out. The scope is per
// thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <set>
#include <string>

#include "net/peer_limits.h"
#include "net/refill_bucket.h"
#include "net/stranger_budget.h"

// The items of one request, each counted once: the first `cap` distinct ones are taken, copies
// are left out without a word, and the refusals of the rest are named in the answer up to `cap`
// of them (so that a request of a hundred thousand items gets no answer of a hundred thousand
// refusals). Keys are compared as given; the caller folds letter case.
class RequestItems {
  public:
    enum class Verdict { kTake, kCopy, kRefuse, kRefuseUnnamed };
    explicit RequestItems(std::size_t cap) : cap_(cap) {}
    Verdict Admit(const std::string& key);
    // Whether no item after this one can be taken or named: the rest of the request need not
    // be looked at.
    bool Exhausted() const { return taken_.size() >= cap_ && named_ >= cap_; }
    std::size_t taken() const { return taken_.size(); }

  private:
    std::size_t cap_;
    std::set<std::string> taken_;
    std::size_t named_ = 0;
};

class CContactBudget {
  public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        int per_contact = kContactShare;
        std::size_t remembered = kContactsRemembered;  // contacts tracked; full ones are forgotten first
    };
    CContactBudget() : CContactBudget(Limits{}) {}
    explicit CContactBudget(Limits limits)
        : limits_(limits), shares_(limits.per_contact, limits.remembered, BucketTable::WhenFull::kMakeRoom) {}

    // Charges `cost` to the contact's share; false (nothing charged) when it cannot pay it now.
    bool Charge(const std::string& id, int cost, Clock::time_point now);
    const Limits& limits() const { return limits_; }

  private:
    Limits limits_;
    std::mutex mutex_;
    // By upper-case id. Contacts are the user's own list, not outside claims: past the table's
    // room a newcomer still pays from a share of its own, counted from full. Guarded by mutex_.
    BucketTable shares_;
};

// The verified contact whose request is answered on this thread, for as long as the scope
// lives; an empty id names nobody (the scope then changes nothing). Scopes do not nest: an
// inner one replaces the outer one until it ends.
class ContactWorkScope {
  public:
    explicit ContactWorkScope(std::string id);
    ~ContactWorkScope();
    ContactWorkScope(const ContactWorkScope&) = delete;
    ContactWorkScope& operator=(const ContactWorkScope&) = delete;
    bool active() const { return !id_.empty(); }
    const std::string& id() const { return id_; }

  private:
    const ContactWorkScope* outer_;
    std::string id_;
};

// Charges `cost` to whoever sent the request answered on this thread: the contact of the
// ContactWorkScope, else as ChargeStrangerWork. True when it was paid or nothing is charged.
bool ChargePeerWork(int cost);
// The id of the verified contact whose request is answered on this thread ("" for none).
std::string CurrentContactWorkId();
// The program's table of contacts' shares.
CContactBudget& ProgramContactBudget();
// Tests: the program's table emptied, and given other limits.
void TEST_ResetContactBudget(CContactBudget::Limits limits = {});
