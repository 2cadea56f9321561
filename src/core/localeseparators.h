// The two separators taken once from the person's locale at start-up.
#pragma once

#include <QChar>

class QLocale;

namespace pairsift {

struct LocaleSeparators
{
    // Separates the fields of exported CSV files. Linux locales have no list
    // separator of their own: ";" where the decimal separator is ",", so that
    // spreadsheets in such locales split the fields, otherwise ",".
    QChar list = QLatin1Char(',');
    // Groups the digits of file sizes: the locale's group separator when it is
    // one character, otherwise ",".
    QChar thousands = QLatin1Char(',');

    [[nodiscard]] static LocaleSeparators of(const QLocale &locale);
};

} // namespace pairsift
