// "Move Checked Files to Recycle Bin": the checked files of the Duplicates
// list go to the trash, after one question, and only while a copy of each
// stays on disk.
#pragma once

#include "platform/platform.h"
#include "search/records.h"
#include "session/duplicatelistmodel.h"

#include <QLocale>
#include <QString>

#include <functional>

class QWidget;

namespace pairsift {

// The question, with the number of checked files after two carriage returns:
// "[1 file selected]" or "[n files selected]", the files the walk takes up.
// Under Name and Size one more paragraph says that the contents were not
// compared; when some groups would keep no copy on disk, another says how
// many; when checked files of reference folders or of the trash stay as they
// are, another says how many.
[[nodiscard]] QString TrashQuestion(qsizetype checkedFiles, qsizetype allCopiesGroups,
                                    Criterion criterion, qsizetype leftOut = 0);

// Whether the question warns (a paragraph beyond the count): then No is its
// default button.
[[nodiscard]] bool TrashQuestionWarns(qsizetype allCopiesGroups, Criterion criterion);

// What a move to the trash did.
struct TrashSummary
{
    // The person said Yes and the walk went through the checked rows.
    bool walked = false;
    qsizetype moved = 0;
    qint64 movedBytes = 0;
    // Checked rows whose file stayed where it was.
    qsizetype notMoved = 0;
};

// "Moving to the trash: 1,234 of 6,000", the files the question counted
// handled so far.
[[nodiscard]] QString TrashProgressText(qsizetype handled, qsizetype total, const QLocale &locale);
// "Moved 5,975 files to the trash (1.2 GB); 25 not moved" ("Moved 1 file
// ..."), the last part only when some stayed: together the files the
// question counted.
[[nodiscard]] QString TrashSummaryText(const TrashSummary &summary, const QLocale &locale);

// The whole command: with no checked row a warning; otherwise the question,
// then every checked row in list order. Unchecked rows are never touched, nor
// files of reference folders.
//
// Which files may go is the clean-up walk's affair (CleanupWalk): only while
// a copy that stays is on disk, and under Content only a file whose bytes
// equal that copy's, read now (so no data leaves the disk). Under Name and Size the contents are
// not compared, and the question says so. The question counts distinct files and the copies that
// stay on disk when it is asked: where a group keeps none, it warns (No by default), and only its
// Yes lets the checked copies of such a group go with each other. A row whose entry went with
// another row leaves the list quietly; the files kept by the rules stay checked and are listed in
// one message at the end. The figures of the groups the walk changed are counted anew at its end.
//
// Counting, comparisons and moves run on a thread of their own while the
// window keeps painting; a missing file or one the trash refuses gets its
// message on the way, as before (its check box sends the rest to the closing
// message), and moved rows leave the list after each stretch. `showStatus` hears how far the walk
// has got, at most ten times a second.
TrashSummary MoveCheckedFilesToTrash(Platform &platform, DuplicateListModel &list, QWidget *parent,
                                     const std::function<void(const QString &)> &showStatus = {});

} // namespace pairsift
