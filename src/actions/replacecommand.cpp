// Replacing checked files with clones or hard links: see replacecommand.h.
#include "actions/replacecommand.h"

#include "actions/cleanupstretches.h"
#include "i18n/language.h"

namespace pairsift {

QString ReplaceQuestion(qsizetype checkedFiles, CleanupAction action)
{
    const QString count = QLocale().toString(qlonglong(checkedFiles));
    if (action == CleanupAction::HardLink) {
        return TranslateText(QStringLiteral("Replace %1 checked file(s) with hard links to a copy "
                                            "that stays?"))
                   .arg(count) +
               QStringLiteral("\r\r") +
               TranslateText(QStringLiteral("The replaced files' own owner, permissions and times "
                                            "give way to those of the copy they are linked to."));
    }
    return TranslateText(QStringLiteral("Share the data of %1 checked file(s) with a copy that "
                                        "stays? Each keeps its own name, owner, permissions and "
                                        "times; only the free space changes."))
        .arg(count);
}

QString ReplaceProgressText(qsizetype handled, qsizetype total, CleanupAction action,
                            const QLocale &locale)
{
    const QString text = action == CleanupAction::HardLink
                             ? TranslateText(QStringLiteral("Replacing with hard links: %1 of %2"))
                             : TranslateText(QStringLiteral("Replacing with clones: %1 of %2"));
    return text.arg(locale.toString(qlonglong(handled)), locale.toString(qlonglong(total)));
}

QString ReplaceSummaryText(const ReplaceSummary &summary, CleanupAction action,
                           const QLocale &locale)
{
    const QString text = action == CleanupAction::HardLink
                             ? TranslateText(QStringLiteral("Linked %1 files: %2 freed"))
                             : TranslateText(QStringLiteral("Shared %1 files: %2 freed"));
    // Decimal units, as the status bar's figures show sizes.
    return text.arg(locale.toString(qlonglong(summary.replaced)),
                    locale.formattedDataSize(std::max<qint64>(summary.freedBytes, 0), 1,
                                             QLocale::DataSizeSIFormat));
}

ReplaceSummary ReplaceCheckedFiles(Platform &platform, DuplicateListModel &list, QWidget *parent,
                                   CleanupAction action,
                                   const std::function<void(const QString &)> &showStatus)
{
    // A hard link changes what the replaced file's owner, permissions and
    // times read: the question warns, and No is its default.
    auto ask = [&](const CheckedFiles &checked) {
        return platform.askYesNo(
            parent, TranslateText(QStringLiteral("Confirmation")),
            ReplaceQuestion(checked.files, action), TranslateText(QStringLiteral("Yes")),
            TranslateText(QStringLiteral("No")),
            action == CleanupAction::HardLink ? DefaultAnswer::No : DefaultAnswer::Yes);
    };
    const RowMark mark = action == CleanupAction::HardLink ? RowMark::Linked : RowMark::Shared;
    const std::unique_ptr<CleanupStretches> walk = RunCleanupCommand(
        platform, list, parent, action, ask,
        [action](const CleanupStretches &run) {
            return ReplaceProgressText(run.handled(), run.total(), action, QLocale());
        },
        showStatus, [&](CleanupStretches &run) { list.markFileRows(run.takeDoneRows(), mark); });
    if (!walk)
        return {};
    ReplaceSummary summary;
    summary.walked = true;
    summary.replaced = walk->done();
    summary.freedBytes = walk->freedBytes();
    summary.notReplaced = walk->notDone();
    return summary;
}

} // namespace pairsift
