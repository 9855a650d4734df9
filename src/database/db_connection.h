// The one ODBC connection of a database object, and the one lock around it. Private to the
// database library: the rest of the program reaches it through CLiveDB and CSQLStatement.
//
// Threading: every use of the handles happens while the caller holds Lock(). Whoever holds
// the lock may run statements; nobody else may touch the handles. IsConnected() and the
// handles are only meaningful under the lock. Disconnect() bumps the generation so that a
// statement object still holding a query handle of the old connection drops it instead of
// freeing a handle the driver has already released.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace database {

class DBConnection {
public:
    DBConnection() = default;
    ~DBConnection();
    DBConnection(const DBConnection&) = delete;
    DBConnection& operator=(const DBConnection&) = delete;

    std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(mutex_); }

    // --- all of the following need the lock held ---
    // Allocates the environment and the connection and connects with the connection text
    // (no prompt). Disconnects first when connected. The driver's messages go to `err`.
    bool Connect(const std::string& connection_text, std::string* err);
    // Disconnects and frees both handles (nothing when not connected).
    void Disconnect();
    bool IsConnected() const { return connected_; }
    void* Handle() const { return dbc_; }
    std::uint64_t Generation() const { return generation_; }

    // Runs a statement without parameters and without result; `err` gets the driver's
    // messages on failure.
    bool Exec(const std::string& sql, std::string* err);
    // Runs a query and returns column 1 of its first row as text; false on failure or no row.
    bool QueryString(const std::string& sql, std::string* out, std::string* err);

private:
    std::mutex mutex_;
    void* env_ = nullptr;  // guarded by mutex_
    void* dbc_ = nullptr;  // guarded by mutex_
    bool connected_ = false;          // guarded by mutex_
    std::uint64_t generation_ = 1;    // guarded by mutex_
};

// The driver's diagnostic records of a handle: each "\t\t<message>\n", as the program log
// shows them.
std::string OdbcDiagnostics(short handle_type, void* handle);

}  // namespace database
