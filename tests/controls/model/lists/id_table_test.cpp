// The handle table against a std::map doing the same inserts, erases and reserves: every key
// the map holds is found with its value, and nothing else is (through growths, a reserve
// made ahead of a bulk fill, and erased cells swept out).
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "controls/model/lists/id_table.h"

namespace id_table_test {

using controls::IdTable;

void ExpectSame(const IdTable<std::string>& table, const std::map<std::uint32_t, std::string>& expected,
                std::uint32_t probe_up_to) {
    EXPECT_EQ(table.Size(), expected.size());
    for (std::uint32_t key = 1; key <= probe_up_to; ++key) {
        const std::string* found = table.Find(key);
        auto it = expected.find(key);
        if (it == expected.end()) {
            EXPECT_EQ(found, nullptr) << key;
        } else {
            ASSERT_NE(found, nullptr) << key;
            EXPECT_EQ(*found, it->second) << key;
        }
    }
}

TEST(IdTable, FindsWhatItHoldsThroughReserveGrowthAndErase) {
    struct Case {
        const char* name;
        std::size_t reserve_first;  // 0: no reserve
        std::uint32_t count;
        std::uint32_t erase_every;  // erase each n-th key after the fill
    };
    const Case cases[] = {
        {"grows one by one", 0, 5000, 3},
        {"reserved for all", 5000, 5000, 2},
        {"reserved for fewer", 100, 3000, 5},
        {"reserved on a table with erased cells", 4000, 2000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IdTable<std::string> table;
        std::map<std::uint32_t, std::string> expected;
        if (c.reserve_first) table.Reserve(c.reserve_first);
        for (std::uint32_t key = 1; key <= c.count; ++key) {
            table[key] = "v" + std::to_string(key);
            expected[key] = "v" + std::to_string(key);
        }
        for (std::uint32_t key = 1; key <= c.count; key += c.erase_every) {
            EXPECT_TRUE(table.Erase(key));
            expected.erase(key);
        }
        // A reserve after erasing sweeps the marked cells; the later fill must still find
        // every key, old and new.
        table.Reserve(table.Size() + c.count);
        for (std::uint32_t key = c.count + 1; key <= 2 * c.count; ++key) {
            table[key] = "w" + std::to_string(key);
            expected[key] = "w" + std::to_string(key);
        }
        ExpectSame(table, expected, 2 * c.count + 10);
    }
}

TEST(IdTable, ReservedKeysAreNeverFound) {
    IdTable<std::string> table;
    table.Reserve(10);
    table[IdTable<std::string>::kEmpty] = "scratch";
    table[IdTable<std::string>::kErased] = "scratch";
    EXPECT_EQ(table.Size(), 0u);
    EXPECT_EQ(table.Find(IdTable<std::string>::kEmpty), nullptr);
    EXPECT_EQ(table.Find(IdTable<std::string>::kErased), nullptr);
}

}  // namespace id_table_test
