// The order groups of duplicates are shown and written in: as the grouping
// numbered them, or the groups whose extra copies take the most space first.
#pragma once

#include "search/duplicatefigures.h"

#include <QtGlobal>

#include <span>
#include <vector>

namespace pairsift {

class DuplicateTableSnapshot;

enum class GroupOrder
{
    // Ascending group number: the order the search found them in.
    Found,
    // The group's extra bytes (GroupFigures: its size times its distinct
    // files less one), largest first; groups of equal bytes keep their found
    // order.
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
// Under Space, by the figures of the groups (CountGroupFigures(), indexed by
// group number); a group they do not cover frees nothing.
[[nodiscard]] std::vector<qsizetype> OrderedDuplicateRows(const DuplicateTableSnapshot &duplicates,
                                                          GroupOrder order,
                                                          std::span<const GroupFigures> figures);

} // namespace pairsift
