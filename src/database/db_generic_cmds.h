// Database commands that work on any table, and the DB functions over them: insert a row,
// delete the rows matching one or two column values, empty a table, count the rows
// matching one, three or four column values, read an inbox item's text, write some columns
// of a row, change a stored row in one step.
//
// A row object names the table and column objects of that same row name the columns, so
// one command class serves every table. Each DB function follows the synchronous pattern
// of db_dispatch.h and reports the statement's own outcome: an insert or delete that failed
// returns false, a count that failed returns -1.
//
// Threading: the DB functions may be called from any thread but the database thread;
// Execute runs on the database thread, or on a waiting caller's thread when it runs in
// place (db_dispatch.h), one command at a time either way; a count or a text read may also
// run beside the database thread's work, on a read connection. Ownership: rows, columns and out-parameters belong
// to the caller, who keeps them alive and untouched until the function returns (the
// commands hold pointers to them); texts are copied into the command.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "core/live_cmd.h"
#include "database/db_read_cmd.h"
#include "database/db_tables.h"
#include "database/row_columns.h"

// INSERT of the row (memo columns left out).
class CSimpleAddCmd : public CLiveCmd {
public:
    explicit CSimpleAddCmd(const CDBTable* row, int* result = nullptr) : row_(row), result_(result) {}
    int Execute() override;

private:
    const CDBTable* row_;
    int* result_;  // 1 when the row was inserted (may be null)
};

// DELETE FROM table WHERE column = value.
class CSimpleDeleteCmd : public CLiveCmd {
public:
    CSimpleDeleteCmd(const CDBTable* row, const CDBField* column, std::string value, int* result = nullptr)
        : row_(row), column_(column), value_(std::move(value)), result_(result) {}
    int Execute() override;

private:
    const CDBTable* row_;
    const CDBField* column_;
    std::string value_;
    int* result_;
};

// DELETE FROM table WHERE column1 = value1 AND column2 = value2.
class CSimpleDelete2Cmd : public CLiveCmd {
public:
    CSimpleDelete2Cmd(const CDBTable* row, const CDBField* column1, std::string value1, const CDBField* column2,
                      std::string value2, int* result = nullptr)
        : row_(row),
          column1_(column1),
          value1_(std::move(value1)),
          column2_(column2),
          value2_(std::move(value2)),
          result_(result) {}
    int Execute() override;

private:
    const CDBTable* row_;
    const CDBField* column1_;
    std::string value1_;
    const CDBField* column2_;
    std::string value2_;
    int* result_;
};

// DELETE FROM table, without condition.
class CDeleteTableCmd : public CLiveCmd {
public:
    explicit CDeleteTableCmd(const CDBTable* row, int* result = nullptr) : row_(row), result_(result) {}
    int Execute() override;

private:
    const CDBTable* row_;
    int* result_;
};

// SELECT COUNT (*) FROM table WHERE column = value, into the out count (-1 on failure).
class CCountDBMatchesCmd : public CDBReadCmd {
public:
    CCountDBMatchesCmd(const CDBTable* row, const CDBField* column, std::string value, int* count)
        : row_(row), column_(column), value_(std::move(value)), count_(count) {}
    int Execute() override;

private:
    const CDBTable* row_;
    const CDBField* column_;
    std::string value_;
    int* count_;
};

// The same with three conditions joined by AND.
class CCountDBMatchesCmd3 : public CDBReadCmd {
public:
    CCountDBMatchesCmd3(const CDBTable* row, const CDBField* const columns[3], const std::string values[3],
                        int* count);
    int Execute() override;

private:
    const CDBTable* row_;
    const CDBField* columns_[3];
    std::string values_[3];
    int* count_;
};

// The same with four conditions.
class CCountDBMatchesCmd4 : public CDBReadCmd {
public:
    CCountDBMatchesCmd4(const CDBTable* row, const CDBField* const columns[4], const std::string values[4],
                        int* count);
    int Execute() override;

private:
    const CDBTable* row_;
    const CDBField* columns_[4];
    std::string values_[4];
    int* count_;
};

// Reads the INText memo of the InBox row whose INUni equals the given row's INUni.
class CGetTextBlobCmd : public CDBReadCmd {
public:
    CGetTextBlobCmd(const CT_InBox* row, std::vector<std::uint8_t>* out) : row_(row), out_(out) {}
    int Execute() override;

private:
    const CT_InBox* row_;
    std::vector<std::uint8_t>* out_;
};

// UPDATE table SET <the columns> WHERE key = the key column's value, on a copy of the row
// that the command owns. 1 when the statement ran (also when no row matched, or there was
// no column to set).
class CUpdateColumnsCmd : public CLiveCmd {
public:
    CUpdateColumnsCmd(std::unique_ptr<CDBTable> row, RowColumns columns, int key)
        : row_(std::move(row)), columns_(columns), key_(key) {}
    int Execute() override;

private:
    std::unique_ptr<CDBTable> row_;
    RowColumns columns_;
    int key_;  // the key column's place in the row
};

// How a change of a stored row went (DBChangeRow).
enum class RowChange {
    kMissing,    // no stored row has that key
    kUnchanged,  // the edit changed nothing; nothing was written
    kStored,     // the columns the edit changed were written
    kFailed,     // the read or the write failed, or the command could not run
};

// Reads the stored row whose key column holds the key, lets `edit` change it and writes the
// columns it changed, as one command: nothing another command stores can come between the
// read and the store, and nothing another writer put in the other columns is written over.
class CChangeRowCmd : public CLiveCmd {
public:
    CChangeRowCmd(CDBTable* row, int key, std::function<bool(CDBTable&)> edit, RowChange* outcome)
        : row_(row), key_(key), edit_(std::move(edit)), outcome_(outcome) {}
    int Execute() override;

private:
    CDBTable* row_;  // the caller's: the key in, the row as it stands out
    int key_;
    std::function<bool(CDBTable&)> edit_;
    RowChange* outcome_;
};

// 1 when the row was inserted; 0 for a null row, a refused post or a failed insert.
int DBSimpleAdd(const CDBTable* row);
// [N] Writes `columns` of the row (those its change made) to the stored row whose `key`
// column (one of the row's) holds the row's key value; the other columns keep what the
// database holds. The command stores a copy taken now: the caller may change or free its row
// at once, and a call made while the row's collection is locked queues its store in the
// order of the changes. True when queued, and when there is no column to write (nothing is
// queued then); false for an empty key or a copy that cannot be made or queued.
bool DBUpdateColumns(const CDBTable& row, const RowColumns& columns, const CDBField* key);
// [W] Changes a stored row in one step (CChangeRowCmd): `row` names the key in its `key`
// column (one of its own) and gets the row as it stands afterwards (it keeps what it held
// when there is no such row). `edit` answers whether it changed anything; it runs inside the
// database's command (on the database thread or on the caller's, one command at a time), so
// it waits for nothing and makes no waiting database call (a post is fine). Never on the
// database thread.
RowChange DBChangeRow(CDBTable* row, const CDBField* key, const std::function<bool(CDBTable&)>& edit);
// The same for a row class, its edit taking that class.
template <class Row, class Edit>
    requires(!std::is_same_v<Row, CDBTable> && std::is_base_of_v<CDBTable, Row>)
RowChange DBChangeRow(Row* row, const CDBField* key, Edit&& edit) {
    return DBChangeRow(static_cast<CDBTable*>(row), key,
                       std::function<bool(CDBTable&)>([&edit](CDBTable& r) { return edit(static_cast<Row&>(r)); }));
}
// Empties the row's table; 1 when it was emptied.
int DBDeleteTable(const CDBTable* row);
// The number of rows whose column equals the value; -1 when the count failed (also when
// the command could not be posted or waited for).
int DBCountDBMatches(const CDBTable* row, const CDBField* column, const std::string& value);
int DBCountDBMatches3(const CDBTable* row, const CDBField* const columns[3], const std::string values[3]);
int DBCountDBMatches4(const CDBTable* row, const CDBField* const columns[4], const std::string values[4]);
// The inbox item's text; 1 when it has some (in `out`), 0 for null arguments, no text or a
// failed read (`out` then empty).
int DBGetTextBlob(const CT_InBox* row, std::vector<std::uint8_t>* out);
// Deletes the stored thumbnail of a file (or album) GUID; 0 for an empty GUID or a failed
// delete, 1 otherwise (also when there was none).
int DBDeleteThumbnail(const std::string& guid);
int DBDeleteFileThumbnail(const std::string& guid);
// Removes one file from one album; 0 when either GUID is empty or the delete failed.
int DBRemoveFileFromAlbum(const std::string& file_guid, const std::string& album_guid);
