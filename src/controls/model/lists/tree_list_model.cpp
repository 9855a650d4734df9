/*
 * Handles tree list rows as plain strings and numbers: it reads and writes single columns of a
 * row's joined text, ranks two rows for sorting, tracks header clicks and shortens a text to a
 * pixel width. Column access splits the text afresh at each call and caches nothing, so a
 * comparison that gets as far as the texts splits both of them. The chosen columns are then
 * compared by number where possible and as caseless text otherwise.
 */
#include "controls/model/lists/tree_list_model.h"

#include <cctype>
#include <charconv>

namespace controls {

namespace {

// The byte ranges of the columns of `text` split at `sep`.
std::vector<std::string_view> Split(std::string_view text, std::string_view sep) {
    std::vector<std::string_view> out;
    // An empty separator would match at `start` without moving it on, and the loop below would
    // never end.
    if (sep.empty()) {
        out.push_back(text);
        return out;
    }
    std::size_t start = 0;
    // Two separators give three columns, and an empty text gives one empty column. The views point
    // into `text`, which must stay unchanged while they are in use.
    for (;;) {
        const std::size_t at = text.find(sep, start);
        if (at == std::string_view::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, at - start));
        start = at + sep.size();
    }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int CompareNoCase(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// The text before the first digit and the first digit run's value; false when there is no
// digit or the run does not fit.
bool FirstNumber(std::string_view text, std::string_view* prefix, std::uint64_t* value) {
    std::size_t i = 0;
    while (i < text.size() && !IsDigit(text[i])) ++i;
    *prefix = text.substr(0, i);
    if (i == text.size()) return false;
    std::size_t j = i;
    while (j < text.size() && IsDigit(text[j])) ++j;
    // For "file12b" the prefix is "file" and the value 12. A run past 64 bits sets `ec`, which
    // sends the caller to the text comparison.
    auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + j, *value);
    return ec == std::errc() && ptr == text.data() + j;
}

int CompareTexts(std::string_view a, std::string_view b) {
    std::string_view pa, pb;
    std::uint64_t na = 0, nb = 0;
    const bool has_a = FirstNumber(a, &pa, &na);
    const bool has_b = FirstNumber(b, &pb, &nb);
    // "item2" sorts before "item10" because 2 < 10, though as text '1' comes before '2'. Equal
    // numbers such as "a01" and "a1" fall through to the text comparison. The prefixes must match
    // exactly, case included.
    if (has_a && has_b && pa == pb && na != nb) return na < nb ? -1 : 1;
    const int c = CompareNoCase(a, b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

std::string CTreeListItem::GetColumnText(int n) const {
    if (n < 0) return {};
    const auto cols = Split(text, separator);
    return n < static_cast<int>(cols.size()) ? std::string(cols[n]) : std::string();
}

int CTreeListItem::ColumnCount() const { return static_cast<int>(Split(text, separator).size()); }

void CTreeListItem::SetColumnText(int n, std::string_view column) {
    if (n < 0) return;
    auto cols = Split(text, separator);
    if (n >= static_cast<int>(cols.size())) {
        for (int i = static_cast<int>(cols.size()); i <= n; ++i) text += separator;
        text += column;
        return;
    }
    // Built apart from `text` because `cols` holds views into it.
    std::string out;
    for (int i = 0; i < static_cast<int>(cols.size()); ++i) {
        if (i > 0) out += separator;
        out += i == n ? column : cols[i];
    }
    text = std::move(out);
}

int CompareTreeListItems(const CTreeListItem& a, const CTreeListItem& b, const TreeListSortParams& params) {
    if (params.folders_first && a.has_children != b.has_children) return a.has_children ? -1 : 1;
    if (a.sort_key != b.sort_key) return a.sort_key > b.sort_key ? -1 : 1;
    const int c = CompareTexts(a.GetColumnText(params.column), b.GetColumnText(params.column));
    return params.ascending ? c : -c;
}

int HeaderSortStates::Get(int column) const {
    auto it = states_.find(column);
    return it == states_.end() ? -1 : it->second;
}

bool HeaderSortStates::Click(int column) {
    // Read before the loop clears the states. Both -1 and 1 lead to ascending, so repeated clicks
    // alternate between 0 and 1.
    const bool ascending = Get(column) != 0;
    for (auto& [c, s] : states_) s = -1;
    states_[column] = ascending ? 0 : 1;
    return ascending;
}

int TreeListColumnAt(const std::vector<int>& widths, int x) {
    int right = 0;
    for (int i = 0; i < static_cast<int>(widths.size()); ++i) {
        right += widths[i];
        // With widths 50, 0, 30 an x of 50 gives column 2: a right edge belongs to the next
        // column, and a column of no width is never hit.
        if (right > x) return i;
    }
    return -1;
}

TreeListLink StripTreeListLink(std::string* text) {
    if (text->rfind(":://", 0) == 0) {
        text->erase(0, 4);
        return TreeListLink::kLink;
    }
    if (text->rfind("//::", 0) == 0) {
        text->erase(0, 4);
        return TreeListLink::kVisited;
    }
    return TreeListLink::kNone;
}

std::size_t LastCharLength(std::string_view text) {
    if (text.empty()) return 0;
    // Steps back over continuation bytes (10xxxxxx) to the lead byte: for 61 E2 82 AC the result
    // is 3. The count never passes the text's size, so callers can subtract it.
    std::size_t n = 1;
    while (n < text.size() && n < 4 && (static_cast<unsigned char>(text[text.size() - n]) & 0xC0) == 0x80) ++n;
    return n;
}

std::string FitTreeListText(std::string text, int width, const std::function<int(const std::string&)>& measure) {
    bool cut = false;
    while (!text.empty() && measure(text) > width - 8) {
        text.resize(text.size() - LastCharLength(text));
        cut = true;
    }
    if (!cut) return text;
    // At 10 pixels a character and width 100, twelve characters are cut to nine (90 <= 92), then
    // eight here, then six below, where six and the dots measure 90 <= 96.
    text.resize(text.size() - LastCharLength(text));
    // A wide "..." after a narrow last character could still pass the column's edge.
    while (!text.empty() && measure(text + "...") > width - 4) text.resize(text.size() - LastCharLength(text));
    return text + "...";
}

}  // namespace controls
