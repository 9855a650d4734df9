// Column objects and the table base every database row is built on.
//
// A row object (a CT_ class, see db_tables.h) owns one typed column object per table
// column. A column carries its name, its type code, its width and its current value. The
// order in which a row appends its columns is the one source of the column order: it is the
// order of the CREATE TABLE text, of INSERT and UPDATE texts and of the column numbers of a
// "SELECT *" result.
//
// Memo columns (code 5) only name a column: memo bytes never travel with a row, they are
// read and written through the blob operations of CSQLStatement / CLiveDB.
//
// Threading: plain values, no locks; one thread uses a row at a time (a row handed to a
// database command belongs to the database thread until the caller's wait returns).
// Ownership: a row owns its columns as members; rows can neither be copied nor moved (the
// column list points into the row), use CopyTo or Clone.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Column type codes.
enum : int {
    kDBFieldNone = 0,
    kDBFieldText = 1,       // VARCHAR: text, GUID, code and time-stamp columns
    kDBFieldInteger = 2,    // INTEGER: integer and boolean columns
    kDBFieldLogical = 3,    // LOGICAL: an integer written as "TRUE"/"FALSE" (no column uses it)
    kDBFieldPlainText = 4,  // VARCHAR without the text accessors (no column uses it)
    kDBFieldMemo = 5,       // LONGVARBINARY: raw bytes, moved only by the blob operations
};

// The SQL type name of a type code ("VARCHAR", "INTEGER", "LOGICAL", "LONGVARBINARY"), or
// "Unknown!".
const char* GetSQLTypeName(int type_code);

class CDBField {
public:
    CDBField() = default;
    virtual ~CDBField() = default;
    CDBField(const CDBField&) = delete;
    CDBField& operator=(const CDBField&) = delete;

    std::string GetName() const { return name_; }
    const std::string& Name() const { return name_; }
    int GetType() const { return type_; }
    int GetWidth() const { return width_; }
    // GUID columns compare without regard to letter case (declared COLLATE NOCASE).
    bool IgnoresCase() const { return nocase_; }

    void SetName(std::string name) { name_ = std::move(name); }
    void SetWidth(int width) { width_ = width; }
    void SetType(int type_code) { type_ = type_code; }

    // Copies name, code and width, then the value by code (codes 1 and 4 the text, 2 and 3
    // the integer, nothing for memo and unknown codes). Returns 1.
    int CopyTo(CDBField* target) const;

    // The value slots behind the codes: the text of a text-holding column, the integer of an
    // integer-holding one; null when this column holds no such value.
    const std::string* TextSlot() const;
    std::string* TextSlot();
    const std::int32_t* IntSlot() const;
    std::int32_t* IntSlot();

protected:
    CDBField(int type_code, int width, bool nocase = false) : type_(type_code), width_(width), nocase_(nocase) {}

private:
    std::string name_;
    int type_ = kDBFieldNone;
    int width_ = -1;
    bool nocase_ = false;
};

class CTextField : public CDBField {
public:
    CTextField() : CDBField(kDBFieldText, -1) {}

    std::string GetValue() const { return value_; }
    const std::string& Value() const { return value_; }
    void SetValue(std::string_view value) { value_.assign(value.data(), value.size()); }
    void SetValue(const char* value) { value_ = value ? value : ""; }
    void SetValue(const std::string& value) { value_ = value; }

protected:
    CTextField(int width, bool nocase) : CDBField(kDBFieldText, width, nocase) {}

private:
    friend class CDBField;
    std::string value_;
};

// A GuidKey text (32 hexadecimal digits).
class CGUIDField : public CTextField {
public:
    CGUIDField() : CTextField(32, true) {}
};

// A 4-digit text code ("0001").
class CFlagField : public CTextField {
public:
    CFlagField() : CTextField(4, false) {}
};

// A time stamp as text ("%Y%m%d %H:%M:%S", UTC, for the ones the program makes itself).
class CDatetimeField : public CTextField {
public:
    CDatetimeField() : CTextField(19, false) {}
};

class CIntField : public CDBField {
public:
    CIntField() : CDBField(kDBFieldInteger, -1) {}
    std::int32_t value = 0;
};

class CBoolField : public CDBField {
public:
    CBoolField() : CDBField(kDBFieldInteger, -1) {}
    std::int32_t value = 0;  // 0 or 1
};

// Names a memo column; its data reference and length stay empty (the row never owns memo
// bytes).
class CMemoField : public CDBField {
public:
    CMemoField() : CDBField(kDBFieldMemo, -1) {}
    const void* data = nullptr;
    std::uint32_t length = 0;
};

class CDBTable;

// What dynamic creation of a row needs: the class name and a factory for an empty row.
struct CDBRuntimeClass {
    const char* class_name;
    std::unique_ptr<CDBTable> (*create)();  // null result when memory runs out
    const CDBRuntimeClass* base;
};

class CDBTable {
public:
    static constexpr int kMaxColumns = 100;
    static const CDBRuntimeClass kRuntimeClass;

    CDBTable() = default;
    virtual ~CDBTable();
    CDBTable(const CDBTable&) = delete;
    CDBTable& operator=(const CDBTable&) = delete;

    virtual const CDBRuntimeClass* GetRuntimeClass() const { return &kRuntimeClass; }

    // Appends and resets the value by code (text "", integer 0; memo untouched). Returns 1,
    // or 0 (nothing added) for a null column or when the row already has 100 columns.
    int AddColumn(CDBField* column);
    // The column at `index` (from 0), or null when the index is not below the count.
    CDBField* GetColumn(int index) const;
    int GetColumnCount() const { return count_; }
    std::string GetTableName() const { return table_name_; }
    const std::string& TableName() const { return table_name_; }
    std::string GetIndexSQL() const { return index_sql_; }
    // "CREATE TABLE <name> (<column definitions>)".
    std::string GetCreateSQL() const;

    // A new, empty row of the same class; null when it cannot be made.
    virtual std::unique_ptr<CDBTable> Clone() const;
    // Copies every column into the target's column at the same position, then the table name
    // and the count. 0 when this row has no columns (or a missing column); else 1. The target
    // must be a row of the same class.
    virtual int CopyTo(CDBTable* target) const;

protected:
    void SetTableName(std::string name) { table_name_ = std::move(name); }
    // Row construction helpers: name (and, for plain text columns, width) then append.
    void Add(CDBField& column, const char* name);
    void AddText(CTextField& column, const char* name, int width);

private:
    static void AppendColumnDef(std::string* sql, const CDBField& column);

    int count_ = 0;
    std::array<CDBField*, kMaxColumns> columns_{};
    std::string table_name_;
    std::string index_sql_;  // empty in every row class of the schema
};

// Declares the run-time class of a row class; pair with TARVO_DB_ROW_IMPLEMENT in the .cpp.
#define TARVO_DB_ROW_DECLARE(cls)                                                         \
public:                                                                                   \
    static const CDBRuntimeClass kRuntimeClass;                                           \
    const CDBRuntimeClass* GetRuntimeClass() const override { return &kRuntimeClass; } \
                                                                                          \
private:

#define TARVO_DB_ROW_IMPLEMENT(cls)                                                          \
    const CDBRuntimeClass cls::kRuntimeClass = {                                             \
        #cls, []() -> std::unique_ptr<CDBTable> { return database::NewRow<cls>(); },        \
        &CDBTable::kRuntimeClass}

namespace database {
// Makes an empty row; null when memory runs out.
template <class Row>
std::unique_ptr<CDBTable> NewRow() {
    try {
        return std::make_unique<Row>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
}  // namespace database
