// How many rows another member may make the program keep for him: inbox items (his view and
// contact notices, his comments) and viewing-history rows (his views and downloads of the
// user's albums and pictures). A member's program may be broken or hostile and send notices
// without end; each one is cheap to send, and without a bound per sender they would fill the
// inbox and the history with rows the user never asked for.
//
//  - Inbox: at most kInboxRowsPerHour items a sender in an hour, and none while
//    kUnreadInboxPerSender of his items are unread: a member who is read is heard again.
//  - History: shares, not a first-come limit. A sender holds at most his share of rows
//    (HistoryShares::per_sender: kHistoryRowsPerSender, or more when the user's largest album
//    asks for it, so that a contact who views and downloads every picture of the largest album
//    she can list, and opens every album, is recorded whole) and makes at most that many in an
//    hour; his new rows beyond it take the place of his own oldest. All senders together hold
//    at most HistoryShares::in_all rows; when that is full, the sender holding the most gives up
//    his oldest. So a flood only ever pays with its own rows: nobody else's views stop being
//    kept, and what the user has kept of others stays. Clearing the history makes room again.
//
// An hour is counted from a sender's first row in it (a window of its own per sender). Only
// rows made for other members go through here: the user's own rows (messages of the service,
// invitations, what he does himself, events under his own id) are never counted or refused.
// What is left out or made room for is logged once per sender, kind and hour.
//
// Threading: any thread but the database thread (the counts wait for the database). One lock
// inside, never held while the database is asked; every count a decision reads is taken under
// it (the database's counts are brought under it, with what was admitted meanwhile).
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "database/db_history.h"

namespace services {

inline constexpr int kInboxRowsPerHour = 30;
inline constexpr int kUnreadInboxPerSender = 100;
inline constexpr int kHistoryRowsPerSender = 5000;  // a sender's share at least
inline constexpr int kHistoryRowsInAll = 50000;     // all senders' rows at least
// Album views a share leaves room for beside two rows (a view and a download) per picture.
inline constexpr int kHistoryAlbumViews = 1000;

enum class SenderRow { kInbox, kHistory };

// The history's shares for a user whose largest album holds `largest_album` pictures.
database::ActivityShares HistorySharesFor(int largest_album);

// What the limits read; the defaults are the steady clock and the database. A count of -1
// (it failed) admits the row: the store that follows fails the same way or not at all.
struct SenderRowHost {
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<int(const std::string& sender)> unread_inbox_from;
    // The pictures of the user's largest album (read at most once a minute).
    std::function<int()> largest_album;
    // The shares themselves (null: HistorySharesFor the largest album).
    std::function<database::ActivityShares()> history_shares;
};
// Replaces the host (null members keep the defaults) and forgets every sender's count.
void SetSenderRowHost(const SenderRowHost& host);

// Whether one more row of that kind from `sender` (a client id) may be stored now; an
// admitted row is counted against the sender's hour (and an inbox row against his unread
// ones). Refusals are logged once per sender, kind and hour.
bool AdmitSenderRow(SenderRow kind, const std::string& sender);

// Records one history event of `sender` (DBSetAction's fields) within his hour and the shares;
// false when it was left out or could not be stored.
bool RecordSenderHistoryRow(const std::string& sender, const std::string& type, const std::string& object,
                            const std::string& date, const std::string& action);

}  // namespace services
