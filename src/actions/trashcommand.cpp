// "Move Checked Files to Recycle Bin": see trashcommand.h.
#include "actions/trashcommand.h"

#include "actions/cleanupstretches.h"
#include "i18n/language.h"

namespace pairsift {

QString TrashQuestion(qsizetype checkedFiles, qsizetype allCopiesGroups, Criterion criterion)
{
    QString question =
        QStringLiteral("Are you sure you want to move selected files to recycle bin?\r\r[") +
        QString::number(checkedFiles) +
        (checkedFiles == 1 ? QStringLiteral(" file selected]")
                           : QStringLiteral(" files selected]"));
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
    return question;
}

bool TrashQuestionWarns(qsizetype allCopiesGroups, Criterion criterion)
{
    return allCopiesGroups > 0 || criterion != Criterion::Content;
}

QString TrashProgressText(qsizetype handled, qsizetype total, const QLocale &locale)
{
    return TranslateText(QStringLiteral("Moving to the trash: %1 of %2"))
        .arg(locale.toString(qlonglong(handled)), locale.toString(qlonglong(total)));
}

QString TrashSummaryText(const TrashSummary &summary, const QLocale &locale)
{
    const QString moved = locale.toString(qlonglong(summary.moved));
    // Decimal units, as the status bar's figures show sizes.
    const QString bytes =
        locale.formattedDataSize(summary.movedBytes, 1, QLocale::DataSizeSIFormat);
    if (summary.notMoved == 0)
        return TranslateText(QStringLiteral("Moved %1 files to the trash (%2)")).arg(moved, bytes);
    return TranslateText(QStringLiteral("Moved %1 files to the trash (%2); %3 not moved"))
        .arg(moved, bytes, locale.toString(qlonglong(summary.notMoved)));
}

TrashSummary MoveCheckedFilesToTrash(Platform &platform, DuplicateListModel &list, QWidget *parent,
                                     const std::function<void(const QString &)> &showStatus)
{
    const Criterion criterion = list.criterion();
    auto ask = [&](const CheckedFiles &checked) {
        return platform.askYesNo(
            parent, TranslateText(QStringLiteral("Confirmation")),
            TrashQuestion(checked.files, checked.allCopiesGroups, criterion),
            TranslateText(QStringLiteral("Yes")), TranslateText(QStringLiteral("No")),
            TrashQuestionWarns(checked.allCopiesGroups, criterion) ? DefaultAnswer::No
                                                                   : DefaultAnswer::Yes);
    };
    // The walk goes in list order, so every row that left the list stood
    // above the rows still to come, which move up by that many.
    int rowsTakenOut = 0;
    const std::unique_ptr<CleanupStretches> walk = RunCleanupCommand(
        platform, list, parent, CleanupAction::Trash, ask,
        [](const CleanupStretches &run) {
            return TrashProgressText(run.handled(), run.total(), QLocale());
        },
        showStatus,
        [&](CleanupStretches &run) {
            std::vector<int> left = run.takeLeftRows();
            for (int &row : left)
                row -= rowsTakenOut;
            list.removeFileRows(left);
            rowsTakenOut += int(left.size());
        });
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
