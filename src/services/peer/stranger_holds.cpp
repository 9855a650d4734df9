/*
 * Parks callbacks from senders whose key is unknown until a look-up supplies one, then checks the
 * stored signature and runs or drops them. HoldUntilNamed either answers from g_answers or queues
 * a Held under the sender's key and asks the service. SettleStrangerNames later stores the answer,
 * takes the queued work out and passes it to Run, which also serves the path with a kept answer.
 * One mutex guards the queues, their count and the answers; it is released before Run or
 * RequestPeerIdentity is called. The request's text and relayed mark belong to the calling thread,
 * so they are copied into Held first.
 */
#include "services/peer/stranger_holds.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <list>
#include <map>
#include <mutex>
#include <utility>

#include "core/log_window.h"
#include "database/db_tables.h"
#include "messages/peermsg_envelope.h"
#include "messages/xml_binding.h"
#include "net/peer_replay.h"
#include "net/peer_signing.h"
#include "net/sender_lookups.h"
#include "net/stranger_budget.h"
#include "platform/ascii.h"
#include "services/contacts.h"

namespace {

using Clock = std::chrono::steady_clock;

thread_local bool t_relayed = false;

struct Held {
    HeldWork work;
    std::string what;
    std::string body;       // the signed text; empty for a relayed request
    std::string signature;  // empty for a relayed request
    std::string address;    // the caller's, as the server counts it (a failed claim pays there)
    bool relayed = false;
    Clock::time_point at;
};

// `order` points at this id's node in g_answer_order, so a renewed answer can leave the middle of
// the list without a search. List iterators stay valid while other nodes come and go.
struct Answer {
    StrangerIdentity identity;
    Clock::time_point at;
    std::list<std::string>::iterator order;
};

// g_held_count is the sum of the list sizes in g_held, so whoever adds or removes pieces adjusts
// both under one lock. g_answers and g_answer_order likewise hold the same keys.
std::mutex g_holds_mutex;                                  // guards everything below
std::map<std::string, std::vector<Held>> g_held;     // by upper-case id
std::size_t g_held_count = 0;
std::map<std::string, Answer> g_answers;             // by upper-case id
std::list<std::string> g_answer_order;               // oldest first

// Ids that differ only in letter case or after the 32nd character share one entry, so look-ups in
// either map must go through here.
std::string KeyOf(const std::string& id) { return platform::AsciiUpper(id.substr(0, 32)); }

// Drops the held work that waited too long; g_holds_mutex held.
void DropStale(Clock::time_point now) {
    for (auto it = g_held.begin(); it != g_held.end();) {
        std::vector<Held>& list = it->second;
        const std::size_t before = list.size();
        // A piece exactly 120 seconds old goes already. No timer does this: it happens when
        // HoldUntilNamed next takes the lock.
        std::erase_if(list, [&](const Held& h) { return now - h.at >= std::chrono::seconds(kHeldSeconds); });
        g_held_count -= before - list.size();
        if (before != list.size())
            LogStrangerRefusal("Work from %s dropped: the service did not name its sender in time.", it->first.c_str());
        // erase hands back the following entry, which keeps the loop valid; the log line above
        // still needs the key, so it comes first.
        it = list.empty() ? g_held.erase(it) : std::next(it);
    }
}

bool Verifies(const Held& held, const StrangerIdentity& identity) {
    if (held.relayed) return true;
    return VerifyMessageSignature(held.body, identity.public_key, held.signature) == PeerStanding::kVerified;
}

// What a copy of a request acted on after it verified is answered, when it verifies on
// arrival later (its sender has become a contact meanwhile): accepted, as the first was.
std::string AcceptedAnswer() {
    static const std::string answer = SerializeToString(peermsg::MakeSuccessReply());
    return answer;
}

// Call without g_holds_mutex, since the work may come back into this file. True means the request
// counts as acted on, now or by an earlier copy.
bool Run(const Held& held, const StrangerIdentity& identity) {
    if (!Verifies(held, identity)) {
        // Not the member's own request: what claimed her id pays, never she.
        ChargeFailedClaim(held.address, identity.client_guid, kCostRow);
        LogStrangerRefusal("A %s under the id %s was dropped: it does not verify with the key of that member.",
                  held.what.c_str(), identity.client_guid.c_str());
        return false;
    }
    // With no signature there is nothing to claim in the replay guard, so relayed work skips it.
    if (held.relayed) {
        held.work(StrangerName{identity.client_guid, identity.username, identity.alias});
        return true;
    }
    NoteSignedMember(identity.client_guid);
    // A signed request verified only now is acted on once however often it is sent, as one
    // verified on arrival is (net/peer_replay.h): its copies were answered as it was.
    switch (PeerReplays().Claim(held.signature, nullptr)) {
        case PeerReplayGuard::Verdict::kFirst:
            held.work(StrangerName{identity.client_guid, identity.username, identity.alias});
            // Recorded after the work has run: a copy arriving in between meets the busy claim
            // instead of an answer.
            PeerReplays().Answered(held.signature, AcceptedAnswer());
            return true;
        case PeerReplayGuard::Verdict::kBusy:
            LogStrangerRefusal("A copy of a %s from %s still being handed on was refused.", held.what.c_str(),
                               identity.client_guid.c_str());
            return false;
        default:
            LogStrangerRefusal("A repeated %s from %s was not acted on again.", held.what.c_str(),
                               identity.client_guid.c_str());
            return true;
    }
}

}  // namespace

// Also called with g_holds_mutex held, so nothing here may take that lock. Text beyond 511
// characters is cut off.
void LogStrangerRefusal(const char* format, ...) {
    int unwritten = 0;
    if (!StrangerLogLine(&unwritten)) return;
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (unwritten > 0) {
        LogPrintf("%s (%d more like it not logged)\n", line, unwritten);
    } else {
        LogPrintf("%s\n", line);
    }
}

// Saving the outer value lets scopes nest: leaving an inner one keeps the thread marked while the
// outer one lives.
RelayedRequestScope::RelayedRequestScope() : outer_(t_relayed) { t_relayed = true; }
RelayedRequestScope::~RelayedRequestScope() { t_relayed = outer_; }

bool HoldUntilNamed(const std::string& sender, const char* what, HeldWork work) {
    Held held;
    held.what = what;
    held.relayed = t_relayed;
    if (!held.relayed) {
        const SignedPeerText* text = CurrentPeerRequestText();
        // A signature that cannot verify under any member's key buys no look-up.
        if (!text || !SignatureMayVerify(text->signature)) {
            LogStrangerRefusal("An unsigned %s under the id %s was dropped: nothing shows who sent it.", what,
                      sender.c_str());
            return false;
        }
        held.body = text->body;
        held.signature = text->signature;
        held.address = CurrentStrangerAddress();
    }
    held.work = std::move(work);
    const std::string key = KeyOf(sender);
    const Clock::time_point now = Clock::now();
    CT_ContactBaseInfo row;
    const bool contact = ReadContact(sender, &row);
    // A contact without a recorded name falls through and is looked up like a stranger.
    if (held.relayed && contact && !row.CB_Usernam.Value().empty()) {
        // The service relayed it and named a contact the user keeps: the names are on record.
        held.work(StrangerName{sender.substr(0, 32), row.CB_Usernam.Value(), row.CB_Alias.Value()});
        return true;
    }
    bool ask = false;
    {
        std::unique_lock<std::mutex> hold(g_holds_mutex);
        DropStale(now);
        auto answered = g_answers.find(key);
        if (answered != g_answers.end() && now - answered->second.at < std::chrono::seconds(kNameKeptSeconds)) {
            // Copied before unlocking, because another thread may replace or evict the entry once
            // the lock is gone.
            const StrangerIdentity identity = answered->second.identity;
            hold.unlock();
            if (!ChargeStrangerWork(kCostRow)) {
                LogStrangerRefusal("A %s from %s was dropped: its sender spent its budget.", what, sender.c_str());
                return false;
            }
            return Run(held, identity);
        }
        // This creates the entry when missing, so each refusal below erases it again if it is
        // still empty.
        std::vector<Held>& list = g_held[key];
        if (list.size() >= kHeldPerSender || g_held_count >= kHeldInAll) {
            if (list.empty()) g_held.erase(key);
            LogStrangerRefusal("A %s from %s was dropped: too much waits for the service already.", what, sender.c_str());
            return false;
        }
        // Only the first piece asks. With three already waiting, a fourth joins them for kCostRow
        // alone, and a fifth is refused above.
        ask = list.empty();
        // Charged before admission is sought, so a sender over its budget uses up no look-up
        // share.
        if (!ChargeStrangerWork(kCostRow + (ask ? kCostLookup : 0))) {
            if (list.empty()) g_held.erase(key);
            LogStrangerRefusal("A %s from %s was dropped: its sender spent its budget.", what, sender.c_str());
            return false;
        }
        if (ask) {
            // A contact's key comes from the contacts' share, which made-up ids cannot spend.
            const bool admitted =
                contact ? AdmitContactLookup(sender) : AdmitNamingLookup(sender, held.address);
            if (!admitted) {
                if (list.empty()) g_held.erase(key);
                LogStrangerRefusal("A %s from %s was dropped: the service cannot be asked about it now.", what,
                          sender.c_str());
                return false;
            }
        }
        held.at = now;
        list.push_back(std::move(held));
        ++g_held_count;
    }
    // The work is queued before the question goes out, since an answer that finds no entry in
    // g_held is ignored.
    if (ask) RequestPeerIdentity(sender, false);
    return true;
}

// Answers are stored before the queues are emptied, as the first loop keeps only ids still in
// g_held. Both happen under one lock, so a concurrent HoldUntilNamed either queues in time or
// finds the answer.
void SettleStrangerNames(const std::vector<std::string>& asked, const std::vector<StrangerIdentity>& known) {
    std::vector<std::pair<Held, StrangerIdentity>> ready;
    {
        std::lock_guard<std::mutex> hold(g_holds_mutex);
        const Clock::time_point now = Clock::now();
        for (const StrangerIdentity& identity : known) {
            // Only answers to the questions asked here: what the service says for another
            // reason names nobody in a chat window.
            const std::string key = KeyOf(identity.client_guid);
            if (!g_held.count(key)) continue;
            auto found = g_answers.find(key);
            if (found != g_answers.end()) {
                g_answer_order.erase(found->second.order);
                g_answers.erase(found);
            }
            // At 256 answers the oldest is evicted, leaving room for the new one. An id answered
            // again was taken out above, so it moves to the back and evicts nobody.
            while (!g_answer_order.empty() && g_answers.size() >= kNamesRemembered) {
                g_answers.erase(g_answer_order.front());
                g_answer_order.pop_front();
            }
            g_answer_order.push_back(key);
            g_answers[key] = Answer{identity, now, std::prev(g_answer_order.end())};
        }
        for (const std::string& id : asked) {
            const std::string key = KeyOf(id);
            auto held = g_held.find(key);
            if (held == g_held.end()) continue;
            const StrangerIdentity* identity = nullptr;
            for (const StrangerIdentity& k : known)
                if (KeyOf(k.client_guid) == key) identity = &k;
            NoteLookedUp(id, identity != nullptr);
            // Subtracted for named and unknown ids alike, as the whole list leaves g_held below
            // either way.
            g_held_count -= held->second.size();
            if (!identity) {
                LogStrangerRefusal("%zu request(s) under the id %s dropped: the service knows no such member.",
                          held->second.size(), key.c_str());
            } else {
                for (Held& h : held->second) ready.emplace_back(std::move(h), *identity);
            }
            g_held.erase(held);
        }
    }
    // Pieces of one id run in the order they arrived. The result is not needed here: Run logs its
    // own refusals.
    for (const auto& [held, identity] : ready) Run(held, identity);
}

// Applies the same test as the start of HoldUntilNamed; the two must change together.
bool RequestCanBeNamed() {
    if (t_relayed) return true;
    const SignedPeerText* text = CurrentPeerRequestText();
    return text && SignatureMayVerify(text->signature);
}

// `who` may be null when only the yes or no matters. An expired answer counts as none but stays
// stored until replaced, evicted or cleared.
bool KnownStrangerName(const std::string& client_guid, StrangerName* who) {
    std::lock_guard<std::mutex> hold(g_holds_mutex);
    auto found = g_answers.find(KeyOf(client_guid));
    if (found == g_answers.end() || Clock::now() - found->second.at >= std::chrono::seconds(kNameKeptSeconds))
        return false;
    if (who) *who = StrangerName{found->second.identity.client_guid, found->second.identity.username,
                                 found->second.identity.alias};
    return true;
}

// The four are cleared together because the count mirrors g_held and the answers hold iterators
// into the order list.
void ForgetStrangerHolds() {
    std::lock_guard<std::mutex> hold(g_holds_mutex);
    g_held.clear();
    g_held_count = 0;
    g_answers.clear();
    g_answer_order.clear();
}

std::size_t TEST_HeldStrangerWork() {
    std::lock_guard<std::mutex> hold(g_holds_mutex);
    return g_held_count;
}
