// Characters of a UTF-8 text one at a time, and the classes of them that decide how a text
// from outside is shown: the direction controls that reorder what follows them, and the marks
// that join the character before them into one drawn character.
//
// Threading: pure functions, callable from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace core {

// The character at `text[*at]` (which must be inside the text), moving past it; U+FFFD for a
// byte that starts no well-formed character (the move is then that one byte).
char32_t NextCodePoint(std::string_view text, std::size_t* at);
// `cp` in UTF-8 at the end of `out`.
void AppendUtf8(char32_t cp, std::string* out);
// The explicit direction controls: embeddings, overrides and isolates (U+202A-U+202E,
// U+2066-U+2069). Each reorders what follows it.
bool IsDirectionControl(char32_t cp);
// The direction marks (LEFT-TO-RIGHT MARK U+200E, RIGHT-TO-LEFT MARK U+200F, ARABIC LETTER MARK
// U+061C): invisible, they turn the direction of the punctuation around them.
bool IsDirectionMark(char32_t cp);
// Whether `cp` joins the character before it into one drawn character: a combining mark, a
// zero-width joiner or non-joiner, an emoji modifier, a tag character.
bool JoinsPreviousCharacter(char32_t cp);
// The bytes of the line break that starts at `at` (0 when none does): everything a text
// layout starts a new line or paragraph on, so that a bound on lines counts them all: LF,
// CR LF (two bytes, one break), CR, VT, FF, the separators U+001C..U+001E, NEL (U+0085),
// LINE SEPARATOR (U+2028) and PARAGRAPH SEPARATOR (U+2029).
std::size_t LineBreakAt(std::string_view text, std::size_t at);
// The line breaks of `text`, as LineBreakAt finds them.
std::size_t CountLineBreaks(std::string_view text);

}  // namespace core
