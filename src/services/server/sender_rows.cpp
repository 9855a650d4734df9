#include "services/server/sender_rows.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "core/live_option.h"
#include "core/log_window.h"
#include "database/db_inbox.h"
#include "platform/ascii.h"

namespace services {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::hours kWindow{1};
// Senders whose hour is over are forgotten once this many are kept.
constexpr std::size_t kKeptSenders = 1024;
// The largest album is read again after this long.
constexpr std::chrono::minutes kAlbumsReadAgain{1};

struct SenderWindow {
    Clock::time_point start;
    int rows = 0;
    bool refusal_logged = false;
    bool room_logged = false;
    // Inbox: his unread items as last counted, with what was admitted since (-1: not counted).
    int unread = -1;
    unsigned admitted = 0;  // admissions ever, so a count knows what came after it began
};

std::mutex g_mutex;  // guards everything below
SenderRowHost g_host;
std::map<std::pair<SenderRow, std::string>, SenderWindow> g_windows;
int g_largest_album = -1;
Clock::time_point g_largest_read_at;

std::string OwnId() {
    std::string own;
    if (g_userOptions.IsOpen()) g_userOptions.GetString("ClientGUID", &own);
    return own;
}

SenderRowHost DefaultHost() {
    SenderRowHost host;
    host.now = [] { return Clock::now(); };
    host.unread_inbox_from = [](const std::string& sender) { return DBCountUnreadInboxFrom(sender); };
    host.largest_album = [] { return DBCountLargestOwnAlbum(OwnId()); };
    return host;
}

SenderRowHost CurrentHost() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_host.now) g_host = DefaultHost();
    return g_host;
}

const char* KindName(SenderRow kind) {
    return kind == SenderRow::kInbox ? "inbox items" : "history rows";
}

// With g_mutex held: logs the first refusal of the window's hour.
void LogRefusalLocked(SenderWindow& window, SenderRow kind, const std::string& sender, const char* why) {
    if (window.refusal_logged) return;
    window.refusal_logged = true;
    LogPrintf("Peer: %s - more %s are left out (%s).\n", sender.c_str(), KindName(kind), why);
}

// With g_mutex held: the sender's window of this hour, made anew when the last one is over.
SenderWindow& WindowLocked(SenderRow kind, const std::string& id, Clock::time_point now) {
    if (g_windows.size() >= kKeptSenders) {
        for (auto it = g_windows.begin(); it != g_windows.end();) {
            it = now - it->second.start >= kWindow ? g_windows.erase(it) : std::next(it);
        }
    }
    SenderWindow& window = g_windows[std::make_pair(kind, id)];
    if (window.rows == 0 || now - window.start >= kWindow) {
        window.start = now;
        window.rows = 0;
        window.refusal_logged = window.room_logged = false;
    }
    return window;
}

int PerHour(SenderRow kind, const database::ActivityShares& shares) {
    return kind == SenderRow::kInbox ? kInboxRowsPerHour : shares.per_sender;
}

database::ActivityShares CurrentShares(const SenderRowHost& host, Clock::time_point now) {
    if (host.history_shares) return host.history_shares();
    int largest = -1;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_largest_album >= 0 && now - g_largest_read_at < kAlbumsReadAgain) largest = g_largest_album;
    }
    if (largest < 0) {
        largest = host.largest_album();
        std::lock_guard<std::mutex> lock(g_mutex);
        g_largest_album = std::max(largest, 0);
        g_largest_read_at = now;
    }
    return HistorySharesFor(std::max(largest, 0));
}

// The hour's admission, and for the inbox the unread bound, all decided under g_mutex.
bool Admit(const SenderRowHost& host, SenderRow kind, const std::string& sender, int per_hour) {
    const auto now = host.now();
    const std::string id = platform::AsciiUpper(sender);
    unsigned counted_from = 0;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        SenderWindow& window = WindowLocked(kind, id, now);
        if (window.rows >= per_hour) {
            LogRefusalLocked(window, kind, id, "too many this hour");
            return false;
        }
        if (kind == SenderRow::kHistory) {
            ++window.rows;  // the rows held are bounded where they are stored (the shares)
            return true;
        }
        if (window.unread >= 0 && window.unread < kUnreadInboxPerSender) {
            ++window.unread;
            ++window.admitted;
            ++window.rows;
            return true;
        }
        // Not counted yet, or full as last counted (the user may have read some since).
        counted_from = window.admitted;
    }
    const int held = host.unread_inbox_from(sender);
    std::lock_guard<std::mutex> lock(g_mutex);
    SenderWindow& window = WindowLocked(kind, id, now);
    if (window.rows >= per_hour) {
        LogRefusalLocked(window, kind, id, "too many this hour");
        return false;
    }
    if (held < 0) {
        ++window.rows;  // the count failed: admitted, and counted again next time
        return true;
    }
    // What was admitted while the database counted may not be in its count yet.
    window.unread = held + static_cast<int>(window.admitted - counted_from);
    if (window.unread >= kUnreadInboxPerSender) {
        LogRefusalLocked(window, kind, id, "too many of his are unread");
        return false;
    }
    ++window.unread;
    ++window.admitted;
    ++window.rows;
    return true;
}

}  // namespace

database::ActivityShares HistorySharesFor(int largest_album) {
    database::ActivityShares shares;
    const long long whole_album = 2LL * std::max(largest_album, 0) + kHistoryAlbumViews;
    shares.per_sender = static_cast<int>(
        std::min<long long>(std::max<long long>(kHistoryRowsPerSender, whole_album), 1 << 28));
    shares.in_all = std::max(kHistoryRowsInAll, 2 * shares.per_sender);
    shares.room_step = std::max(1, shares.in_all / 100);
    return shares;
}

void SetSenderRowHost(const SenderRowHost& host) {
    SenderRowHost merged = DefaultHost();
    if (host.now) merged.now = host.now;
    if (host.unread_inbox_from) merged.unread_inbox_from = host.unread_inbox_from;
    if (host.largest_album) merged.largest_album = host.largest_album;
    if (host.history_shares) merged.history_shares = host.history_shares;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_host = std::move(merged);
    g_windows.clear();
    g_largest_album = -1;
}

bool AdmitSenderRow(SenderRow kind, const std::string& sender) {
    const SenderRowHost host = CurrentHost();
    const int per_hour =
        kind == SenderRow::kInbox ? kInboxRowsPerHour : PerHour(kind, CurrentShares(host, host.now()));
    return Admit(host, kind, sender, per_hour);
}

bool RecordSenderHistoryRow(const std::string& sender, const std::string& type, const std::string& object,
                            const std::string& date, const std::string& action) {
    const SenderRowHost host = CurrentHost();
    const auto now = host.now();
    database::ActivityShares shares = CurrentShares(host, now);
    shares.own = OwnId();
    const bool own =
        !shares.own.empty() && platform::EqualsNoCase(sender.substr(0, 32), shares.own.substr(0, 32));
    if (!own && !Admit(host, SenderRow::kHistory, sender, shares.per_sender)) return false;
    int dropped = 0;
    if (DBRecordActivityWithin(type, date, sender, object, action, shares, &dropped) != 1) return false;
    if (dropped > 0) {
        const std::string id = platform::AsciiUpper(sender);
        std::lock_guard<std::mutex> lock(g_mutex);
        SenderWindow& window = WindowLocked(SenderRow::kHistory, id, now);
        if (!window.room_logged) {
            window.room_logged = true;
            LogPrintf(
                "Peer: %s - the history is at its share; the oldest rows of the sender holding the most made "
                "room.\n",
                id.c_str());
        }
    }
    return true;
}

}  // namespace services
