// The status bar's figures: see statusfigures.h.
#include "app/statusfigures.h"

#include "core/datasizetext.h"
#include "core/filename.h"
#include "i18n/language.h"
#include "i18n/listedlines.h"

#include <QStringList>

#include <cerrno>

namespace pairsift {

namespace {

// Puts together the status bar's figures as one line of parts joined by a middle dot, each part a
// count or a size in the given locale. The texts for a running search and for a grouped one are
// also the building blocks of the end text, which picks one of them and appends what could not be
// read or has changed. The tool tip's folder list is built separately from the same outcome.
// Nothing is kept between calls.
constexpr QStringView Separator = u" \u00B7 ";

// "1 file" or "12,345 files", in the language file's words: `one` is the
// text for one, `many` has "%1" where the count goes.
QString counted(qint64 count, const char *one, const char *many, const QLocale &locale)
{
    // Only exactly 1 takes the singular; 0 takes the plural, as in "0 files".
    if (count == 1)
        return TranslateText(QString::fromUtf8(one));
    return TranslateText(QString::fromUtf8(many)).arg(locale.toString(count));
}

} // namespace

QString ScanFiguresText(qsizetype fileCount, qint64 bytesRead, Criterion criterion,
                        const QLocale &locale)
{
    QString text = counted(fileCount, "1 file", "%1 files", locale);
    if (criterion == Criterion::Content)
        text += Separator +
                TranslateText(QStringLiteral("%1 read")).arg(DataSizeText(bytesRead, locale));
    return text;
}

QString RunTotalsText(qint64 groupCount, qint64 extraCopyBytes, Criterion criterion,
                      const QLocale &locale)
{
    QString text = counted(groupCount, "1 group", "%1 groups", locale);
    if (criterion == Criterion::Content)
        text += Separator + TranslateText(QStringLiteral("%1 in extra copies"))
                                .arg(DataSizeText(extraCopyBytes, locale));
    return text;
}

QString EndFiguresText(const SearchOutcome &outcome, const std::optional<DuplicateFigures> &figures,
                       const SearchProgress &progress, Criterion criterion, const QLocale &locale,
                       qsizetype changedFiles)
{
    QString text;
    // A run that did not group has no totals, so the counters of the walk stand in. They are read
    // relaxed, each by itself, as they are only shown.
    if (!outcome.grouped) {
        text =
            ScanFiguresText(progress.filesFound.load(std::memory_order_relaxed),
                            progress.bytesRead.load(std::memory_order_relaxed), criterion, locale);
    } else if (figures) {
        text = RunTotalsText(figures->groups, figures->extraBytes, criterion, locale);
    } else {
        text = counted(outcome.groupCount, "1 group", "%1 groups", locale);
    }
    // A count of zero adds nothing. With 3 groups and 2 unread folders under Name the line reads
    // "3 groups · 2 folders could not be read".
    if (const qsizetype unread = outcome.unlistedCount(); unread > 0)
        text += Separator + counted(unread, "1 folder could not be read",
                                    "%1 folders could not be read", locale);
    if (outcome.unreadFiles > 0)
        text += Separator + counted(outcome.unreadFiles, "1 file could not be read",
                                    "%1 files could not be read", locale);
    if (changedFiles > 0)
        text += Separator + counted(changedFiles, "1 file changed since the search",
                                    "%1 files changed since the search", locale);
    return text;
}

QString UnreadFoldersText(const SearchOutcome &outcome, const QLocale &locale)
{
    QStringList lines;
    for (const ScannedFolderRow &scanned : outcome.scannedRows) {
        const int error = scanned.scan.error;
        // A listed folder that is missing or is no folder (ENOENT, ENOTDIR) is not named here;
        // other errors are.
        if (error != 0 && error != ENOENT && error != ENOTDIR && lines.size() < ListedAtMost)
            lines.append(FileName::forDisplay(scanned.row.folder));
    }
    // The folders of the list come first; these examples only fill the places still free.
    for (const UnlistedFolder &folder : outcome.unlistedExamples) {
        if (lines.size() < ListedAtMost)
            lines.append(FileName::forDisplay(folder.path));
    }
    // The full count goes along with the capped lines, so that the number of folders not named can
    // be told.
    return ListedLines(lines, outcome.unlistedCount(), locale).join(u'\n');
}

} // namespace pairsift
