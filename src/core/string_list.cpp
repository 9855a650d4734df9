/*
 * Appends to a vector and checks reads against a padded array size, not against the vector's own.
 */
#include "core/string_list.h"

#include "core/log_window.h"

int CFStringList::Add(const std::string& text) {
    items_.push_back(text);
    return 1;
}

std::string CFStringList::GetAt(int index) const {
    int array_size = GetCount() > kMinArraySize ? GetCount() : kMinArraySize;
    if (index < 0 || index >= array_size) {
        LogPrintf("CFStringList::GetAt: index %d is outside the list (count %d)\n", index, GetCount());
        return std::string();
    }
    // With 3 entries, indices 3 to 999 stop here, before items_ is read.
    if (index >= GetCount()) return std::string();
    return items_[static_cast<std::size_t>(index)];
}
