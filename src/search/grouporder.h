// The order groups of duplicates are shown and written in: as the grouping
// numbered them, or the groups whose extra copies take the most space first.
#pragma once

#include <QtGlobal>

#include <vector>

namespace pairsift {

class DuplicateTableSnapshot;

enum class GroupOrder
{
    // Ascending group number: the order the search found them in.
    Found,
    // The bytes of every file of a group but its first, largest first; groups
    // of equal bytes keep their found order.
    Space,
};

// One group as a list holds it: its rows [first, end), its number, and the
// bytes its extra copies take.
struct GroupSpan
{
    qsizetype first = 0;
    qsizetype end = 0;
    qint64 group = 0;
    qint64 extraBytes = 0;
};

// Puts the spans in the order.
void OrderGroupSpans(std::vector<GroupSpan> &spans, GroupOrder order);

// The rows of the duplicate table in the order, each group whole and in its
// own row order; the groups keep their numbers. Under Found, the table's order.
[[nodiscard]] std::vector<qsizetype> OrderedDuplicateRows(const DuplicateTableSnapshot &duplicates,
                                                          GroupOrder order);

} // namespace pairsift
