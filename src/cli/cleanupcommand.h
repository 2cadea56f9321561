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
    // Files left as they were: by a rule, or for an outside reason (on a dry
    // run: that would fail), or because a stop came while they were handled.
    qsizetype refused = 0;
    qsizetype failed = 0;
    // A change line could not be written (a full disk, a closed pipe): the
    // errno, or 0.
    int outputError = 0;
};

// What the clean-up does besides the action itself.
struct CleanupOptions
{
    CleanupAction action = CleanupAction::Trash;
    KeepRule keep = KeepRule::First;
    bool dryRun = false;
    // --link-any-owner: a copy of another owner, group or permissions may
    // take a file's place.
    bool allowOtherOwner = false;
};

// Which rows the action takes: every row of a group but the one `keep` keeps
// (CheckAllButOne; the files of reference folders are kept, and groups
// wholly in them are left alone; files in a trash are neither kept nor
// taken). Times are read now for Newest and Oldest.
[[nodiscard]] std::vector<CleanupRow> PlannedRows(const DuplicateTableSnapshot &table,
                                                  KeepRule keep);

// Walks the planned rows with the action (on a dry run deciding, and
// checking what the real run would check, but changing nothing): each change
// on `out` ("moved: PATH", "linked: PATH -> COPY", "shared: PATH -> COPY", or
// "would move: ..." and so on), each file left as it was on `err` with its
// reason ("would fail: ..." on a dry run), each file system that cannot share
// data once. A link or a clone needs a byte-identical copy that stays on the
// same file system; a move, one that stays anywhere. Ends early when `stop`
// is set; the file in hand then says "stopped".
[[nodiscard]] CleanupReport RunCleanup(const DuplicateTableSnapshot &table,
                                       const CleanupOptions &options, FILE *out, FILE *err,
                                       const std::atomic<bool> &stop);

// "moved 12 files to the trash, 340 MB; 2 not moved", "linked 12 files, 340
// MB freed; 2 not linked", "shared ..."; on a dry run "would move 12 files to
// the trash, 340 MB; 2 not moved" and so on.
[[nodiscard]] QString CleanupSummary(const CleanupReport &report, CleanupAction action, bool dryRun,
                                     const QLocale &locale);

} // namespace pairsift::cli
