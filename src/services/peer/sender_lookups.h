// What the program may ask the central service on behalf of a peer it cannot vouch for. A
// request whose sender's key is not known carries only a claimed id, and each look-up of that
// id is an HTTPS request of this program: without a bound, a stream of requests under made-up
// or borrowed ids costs one look-up each. So such a look-up first needs admission here: an id
// asked about lately is not asked again (its answer, found or not, stands for a while), and
// only a few new ids are admitted per minute.
//
// CSenderLookups is the table (time given by the caller, for tests); AdmitSenderLookup is the
// program's one instance on the steady clock.
//
// Threading: any thread; one lock inside, never held while calling out.
#pragma once

#include <chrono>
#include <cstddef>
#include <iterator>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

class CSenderLookups {
  public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        std::size_t remembered = 256;                   // ids kept, the oldest forgotten first
        std::chrono::seconds kept{600};                 // how long an id's look-up stands
        int per_minute = 20;                            // new look-ups admitted in any minute
    };
    CSenderLookups() = default;
    explicit CSenderLookups(Limits limits) : limits_(limits) {}

    // True when `client_guid` may be looked up now (recorded as asked); false when it was asked
    // about within `kept` or this minute's admissions are spent.
    bool Admit(const std::string& client_guid, Clock::time_point now);
    void Clear();

  private:
    Limits limits_;
    std::mutex mutex_;
    std::list<std::string> order_;  // oldest first; guarded by mutex_
    std::unordered_map<std::string, std::pair<Clock::time_point, std::list<std::string>::iterator>> asked_;
    std::list<Clock::time_point> admitted_;  // admissions of the last minute; guarded by mutex_
};

// The program's table.
bool AdmitSenderLookup(const std::string& client_guid);
// Tests: the program's table emptied.
void TEST_ClearSenderLookups();
