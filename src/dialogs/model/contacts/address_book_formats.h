// The address-book files a Linux user has: vCard (2.1, 3.0, 4.0), LDIF and CSV exports. Each
// reader turns a file's bytes into entries (display name, e-mail address, nickname) in a
// services::AddressBookMap keyed by the exact address: one entry per address of a contact, an
// address without "@" left out, a later entry for the same address replacing the earlier one.
// Texts are kept whole (no length limit) and come out as UTF-8; bytes that are not UTF-8 are
// read as Windows-1252.
//
// - vCard: folded lines joined; FN, else N (given, additional, family) names the contact;
//   NICKNAME (the first of a list); every EMAIL, whatever its TYPE; QUOTED-PRINTABLE (with its
//   soft line breaks) and base64 values, in the CHARSET the property names; 3.0/4.0 escapes.
// - LDIF: continuation lines, "::" base64 values, comments; cn (else givenName and sn),
//   mail and the second-address attribute, nickname attributes.
// - CSV: comma, semicolon or tab separated (the one the header line uses most), quoted fields
//   with doubled quotes and line breaks, a byte-order mark; the header names of the common
//   exports ("Display Name", "Name", "First Name"/"Last Name", "Primary Email",
//   "E-mail Address", "E-mail 1 - Value", "Nickname" ...). A field holding several addresses
//   separated by ":::" gives each. Rows are read one at a time, each with at most
//   kMaxCsvFields fields (the common exports have under a hundred); the rest of a longer row is
//   dropped. A row costs what its own fields cost, whatever the header's width.
//
// Threading: none; pure functions over values.
#pragma once

#include <cstddef>
#include <string_view>

#include "services/album_records.h"

namespace dialogs::contacts {

enum class AddressBookFormat { kVCard, kLdif, kCsv };

inline constexpr std::size_t kMaxCsvFields = 1024;

// Chosen by content (a "BEGIN:VCARD" line; a first record line "dn:" or "version:"), then by
// the name's extension (.vcf, .vcard, .ldif, .ldi), CSV otherwise.
AddressBookFormat DetectAddressBookFormat(std::string_view file_name, std::string_view bytes);

// Each adds the file's entries to `out` and answers how many it stored.
int ReadVCardBook(std::string_view bytes, services::AddressBookMap* out);
int ReadLdifBook(std::string_view bytes, services::AddressBookMap* out);
// What reading a CSV book looked at (tests and benchmarks): its data rows, and every field
// the entry reader asked a row for, present or not. Bounded by the file's bytes.
struct CsvReadCost {
    std::size_t rows = 0;
    std::size_t field_lookups = 0;
};
int ReadCsvBook(std::string_view bytes, services::AddressBookMap* out, CsvReadCost* cost = nullptr);
// The reader DetectAddressBookFormat picks.
int ReadAddressBookBytes(std::string_view file_name, std::string_view bytes, services::AddressBookMap* out);

}  // namespace dialogs::contacts
