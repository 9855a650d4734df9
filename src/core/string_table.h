// The program's string table (resources/strings.tsv), looked up by id.
// Immutable after static initialisation; thread-safe.
#pragma once

#include <cstddef>

struct StringTableEntry {
    int id;
    const char* text;
};

// The text of string `id`, or "" when there is none.
const char* LoadTarvoString(int id);
