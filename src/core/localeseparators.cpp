// Locale separators: see localeseparators.h.
#include "core/localeseparators.h"

#include <QLocale>

namespace pairsift {

LocaleSeparators LocaleSeparators::of(const QLocale &locale)
{
    LocaleSeparators separators;
    separators.list =
        locale.decimalPoint() == QStringLiteral(",") ? QLatin1Char(';') : QLatin1Char(',');
    const QString group = locale.groupSeparator();
    // A group separator that is empty or several characters long cannot go into one QChar; the
    // size check also keeps front() off an empty string.
    separators.thousands = group.size() == 1 ? group.front() : QLatin1Char(',');
    return separators;
}

} // namespace pairsift
