// What the program may ask the central service on behalf of a peer it cannot vouch for. A
// request whose sender's key is not known carries only a claimed id, and each look-up of that
// id is an HTTPS request of this program: without a bound, a stream of requests under made-up
// or borrowed ids costs one look-up each. So such a look-up first needs admission here: an id
// asked about lately is not asked again (its answer, found or not, stands for a while), and
// only a few new ids are admitted per minute. The services ask here before they look up a
// keyless contact's claim; the net core before it looks up the addresses of a sender without a
// contact row to send it what it asked for, and it keeps the addresses found (Keep, Answer), so
// the same sender's next request within the while costs nothing.
//
// Each purpose is admitted from a table of its own, so a flood that spends one never refuses
// another: the addresses of a stranger whose request is answered by a call (AdmitSenderLookup:
// pictures pushed to whoever asked; a request signed in the form that may verify from a table
// apart from unsigned ones), the name and key of a stranger whose signed request waits to be
// verified (AdmitNamingLookup: that table never holds an id because an unsigned request named
// it, so what a request under a member's id asked does not refuse her own signed work), a
// neighbour announced by local discovery (AdmitDiscoveryQuestion), and the key of a contact
// whose key has not arrived (AdmitContactLookup: an id the user keeps a row for; an attacker
// can only name the contacts the user has, each asked once a while).
//
// Members are never behind made-up ids: an id the service knew when it was asked (NoteLookedUp
// with found) or whose signature verified here is a known member, and his look-ups come from a
// table of their own that no made-up id can enter. An address's look-ups come one at a time
// (a further one only once the service answered the last) and a few a minute, and an address
// whose claimed id the service did not know has shown that it makes ids up: it gets no further
// look-up of a stranger's for as long as an answer stands.
//
// CSenderLookups is the table (time given by the caller, for tests); the functions after it use
// the program's instances on the steady clock.
//
// Threading: any thread; one lock inside, never held while calling out.
#pragma once

#include <chrono>
#include <cstddef>
#include <iterator>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "net/net_interfaces.h"
#include "net/peer_limits.h"

class CSenderLookups {
  public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        std::size_t remembered = kLookupsRemembered;  // ids kept, the oldest forgotten first
        std::chrono::seconds kept = kLookupKept;      // how long an id's look-up stands
        int per_minute = kLookupsPerMinute;           // new look-ups admitted in any minute
        int per_address_per_minute = 0;               // of them for one caller's address (0: any)
        // An address with a look-up the service has not answered yet gets no other.
        bool one_at_a_time = false;
    };
    CSenderLookups() = default;
    explicit CSenderLookups(Limits limits) : limits_(limits) {}

    // True when `client_guid` may be looked up now (recorded as asked); false when it was asked
    // about within `kept` or this minute's admissions are spent.
    // `address` (may be empty) is the caller's whose request asks, counted against
    // per_address_per_minute.
    bool Admit(const std::string& client_guid, Clock::time_point now,
               const std::string& address = std::string());
    // One admission of this minute's for a caller that keeps its own record of the ids it
    // asked about; false when they are spent (or `address`'s are, as in Admit).
    bool AdmitUnrecorded(Clock::time_point now, const std::string& address = std::string(),
                         const std::string& client_guid = std::string());
    // The service answered about `client_guid`: the caller's address that asked may ask again
    // (one_at_a_time). The address that asked, "" when none is known.
    std::string Answered(const std::string& client_guid);
    // Keeps the addresses a look-up admitted for `client_guid` found (ignored for an id not
    // admitted or forgotten since).
    void Keep(const std::string& client_guid, const ContactConnectionInfo& found);
    // The addresses kept for `client_guid` while its look-up stands; false when none were found
    // or its look-up no longer stands.
    bool Answer(const std::string& client_guid, Clock::time_point now, ContactConnectionInfo* found);
    void Clear();

  private:
    struct Asked {
        Clock::time_point at;
        std::list<std::string>::iterator order;
        std::optional<ContactConnectionInfo> found;
    };
    Limits limits_;
    std::mutex mutex_;
    std::list<std::string> order_;                    // oldest first; guarded by mutex_
    std::unordered_map<std::string, Asked> asked_;    // guarded by mutex_
    struct Admitted {
        Clock::time_point at;
        std::string address;
        std::string id;         // upper case
        bool answered = false;  // the service answered about the id
    };
    std::list<Admitted> admitted_;  // the last minute's; guarded by mutex_
    void ExpireAdmittedLocked(Clock::time_point now);
    bool AddressMayAskLocked(const std::string& address) const;
};

// The program's table of strangers' addresses (the net core's calls answering a stranger);
// `address` is the caller's whose request asked, `signed_claim` whether it was signed in the
// form that may verify.
bool AdmitSenderLookup(const std::string& client_guid, const std::string& address = std::string(),
                       bool signed_claim = false);
// The program's table of strangers named for their signed requests; `address` is the caller's.
bool AdmitNamingLookup(const std::string& client_guid, const std::string& address);
// One of the discovery table's admissions for the neighbour `client_guid` announced from
// `address`, for a question whose id its caller keeps itself (local discovery remembers its
// answers for the sign-in).
bool AdmitDiscoveryQuestion(const std::string& client_guid = std::string(),
                            const std::string& address = std::string());
// The program's contacts' table (an id the user keeps a row for; its own minute's admissions).
bool AdmitContactLookup(const std::string& client_guid);
void KeepSenderLookup(const std::string& client_guid, const ContactConnectionInfo& found);
bool KeptSenderLookup(const std::string& client_guid, ContactConnectionInfo* found);
// The service answered a look-up of `client_guid`: `found` it knows the member (he is known
// from now on), else the address whose request made the program ask made the id up.
void NoteLookedUp(const std::string& client_guid, bool found);
// A signature under `client_guid` verified with the key the service gave: a known member.
void NoteSignedMember(const std::string& client_guid);
bool IsKnownMember(const std::string& client_guid);
// Tests: the program's tables emptied.
void TEST_ClearSenderLookups();
