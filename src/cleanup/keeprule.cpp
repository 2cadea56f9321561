// Keep rules: see keeprule.h.
#include "cleanup/keeprule.h"

#include "cleanup/trashfolders.h"
#include "search/rowstat.h"

#include <sys/stat.h>

namespace pairsift {

// Picks the file of a duplicate group that stays and gathers what the choice weighs.
// ReadKeepRuleFacts fills vectors indexed by table row, KeepCandidateOf turns one row and those
// facts into a candidate, and CheckAllButOne decides over a group of candidates without touching
// the table. The facts must therefore come from the same table and rule as the candidates.
void CheckAllButOne(KeepRule rule, std::span<const KeepCandidate> group, std::vector<bool> &checked)
{
    checked.assign(group.size(), false);
    const bool weighsTimes = KeepRuleReadsTimes(rule);
    // A file that may be kept or checked: not a reference file, not in a
    // trash, and under the time rules one whose time is known.
    auto eligible = [weighsTimes](const KeepCandidate &file) {
        // NoModificationTime is the smallest qint64, so under Oldest it would beat each real time
        // if it were let through.
        return !file.reference && !file.inTrash &&
               (!weighsTimes || file.modified != NoModificationTime);
    };
    // True when `file` beats `kept`; a tie keeps the earlier one.
    auto better = [rule](const KeepCandidate &file, const KeepCandidate &kept) {
        // The comparisons are strict: under Newest, times 5, 9, 9 keep the second file, and the
        // third, a tie, is checked.
        switch (rule) {
        case KeepRule::First:
            return false;
        case KeepRule::Newest:
            return file.modified > kept.modified;
        case KeepRule::Oldest:
            return file.modified < kept.modified;
        case KeepRule::ShortestPath:
            return file.pathLength < kept.pathLength;
        }
        return false;
    };

    bool hasReference = false;
    qsizetype kept = -1;
    for (size_t k = 0; k < group.size(); ++k) {
        hasReference = hasReference || group[k].reference;
        if (eligible(group[k]) && (kept < 0 || better(group[k], group[size_t(kept)])))
            kept = qsizetype(k);
    }
    // The reference files are the ones kept.
    if (hasReference)
        kept = -1;
    else if (kept < 0)
        return; // nothing can be kept: nothing is checked
    // With a reference file `kept` is -1, which no index equals: a reference file and two eligible
    // ones give false, true, true.
    for (size_t k = 0; k < group.size(); ++k)
        checked[k] = eligible(group[k]) && qsizetype(k) != kept;
}

std::vector<qint64> ReadModificationTimes(const DuplicateTableSnapshot &table,
                                          std::span<const qsizetype> tableRows)
{
    std::vector<qint64> times(size_t(table.count()), NoModificationTime);
    // `at` counts within tableRows, not within the table, hence the lookup. A null status leaves
    // NoModificationTime standing; 2 s and 5 ns become 2'000'000'005.
    StatTableRows(table, tableRows, [&](size_t at, const struct stat *status) {
        if (status)
            times[size_t(tableRows[at])] =
                qint64(status->st_mtim.tv_sec) * 1'000'000'000 + qint64(status->st_mtim.tv_nsec);
    });
    return times;
}

KeepRuleFacts ReadKeepRuleFacts(const DuplicateTableSnapshot &table, KeepRule rule,
                                std::span<const qsizetype> timedRows)
{
    KeepRuleFacts facts;
    facts.inTrash = TableRowsInTrash(table);
    if (KeepRuleReadsTimes(rule) && !timedRows.empty())
        facts.modificationTimes = ReadModificationTimes(table, timedRows);
    return facts;
}

KeepCandidate KeepCandidateOf(const DuplicateTableSnapshot &table, qsizetype tableRow,
                              KeepRule rule, bool reference, const KeepRuleFacts &facts)
{
    const auto at = size_t(tableRow);
    KeepCandidate candidate;
    candidate.reference = reference;
    // A vector too short for the row, such as the empty times of a rule that reads none, leaves
    // the candidate's default.
    candidate.inTrash = at < facts.inTrash.size() && facts.inTrash[at] != 0;
    if (KeepRuleReadsTimes(rule) && at < facts.modificationTimes.size())
        candidate.modified = facts.modificationTimes[at];
    if (rule == KeepRule::ShortestPath) {
        const DuplicateStore &duplicates = *table.store();
        const RowStore &files = *duplicates.source().store();
        const StoredRow &file = files.row(duplicates.entry(tableRow).fileRow);
        // The 1 is the slash between them: "/a/b" and "c.txt" give 4 + 1 + 5 = 10 bytes.
        candidate.pathLength = files.folder(file.folder).bytes.size() + 1 + file.nameLength;
    }
    return candidate;
}

} // namespace pairsift
