// "Move Checked Files to Recycle Bin": see trashcommand.h.
#include "actions/trashcommand.h"

#include "actions/cleanupstretches.h"
#include "core/datasizetext.h"
#include "i18n/language.h"

namespace pairsift {

// Builds the text from paragraphs parted by two carriage returns: the count, the warning for Name
// or Size, the groups that lose every copy, and what LeftOutParagraph adds. Three files under
// Content with no such group give just "[3 files selected]" after the question, plus that last
// part.
QString TrashQuestion(qsizetype checkedFiles, qsizetype allCopiesGroups, Criterion criterion,
                      qsizetype leftOut)
{
    QString question =
        QStringLiteral("Are you sure you want to move selected files to recycle bin?\r\r[") +
        QString::number(checkedFiles) +
        (checkedFiles == 1 ? QStringLiteral(" file selected]")
                           : QStringLiteral(" files selected]"));
    // Content needs no paragraph here, so it has no branch; a new criterion would pass silently
    // unless one is added.
    if (criterion == Criterion::Name) {
        question += QStringLiteral("\r\r") +
                    TranslateText(QStringLiteral(
                        "These files were matched by name only: their contents were not "
                        "compared. A checked file whose content differs from the copies that "
                        "stay leaves this folder with it."));
    } else if (criterion == Criterion::Size) {
        question += QStringLiteral("\r\r") +
                    TranslateText(QStringLiteral(
                        "These files were matched by size only: their contents were not "
                        "compared. A checked file whose content differs from the copies that "
                        "stay leaves this folder with it."));
    }
    if (allCopiesGroups > 0) {
        question +=
            QStringLiteral("\r\r") +
            TranslateText(QStringLiteral("All copies of %1 group(s) are checked: no copy of them "
                                         "will remain."))
                .arg(QLocale().toString(qlonglong(allCopiesGroups)));
    }
    return question + LeftOutParagraph(leftOut);
}

// Has to agree with the warning paragraphs of TrashQuestion, as it picks the default button. Files
// left out do not count as a warning: their paragraph leaves Yes as the default.
bool TrashQuestionWarns(qsizetype allCopiesGroups, Criterion criterion)
{
    return allCopiesGroups > 0 || criterion != Criterion::Content;
}

QString TrashProgressText(qsizetype handled, qsizetype total, const QLocale &locale)
{
    return TranslateText(QStringLiteral("Moving to the trash: %1 of %2"))
        .arg(locale.toString(qlonglong(handled)), locale.toString(qlonglong(total)));
}

// The singular depends on the moved files alone: 1 moved and 25 not moved still takes the "file"
// wording, and 0 moved takes "files".
QString TrashSummaryText(const TrashSummary &summary, const QLocale &locale)
{
    const QString moved = locale.toString(qlonglong(summary.moved));
    const QString bytes = DataSizeText(summary.movedBytes, locale);
    const bool one = summary.moved == 1;
    if (summary.notMoved == 0) {
        return TranslateText(one ? QStringLiteral("Moved %1 file to the trash (%2)")
                                 : QStringLiteral("Moved %1 files to the trash (%2)"))
            .arg(moved, bytes);
    }
    return TranslateText(one ? QStringLiteral("Moved %1 file to the trash (%2); %3 not moved")
                             : QStringLiteral("Moved %1 files to the trash (%2); %3 not moved"))
        .arg(moved, bytes, locale.toString(qlonglong(summary.notMoved)));
}

// The lambdas borrow locals and parameters by reference, so they are good only while
// RunCleanupCommand runs; the totals are read from the walk it returns.
TrashSummary MoveCheckedFilesToTrash(Platform &platform, DuplicateListModel &list, QWidget *parent,
                                     const std::function<void(const QString &)> &showStatus)
{
    const Criterion criterion = list.criterion();
    // Returning no options means No. On Yes the options carry the agreement, group by group,
    // instead of one switch for the whole walk.
    auto ask = [&](const CheckedFiles &checked) -> std::optional<CleanupStretches::Options> {
        const auto allCopies = qsizetype(checked.allCopiesGroups.size());
        if (!platform.askYesNo(
                parent, TranslateText(QStringLiteral("Confirmation")),
                TrashQuestion(checked.files, allCopies, criterion, checked.leftOut),
                TranslateText(QStringLiteral("Yes")), TranslateText(QStringLiteral("No")),
                TrashQuestionWarns(allCopies, criterion) ? DefaultAnswer::No : DefaultAnswer::Yes))
            return std::nullopt;
        // Yes to the warning lets the copies of those groups, and of those
        // only, go with each other.
        CleanupStretches::Options options;
        for (const qint64 group : checked.allCopiesGroups)
            options.allCopiesAgreed.insert(group);
        return options;
    };
    // The walk goes in list order, so every row that left the list stood
    // above the rows still to come, which move up by that many.
    int rowsTakenOut = 0;
    // This callback takes the rows that a stretch has finished with out of the list. The walk
    // numbers rows as they stood at its start, while the list has shrunk since.
    const std::unique_ptr<CleanupStretches> walk = RunCleanupCommand(
        platform, list, parent, CleanupAction::Trash, ask,
        [](const CleanupStretches &run) {
            return TrashProgressText(run.handled(), run.total(), QLocale());
        },
        showStatus,
        [&](CleanupStretches &run) {
            // Say rows 2, 5 and 9 go, the first two in one stretch: they are removed as 2 and 5
            // and rowsTakenOut becomes 2, so row 9 of the next stretch is removed as row 7.
            std::vector<int> left = run.takeLeftRows();
            for (int &row : left)
                row -= rowsTakenOut;
            list.removeFileRows(left);
            // Raised only after the removal, because all rows of one stretch share the same
            // offset.
            rowsTakenOut += int(left.size());
        });
    // No walk took place, so the summary keeps `walked` false and its counts at zero.
    if (!walk)
        return {};
    TrashSummary summary;
    summary.walked = true;
    summary.moved = walk->done();
    summary.movedBytes = walk->doneBytes();
    summary.notMoved = walk->notDone();
    return summary;
}

} // namespace pairsift
