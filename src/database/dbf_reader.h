// A reader of xBase table files (".DBF" with its ".FPT" or ".DBT" memo file), enough to take
// over the tables of the previous version's database. It reads dBASE III/IV, FoxPro and
// Visual FoxPro layouts: text (code page 1252, turned into UTF-8), numeric, integer,
// logical, date, date-time, currency, double and memo fields.
//
// Everything is bounds-checked: a damaged or truncated file (or memo file) makes Open or
// Next fail with an error text; nothing is read outside the file. Deleted records are
// skipped. Plain data: one reader per thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace database {

struct DbfField {
    std::string name;  // as stored (at most 10 characters), without padding
    char type = 'C';
    int length = 0;
    int decimals = 0;
};

// One value of a record. Text fields hold UTF-8 text, numbers their value, memo fields the
// memo's bytes unchanged (memos hold pictures and signatures as well as text).
struct DbfValue {
    bool is_null = false;
    std::string text;                  // C, D, N/F as written, memo contents
    std::optional<int64_t> integer;    // N/F without decimals, I, L (0/1), Y (units of 1/10000)
    std::optional<double> real;        // N/F with decimals, B (double), Y
};

class DbfReader {
public:
    DbfReader();
    ~DbfReader();
    DbfReader(const DbfReader&) = delete;
    DbfReader& operator=(const DbfReader&) = delete;

    // Opens `dbf_path` and, when the table has memo fields, the memo file beside it (same
    // name with ".FPT" or ".DBT", in any letter case). False with `err` when either is
    // missing or damaged.
    bool Open(const std::string& dbf_path, std::string* err);
    const std::vector<DbfField>& fields() const { return fields_; }
    uint32_t record_count() const { return record_count_; }
    // Index of the field named `name` (compared without regard to case), or -1.
    int FieldIndex(const std::string& name) const;

    // Reads the next record that is not deleted into `values` (one per field). False at the
    // end (`err` empty) or on damage (`err` set).
    bool Next(std::vector<DbfValue>* values, std::string* err);

private:
    bool ReadMemo(uint64_t block, std::string* out, std::string* err);
    bool Decode(const DbfField& f, const uint8_t* raw, DbfValue* v, std::string* err);

    std::vector<uint8_t> data_;
    std::vector<uint8_t> memo_;
    enum class MemoKind { kNone, kFpt, kDbt3, kDbt4 } memo_kind_ = MemoKind::kNone;
    uint32_t memo_block_size_ = 512;
    std::vector<DbfField> fields_;
    std::vector<int> offsets_;  // of each field inside a record
    uint32_t record_count_ = 0;
    uint32_t header_length_ = 0;
    uint32_t record_length_ = 0;
    uint32_t next_record_ = 0;
};

// Code page 1252 text to UTF-8.
std::string Cp1252ToUtf8(const std::string& text);

}  // namespace database
