// CSQLStatement turns row objects into SQL statements, runs them on the profile's database
// connection and reads result rows back into row objects by column position and type code.
// Every value travels as a bound parameter: statement texts hold only table and column names
// and "?" placeholders, so no value can change what a statement does.
//
// The row operations (Insert, Update, GetRow, Delete, Count, WriteBlob, ReadBlob ...) each
// run on a statement handle of their own, allocated and freed within the call. A select
// (SelectAll, SelectWhere, ExecQuery) keeps its handle open for FetchRow until the end of
// the result, the next select on the same object, or the object's destruction.
//
// A delete never runs without its conditions: a missing condition column makes Delete and
// Delete2 fail and delete nothing (DeleteAll is the one way to empty a table). Texts and
// memos of any size are read back whole.
//
// Threading: an object belongs to the thread that made it. Every call takes the
// connection's lock for its duration, so statements of several threads interleave safely on
// the one connection. Ownership: the connection is not owned; it must outlive the object's
// calls (after a disconnect the calls fail instead of touching freed handles).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "database/db_fields.h"

class RowColumns;

namespace database {
class DBConnection;

// One value bound to a "?" placeholder.
struct SqlParam {
    enum class Kind { kText, kInteger, kBinary };
    Kind kind = Kind::kText;
    std::string text;               // kText
    std::int64_t number = 0;        // kInteger
    const void* data = nullptr;     // kBinary, not owned: must outlive the execution
    std::size_t length = 0;         // kBinary

    static SqlParam Text(std::string value);
    static SqlParam Integer(std::int64_t value);
    static SqlParam Binary(const void* data, std::size_t length);
};

// A statement text with its parameters, in placeholder order.
struct SqlText {
    std::string sql;
    std::vector<SqlParam> params;
    bool empty() const { return sql.empty(); }
};
}  // namespace database

class CSQLStatement {
public:
    static constexpr int kMaxColumns = CDBTable::kMaxColumns;
    // ODBC results kept in the last result.
    static constexpr int kSuccess = 0;
    static constexpr int kSuccessWithInfo = 1;
    static constexpr int kNoData = 100;
    static constexpr int kNeedData = 99;
    static constexpr int kError = -1;

    explicit CSQLStatement(database::DBConnection* connection);
    ~CSQLStatement();
    CSQLStatement(const CSQLStatement&) = delete;
    CSQLStatement& operator=(const CSQLStatement&) = delete;

    // --- building blocks -------------------------------------------------------------
    // Loads table name, columns, values and flags from `row`; `key` marks the column whose
    // value an update takes from its key value. False for a null row, a missing column or
    // a value code that cannot be written.
    bool LoadRow(const CDBTable* row, const CDBField* key);
    // "INSERT INTO t (a,b) VALUES (?,?)" over the loaded columns (memo columns left out).
    bool BuildInsert(database::SqlText* out) const;
    // "UPDATE t SET a=?,b=? WHERE k=?"; false when the key column is not one of the row's.
    bool BuildUpdate(database::SqlText* out, const std::string& key_value) const;
    // Appends "a = ? AND b = ?" for `count` conditions; false at a null column.
    static bool BuildWhere(int count, const CDBField* const* columns, const std::string* values,
                           database::SqlText* text);
    // "SELECT * FROM t[ WHERE ...]", "SELECT COUNT (*) FROM t[ WHERE ...]",
    // "DELETE FROM t[ WHERE ...]". False (and an empty text) for a null row, or for a
    // condition count without columns or with a null column.
    static bool BuildSelect(database::SqlText* out, const CDBTable* row, int count, const CDBField* const* columns,
                            const std::string* values);
    static bool BuildSelectCount(database::SqlText* out, const CDBTable* row, int count,
                                 const CDBField* const* columns, const std::string* values);
    static bool BuildDelete(database::SqlText* out, const CDBTable* row, int count, const CDBField* const* columns,
                            const std::string* values);

    // Runs a statement on a fresh handle and frees it; false on failure (an empty text
    // never runs).
    bool ExecDirect(const database::SqlText& text);
    bool ExecDirect(const std::string& sql);
    // Opens a query for fetching (closing the one open before).
    bool ExecQuery(const database::SqlText& text);
    // Reads the next result row into `rows` (several row objects fill from one result row,
    // side by side in column order). At the end of the result: `end_of_data` true, the query
    // closed, the rows unchanged, result true. A driver error: false (query closed too).
    bool FetchRows(CDBTable* const* rows, int row_count, bool* end_of_data);
    bool FetchRow(CDBTable* row, bool* end_of_data);
    // Column 1 of the first result row as a decimal integer; -1 on failure.
    std::int64_t QueryText(const database::SqlText& text);
    // Closes the open query, if any.
    void FreeHandle();
    bool HasOpenQuery() const { return query_ != nullptr; }

    // --- row operations (each clears the last result and the error text first) ----------
    bool Insert(const CDBTable* row);
    // Updates the rows whose `key` column equals `key_value` with the other columns' values.
    bool Update(const CDBTable* row, const CDBField* key, const std::string& key_value);
    // The same for `columns` of the row only (the key column is never set): the other columns
    // keep what the database holds. True, with nothing run, when no column is left to set.
    bool UpdateColumns(const CDBTable* row, const RowColumns& columns, const CDBField* key,
                       const std::string& key_value);
    bool SelectAll(const CDBTable* row);
    // One condition; with a null column, none.
    bool SelectWhere(const CDBTable* row, const CDBField* column, const std::string& value);
    // Two conditions when both columns are given, else none.
    bool SelectWhere2(const CDBTable* row, const CDBField* column1, const CDBField* column2,
                      const std::string& value1, const std::string& value2);
    // Selects and fetches the first match into `row`. True also when nothing matched: the
    // row then keeps its previous contents (callers compare its key column).
    bool GetRow(CDBTable* row, const CDBField* column, const std::string& value);
    bool GetRow2(CDBTable* row, const CDBField* column1, const CDBField* column2, const std::string& value1,
                 const std::string& value2);
    // Deletes the matching rows. A null column deletes nothing and fails.
    bool Delete(const CDBTable* row, const CDBField* column, const std::string& value);
    bool Delete2(const CDBTable* row, const CDBField* column1, const CDBField* column2, const std::string& value1,
                 const std::string& value2);
    // Deletes every row of the row's table.
    bool DeleteAll(const CDBTable* row);
    // Counts the matching rows (all rows when a column is missing); -1 on failure.
    int Count(const CDBTable* row, const CDBField* column, const std::string& value);
    int Count3(const CDBTable* row, const CDBField* const columns[3], const std::string values[3]);
    int Count4(const CDBTable* row, const CDBField* const columns[4], const std::string values[4]);
    // Stores `length` bytes in the memo column of every row whose key column equals the key
    // value. False when an argument is missing, the statement fails or no row matched (the
    // row must be inserted first).
    bool WriteBlob(const void* data, std::size_t length, const CDBTable* row, const CMemoField* memo,
                   const CDBField* key, const std::string& key_value);
    // Reads the whole memo of the first matching row into `out` (empty for an empty memo).
    // False when the query fails or no row matched.
    bool ReadBlob(const CDBTable* row, const CMemoField* memo, const CDBField* key, const std::string& key_value,
                  std::vector<std::uint8_t>* out);

    int GetLastResult() const { return last_result_; }
    const std::string& GetErrorText() const { return error_text_; }

private:
    struct Loaded {
        std::string name;
        std::string value;
        bool key = false;
        bool numeric = false;
        bool skip = false;
        std::int32_t number = 0;
    };

    void Clear();
    // Runs `text` on the connection's prepared handle for that text, under the connection's
    // lock; `use` (may be empty) runs on the handle after a successful execution. Returns
    // the driver's result of the last step.
    int RunPrepared(const database::SqlText& text, const std::function<int(void*)>& use, bool log);
    bool GetRowWhere(CDBTable* row, int count, const CDBField* const* columns, const std::string* values);
    // Collects the driver's messages for `stmt` into the error text; `log` also writes them
    // to the program log.
    void ReportErrors(void* stmt, bool log);
    int CountWith(const CDBTable* row, int count, const CDBField* const* columns, const std::string* values);

    database::DBConnection* connection_;
    int last_result_ = 0;
    std::string error_text_;
    std::string table_name_;
    std::vector<Loaded> columns_;
    void* query_ = nullptr;        // statement handle of the open query
    database::SqlText query_text_;  // what the open query's parameters point at
    std::vector<long> query_indicators_;
    std::uint64_t query_generation_ = 0;  // the connection's generation it belongs to
};
