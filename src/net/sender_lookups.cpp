/*
 * Decides whether a look-up may be made and remembers what it found. Each table pairs one record
 * per id (asked_, with order_ for its age) with admitted_, the running minute's admissions, under
 * one mutex. The functions at the end choose a table by purpose, signature and known membership,
 * and take results back through NoteLookedUp and KeepSenderLookup. NoteLookedUp also fills the
 * lists of known members and of addresses that made ids up, which steer later admissions.
 * Admission must come first: addresses for an id without a record are dropped.
 */
#include "net/sender_lookups.h"

#include <algorithm>
#include <list>
#include <mutex>
#include <unordered_map>

#include "platform/ascii.h"

namespace {
// Ids that differ in letter case or after the 32nd character share one record, so such variants
// cannot buy extra look-ups.
std::string KeyOf(const std::string& client_guid) {
    return platform::AsciiUpper(client_guid.substr(0, 32));
}
}  // namespace

// The caller holds mutex_. Admissions are appended as they happen, so the front is the oldest and
// the loop can stop at the first one younger than a minute.
void CSenderLookups::ExpireAdmittedLocked(Clock::time_point now) {
    while (!admitted_.empty() && now - admitted_.front().at >= std::chrono::minutes(1)) admitted_.pop_front();
}

// Expects mutex_ held and expired admissions already removed; thus a look-up that is never
// answered blocks its address for a minute at most. An empty address is not limited here.
bool CSenderLookups::AddressMayAskLocked(const std::string& address) const {
    if (address.empty()) return true;
    int by_address = 0;
    for (const Admitted& admitted : admitted_) {
        if (admitted.address != address) continue;
        if (limits_.one_at_a_time && !admitted.answered) return false;
        ++by_address;
    }
    return limits_.per_address_per_minute <= 0 || by_address < limits_.per_address_per_minute;
}

bool CSenderLookups::Admit(const std::string& client_guid, Clock::time_point now,
                           const std::string& address) {
    const std::string key = KeyOf(client_guid);
    std::lock_guard<std::mutex> hold(mutex_);
    auto found = asked_.find(key);
    if (found != asked_.end()) {
        if (now - found->second.at < limits_.kept) return false;
        // The list entry goes first, because its iterator is stored in the record that the next
        // line destroys.
        order_.erase(found->second.order);
        asked_.erase(found);
    }
    ExpireAdmittedLocked(now);
    if (static_cast<int>(admitted_.size()) >= limits_.per_minute) return false;
    if (!AddressMayAskLocked(address)) return false;
    // Reached only after both limits passed, so a refused request uses up none of the minute's
    // admissions.
    admitted_.push_back(Admitted{now, address, key, false});
    // Makes room for one more: with remembered at 3 and three ids held, the oldest is dropped. The
    // test for an empty list ends the loop even if remembered is 0.
    while (!order_.empty() && asked_.size() >= limits_.remembered) {
        asked_.erase(order_.front());
        order_.pop_front();
    }
    order_.push_back(key);
    // The record keeps the position of its own list entry so that it can be removed without a
    // search; list iterators stay valid while other entries come and go.
    asked_[key] = Asked{now, std::prev(order_.end()), std::nullopt};
    return true;
}

// Leaves asked_ alone, so the same id can be admitted twice in a row; avoiding repeats is the
// caller's part.
bool CSenderLookups::AdmitUnrecorded(Clock::time_point now, const std::string& address,
                                     const std::string& client_guid) {
    std::lock_guard<std::mutex> hold(mutex_);
    ExpireAdmittedLocked(now);
    if (static_cast<int>(admitted_.size()) >= limits_.per_minute) return false;
    if (!AddressMayAskLocked(address)) return false;
    admitted_.push_back(
        Admitted{now, address, client_guid.empty() ? std::string() : KeyOf(client_guid), false});
    return true;
}

// Settles every open admission of the id in this table. An entry already answered is passed over,
// so a second report of the same answer returns "".
std::string CSenderLookups::Answered(const std::string& client_guid) {
    const std::string key = KeyOf(client_guid);
    std::lock_guard<std::mutex> hold(mutex_);
    std::string address;
    for (Admitted& admitted : admitted_) {
        if (admitted.answered || admitted.id != key) continue;
        admitted.answered = true;
        address = admitted.address;
    }
    return address;
}

void CSenderLookups::Keep(const std::string& client_guid, const ContactConnectionInfo& found) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto asked = asked_.find(KeyOf(client_guid));
    // The time of asking is not renewed, so the addresses expire with the look-up that found them.
    if (asked != asked_.end()) asked->second.found = found;
}

bool CSenderLookups::Answer(const std::string& client_guid, Clock::time_point now, ContactConnectionInfo* found) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto asked = asked_.find(KeyOf(client_guid));
    // A look-up that found nothing leaves the optional empty and gives false here, while Admit
    // still refuses to ask again until `kept` has passed.
    if (asked == asked_.end() || now - asked->second.at >= limits_.kept || !asked->second.found) return false;
    if (found) *found = *asked->second.found;
    return true;
}

// The containers are emptied under one lock because the records in asked_ point into order_.
void CSenderLookups::Clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    order_.clear();
    asked_.clear();
    admitted_.clear();
}

namespace {
using Clock = CSenderLookups::Clock;

CSenderLookups::Limits StrangersLimits() {
    CSenderLookups::Limits limits;
    limits.per_address_per_minute = kLookupsPerAddressPerMinute;
    limits.one_at_a_time = true;
    return limits;
}
// Pushes to strangers who asked unsigned, and to those who signed: apart, so that unsigned
// requests never spend what a signed one needs.
CSenderLookups& UnsignedPushLookups() {
    static CSenderLookups lookups(StrangersLimits());
    return lookups;
}
CSenderLookups& SignedPushLookups() {
    static CSenderLookups lookups(StrangersLimits());
    return lookups;
}
// Strangers who sign: a few new ids a minute from one address.
CSenderLookups& NamingLookups() {
    static CSenderLookups lookups(StrangersLimits());
    return lookups;
}
CSenderLookups& DiscoveryLookups() {
    static CSenderLookups lookups(StrangersLimits());
    return lookups;
}
// The contacts' share: as many ids as a large contact list asks about at sign-in.
CSenderLookups& ContactLookups() {
    // The limits left out keep their defaults: no bound per address, and no waiting for the
    // previous answer.
    static CSenderLookups lookups(
        CSenderLookups::Limits{kContactLookupsRemembered, kLookupKept, kContactLookupsPerMinute});
    return lookups;
}
// Known members: ids the service knew or whose signature verified here.
CSenderLookups& KnownLookups() {
    static CSenderLookups lookups(
        CSenderLookups::Limits{kKnownMembersRemembered, kLookupKept, kKnownLookupsPerMinute});
    return lookups;
}
// Also lists the known members' and the contacts' tables, so that NoteLookedUp and the test reset
// reach all six.
CSenderLookups* const kStrangersTables[] = {&UnsignedPushLookups(), &SignedPushLookups(), &NamingLookups(),
                                            &DiscoveryLookups(),    &KnownLookups(),      &ContactLookups()};

// The known members, and the addresses that made ids up, each with the time it was noted; the
// oldest are forgotten first.
struct Noted {
    std::mutex mutex;
    std::unordered_map<std::string, Clock::time_point> at;  // guarded by mutex
    std::list<std::string> order;                           // oldest first; guarded by mutex
    std::size_t most;
    explicit Noted(std::size_t m) : most(m) {}
    void Note(const std::string& key) {
        std::lock_guard<std::mutex> hold(mutex);
        // Noting a key again moves it to the young end and renews its time; without the removal it
        // would stand in the list twice. The removal walks the whole list.
        if (at.count(key)) order.remove(key);
        while (!order.empty() && at.size() >= most) {
            at.erase(order.front());
            order.pop_front();
        }
        order.push_back(key);
        at[key] = Clock::now();
    }
    // With the default, age does not matter and a key holds until it is pushed out; known members
    // are asked about this way, made-up addresses with kLookupKept.
    bool Holds(const std::string& key, std::chrono::seconds within = std::chrono::seconds::max()) {
        std::lock_guard<std::mutex> hold(mutex);
        const auto found = at.find(key);
        return found != at.end() &&
               (within == std::chrono::seconds::max() || Clock::now() - found->second < within);
    }
    void Clear() {
        std::lock_guard<std::mutex> hold(mutex);
        at.clear();
        order.clear();
    }
};
Noted& KnownMembers() {
    static Noted known(kKnownMembersRemembered);
    return known;
}
Noted& MadeUpAddresses() {
    static Noted addresses(kStrangersRemembered);
    return addresses;
}
bool MakesIdsUp(const std::string& address) {
    return !address.empty() && MadeUpAddresses().Holds(address, kLookupKept);
}
}  // namespace

bool IsKnownMember(const std::string& client_guid) {
    return KnownMembers().Holds(KeyOf(client_guid));
}

void NoteSignedMember(const std::string& client_guid) {
    if (!client_guid.empty()) KnownMembers().Note(KeyOf(client_guid));
}

// Visits every table, since one id may be waiting in several. Known members and contacts are
// admitted without an address, so a failed look-up of theirs blames nobody.
void NoteLookedUp(const std::string& client_guid, bool found) {
    for (CSenderLookups* table : kStrangersTables) {
        const std::string address = table->Answered(client_guid);
        if (!found && !address.empty()) MadeUpAddresses().Note(address);
    }
    if (found) NoteSignedMember(client_guid);
}

bool AdmitSenderLookup(const std::string& client_guid, const std::string& address, bool signed_claim) {
    const auto now = Clock::now();
    // An unsigned request gets the strangers' table even when it names a known member, since
    // anyone can write an id. MakesIdsUp is tested first, so a barred address spends no admission.
    if (!signed_claim) return !MakesIdsUp(address) && UnsignedPushLookups().Admit(client_guid, now, address);
    // No address is passed on, so neither the per-address limit nor a bad mark on a shared address
    // holds a known member back.
    if (IsKnownMember(client_guid)) return KnownLookups().Admit(client_guid, now);
    return !MakesIdsUp(address) && SignedPushLookups().Admit(client_guid, now, address);
}

bool AdmitNamingLookup(const std::string& client_guid, const std::string& address) {
    const auto now = Clock::now();
    if (IsKnownMember(client_guid)) return KnownLookups().Admit(client_guid, now);
    return !MakesIdsUp(address) && NamingLookups().Admit(client_guid, now, address);
}

bool AdmitDiscoveryQuestion(const std::string& client_guid, const std::string& address) {
    const auto now = Clock::now();
    // Neither id nor address is recorded, so this counts only against the known members' minute.
    if (!client_guid.empty() && IsKnownMember(client_guid)) return KnownLookups().AdmitUnrecorded(now);
    return !MakesIdsUp(address) && DiscoveryLookups().AdmitUnrecorded(now, address, client_guid);
}

bool AdmitContactLookup(const std::string& client_guid) {
    return ContactLookups().Admit(client_guid, Clock::now());
}

// Offered to the three tables AdmitSenderLookup draws from; those without a record of the id
// ignore it.
void KeepSenderLookup(const std::string& client_guid, const ContactConnectionInfo& found) {
    for (CSenderLookups* table : {&UnsignedPushLookups(), &SignedPushLookups(), &KnownLookups()})
        table->Keep(client_guid, found);
}

bool KeptSenderLookup(const std::string& client_guid, ContactConnectionInfo* found) {
    const auto now = Clock::now();
    // The first table with a standing answer wins; *found is left alone when none has one.
    for (CSenderLookups* table : {&UnsignedPushLookups(), &SignedPushLookups(), &KnownLookups()})
        if (table->Answer(client_guid, now, found)) return true;
    return false;
}

void TEST_ClearSenderLookups() {
    for (CSenderLookups* table : kStrangersTables) table->Clear();
    KnownMembers().Clear();
    MadeUpAddresses().Clear();
}
