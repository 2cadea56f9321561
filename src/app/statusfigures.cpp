// The status bar's figures: see statusfigures.h.
#include "app/statusfigures.h"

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
    if (criterion != Criterion::Name)
        text += Separator + dataSize(extraCopyBytes, locale) + QStringLiteral(" in extra copies");
    return text;
}

} // namespace pairsift
