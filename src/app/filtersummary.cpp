// The filters in the status bar: see filtersummary.h.
#include "app/filtersummary.h"

#include "core/filename.h"
#include "i18n/language.h"
#include "i18n/listedlines.h"

#include <QStringList>

namespace pairsift {

namespace {

QString translated(const char *text)
{
    return TranslateText(QString::fromUtf8(text));
}

// The filters one by one, as the summary lists them.
QStringList filterParts(const SearchFilters &filters, const QLocale &locale)
{
    QStringList parts;
    if (filters.minimumSize && filters.maximumSize)
        parts.append(translated("from %1 to %2")
                         .arg(FilterSizeText(*filters.minimumSize, locale),
                              FilterSizeText(*filters.maximumSize, locale)));
    else if (filters.minimumSize)
        parts.append(translated("at least %1").arg(FilterSizeText(*filters.minimumSize, locale)));
    else if (filters.maximumSize)
        parts.append(translated("at most %1").arg(FilterSizeText(*filters.maximumSize, locale)));
    if (const qsizetype patterns = filters.excludePatterns.size(); patterns == 1)
        parts.append(translated("1 excluded pattern"));
    else if (patterns > 1)
        parts.append(translated("%1 excluded patterns").arg(locale.toString(patterns)));
    if (filters.skipHidden)
        parts.append(translated("hidden files skipped"));
    if (filters.oneFileSystem)
        parts.append(translated("one file system per folder"));
    // Not a filter: named only beside them, for a person who wonders why
    // the Files list has no SHA-1 for some files.
    if (!parts.isEmpty() && filters.readPossibleCopiesOnly)
        parts.append(translated("only files that may have a copy read"));
    return parts;
}

// A value of the settings file as the status bar quotes it: a line at most
// this long.
constexpr qsizetype QuotedValueLength = 40;

QString quoted(const QString &value)
{
    QString text = FileName::forDisplay(value);
    if (text.size() > QuotedValueLength)
        text = text.left(QuotedValueLength - 1) + u'…';
    return text;
}

} // namespace

QString StoredProblemText(const StoredSearchFilters &stored)
{
    using Field = FilterCheck::Field;
    const FilterCheck &problem = stored.problem;
    if (problem.ok())
        return {};
    if (problem.problem == FilterProblem::MinimumAboveMaximum)
        return translated("Search options: minimum above maximum: filters not applied");
    switch (problem.field) {
    case Field::MinimumSize:
        return translated("Search options: bad minimum size \"%1\": filter not applied")
            .arg(quoted(stored.problemValue));
    case Field::MaximumSize:
        return translated("Search options: bad maximum size \"%1\": filter not applied")
            .arg(quoted(stored.problemValue));
    case Field::Exclude:
    case Field::None:
        break;
    }
    return translated("Search options: bad exclude pattern \"%1\": filter not applied")
        .arg(quoted(stored.problemValue));
}

QString StoredProblemDetails(const StoredSearchFilters &stored)
{
    using Field = FilterCheck::Field;
    const FilterCheck &problem = stored.problem;
    if (problem.ok())
        return {};
    const QString reason = translated(FilterProblemText(problem.problem));
    if (problem.problem == FilterProblem::MinimumAboveMaximum)
        return translated("Minimum size:") + u' ' +
               reason.arg(stored.minimumText.trimmed(), stored.maximumText.trimmed());
    switch (problem.field) {
    case Field::MinimumSize:
        return translated("Minimum size:") + u' ' + reason.arg(quoted(stored.problemValue));
    case Field::MaximumSize:
        return translated("Maximum size:") + u' ' + reason.arg(quoted(stored.problemValue));
    case Field::Exclude:
    case Field::None:
        break;
    }
    return translated("Exclude, line %1:").arg(problem.patternIndex + 1) + u' ' +
           reason.arg(quoted(stored.problemValue));
}

QString FilterSizeText(qint64 bytes, const QLocale &locale)
{
    if (bytes >= 0 && bytes < 1024) {
        // Without a group separator: a German "1.000" would read back in the
        // size fields as one byte with a decimal point.
        QLocale plain = locale;
        plain.setNumberOptions(plain.numberOptions() | QLocale::OmitGroupSeparator);
        return bytes == 1 ? translated("1 byte")
                          : translated("%1 bytes").arg(plain.toString(bytes));
    }
    const SizeInUnits split = SplitSize(bytes);
    const qsizetype point = split.number.indexOf(QLatin1Char('.'));
    const int decimals = point < 0 ? 0 : int(split.number.size() - point - 1);
    // Not held by two decimals of any unit: the nearest, with two.
    const bool exact = split.power > 0 || bytes < 1024;
    return locale.formattedDataSize(bytes, exact ? decimals : 2, QLocale::DataSizeIecFormat);
}

QString FilterSummaryText(const SearchFilters &filters, const QLocale &locale)
{
    const QStringList parts = filterParts(filters, locale);
    if (parts.isEmpty())
        return {};
    return translated("Filters: %1").arg(parts.join(QStringLiteral(", ")));
}

QString FilterDetailsText(const SearchFilters &filters, const QLocale &locale)
{
    QStringList lines = filterParts(filters, locale);
    if (lines.isEmpty())
        return {};
    // The patterns themselves, a few: the list is the Search Options window's.
    for (qsizetype k = 0; k < filters.excludePatterns.size() && k < ListedAtMost; ++k)
        lines.append(QStringLiteral("  ") + FileName::forDisplay(filters.excludePatterns[k]));
    if (filters.excludePatterns.size() > ListedAtMost)
        lines.append(QStringLiteral("  …"));
    return lines.join(u'\n');
}

} // namespace pairsift
