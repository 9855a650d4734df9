// The sort orders of picture lists (the `SortBy` setting) as comparators for
// CLiveCollection::Resort. The collection lays its entries out in the order they were added
// and merges with the comparator asked about a later entry A and an earlier entry B; an
// answer above 0 puts A first. So an order that answers yes on equal keys (name, date,
// description, ranking) shows equal entries in the reverse of their arrival, and one that
// answers no (type, size, own rating) keeps their arrival order; sorting twice by one order
// gives the same list.
//
// Threading: the comparators read the objects' rows, which do not change once shown.
#pragma once

#include <cstdint>

#include "core/live_collection.h"

namespace mainwnd {

inline constexpr int kSortByName = 1;
inline constexpr int kSortByDate = 2;
inline constexpr int kSortBySize = 3;
inline constexpr int kSortByType = 4;
inline constexpr int kSortByDescription = 5;
inline constexpr int kSortByOwnRating = 6;

// The comparator of sort order `sort_by` (1-6); null for other numbers.
LiveSortCallback GetSortComparator(int sort_by);
// Search results by ranking, lowest first.
LiveSortCallback GetRankingComparator();

}  // namespace mainwnd
