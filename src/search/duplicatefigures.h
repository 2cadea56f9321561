// What the duplicates of a search take up, counted by distinct files: the
// figures the window's status bar shows, true also after a clean-up.
#pragma once

#include "search/duplicatetable.h"

#include <atomic>
#include <span>
#include <vector>

namespace pairsift {

// One group: the distinct files its rows name (by device and inode, links
// followed: two hard links of one file, or one file listed twice, are one
// file), and the bytes of all of them but the first, which is what moving
// every copy but one would free.
struct GroupFigures
{
    qint64 distinctFiles = 0;
    qint64 extraBytes = 0;

    // A group counts while it still holds two distinct files.
    [[nodiscard]] bool counts() const { return distinctFiles >= 2; }
    friend bool operator==(const GroupFigures &, const GroupFigures &) = default;
};

// The list as a whole: the groups that count and their extra bytes.
struct DuplicateFigures
{
    qint64 groups = 0;
    qint64 extraBytes = 0;
    friend bool operator==(const DuplicateFigures &, const DuplicateFigures &) = default;
};

// The figures of the groups of these table rows, indexed by group number (so
// one longer than the table's last group), read from the disk now: a file
// that is gone counts for nothing. The rows stand in table order, a group's
// together. Empty when `stop` was set on the way.
[[nodiscard]] std::vector<GroupFigures> CountGroupFigures(const DuplicateTableSnapshot &table,
                                                          std::span<const qsizetype> tableRows,
                                                          const std::atomic<bool> *stop = nullptr);
// The same over every row of the table.
[[nodiscard]] std::vector<GroupFigures> CountGroupFigures(const DuplicateTableSnapshot &table,
                                                          const std::atomic<bool> *stop = nullptr);

[[nodiscard]] DuplicateFigures TotalOf(std::span<const GroupFigures> groups);

} // namespace pairsift
