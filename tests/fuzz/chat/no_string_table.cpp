// The libFuzzer build's stand-in for the program's string table, which the text helpers the
// tokenizer uses would otherwise bring in. The replay links the real one.
#include "core/string_table.h"

const char* LoadTarvoString(int) {
    return "";
}
