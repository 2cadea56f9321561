// What pairsift-cli does to the duplicates it found: --trash, --link or
// --clone, every file of a group but the one kept.
#pragma once

#include "cleanup/cleanupwalk.h"
#include "cleanup/keeprule.h"
#include "search/duplicatetable.h"

#include <QLocale>
#include <QString>

#include <atomic>
#include <cstdio>

namespace pairsift::cli {

struct CleanupReport
{
    qsizetype done = 0;
    // The bytes of the files changed.
    qint64 bytes = 0;
    // Links and clones: the free space the file systems gained.
    qint64 freed = 0;
    // Files left as they were: by a rule, or for an outside reason.
    qsizetype refused = 0;
    qsizetype failed = 0;
};

// Which rows the action takes: every row of a group but the one `keep` keeps
// (CheckAllButOne; the files of reference folders are kept, and groups
// wholly in them are left alone). Times are read now for Newest and Oldest.
[[nodiscard]] std::vector<CleanupRow> PlannedRows(const DuplicateTableSnapshot &table,
                                                  KeepRule keep);

// Walks the planned rows with the action (on a dry run deciding, changing
// nothing): each change on `out` ("moved: PATH", "linked: PATH -> COPY",
// "shared: PATH -> COPY", or "would move: ..." and so on), each file left as
// it was on `err` with its reason, each file system that cannot share data
// once. A link or a clone needs a byte-identical copy that stays on the same
// file system; a move, one that stays anywhere. Ends early when `stop` is set.
[[nodiscard]] CleanupReport RunCleanup(const DuplicateTableSnapshot &table, KeepRule keep,
                                       CleanupAction action, bool dryRun, FILE *out, FILE *err,
                                       const std::atomic<bool> &stop);

// "moved 12 files to the trash, 340 MB; 2 not moved", "linked 12 files, 340
// MB freed; 2 not linked", "shared ..."; on a dry run "would move 12 files to
// the trash, 340 MB; 2 not moved" and so on.
[[nodiscard]] QString CleanupSummary(const CleanupReport &report, CleanupAction action, bool dryRun,
                                     const QLocale &locale);

} // namespace pairsift::cli
