// The settings store's ".reg" text over any bytes. A text that reads must write out and read
// back to the same keys and values, and write out the same again: the store saves every file it
// read this way, so a value that does not come back would be lost on the next save.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace {

bool Same(const std::vector<platform::RegKeyText>& a, const std::vector<platform::RegKeyText>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (a[k].path != b[k].path || a[k].values.size() != b[k].values.size()) return false;
        for (std::size_t v = 0; v < a[k].values.size(); ++v) {
            const auto& [name_a, value_a] = a[k].values[v];
            const auto& [name_b, value_b] = b[k].values[v];
            if (name_a != name_b || value_a.type != value_b.type || value_a.data != value_b.data)
                return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<platform::RegKeyText> keys;
    std::string err;
    if (!platform::ParseRegText(std::string_view(reinterpret_cast<const char*>(data), size), &keys, &err))
        return 0;
    const std::string once = platform::FormatRegText(keys);
    std::vector<platform::RegKeyText> again;
    if (!platform::ParseRegText(once, &again, &err)) {
        std::fprintf(stderr, "written text does not read back: %s\n%s\n", err.c_str(), once.c_str());
        std::abort();
    }
    if (!Same(keys, again)) {
        std::fprintf(stderr, "written text reads back other keys or values:\n%s\n", once.c_str());
        std::abort();
    }
    if (platform::FormatRegText(again) != once) std::abort();
    return 0;
}
