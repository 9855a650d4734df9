/*
 * Decides when a search may start and converts between the form's four type ticks and the map
 * string.
 */
#include "dialogs/model/options/search_form_rules.h"

namespace dialogs {

bool SearchStartEnabled(const std::string& text, bool public_chosen, bool online) {
    return !text.empty() && (!public_chosen || online);
}

SearchChoice ApplySearchChoice(bool public_search_enabled, bool public_checked) {
    return {public_search_enabled, public_search_enabled && public_checked};
}

std::array<bool, kSearchTypeCount> TicksFromTypeMap(const std::string& map) {
    std::array<bool, kSearchTypeCount> ticks{};
    // A map shorter than four characters leaves the remaining types unticked: "01" ticks only the
    // second. Any character but '1' counts as off.
    for (int i = 0; i < kSearchTypeCount; ++i) ticks[i] = static_cast<std::size_t>(i) < map.size() && map[i] == '1';
    return ticks;
}

std::string TypeMapForSearch(const std::array<bool, kSearchTypeCount>& ticks) {
    std::string map(kTypeMapLength, '0');
    for (int i = 0; i < kSearchTypeCount; ++i) map[i] = ticks[i] ? '1' : '0';
    return map;
}

}  // namespace dialogs
