// Replacing checked files with clones or hard links: see replacecommand.h.
#include "actions/replacecommand.h"

#include "actions/cleanupstretches.h"
#include "core/datasizetext.h"
#include "i18n/language.h"

namespace pairsift {

// Builds the question from paragraphs parted by two carriage returns. The hard link question adds
// a warning on owner, permissions and times, and a further paragraph if some files differ from
// their copy in these; the clone question needs neither. Both end with the files left out.
QString ReplaceQuestion(const CheckedFiles &checked, CleanupAction action)
{
    const QString count = QLocale().toString(qlonglong(checked.files));
    if (action == CleanupAction::HardLink) {
        QString question =
            TranslateText(checked.files == 1
                              ? QStringLiteral("Replace %1 checked file with a hard link to a "
                                               "copy that stays?")
                              : QStringLiteral("Replace %1 checked files with hard links to a "
                                               "copy that stays?"))
                .arg(count) +
            QStringLiteral("\r\r") +
            TranslateText(QStringLiteral("The replaced files' own owner, permissions and times "
                                         "give way to those of the copy they are linked to."));
        if (checked.otherOwnerFiles > 0) {
            QString owners = checked.otherOwners.join(QStringLiteral(", "));
            // The list of owners can be shorter than the number of files, and the ellipsis says
            // so. Five files with two entries read "a, b, …"; two files with two entries get no
            // ellipsis.
            if (checked.otherOwnerFiles > checked.otherOwners.size())
                owners += QStringLiteral(", …");
            // Both values go into one arg() call, which fills the places in a single pass. With
            // chained calls, a % sign followed by a digit in an owner's name could be taken for a
            // place to fill.
            question += QStringLiteral("\r\r") +
                        TranslateText(QStringLiteral("%1 of them have another owner, group or "
                                                     "permissions than their copy (now %2); Yes "
                                                     "gives them the copy's."))
                            .arg(QLocale().toString(qlonglong(checked.otherOwnerFiles)), owners);
        }
        return question + LeftOutParagraph(checked.leftOut);
    }
    return TranslateText(checked.files == 1
                             ? QStringLiteral("Share the data of %1 checked file with a copy "
                                              "that stays? It keeps its own name, owner, "
                                              "permissions and times; only the free space "
                                              "changes.")
                             : QStringLiteral("Share the data of %1 checked files with a copy "
                                              "that stays? Each keeps its own name, owner, "
                                              "permissions and times; only the free space "
                                              "changes."))
               .arg(count) +
           LeftOutParagraph(checked.leftOut);
}

QString ReplaceProgressText(qsizetype handled, qsizetype total, CleanupAction action,
                            const QLocale &locale)
{
    const QString text = action == CleanupAction::HardLink
                             ? TranslateText(QStringLiteral("Replacing with hard links: %1 of %2"))
                             : TranslateText(QStringLiteral("Replacing with clones: %1 of %2"));
    return text.arg(locale.toString(qlonglong(handled)), locale.toString(qlonglong(total)));
}

// Chooses one whole sentence by action, by singular or plural and by whether files were left as
// they were, so that each can be translated as a unit. One file linked and two not gives "Linked 1
// file: … freed; 2 not linked".
QString ReplaceSummaryText(const ReplaceSummary &summary, CleanupAction action,
                           const QLocale &locale)
{
    const bool link = action == CleanupAction::HardLink;
    const bool one = summary.replaced == 1;
    QString text;
    if (summary.notReplaced == 0) {
        text = link ? (one ? QStringLiteral("Linked %1 file: %2 freed")
                           : QStringLiteral("Linked %1 files: %2 freed"))
                    : (one ? QStringLiteral("Shared %1 file: %2 freed")
                           : QStringLiteral("Shared %1 files: %2 freed"));
    } else {
        text = link ? (one ? QStringLiteral("Linked %1 file: %2 freed; %3 not linked")
                           : QStringLiteral("Linked %1 files: %2 freed; %3 not linked"))
                    : (one ? QStringLiteral("Shared %1 file: %2 freed; %3 not shared")
                           : QStringLiteral("Shared %1 files: %2 freed; %3 not shared"));
    }
    const QString replaced = locale.toString(qlonglong(summary.replaced));
    const QString freed = DataSizeText(summary.freedBytes, locale);
    // The short sentences have no %3, so they are filled with two values only; a third would have
    // no place to go and Qt would warn about it.
    if (summary.notReplaced == 0)
        return TranslateText(text).arg(replaced, freed);
    return TranslateText(text).arg(replaced, freed,
                                   locale.toString(qlonglong(summary.notReplaced)));
}

// Supplies the question, the progress text and the marking of rows, and leaves the order of events
// to RunCleanupCommand. Replaced files stay in the list and their rows are marked, stretch by
// stretch, with the row numbers taken from the walk.
ReplaceSummary ReplaceCheckedFiles(Platform &platform, DuplicateListModel &list, QWidget *parent,
                                   CleanupAction action,
                                   const std::function<void(const QString &)> &showStatus)
{
    // A hard link changes what the replaced file's owner, permissions and
    // times read: the question warns, and No is its default.
    auto ask = [&](const CheckedFiles &checked) -> std::optional<CleanupStretches::Options> {
        // An empty result means No: RunCleanupCommand then returns no walk and nothing is changed.
        if (!platform.askYesNo(
                parent, TranslateText(QStringLiteral("Confirmation")),
                ReplaceQuestion(checked, action), TranslateText(QStringLiteral("Yes")),
                TranslateText(QStringLiteral("No")),
                action == CleanupAction::HardLink ? DefaultAnswer::No : DefaultAnswer::Yes))
            return std::nullopt;
        // The question named the owners a link would change: Yes agrees.
        CleanupStretches::Options options;
        // Set for clones as well, although only the hard link question speaks of owners. The
        // action and the total are filled in by RunCleanupCommand.
        options.allowOtherOwner = true;
        return options;
    };
    const RowMark mark = action == CleanupAction::HardLink ? RowMark::Linked : RowMark::Shared;
    const std::unique_ptr<CleanupStretches> walk = RunCleanupCommand(
        platform, list, parent, action, ask,
        [action](const CleanupStretches &run) {
            return ReplaceProgressText(run.handled(), run.total(), action, QLocale());
        },
        showStatus, [&](CleanupStretches &run) { list.markFileRows(run.takeDoneRows(), mark); });
    // Without a walk the summary goes back as constructed; `walked` is set only below, which lets
    // a caller tell this from a walk that replaced nothing.
    if (!walk)
        return {};
    ReplaceSummary summary;
    summary.walked = true;
    summary.replaced = walk->done();
    // This figure is worked out at the end of the walk, not added up file by file. It can be read
    // here because RunCleanupCommand returns a walk only after its last stretch.
    summary.freedBytes = walk->freedBytes();
    summary.notReplaced = walk->notDone();
    return summary;
}

} // namespace pairsift
