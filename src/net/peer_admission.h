// The one admission of a peer request, whatever operation carries it (a message, a picture
// request): who its sender is, as far as the edge can tell before reading its body
// (PeerSender), and what he pays and waits for before the body is parsed (PeerAdmission):
//   1. a signature of the form that may verify but failed under the key on record was not the
//      id's own: the claim pays first (ChargeFailedClaim);
//   2. a sender no key vouches for pays from the strangers' budgets (its address's, its id's,
//      its lane's); a verified contact from his own share; the price is the body's
//      (PeerRequestCost), so a large body is paid for before it is parsed;
//   3. the body waits in its sender's line until the bodies of his (and of his address's) that
//      are being parsed leave room for it (kMaxParsedBytesPerSender): a sender's large bodies
//      are parsed a few at a time, whatever the workers they arrived on.
// A refusal at any step answers the request "busy" unread. While the admission lives, the work
// the handler does is charged to the same sender (StrangerWorkScope, ContactWorkScope).
//
// Threading: an admission belongs to the thread that answers the request; the line is shared
// (one lock inside, never held while calling out).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "net/net_interfaces.h"
#include "net/peer_budget.h"
#include "net/stranger_budget.h"

struct PeerSender {
    std::string id;       // the id the request claims
    std::string address;  // the caller's (the server's AddressKey)
    PeerStanding standing = PeerStanding::kNoPublicKey;
    bool contact_row = false;  // not verified, but the user keeps a contact row for the id
    StrangerClaim claim = StrangerClaim::kUnsigned;
    bool verified() const { return standing == PeerStanding::kVerified; }
};

// Judges the signature of `body` under `id` with the key on record, and what else the edge
// knows of the sender.
PeerSender JudgePeerSender(ITarvoNetDatabase* contacts, const std::string& id, const std::string& address,
                           const std::string& body, const std::string& signature);

// Work in flight by sender: request bodies being parsed (by their bytes, per sender and
// address), fresh decodes made for a peer (one each); a piece of work waits until its keys
// have room for it. A key with nothing in flight always has room, so the largest body is never
// refused for its size alone.
class ParsedBytesLine {
  public:
    using Clock = std::chrono::steady_clock;
    explicit ParsedBytesLine(std::size_t per_key) : per_key_(per_key) {}
    // Waits until every key has room for `bytes`, then counts them in; false (nothing counted)
    // when `until` came first.
    bool Enter(const std::vector<std::string>& keys, std::size_t bytes, Clock::time_point until);
    void Leave(const std::vector<std::string>& keys, std::size_t bytes);
    // The most one key held at once since the last call, and the work waiting now (tests,
    // benches).
    std::size_t TakePeak();
    int Waiting();

  private:
    bool RoomLocked(const std::vector<std::string>& keys, std::size_t bytes) const;
    const std::size_t per_key_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::map<std::string, std::size_t> held_;  // guarded by mutex_
    std::size_t peak_ = 0;                     // guarded by mutex_
    int waiting_ = 0;                          // guarded by mutex_
};
ParsedBytesLine& ProgramParsedBytesLine();
// Fresh decodes made for peers, kDecodesAtOncePerSender per sender.
ParsedBytesLine& ProgramDecodeLine();
// The key of the sender whose request is answered on this thread, as the lines count him: a
// verified contact's id, else the caller's address; "" for the program's own work.
std::string CurrentPeerSenderKey();

// Holds one of the sender's decodes for as long as it lives; `admitted` is false when his
// earlier ones kept it waiting past kParseWaitSeconds. The program's own work waits for nothing.
class DecodeTicket {
  public:
    DecodeTicket();
    ~DecodeTicket();
    DecodeTicket(const DecodeTicket&) = delete;
    DecodeTicket& operator=(const DecodeTicket&) = delete;
    bool admitted() const { return admitted_; }

  private:
    std::vector<std::string> keys_;
    bool admitted_ = true;
};
// Tests: how long a body waits in its sender's line (0: kParseWaitSeconds again).
void TEST_SetParseWait(std::chrono::milliseconds wait);

class PeerAdmission {
  public:
    enum class Refusal { kNone, kBudget, kShare, kLine };
    PeerAdmission(const PeerSender& sender, std::size_t body_bytes);
    ~PeerAdmission();
    PeerAdmission(const PeerAdmission&) = delete;
    PeerAdmission& operator=(const PeerAdmission&) = delete;
    bool admitted() const { return refusal_ == Refusal::kNone; }
    Refusal refusal() const { return refusal_; }

  private:
    static Refusal Admit(const PeerSender& sender, std::size_t body_bytes, const ContactWorkScope& contact);
    StrangerWorkScope stranger_;
    ContactWorkScope contact_;
    Refusal refusal_;
    std::vector<std::string> line_keys_;
    std::size_t line_bytes_ = 0;
};
