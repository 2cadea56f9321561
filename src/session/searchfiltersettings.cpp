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

// Patterns a person would keep: the store is read whole by QSettings, but the
// walk tries every pattern on every name.
constexpr qsizetype MaxPatterns = 10000;

std::optional<qint64> readSize(QSettings &store, const QString &key)
{
    const QString text = store.value(key).toString();
    if (text.trimmed().isEmpty())
        return std::nullopt;
    const ParsedSize size = ParseSizeText(text);
    if (size.problem != FilterProblem::None)
        return std::nullopt;
    return size.bytes;
}

} // namespace

SearchFilters LoadSearchFilters(QSettings &store)
{
    SearchFilters filters;
    filters.minimumSize = readSize(store, MinimumSizeKey);
    filters.maximumSize = readSize(store, MaximumSizeKey);
    const QStringList lines = store.value(ExcludeKey).toString().split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (filters.excludePatterns.size() == MaxPatterns)
            break;
        if (CheckExcludePattern(line) == FilterProblem::None)
            filters.excludePatterns.append(line);
    }
    filters.skipHidden = ReadSettingsSwitch(store, SkipHiddenKey, false);
    filters.oneFileSystem = ReadSettingsSwitch(store, OneFileSystemKey, false);
    return filters;
}

SearchFilters LoadSearchFilters()
{
    QSettings store = OpenSettingsStore();
    return LoadSearchFilters(store);
}

void SaveSearchFilters(QSettings &store, const SearchFilters &filters)
{
    auto sizeText = [](const std::optional<qint64> &size) {
        return size ? SizeText(*size) : QString();
    };
    auto switchText = [](bool on) {
        return on ? QStringLiteral("true") : QStringLiteral("false");
    };
    store.setValue(MinimumSizeKey, sizeText(filters.minimumSize));
    store.setValue(MaximumSizeKey, sizeText(filters.maximumSize));
    store.setValue(ExcludeKey, filters.excludePatterns.join(QLatin1Char('\n')));
    store.setValue(SkipHiddenKey, switchText(filters.skipHidden));
    store.setValue(OneFileSystemKey, switchText(filters.oneFileSystem));
}

bool SaveSearchFilters(const SearchFilters &filters)
{
    QSettings store = OpenSettingsStore();
    SaveSearchFilters(store, filters);
    store.sync();
    return store.status() == QSettings::NoError;
}

} // namespace pairsift
