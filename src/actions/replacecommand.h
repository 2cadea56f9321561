// "Replace Checked Files with Clones" and "Replace Checked Files with Hard
// Links": space reclaimed while every path stays.
#pragma once

#include "cleanup/cleanupwalk.h"
#include "platform/platform.h"
#include "session/duplicatelistmodel.h"

#include <QLocale>
#include <QString>

#include <functional>

class QWidget;

namespace pairsift {

// What a replacement did.
struct ReplaceSummary
{
    // The person said Yes and the walk went through the checked rows.
    bool walked = false;
    qsizetype replaced = 0;
    // The free space the file systems gained, from their own figures.
    qint64 freedBytes = 0;
    qsizetype notReplaced = 0;
};

// The question, with the number of checked files the walk takes up; for
// hard links, the note that the replaced files' own owner, permissions and
// times give way to the copy's, and how many would get another owner, group
// or permissions, with their owners (Yes agrees to that too); then how many
// checked files of reference folders or of the trash stay as they are.
[[nodiscard]] QString ReplaceQuestion(const CheckedFiles &checked, CleanupAction action);
// "Replacing with clones: 1,234 of 6,000" (or with hard links).
[[nodiscard]] QString ReplaceProgressText(qsizetype handled, qsizetype total, CleanupAction action,
                                          const QLocale &locale);
// "Shared 1,234 files: 3.2 GB freed; 3 not shared" (or "Linked ..."; "1 file";
// the last part only when some stayed).
[[nodiscard]] QString ReplaceSummaryText(const ReplaceSummary &summary, CleanupAction action,
                                         const QLocale &locale);

// The whole command, for CleanupAction::Clone or CleanupAction::HardLink:
// with no checked row a warning; otherwise the question, then every checked
// row in list order, each replaced only where a copy that stays (an unchecked
// row of its group, or a reference file) lies on the same file system with
// the same bytes (CleanupWalk). The rows stay in the list, marked as shared
// or linked and unchecked; the files kept as they were, and each file system
// that cannot share data, are listed in one message at the end. Runs on a
// thread of its own while the window keeps painting; `showStatus` hears how
// far it has got, at most ten times a second.
ReplaceSummary ReplaceCheckedFiles(Platform &platform, DuplicateListModel &list, QWidget *parent,
                                   CleanupAction action,
                                   const std::function<void(const QString &)> &showStatus = {});

} // namespace pairsift
