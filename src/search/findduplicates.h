// The second phase of a search: numbering the groups of files that match under
// the run's criterion and writing them into the duplicate table.
#pragma once

#include "reading/searchcontrol.h"
#include "search/duplicatetable.h"
#include "search/filetable.h"
#include "search/records.h"

#include <atomic>
#include <functional>

namespace pairsift {

struct GroupingHooks
{
    // Where the rows handled so far and the row count are kept (if given).
    SearchProgress *progress = nullptr;
    // The interruption report, when the stop flag is met before a row.
    std::function<void()> interrupted;
    // Called after each file-table row with the rows handled so far and the row
    // count: a place to act at an exact row (the tests stop there).
    std::function<void(qsizetype rowsDone, qsizetype rowCount)> rowDone;
};

struct GroupingResult
{
    qint64 groupCount = 0; // groups numbered 1..groupCount
    bool interrupted = false;
};

// Compares every file with every other under the criterion and appends the
// groups to the duplicate table, which it empties first.
//
// The result is row for row what comparing every ordered pair (i, j) in table
// order gives, with a new group made the first time a value meets a partner and
// a later partner added only when its folder and name are not in the table yet:
// groups are numbered in the order of their first rows, each lists its rows in
// file-table order, and a stop before row k leaves exactly the groups whose
// first row lies before k. Equal values are found through hash tables instead,
// so the work grows with the number of rows, not with its square.
//
// Under Content, a file whose content could not be read (empty fingerprint)
// matches nothing: two unreadable files are not files of equal content. In the
// same way under Size, a file whose size could not be read (size text "-1")
// matches nothing.
GroupingResult FindDuplicates(const FileTableSnapshot &files, Criterion criterion,
                              DuplicateTable &duplicates, const std::atomic<bool> &stop,
                              const GroupingHooks &hooks = {});

} // namespace pairsift
