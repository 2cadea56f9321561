// "Move Checked Files to Recycle Bin": see trashcommand.h.
#include "actions/trashcommand.h"

#include "actions/cleanupstretches.h"
#include "core/backgroundjob.h"
#include "i18n/language.h"

#include <QScopeGuard>

#include <atomic>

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
    auto warnNothingChecked = [&] {
        platform.showMessage(parent, TranslateText(QStringLiteral("WARNING")),
                             TranslateText(QStringLiteral("No file selected!")),
                             MessageIcon::Warning);
    };
    if (list.checkedCount() == 0) {
        warnNothingChecked();
        return {};
    }
    // A search started earlier may empty and refill the list while the files
    // are counted, a message is open or a file is being moved: the rows this
    // command was going through are then gone, and it ends rather than act on
    // rows nobody checked.
    const quint64 generation = list.generation();
    auto listReplaced = [&list, generation] {
        return list.generation() != generation;
    };
    std::vector<CleanupRow> rows = list.fileRowStates();
    CheckedFiles checked;
    const DuplicateTableSnapshot table = list.table();
    RunBesideEventLoop([&] { checked = CountCheckedFiles(table, rows); });
    if (listReplaced())
        return {};
    if (checked.files == 0) {
        warnNothingChecked();
        return {};
    }
    const Criterion criterion = list.criterion();
    if (!platform.askYesNo(
            parent, TranslateText(QStringLiteral("Confirmation")),
            TrashQuestion(checked.files, checked.allCopiesGroups, criterion),
            TranslateText(QStringLiteral("Yes")), TranslateText(QStringLiteral("No")),
            TrashQuestionWarns(checked.allCopiesGroups, criterion) ? DefaultAnswer::No
                                                                   : DefaultAnswer::Yes))
        return {};
    if (listReplaced())
        return {};

    std::atomic<bool> cancelled{false};
    const QMetaObject::Connection watch = QObject::connect(
        &list, &QAbstractItemModel::modelAboutToBeReset, &list, [&cancelled, listReplaced] {
            if (listReplaced())
                cancelled.store(true);
        });
    const auto unwatch = qScopeGuard([watch] { QObject::disconnect(watch); });

    CleanupStretches walk(platform, list.table(), criterion, std::move(rows), CleanupAction::Trash,
                          cancelled);
    // The walk goes in list order, so every row that left the list stood
    // above the rows still to come, which move up by that many.
    int rowsTakenOut = 0;
    const bool walked = RunCleanupStretches(
        walk, list, platform, parent, listReplaced,
        [&walk] { return TrashProgressText(walk.handled(), walk.total(), QLocale()); }, showStatus,
        [&] {
            std::vector<int> left = walk.takeLeftRows();
            for (int &row : left)
                row -= rowsTakenOut;
            list.removeFileRows(left);
            rowsTakenOut += int(left.size());
        });
    if (!walked)
        return {};
    TrashSummary summary;
    summary.walked = true;
    summary.moved = walk.done();
    summary.movedBytes = walk.doneBytes();
    summary.notMoved = walk.notDone();
    return summary;
}

} // namespace pairsift
