// The settings store: see settingsstore.h.
#include "core/settingsstore.h"

#include <algorithm>
#include <array>

namespace pairsift {

QSettings OpenSettingsStore()
{
    // QSettings can be neither copied nor moved. Returning the temporary directly builds it in the
    // caller's object; a named local variable here would not compile.
    return QSettings(QString::fromLatin1(SettingsOrganization),
                     QString::fromLatin1(SettingsApplication));
}

bool ReadSettingsSwitch(QSettings &store, const QString &key, bool defaultValue)
{
    static constexpr std::array<QLatin1String, 4> OffWords = {
        QLatin1String("false"), QLatin1String("0"), QLatin1String("no"), QLatin1String("off")};
    static constexpr std::array<QLatin1String, 4> OnWords = {
        QLatin1String("true"), QLatin1String("1"), QLatin1String("yes"), QLatin1String("on")};
    // A missing key gives an invalid QVariant, whose text is empty. That matches no word in either
    // list and so ends at defaultValue, as "2" or "offline" does.
    const QString value = store.value(key).toString().trimmed();
    const auto is = [&value](QLatin1String word) {
        return value.compare(word, Qt::CaseInsensitive) == 0;
    };
    if (std::any_of(OffWords.begin(), OffWords.end(), is))
        return false;
    if (std::any_of(OnWords.begin(), OnWords.end(), is))
        return true;
    return defaultValue;
}

} // namespace pairsift
