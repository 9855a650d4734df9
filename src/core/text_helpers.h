// Display formats and text checks shared by every subsystem: sizes, counts, dimensions,
// printf into a standard string, regular-expression and HTML quoting, the e-mail address check,
// and texts from outside made safe to show.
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
// that '@' and not the last character; no second '@' and no ".." after the first one.
bool IsValidEmailAddress(std::string_view text);

namespace core {
// The length of `text` without a UTF-8 character that a cut has left incomplete at its end.
std::size_t Utf8CompleteLength(std::string_view text);

// `text` as valid UTF-8: each byte that does not belong to a well-formed character (a stray
// continuation, a cut or overlong sequence, a surrogate) becomes U+FFFD, the rest is kept.
std::string ValidUtf8(std::string_view text);

// A text from outside (a name, a one-line field) made safe to draw on one line: invalid bytes
// become U+FFFD; each line break (CR, LF, CR LF, NEL, the Unicode line and paragraph
// separators) shows as U+21B5 and a tab as U+2192, the other control characters as U+FFFD;
// and the explicit direction controls (embeddings, overrides, isolates), with which a name
// could show itself or what follows it reordered ("\u202Egpj.exe" as "exe.jpg"), the direction
// marks (U+200E, U+200F, U+061C), which turn the punctuation around them, and the invisible
// U+FEFF, become U+FFFD.
std::string DisplayableLine(std::string_view text);
// DisplayableLine, and when the name holds right-to-left letters it is isolated (U+2068 ...
// U+2069): it keeps its own order and cannot move the text around it.
std::string DisplayableName(std::string_view text);
}  // namespace core
