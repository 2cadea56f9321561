// What the duplicates of a search take up, counted by distinct files: the
// one measure of waste behind the window's status bar, the Duplicates list's
// order by space and pairsift-cli --order space, true also after a clean-up.
#pragma once

#include "search/duplicatetable.h"

#include <atomic>
#include <span>
#include <vector>

namespace pairsift {

// One group: the distinct files its rows name (by device and inode, links
// followed: two hard links of one file, or one file listed twice, are one
// file), and its extra bytes, what moving every copy but one would free: the
// group's size times its distinct files less one. (Under Name, whose files
// may differ in size, the sizes of all its distinct files but the first.)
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

// A file as a stat found it, links followed.
struct FoundFile
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    bool exists = false;
};

// The same with the files found already, one for each of `tableRows`: for
// whoever has just looked at them all (a results file opened).
[[nodiscard]] std::vector<GroupFigures> CountGroupFigures(const DuplicateTableSnapshot &table,
                                                          std::span<const qsizetype> tableRows,
                                                          std::span<const FoundFile> found);

[[nodiscard]] DuplicateFigures TotalOf(std::span<const GroupFigures> groups);

} // namespace pairsift
