// The status bar's figures: see statusfigures.h.
#include "app/statusfigures.h"

#include "core/filename.h"
#include "i18n/language.h"

#include <QStringList>

#include <cerrno>

namespace pairsift {

namespace {

constexpr QStringView Separator = u" \u00B7 ";

QString counted(qint64 count, const char *one, const char *many, const QLocale &locale)
{
    return locale.toString(count) + u' ' + QLatin1String(count == 1 ? one : many);
}

QString dataSize(qint64 bytes, const QLocale &locale)
{
    // Decimal units, as the desktop's file manager shows sizes.
    return locale.formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

} // namespace

QString ScanFiguresText(qsizetype fileCount, qint64 bytesRead, Criterion criterion,
                        const QLocale &locale)
{
    QString text = counted(fileCount, "file", "files", locale);
    if (criterion == Criterion::Content)
        text += Separator + dataSize(bytesRead, locale) + QStringLiteral(" read");
    return text;
}

QString RunTotalsText(qint64 groupCount, qint64 extraCopyBytes, Criterion criterion,
                      const QLocale &locale)
{
    QString text = counted(groupCount, "group", "groups", locale);
    if (criterion == Criterion::Content)
        text += Separator + dataSize(extraCopyBytes, locale) + QStringLiteral(" in extra copies");
    return text;
}

QString EndFiguresText(const SearchOutcome &outcome, const std::optional<DuplicateFigures> &figures,
                       const SearchProgress &progress, Criterion criterion, const QLocale &locale)
{
    QString text;
    if (!outcome.grouped) {
        text =
            ScanFiguresText(progress.filesFound.load(std::memory_order_relaxed),
                            progress.bytesRead.load(std::memory_order_relaxed), criterion, locale);
    } else if (figures) {
        text = RunTotalsText(figures->groups, figures->extraBytes, criterion, locale);
    } else {
        text = counted(outcome.groupCount, "group", "groups", locale);
    }
    if (const qsizetype unread = outcome.unlistedCount(); unread > 0)
        text += Separator + counted(unread, "folder", "folders", locale) +
                QStringLiteral(" could not be read");
    if (outcome.unreadFiles == 1)
        text += Separator + TranslateText(QStringLiteral("1 file could not be read"));
    else if (outcome.unreadFiles > 1)
        text += Separator + TranslateText(QStringLiteral("%1 files could not be read"))
                                .arg(locale.toString(outcome.unreadFiles));
    return text;
}

QString UnreadFoldersText(const SearchOutcome &outcome, const QLocale &locale)
{
    constexpr qsizetype Shown = 20;
    QStringList lines;
    for (const ScannedFolderRow &scanned : outcome.scannedRows) {
        const int error = scanned.scan.error;
        if (error != 0 && error != ENOENT && error != ENOTDIR && lines.size() < Shown)
            lines.append(FileName::forDisplay(scanned.row.folder));
    }
    for (const UnlistedFolder &folder : outcome.unlistedExamples) {
        if (lines.size() < Shown)
            lines.append(FileName::forDisplay(folder.path));
    }
    if (const qsizetype more = outcome.unlistedCount() - lines.size(); more > 0)
        lines.append(QStringLiteral("and ") + locale.toString(more) + QStringLiteral(" more"));
    return lines.join(u'\n');
}

} // namespace pairsift
