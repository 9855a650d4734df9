// One address-book reader over any bytes (the format chosen at build time): it must not
// read out of bounds, and every entry it stores must be keyed by its own address, hold an
// "@" and be valid UTF-8 in all three texts.
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "dialogs/model/contacts/address_book_formats.h"
#include "dialogs/model/contacts/address_book_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    services::AddressBookMap map;
    int stored = 0;
    if (std::strcmp(TARVO_FUZZ_BOOK, "vcard") == 0) {
        stored = dialogs::contacts::ReadVCardBook(bytes, &map);
    } else if (std::strcmp(TARVO_FUZZ_BOOK, "ldif") == 0) {
        stored = dialogs::contacts::ReadLdifBook(bytes, &map);
    } else {
        stored = dialogs::contacts::ReadCsvBook(bytes, &map);
    }
    if (stored < static_cast<int>(map.size())) std::abort();
    for (const auto& [key, e] : map) {
        if (key != e.email || e.email.find('@') == std::string::npos) std::abort();
        for (const std::string* text : {&e.display_name, &e.email, &e.nickname})
            if (!dialogs::contacts::IsValidUtf8(*text)) std::abort();
    }
    return 0;
}
