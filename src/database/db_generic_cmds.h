// Database commands that work on any table, and the DB functions over them: insert a row,
// delete the rows matching one or two column values, empty a table, count the rows
// matching one, three or four column values, read an inbox item's text.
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
#include <string>
#include <vector>

#include "core/live_cmd.h"
#include "database/db_read_cmd.h"
#include "database/db_tables.h"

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

// 1 when the row was inserted; 0 for a null row, a refused post or a failed insert.
int DBSimpleAdd(const CDBTable* row);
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
