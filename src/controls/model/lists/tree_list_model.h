// The tree list's rows without the window: the item record whose one text holds every column,
// separated by the pilcrow U+00B6 (a character: the texts are UTF-8, so it is two bytes and a
// lone 0xB6 byte inside another character is no separator), the built-in comparison of
// sorting, the header's sort states and the fitting of a column text into its width.
//
// Threading: one thread (the UI thread of the tree list). Ownership: plain values.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "controls/model/theme_tables.h"

namespace controls {

inline constexpr std::string_view kTreeListSeparator = "\xC2\xB6";
// The colour value that stands for the system's window text colour.
inline constexpr COLORREF kTreeListWindowText = 0xFFFFFFFFu;

class CTreeListItem {
  public:
    std::string text;
    std::uint32_t user_data = 0;
    std::string separator{kTreeListSeparator};
    bool bold = false;
    COLORREF colour = kTreeListWindowText;
    bool has_children = false;
    int sort_key = 1000;  // a higher key sorts first
    int image = -1;       // index in the tree list's image list; -1 for none
    bool row_from_parent = false;

    // The n-th column (0-based); empty when the text has fewer.
    std::string GetColumnText(int n) const;
    // Replaces column n, appending separators until it exists; other columns stay.
    void SetColumnText(int n, std::string_view column);
    int ColumnCount() const;
};

struct TreeListSortParams {
    int column = 0;
    bool ascending = true;
    bool folders_first = true;
};

// Negative when `a` sorts first: folders first (when asked), then the higher sort key, then
// the column texts: with equal texts before the first digit and different first digit runs
// the smaller number first, else without regard to case; only the texts' order turns round
// for a descending sort. A digit run too long for a 64-bit number is compared as text.
int CompareTreeListItems(const CTreeListItem& a, const CTreeListItem& b, const TreeListSortParams& params);

// The sort state per header column: -1 not sorted, 0 ascending, 1 descending.
class HeaderSortStates {
  public:
    void Set(int column, int state) { states_[column] = state; }
    int Get(int column) const;
    // A click on `column`: ascending unless it is sorted ascending now; every other column
    // loses its state. Returns true for ascending.
    bool Click(int column);

  private:
    std::map<int, int> states_;
};

// The column under x: the first whose right edge (running sum of `widths`) lies beyond x, or -1.
int TreeListColumnAt(const std::vector<int>& widths, int x);

// A column text's link marker: ":://" a link, "//::" a visited link.
enum class TreeListLink { kNone, kLink, kVisited };
TreeListLink StripTreeListLink(std::string* text);

// Cuts `text` a character at a time until it fits `width` - 8, then one more character and
// "..." so that the result never passes `width` - 4 (measured by `measure`, in pixels).
std::string FitTreeListText(std::string text, int width, const std::function<int(const std::string&)>& measure);

// The byte length of the last UTF-8 character of `text` (0 for an empty text).
std::size_t LastCharLength(std::string_view text);

}  // namespace controls
