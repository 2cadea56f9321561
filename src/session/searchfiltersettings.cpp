// The search filters' settings: see searchfiltersettings.h.
#include "session/searchfiltersettings.h"

#include "core/settingsstore.h"

#include <QSettings>

namespace pairsift {

namespace {

const QString MinimumSizeKey = QStringLiteral("Search/MinimumSize");
const QString MaximumSizeKey = QStringLiteral("Search/MaximumSize");
const QString ExcludeKey = QStringLiteral("Search/Exclude");
const QString SkipHiddenKey = QStringLiteral("Search/SkipHidden");
const QString OneFileSystemKey = QStringLiteral("Search/OneFileSystem");
const QString ReadPossibleCopiesOnlyKey = QStringLiteral("Search/ReadPossibleCopiesOnly");

// Patterns a person would keep: the store is read whole by QSettings, but the
// walk tries every pattern on every name.
constexpr qsizetype MaxPatterns = 10000;

} // namespace

// Nothing in the store makes this fail: a value that cannot be used is left out of the filters,
// while its text stays in the result beside the first problem met. The order of the steps
// therefore decides which problem is reported: minimum, maximum, the two together, then the
// patterns from the top.
StoredSearchFilters ReadSearchFilters(QSettings &store, QChar decimalPoint)
{
    using Field = FilterCheck::Field;
    StoredSearchFilters stored;
    SearchFilters &filters = stored.filters;
    auto leaveOut = [&stored](Field field, FilterProblem problem, const QString &value,
                              qsizetype pattern = -1) {
        // Later problems still leave their value out, but do not replace the first one.
        if (stored.problem.ok()) {
            stored.problem = {field, problem, pattern};
            stored.problemValue = value;
        }
    };
    auto readSize = [&](const QString &key, Field field, std::optional<qint64> &size,
                        QString &text) {
        // The text is handed back as stored, even when it does not parse; blank text means no
        // limit and is no problem.
        text = store.value(key).toString();
        if (text.trimmed().isEmpty())
            return;
        const ParsedSize parsed = ParseSizeText(text, decimalPoint);
        if (parsed.problem == FilterProblem::None)
            size = parsed.bytes;
        else
            leaveOut(field, parsed.problem, text.trimmed());
    };
    readSize(MinimumSizeKey, Field::MinimumSize, filters.minimumSize, stored.minimumText);
    readSize(MaximumSizeKey, Field::MaximumSize, filters.maximumSize, stored.maximumText);
    // Neither limit alone is what was meant.
    if (filters.minimumSize && filters.maximumSize && *filters.minimumSize > *filters.maximumSize) {
        // With a minimum of 10 bytes and a maximum of 5, both limits are dropped and both texts
        // stay. A limit that failed to parse is unset here, so the other one then stands alone.
        leaveOut(Field::MinimumSize, FilterProblem::MinimumAboveMaximum,
                 stored.minimumText.trimmed());
        filters.minimumSize.reset();
        filters.maximumSize.reset();
    }

    const QStringList lines = store.value(ExcludeKey).toString().split(QLatin1Char('\n'));
    QStringList kept;
    // Only accepted patterns count towards the maximum, not blank or faulty lines. Once it is
    // reached, the remaining lines are neither checked nor kept in the text.
    for (qsizetype line = 0; line < lines.size() && filters.excludePatterns.size() < MaxPatterns;
         ++line) {
        const QString &pattern = lines[line];
        // Kept before any check, so that the reported line index also fits excludeText: if the
        // third line is the first faulty one after a blank second, its index is 2 in both.
        kept.append(pattern);
        if (pattern.trimmed().isEmpty())
            continue;
        if (const FilterProblem problem = CheckExcludePattern(pattern);
            problem != FilterProblem::None) {
            leaveOut(Field::Exclude, problem, pattern, line);
            continue;
        }
        filters.excludePatterns.append(pattern);
    }
    stored.excludeText = kept.join(QLatin1Char('\n'));
    filters.skipHidden = ReadSettingsSwitch(store, SkipHiddenKey, false);
    filters.oneFileSystem = ReadSettingsSwitch(store, OneFileSystemKey, false);
    filters.readPossibleCopiesOnly = ReadSettingsSwitch(store, ReadPossibleCopiesOnlyKey, false);
    return stored;
}

StoredSearchFilters ReadSearchFilters(QChar decimalPoint)
{
    QSettings store = OpenSettingsStore();
    return ReadSearchFilters(store, decimalPoint);
}

SearchFilters LoadSearchFilters(QSettings &store)
{
    return ReadSearchFilters(store).filters;
}

SearchFilters LoadSearchFilters()
{
    return ReadSearchFilters().filters;
}

void SaveSearchFilters(QSettings &store, const SearchFilters &filters)
{
    // An unset limit is stored as empty text, which reads back as no limit and replaces an older
    // value.
    auto sizeText = [](const std::optional<qint64> &size) {
        return size ? SizeText(*size) : QString();
    };
    auto switchText = [](bool on) {
        return on ? QStringLiteral("true") : QStringLiteral("false");
    };
    store.setValue(MinimumSizeKey, sizeText(filters.minimumSize));
    store.setValue(MaximumSizeKey, sizeText(filters.maximumSize));
    // Reading splits at line breaks, so a pattern holding one would come back as two.
    store.setValue(ExcludeKey, filters.excludePatterns.join(QLatin1Char('\n')));
    store.setValue(SkipHiddenKey, switchText(filters.skipHidden));
    store.setValue(OneFileSystemKey, switchText(filters.oneFileSystem));
    store.setValue(ReadPossibleCopiesOnlyKey, switchText(filters.readPossibleCopiesOnly));
}

bool SaveSearchFilters(const SearchFilters &filters)
{
    QSettings store = OpenSettingsStore();
    SaveSearchFilters(store, filters);
    // setValue() may only change the values in memory; sync() writes them out, so that status()
    // can tell of a failed write.
    store.sync();
    return store.status() == QSettings::NoError;
}

} // namespace pairsift
