// Work that would write what the user reads as a member's word (an inbox item, an activity row,
// access granted to an invitation's claimer) asked by a sender no known key vouches for. Such
// a sender is only the id it claims, so its work waits here until the service has been asked
// who holds the id (within the look-up shares of net/sender_lookups.h and the sender's budget,
// net/stranger_budget.h) and then runs only when the request verifies with the key the service
// gives, under the names the service gives. A request relayed by the service itself (a pending
// action, RelayedRequestScope) carries no signature: the service delivered it and named its
// sender, so there it is the service's answer about the id that is needed (for a contact the
// user keeps, with its names on record, none: its work runs at once). A direct request
// without a signature that could verify (net/stranger_budget.h, SignatureMayVerify) is dropped
// at once, before any look-up. What the service cannot name, or what fails to verify, is
// dropped with a log line, and the failed claim pays from the id's and the caller's budgets.
// Work that verified is acted on once: a copy of its request, verified again, is answered
// without acting (net/peer_replay.h), as a request verified on arrival is.
//
// What the service said about an id stands for a while (its names and key are kept), so the
// same stranger's next request is judged at once. At most a few pieces of work are held per
// id and a bounded number in all; nothing held outlives ForgetStrangerHolds (sign-out, stop).
//
// Threading: any thread; one lock inside, never held while work runs or the service is asked.
// Held work runs on the thread that settles it (the server-response worker).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Who the service says holds an id.
struct StrangerName {
    std::string client_guid;
    std::string username;
    std::string alias;
};
using HeldWork = std::function<void(const StrangerName& who)>;

// What the service answered about one id.
struct StrangerIdentity {
    std::string client_guid;
    std::string username;
    std::string alias;
    std::string public_key;
};

inline constexpr std::size_t kHeldPerSender = 4;     // pieces of work one id may have waiting
inline constexpr std::size_t kHeldInAll = 64;        // pieces waiting in all
inline constexpr int kHeldSeconds = 120;             // a piece not settled by then is dropped
inline constexpr std::size_t kNamesRemembered = 256; // ids whose answer is kept
inline constexpr int kNameKeptSeconds = 600;         // how long an answer stands

// Runs `work` at once when the service named `sender` lately and the request being answered on
// this thread verifies; else holds it and asks the service (when not asked already). `what`
// names the work in log lines. False when the work was dropped (no signature, over a bound,
// the look-up not admitted, a signature that failed).
bool HoldUntilNamed(const std::string& sender, const char* what, HeldWork work);

// The service answered a question about `asked`: `known` is what it knew (ids it does not know
// are left out). Verifies and runs the work held for those ids; drops the rest. Called with
// `known` empty when the question failed.
void SettleStrangerNames(const std::vector<std::string>& asked, const std::vector<StrangerIdentity>& known);

// Whether the request answered on this thread can be verified once its sender is named: it is
// signed, or relayed by the service.
bool RequestCanBeNamed();

// The names the service gave for `client_guid` lately; false when none stand.
bool KnownStrangerName(const std::string& client_guid, StrangerName* who);

// Drops everything held and every answer kept.
void ForgetStrangerHolds();

// Marks the requests run on this thread as relayed by the service (the scope's life).
class RelayedRequestScope {
  public:
    RelayedRequestScope();
    ~RelayedRequestScope();
    RelayedRequestScope(const RelayedRequestScope&) = delete;
    RelayedRequestScope& operator=(const RelayedRequestScope&) = delete;

  private:
    bool outer_;
};

// Writes a line about a stranger's request refused or dropped to the program log, within the
// few a minute net/stranger_budget.h allows (the next one written says how many were not).
void LogStrangerRefusal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Tests: pieces of work held now.
std::size_t TEST_HeldStrangerWork();
