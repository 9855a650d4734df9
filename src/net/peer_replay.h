// The memory of signed peer requests already acted on. A peer's signature covers the request's
// body and nothing else (no time, no receiver), so a captured request verifies every time it
// is sent again: a chat line would be shown again, a status set back, a coupon counted again.
// Peers rely on the wire as it is, so the receiving side remembers each verified request (by a
// digest of its signature) for a day, acts on it once and answers an exact repeat with the
// answer the first arrival got, without acting.
//
// Bounds: at most max_entries requests, none older than max_age; the oldest go first. An answer
// longer than max_kept_answer is not kept (only listings are that long, and a listing changes
// nothing, so a repeat of one is served afresh).
//
// Persistence: with UseFile, every answered request is appended to a small text file (one line:
// seconds, digest, the kept answer escaped) and the file is read back and compacted at the next
// UseFile, so a restart does not reopen the window. Writing is best effort: a file that cannot be
// written leaves the memory working.
//
// Threading: every member may be called from any thread; one mutex guards the state. A repeat
// that arrives while its first arrival is still being answered waits for that answer (up to
// wait_for_first), so two copies sent at once are not both acted on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

struct PeerReplayLimits {
    std::size_t max_entries = 8192;
    std::int64_t max_age_seconds = 24 * 60 * 60;
    std::size_t max_kept_answer = 2048;
    std::chrono::milliseconds wait_for_first{10000};
};

class PeerReplayGuard {
  public:
    using Limits = PeerReplayLimits;

    // What Claim found for a request.
    enum class Verdict {
        kFirst,        // not seen: act on it, then Answered (or Abandon when no answer was made)
        kRepeat,       // acted on before: answer with *answer, do not act
        kServeAfresh,  // seen, but its (long, read-only) answer was not kept: answer it anew
        kBusy,         // its first arrival is still being answered after the wait: do not act
    };

    // `now` gives the time in seconds (the system clock unless a test gives its own).
    explicit PeerReplayGuard(Limits limits = Limits(), std::function<std::int64_t()> now = {});

    // Reads the requests remembered in the file (those still within the age), rewrites it without
    // the expired ones and appends every later answer to it. Another path than the last one (a
    // profile's) starts from that file's memory alone. False with *err when the file cannot be
    // written; the memory works on without it. An empty path stops using a file.
    bool UseFile(const std::string& path, std::string* err);

    Verdict Claim(const std::string& signature, std::string* answer);
    // The answer made to a request Claim gave kFirst for.
    void Answered(const std::string& signature, const std::string& answer);
    // The request Claim gave kFirst for got no answer (it failed): forget it, so that the
    // sender's retry is acted on.
    void Abandon(const std::string& signature);

    std::size_t size() const;
    // Forgets every request (tests: one process signs the same texts with the same keys).
    void Clear();

  private:
    struct Entry {
        std::int64_t seen = 0;
        bool answered = false;
        bool kept = false;
        std::string answer;
    };

    std::int64_t Now() const;
    void ExpireLocked(std::int64_t now);
    void AppendLocked(const std::string& key, const Entry& entry);
    void RewriteLocked();

    const Limits limits_;
    const std::function<std::int64_t()> now_;

    mutable std::mutex mutex_;  // guards everything below
    std::condition_variable answered_;
    std::unordered_map<std::string, Entry> entries_;  // by the signature's digest
    std::deque<std::pair<std::int64_t, std::string>> order_;  // (seen, digest), oldest first
    std::string path_;
    std::size_t appended_ = 0;  // lines appended to the file since it was last rewritten
};

// The process's guard, used by both ways a signed request arrives (the peer server and the
// routing-server link).
PeerReplayGuard& PeerReplays();
