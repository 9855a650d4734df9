// The search form's rules, without windows: when "Start Search!" may be pressed, what the
// public choice becomes, and the content-type map handed to the search.
//
// The map is 30 characters of "0"/"1"; the form offers the first four types (people,
// places, events, things), the others stay "0".
//
// Threading: pure functions; any thread.
#pragma once

#include <array>
#include <string>

namespace dialogs {

inline constexpr int kSearchTypeCount = 4;
inline constexpr std::size_t kTypeMapLength = 30;
inline constexpr int kAnythingStringId = 8233;  // "(anything)"
inline constexpr int kFirstSearchTypeStringId = 8303;  // "People", then 8304..8306

// Blanks count as words: only an empty text has none.
bool SearchStartEnabled(const std::string& text, bool public_chosen, bool online);

struct SearchChoice {
    bool public_enabled = true;
    bool public_checked = true;
};
// Whether the public choice is offered (`PublicSearchEnabled` not 0) and checked, after the
// user's `public_checked` (a public choice not offered is never checked).
SearchChoice ApplySearchChoice(bool public_search_enabled, bool public_checked);

// The ticks the setting `LastSearchImageTypeMap` presets.
std::array<bool, kSearchTypeCount> TicksFromTypeMap(const std::string& map);
// The 30-character map for the search from the four ticks.
std::string TypeMapForSearch(const std::array<bool, kSearchTypeCount>& ticks);

}  // namespace dialogs
