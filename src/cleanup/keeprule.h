// Which file of a group of duplicates stays when a helper checks all the
// others.
#pragma once

#include "search/duplicatetable.h"

#include <QtGlobal>

#include <limits>
#include <span>
#include <vector>

namespace pairsift {

enum class KeepRule
{
    // The file met first, in the folder list's order.
    First,
    // The file modified last.
    Newest,
    // The file modified first.
    Oldest,
    // The file whose full path is shortest.
    ShortestPath,
};

// A modification time that could not be read: the file is gone.
inline constexpr qint64 NoModificationTime = std::numeric_limits<qint64>::min();

// One file of a group as a keep rule weighs it.
struct KeepCandidate
{
    // A file of a reference folder: never checked, and the one kept.
    bool reference = false;
    // Newest and Oldest: nanoseconds since the epoch, or NoModificationTime.
    qint64 modified = NoModificationTime;
    // ShortestPath: the bytes of its full path.
    qsizetype pathLength = 0;
    // A file in a trash (TrashFolders): neither kept nor checked.
    bool inTrash = false;
};

// True for the rules that weigh modification times, which are read from the
// disk when the rule is applied.
[[nodiscard]] constexpr bool KeepRuleReadsTimes(KeepRule rule)
{
    return rule == KeepRule::Newest || rule == KeepRule::Oldest;
}

// The check boxes of one group under a rule, in `checked` (one per file):
// every file is checked but the one the rule keeps. A group with a file of a
// reference folder keeps that one (and every other reference file), so all
// its other files are checked; a group wholly in reference folders gets no
// check. Ties go to the file first in the group. Under Newest and Oldest a
// file whose time could not be read is neither kept nor checked, nor is a
// file in a trash under any rule: it is no copy that stays.
void CheckAllButOne(KeepRule rule, std::span<const KeepCandidate> group,
                    std::vector<bool> &checked);

// The modification times of these rows of the table (links followed), as
// nanoseconds since the epoch; NoModificationTime for a file that is gone and
// for every row not asked for. Indexed by table row. Read folder by folder
// (StatTableRows).
[[nodiscard]] std::vector<qint64> ReadModificationTimes(const DuplicateTableSnapshot &table,
                                                        std::span<const qsizetype> tableRows);

// What a keep rule weighs that is read from the disk, indexed by table row:
// which files lie in a trash (TableRowsInTrash), and under Newest and Oldest
// the modification times of the rows asked for.
struct KeepRuleFacts
{
    std::vector<qint64> modificationTimes;
    std::vector<char> inTrash;
};

// Reads them for the table; `timedRows`, the rows whose times the rule
// weighs (a file of a reference folder needs none). Any thread; it waits on
// the disk.
[[nodiscard]] KeepRuleFacts ReadKeepRuleFacts(const DuplicateTableSnapshot &table, KeepRule rule,
                                              std::span<const qsizetype> timedRows);

// A row of the table as the rule weighs it, with what was read of it; a file
// of a reference folder when `reference`.
[[nodiscard]] KeepCandidate KeepCandidateOf(const DuplicateTableSnapshot &table, qsizetype tableRow,
                                            KeepRule rule, bool reference,
                                            const KeepRuleFacts &facts);

} // namespace pairsift
