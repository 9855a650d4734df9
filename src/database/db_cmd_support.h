// Private to the database library: what every file of DB functions needs to make its commands
// and to match the GUID texts of its rows.
//
// Pure helpers; thread-safe.
#pragma once

#include <new>
#include <string_view>
#include <utility>

#include "platform/ascii.h"

namespace database {

// Makes a command, or null when memory runs out.
template <class Cmd, class... Args>
Cmd* NewCmd(Args&&... args) {
    try {
        return new Cmd(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// GUID texts are equal when they match without regard to letter case, as the database
// compares them.
inline bool SameGuidText(std::string_view a, std::string_view b) {
    return platform::EqualsNoCase(a, b);
}

}  // namespace database
