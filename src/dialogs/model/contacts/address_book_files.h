// The address books the user named once: the per-user setting "AddressBookFiles" (one path a
// line) and the reader the program registers with services::SetAddressBookReader, which
// reads each named file (vCard, LDIF or CSV, address_book_formats.h) into the map. A file
// larger than kMaxAddressBookBytes, or one that cannot be read, is left out and logged.
//
// Threading: ReadAddressBookFiles is pure apart from the file reads and the log; the setting
// goes through the user store (any thread).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "services/album_records.h"

namespace dialogs::contacts {

inline constexpr std::size_t kMaxAddressBookBytes = 16u * 1024 * 1024;
inline constexpr const char* kAddressBookFilesSetting = "AddressBookFiles";

// The reader behind ImportAddressBook: true when it read at least one entry.
bool ReadAddressBookFiles(const std::vector<std::string>& files, services::AddressBookMap* out);
// Registers ReadAddressBookFiles with the sharing services.
void RegisterAddressBookReader();

// The files named in the setting ("" lines dropped), and storing a new list.
std::vector<std::string> StoredAddressBookFiles();
void StoreAddressBookFiles(const std::vector<std::string>& files);
// The setting's text and back: one path a line.
std::vector<std::string> SplitAddressBookFiles(const std::string& text);
std::string JoinAddressBookFiles(const std::vector<std::string>& files);

}  // namespace dialogs::contacts
