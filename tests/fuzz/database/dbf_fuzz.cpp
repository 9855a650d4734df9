// The xBase table reader over any bytes, as it takes over the previous version's tables: the
// first byte says which memo file lies beside the table (none, ".FPT" or ".DBT"), the next two
// (little-endian) how many of the rest are the ".DBF" file; the memo file gets what follows.
// Every record is read; each must have one value per field, no more records may be read than the
// table holds whole, and those read and those lost must stay within what the header promised.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "database/dbf_reader.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const int memo_kind = data[0] % 3;
    const std::size_t table_size = std::min<std::size_t>(size - 3, data[1] | data[2] << 8);
    const std::uint8_t* table = data + 3;
    const std::uint8_t* memo = table + table_size;
    const std::size_t memo_size = size - 3 - table_size;
    // A memo file of the other kind, left by the previous input, must not be found.
    std::remove((fuzzfiles::Folder() + "/T.FPT").c_str());
    std::remove((fuzzfiles::Folder() + "/T.DBT").c_str());
    const std::string path = fuzzfiles::WriteFile("T.DBF", table, table_size);
    if (memo_kind == 1) fuzzfiles::WriteFile("T.FPT", memo, memo_size);
    if (memo_kind == 2) fuzzfiles::WriteFile("T.DBT", memo, memo_size);

    database::DbfReader reader;
    std::string err;
    if (!reader.Open(path, &err)) {
        if (err.empty()) std::abort();
        return 0;
    }
    std::vector<database::DbfValue> values;
    std::uint32_t read = 0;
    while (reader.Next(&values, &err)) {
        if (values.size() != reader.fields().size()) std::abort();
        if (++read > reader.record_count()) std::abort();
        for (const auto& field : reader.fields()) (void)reader.FieldIndex(field.name);
    }
    // The records the header promises: read, deleted, cut off the end or without a valid mark.
    const std::uint32_t promised = static_cast<std::uint32_t>(table[4] | table[5] << 8 | table[6] << 16) |
                                   static_cast<std::uint32_t>(table[7]) << 24;
    if (std::uint64_t{read} + reader.unreadable_records() > promised) std::abort();
    return 0;
}
