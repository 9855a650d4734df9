// A reader of xBase table files (".DBF" with its ".FPT" or ".DBT" memo file), enough to take
// over the tables of the previous version's database. It reads dBASE III/IV, FoxPro and
// Visual FoxPro layouts: text (code page 1252, turned into UTF-8), numeric, integer,
// logical, date, date-time, currency, double and memo fields.
//
// Everything is bounds-checked; nothing is read outside the file. A damaged header or field
// list makes Open fail with an error text. Damage further in costs only what it touches: a
// table cut short yields its whole records and counts the ones lost, a record without a valid
// deletion mark is counted and passed over, and a damaged memo reference or memo reads as an
// empty field and is noted in `warnings()`. Deleted records are skipped. Plain data: one
// reader per thread.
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
    // end (`err` empty) or on damage that stops the reading (`err` set).
    bool Next(std::vector<DbfValue>* values, std::string* err);

    // Records the header promises that could not be read: those cut off the end of the file
    // and those without a valid deletion mark met so far.
    uint32_t unreadable_records() const { return cut_records_ + bad_records_; }
    // Fields read as empty because their memo was damaged, and the first few of them
    // described ("record 7: field CB_Bio: a memo points past the end of the memo file").
    uint32_t damaged_fields() const { return damaged_fields_; }
    const std::vector<std::string>& warnings() const { return warnings_; }

private:
    bool ReadMemo(uint64_t block, std::string* out, std::string* err);
    bool MemoBlock(const DbfField& f, const uint8_t* raw, uint64_t* block, std::string* err) const;
    bool Decode(const DbfField& f, const uint8_t* raw, DbfValue* v, std::string* err);
    void IndexDbt3Memos();
    void NoteDamagedField(const DbfField& f, const std::string& why);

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
    uint32_t cut_records_ = 0;
    uint32_t bad_records_ = 0;
    uint32_t damaged_fields_ = 0;
    std::vector<std::string> warnings_;
    // dBASE III memos carry no length. A memo ends at its end mark (two 0x1A, or one as some
    // writers left it) but never runs into the next memo a record names. Found in one pass at
    // Open, so that each memo is read without scanning: for each memo block, the offset of
    // the first double and of the first single mark at or after its start, and the sorted
    // blocks the records name.
    std::vector<uint64_t> dbt3_end2_;
    std::vector<uint64_t> dbt3_end1_;
    std::vector<uint64_t> dbt3_starts_;
};

// Code page 1252 text to UTF-8.
std::string Cp1252ToUtf8(const std::string& text);

}  // namespace database
