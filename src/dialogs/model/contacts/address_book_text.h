// The text handling the address-book readers share: whatever bytes a file holds come out as
// UTF-8 (UTF-8 kept, a UTF-16 file with its byte-order mark converted, anything else read as
// Windows-1252, which also covers Latin-1), and the two transfer encodings address books use
// for single values (quoted-printable and base64).
//
// Threading: none; pure functions over values.
#pragma once

#include <string>
#include <string_view>

namespace dialogs::contacts {

bool IsValidUtf8(std::string_view bytes);
// Each byte as its Windows-1252 character (the five unassigned bytes as their C1 code).
std::string Windows1252ToUtf8(std::string_view bytes);
// A whole file's bytes as UTF-8 without a byte-order mark: UTF-8 as it is, UTF-16 (LE or BE,
// only with its mark) converted, anything else as Windows-1252.
std::string FileTextToUtf8(std::string_view bytes);
// A decoded value in a named character set ("" when the file named none): UTF-8 and
// US-ASCII kept when valid, everything else that is not valid UTF-8 as Windows-1252.
std::string CharsetToUtf8(std::string_view bytes, std::string_view charset);

// "=XX" escapes decoded, "=" at a line's end joins it to the next; a broken escape is kept.
std::string DecodeQuotedPrintable(std::string_view text);
// Standard alphabet, white space skipped; stops at the first character outside it.
std::string DecodeBase64(std::string_view text);

// ASCII helpers.
std::string AsciiLower(std::string_view text);
std::string_view TrimSpaces(std::string_view text);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

}  // namespace dialogs::contacts
