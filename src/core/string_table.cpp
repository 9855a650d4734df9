/*
 * Looks texts up by binary search in a sorted copy of the generated table, which the first call
 * builds and later calls share.
 */
#include "core/string_table.h"

#include <algorithm>
#include <vector>

namespace core_strings_generated {
extern const StringTableEntry kEntries[];
extern const std::size_t kEntryCount;
}  // namespace core_strings_generated

const char* LoadTarvoString(int id) {
    static const std::vector<StringTableEntry> sorted = [] {
        using core_strings_generated::kEntries;
        std::vector<StringTableEntry> v(kEntries, kEntries + core_strings_generated::kEntryCount);
        // Stable, so when an id occurs twice, the entry that comes first in kEntries is the one
        // lower_bound finds.
        std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        return v;
    }();
    auto it = std::lower_bound(sorted.begin(), sorted.end(), id,
                               [](const StringTableEntry& e, int v) { return e.id < v; });
    return (it != sorted.end() && it->id == id) ? it->text : "";
}
