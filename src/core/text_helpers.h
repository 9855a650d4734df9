// Display formats and text checks shared by every subsystem: sizes, counts, dimensions,
// printf into a standard string, regular-expression and HTML quoting and the e-mail address check.
// Texts are UTF-8; the formats come from the string table.
//
// Threading: pure functions, callable from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// "640 by 480".
std::string FormatDimensions(unsigned width, unsigned height);
// Decimal, with "0" put in front up to four characters: 7 -> "0007", 12345 -> "12345".
std::string FormatFourDigits(int number);
// Up to 1024: the count ("1024"); up to 1048576: "%.1f KB"; above: "%.1f MB".
std::string FormatByteSize(std::int64_t bytes);
// printf into a standard string of at most 1023 bytes (longer text is cut, never inside a
// UTF-8 character).
std::string FormatStdString(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The text with every regular-expression metacharacter (\ ^ $ . | ? * + ( ) [ ] { })
// preceded by a backslash, so that a pattern built from it matches the text literally.
std::string EscapeRegexChars(std::string_view text);

// The text made safe inside an HTML page's text or a quoted attribute: & < > " ' as entities.
std::string EscapeHtmlText(std::string_view text);

// True for "local@domain.tld": no ',', ';', ':', tab, line feed, carriage return, blank,
// '/' or '\'; the first '@' not at the start; the last '.' more than one character after
// that '@' and not the last character.
bool IsValidEmailAddress(std::string_view text);

namespace core {
// The length of `text` without a UTF-8 character that a cut has left incomplete at its end.
std::size_t Utf8CompleteLength(std::string_view text);
}  // namespace core
