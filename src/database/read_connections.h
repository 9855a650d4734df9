// Connections of a profile database that only read, for the waiting lookups that run beside
// the database thread's work (db_dispatch.h). Each serves one command at a time: a read
// transaction of SQLite belongs to a connection, and a lookup must not share the snapshot of
// another thread's open query (it would miss what was committed since). In write-ahead-log
// mode they read while the writer writes; each refuses to write (query_only).
//
// Threading: every operation takes the pool's lock; a connection handed out belongs to its
// holder until it is given back. Ownership: the pool owns its connections for its lifetime, so
// a connection closed while in use stays a valid object whose next statement fails.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace database {
class DBConnection;

class ReadConnections {
  public:
    static constexpr std::size_t kMaxConnections = 4;

    ReadConnections();
    ~ReadConnections();
    ReadConnections(const ReadConnections&) = delete;
    ReadConnections& operator=(const ReadConnections&) = delete;

    // From now on connections may be had, made with `connection_text` when first needed.
    void Open(const std::string& connection_text);
    // Disconnects every connection and hands out none until the next Open.
    void Close();
    // A connection for the caller alone, connected; null when closed, when every one is in use
    // or when none can connect.
    DBConnection* Acquire();
    void Release(DBConnection* connection);

  private:
    struct Slot {
        std::unique_ptr<DBConnection> connection;
        std::string text;  // what it is connected to ("" when not)
        bool busy = false;
    };
    std::mutex mutex_;
    std::string text_;  // guarded by mutex_; "" while closed
    std::vector<Slot> slots_;  // guarded by mutex_ (a busy slot's connection is its holder's)
};

}  // namespace database
